// The built-in protocol database through its public functions: the tree's shape, the
// classification rules the rest of the program relies on, names and descriptions.

#include "protocols/taxode.h"
#include "taxode_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace frames;

namespace {

// Checks how frames are mapped to protocol ids, and how ids map back to parents, names and
// descriptions. The database is loaded once for the suite, and the tests share that loaded state
// and only query it. Frames are built by the helpers in frames, cut, padded or altered, then
// passed to classifyFrame, whose id is compared exactly or placed in a subtree with
// isSelfOrDescendant. The tree is inspected in two directions: downwards through firstChild and
// nextSibling, and upwards through taxodeParent.
class TaxodeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadTaxodes()); }

    static TaxodeId classify(const Bytes& frame) {
        return classifyFrame(frame.data(), frame.size());
    }

    // Climbs from id to its top-level ancestor, with id itself first. The walk ends when the
    // parent is 0, so 1407 gives 1407, 1402, 1400, 1000, 2. An unknown id gives an empty list
    // because taxodeParent fails at once.
    static std::vector<TaxodeId> chain(TaxodeId id) {
        std::vector<TaxodeId> ids;
        TaxodeId parent = 0;
        while (id != 0 && taxodeParent(id, parent)) {
            ids.push_back(id);
            id = parent;
        }
        return ids;
    }

    // Direct children only, in sibling order. The order matters because classification lets the
    // earlier sibling win.
    static std::vector<TaxodeId> children(const TaxodeNode* node) {
        std::vector<TaxodeId> ids;
        for (const TaxodeNode* c = node->firstChild; c; c = c->nextSibling)
            ids.push_back(c->id);
        return ids;
    }

    // Depth-first search over node, its later siblings and everything below them. Starting at the
    // root therefore covers the Ethernet 2 side too, and a null node, such as a leaf's firstChild,
    // ends the recursion.
    static const TaxodeNode* findNode(const TaxodeNode* node, TaxodeId id) {
        for (; node; node = node->nextSibling) {
            if (node->id == id)
                return node;
            if (const TaxodeNode* below = findNode(node->firstChild, id))
                return below;
        }
        return nullptr;
    }
};

TEST_F(TaxodeTest, TopLevelIs8023ThenEthernet2WithTheirChildrenInOrder) {
    const TaxodeNode* root = taxodeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 1);
    ASSERT_NE(root->nextSibling, nullptr);
    EXPECT_EQ(root->nextSibling->id, 2);
    EXPECT_EQ(root->nextSibling->nextSibling, nullptr);
    EXPECT_EQ(children(root),
              (std::vector<TaxodeId>{12, 7100, 400, 2000, 520, 530, 3000, 3500, 3750, 5200, 6000,
                                     8000, 4250, 4600, 4700, 4701, 13}));
    EXPECT_EQ(children(root->nextSibling), (std::vector<TaxodeId>{11, 99, 450, 1000, 500, 510, 8300,
                                                                  3250, 5000, 4000, 4500, 4501}));
    const TaxodeNode* ip = findNode(root, 1000);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(children(ip), (std::vector<TaxodeId>{8900, 1100, 1120, 1150, 1300, 1350, 1400, 1500,
                                                   1250, 1140, 1200}));
    // Token Ring and LocalTalk are in the index but not in the tree.
    EXPECT_EQ(findNode(root, 3), nullptr);
    EXPECT_EQ(findNode(root, 4), nullptr);
    // Starts at a value that is not the expected one, so the 0 below proves that the call wrote
    // it.
    TaxodeId parent = 99;
    EXPECT_TRUE(taxodeParent(3, parent));
    EXPECT_EQ(parent, 0);
}

TEST_F(TaxodeTest, TypeOrLengthOf1500Is8023And1501IsEthernet2) {
    Bytes frame = padded(ethernet2(1500, {}));
    EXPECT_EQ(classify(frame), 1);
    // Bytes 12 and 13 hold the type or length, high byte first: 1500 is 0x05DC, so raising the low
    // byte to 0xDD crosses the boundary by exactly one.
    frame[13] = 0xDD; // 1501
    EXPECT_EQ(classify(frame), 2);
}

TEST_F(TaxodeTest, FtpControlPortGivesControlBelowFtpTcpAndIp) {
    // The server's port may be the destination or the source, so both directions of a connection
    // must give the same id.
    for (const auto& ports : {std::pair{40000u, 21u}, std::pair{21u, 40000u}}) {
        const Bytes frame = ethernet2(0x0800, ipv4(6, tcp(ports.first, ports.second)));
        EXPECT_EQ(classify(frame), 1407);
        EXPECT_EQ(chain(1407), (std::vector<TaxodeId>{1407, 1402, 1400, 1000, 2}));
    }
    EXPECT_EQ(classify(ethernet2(0x0800, ipv4(6, tcp(40000, 20)))), 1408);
    EXPECT_EQ(classify(ethernet2(0x0800, ipv4(6, tcp(23, 40000)))), 1401);
}

TEST_F(TaxodeTest, RawIpxIsIpxOrNovellByPacketType) {
    // A packet type without a definition of its own.
    EXPECT_EQ(classify(ieee8023(ipx(0x1E, 0x4001, 0x4002))), 3000);
    EXPECT_EQ(classify(ieee8023(ipx(0x00, 0x4001, 0x4002))), 3001);
}

TEST_F(TaxodeTest, LsapE0IsIpxLsapOrBelow) {
    for (const auto& saps : {std::pair{0xE0, 0xE0}, std::pair{0xE0, 0x42}, std::pair{0x42, 0xE0}}) {
        const TaxodeId id = classify(ieee8023(
            llc(uint8_t(saps.first), uint8_t(saps.second), 0x03, ipx(0x04, 0x4001, 0x4002))));
        // Only the subtree is fixed here, since the IPX packet inside may match a more specific
        // definition below 3500.
        EXPECT_TRUE(isSelfOrDescendant(id, 3500)) << id;
    }
}

TEST_F(TaxodeTest, Unmatched8023IsTheRootAndNoFrameIsTokenRingOrLocalTalk) {
    EXPECT_EQ(classify(padded(ieee8023(llc(0x06, 0x06, 0x03, text("x"))))), 1);
    EXPECT_EQ(classify(padded(ethernet2(0x88B5, text("local experimental")))), 2);
    Bytes frame(64, 0);
    for (unsigned v = 0; v < 256; ++v) {
        // Byte 12 becomes v + 84 modulo 256, so the sweep reaches both top-level branches: v = 0
        // gives type 0x545B, Ethernet 2, while v = 172 gives 0x0007, an 802.3 length.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(v + i * 7);
        const TaxodeId id = classify(frame);
        EXPECT_NE(id, 3);
        EXPECT_NE(id, 4);
    }
}

TEST_F(TaxodeTest, SpanningTreeBpdusInBothForms) {
    const Bytes bpdu{0x00, 0x00, 0x02, 0x02, 0x3C, 0x80, 0x00, 0x02, 0, 0, 0, 0, 1};
    const Bytes pvstDestination{0x01, 0x00, 0x0C, 0xCC, 0xCC, 0xCD};
    const Bytes stp = padded(ieee8023(llc(0x42, 0x42, 0x03, bpdu), {0x01, 0x80, 0xC2, 0, 0, 0}));
    const Bytes pvst = padded(ieee8023(snap(0x00000C, 0x010B, bpdu), pvstDestination));
    EXPECT_EQ(classify(stp), 12);
    EXPECT_EQ(classify(pvst), 12);
    Bytes tagged = pvst; // as a trunk carries it for VLAN 20
    // The four tag bytes go in after the two 6-byte addresses and push the length field from
    // offset 12 to 16. The classifier has to look past them to find the same SNAP header.
    tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x14});
    EXPECT_EQ(classify(tagged), 12);
    // Cisco's other SNAP protocols are not Spanning Tree.
    EXPECT_EQ(classify(padded(ieee8023(snap(0x00000C, 0x2000, bpdu), pvstDestination))), 13);
    // One above the Spanning Tree protocol number 0x010B: no child matches, so the result stays at
    // the 802.3 root.
    EXPECT_EQ(classify(padded(ieee8023(snap(0x00000C, 0x010C, bpdu), pvstDestination))), 1);
}

TEST_F(TaxodeTest, EarlierSiblingWinsAndOnlyItsSubtreeIsSearched) {
    // 8900 (IPv6 in IPv4) and 1140 (IPv6 Encap) test the same protocol byte: the first wins.
    const Bytes frame = ethernet2(0x0800, ipv4(0x29, ipv6(59, {})));
    const TaxodeId id = classify(frame);
    // The inner IPv6 packet may lead to a node below 8900, so the test accepts the whole subtree.
    EXPECT_TRUE(isSelfOrDescendant(id, 8900)) << id;
    EXPECT_FALSE(isSelfOrDescendant(id, 1140));
}

TEST_F(TaxodeTest, ShortFramesNeverReadPastTheirLength) {
    const Bytes full = ethernet2(0x0800, ipv4(6, tcp(40000, 21)));
    // The Ethernet header takes 14 bytes. With 13 the type field is incomplete and the result is
    // 0, while 14 are enough to name IP without any byte of its header.
    EXPECT_EQ(classifyFrame(full.data(), 13), 0);
    EXPECT_EQ(classifyFrame(full.data(), 14), 1000);
    EXPECT_EQ(classifyFrame(full.data(), 24), 1400); // the protocol byte is the last one given
    EXPECT_EQ(classifyFrame(full.data(), 37), 1400); // destination port cut in half
    // With 14 bytes of Ethernet and 20 of IP header, the destination port lies at offsets 36 and
    // 37, so 38 is the first length that holds port 21 whole.
    EXPECT_EQ(classifyFrame(full.data(), 38), 1407);
    // The sanitizers catch a read past a heap block of exactly the given size.
    for (size_t n = 0; n <= full.size(); ++n) {
        // The copy's size is n, whereas passing a shorter length with the full buffer would hide
        // an overrun inside it. At n = 0 the data pointer may be null.
        std::vector<uint8_t> exact(full.begin(), full.begin() + static_cast<long>(n));
        classifyFrame(exact.data(), exact.size());
    }
}

// Random and mutated frames of every length, each in a heap block of exactly its size, so the
// sanitizers see any read past the end; every result must be a known id.
TEST_F(TaxodeTest, MutatedFramesGiveKnownIdsAndStayInBounds) {
    // A fixed seed makes the engine produce the same sequence in each run, so a failing round can
    // be repeated.
    std::mt19937 random(20480);
    const std::vector<Bytes> seeds = {
        ethernet2(0x0800, ipv4(17, udp(138, 138, Bytes(150, 0x20)))),
        ethernet2(0x0800, ipv4(6, tcp(139, 40000, {0, 0, 0, 40, 0xFF, 'S', 'M', 'B', 0x72}))),
        ieee8023(snap(0x080007, 0x809B, ddpLong(6, 6, 3, {0x40, 1, 0, 1, 8, 0, 0, 1}))),
        ieee8023(llc(0xF0, 0xF0, 0x04, Bytes(40, 0xEF))),
        ethernet2(0x6003, Bytes(50, 0x81)),
        Bytes(400, 0),
    };
    for (int round = 0; round < 20000; ++round) {
        Bytes frame = seeds[random() % seeds.size()];
        // Overwrites up to five bytes. This comes before the cut because the frame is still
        // non-empty here, and a modulo by a size of 0 would be undefined.
        for (int flips = random() % 6; flips > 0; --flips)
            frame[random() % frame.size()] = static_cast<uint8_t>(random());
        // The + 1 lets the new length range from 0 up to the full size, so uncut frames are tested
        // too.
        frame.resize(random() % (frame.size() + 1));
        std::vector<uint8_t> exact(frame.begin(), frame.end());
        exact.shrink_to_fit();
        const TaxodeId id = classifyFrame(exact.data(), exact.size());
        TaxodeId parent = 0;
        EXPECT_TRUE(id == 0 || taxodeParent(id, parent)) << id;
        // A frame shorter than an Ethernet header must give 0. The reverse is not required: a
        // longer frame may also give 0.
        EXPECT_TRUE(exact.size() >= 14 || id == 0);
    }
}

TEST_F(TaxodeTest, IsSelfOrDescendant) {
    EXPECT_TRUE(isSelfOrDescendant(1407, 1407));
    EXPECT_TRUE(isSelfOrDescendant(1407, 1400));
    EXPECT_TRUE(isSelfOrDescendant(1407, 2));
    EXPECT_FALSE(isSelfOrDescendant(1407, 1));
    EXPECT_FALSE(isSelfOrDescendant(1400, 1407));
    // 0 means no protocol, so it is not even its own descendant, unlike the unknown but non-zero
    // 60000 below.
    EXPECT_FALSE(isSelfOrDescendant(0, 0));
    EXPECT_FALSE(isSelfOrDescendant(0, 2));
    EXPECT_FALSE(isSelfOrDescendant(1407, 0));
    EXPECT_FALSE(isSelfOrDescendant(60000, 2));
    EXPECT_TRUE(isSelfOrDescendant(60000, 60000)); // equal ids need no lookup
}

TEST_F(TaxodeTest, NamesAndFullNames) {
    std::string text = "unchanged";
    EXPECT_TRUE(taxodeName(1, text));
    EXPECT_EQ(text, "IEEE 802.3");
    EXPECT_TRUE(taxodeFullName(1, text));
    EXPECT_EQ(text, "IEEE 802.3 CSMA/CD Ethernet");
    EXPECT_TRUE(taxodeName(2, text));
    EXPECT_EQ(text, "Ethernet Type 2");
    EXPECT_TRUE(taxodeName(1407, text));
    EXPECT_EQ(text, "Control");
    // Copies under other carriers share their original's names.
    EXPECT_TRUE(taxodeName(2000, text));
    EXPECT_EQ(text, "IP");
    EXPECT_TRUE(taxodeName(3000, text));
    EXPECT_EQ(text, "IPX");
    EXPECT_FALSE(taxodeName(60000, text));
    // The string still held "IPX" from the call before, so this shows that a failed lookup clears
    // its output.
    EXPECT_EQ(text, "");
    text = "x";
    EXPECT_FALSE(taxodeFullName(0, text));
    EXPECT_EQ(text, "");
}

TEST_F(TaxodeTest, DescriptionsOfTokenRingLocalTalkAndUnknownIdsAreMissing) {
    std::string text;
    EXPECT_TRUE(taxodeDescription(2, text));
    EXPECT_FALSE(text.empty());
    // Refilled so that the empty string after the failed call cannot be a leftover of an earlier
    // state.
    text = "x";
    EXPECT_FALSE(taxodeDescription(3, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(taxodeDescription(4, text));
    EXPECT_FALSE(taxodeDescription(0, text));
    EXPECT_FALSE(taxodeDescription(60000, text));
}

TEST_F(TaxodeTest, DescriptionsFallBackToTheNearestAncestor) {
    std::string smb, text;
    // The text of 6100 is the reference for the two comparisons below, so the test stops here if
    // it is missing.
    ASSERT_TRUE(taxodeDescription(6100, smb));
    EXPECT_NE(smb.find("Server Message Block"), std::string::npos);
    // "Read Block 2nd Resp" has no text of its own, under NetBEUI or under TCP.
    EXPECT_TRUE(taxodeDescription(6124, text));
    EXPECT_EQ(text, smb);
    EXPECT_TRUE(taxodeDescription(9424, text));
    EXPECT_EQ(text, smb);
    // A copy under another carrier shares its original's text.
    std::string ip;
    ASSERT_TRUE(taxodeDescription(1000, ip));
    EXPECT_TRUE(taxodeDescription(2000, text));
    EXPECT_EQ(text, ip);
    // Long DDP uses Short DDP's description id.
    std::string shortDdp;
    ASSERT_TRUE(taxodeDescription(7300, shortDdp));
    EXPECT_TRUE(taxodeDescription(7500, text));
    EXPECT_EQ(text, shortDdp);
}

// The suite's setup has already loaded the database, even when this test runs alone, so the call
// here is a repeated one.
TEST_F(TaxodeTest, SecondLoadReturnsTheFirstResult) {
    EXPECT_TRUE(loadTaxodes());
}

} // namespace
