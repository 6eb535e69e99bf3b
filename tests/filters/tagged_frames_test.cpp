// Frames from a trunk port or a bridge: each filter kind gives the same verdict for a frame
// untagged, behind one VLAN tag and behind two, except offset rows, which count from the first
// byte. Both runners (the byte walk and the decoded program) agree, also on tagged frames cut
// short anywhere.

#include "filters/filter.h"
#include "filters/filter_compiler.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "protocols/taxode.h"
#include "support/parsed_spec.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kMacA = {0x02, 0, 0, 0, 0, 0x0A}, kMacB = {0x02, 0, 0, 0, 0, 0x0B};

Bytes header(const Bytes& to, const Bytes& from, uint16_t typeOrLength) {
    Bytes b = to;
    b.insert(b.end(), from.begin(), from.end());
    b.push_back(uint8_t(typeOrLength >> 8));
    b.push_back(uint8_t(typeOrLength));
    return b;
}

Bytes padded(Bytes b) {
    if (b.size() < 60)
        b.resize(60, 0);
    return b;
}

// TCP from 127.0.0.1:40000 to 127.0.0.2:80, A to B.
Bytes tcpFrame() {
    Bytes b = header(kMacB, kMacA, 0x0800);
    b.insert(b.end(), {0x45, 0, 0, 40, 0,   1, 0x40, 0, 64,   6,    0, 0,
                       127,  0, 0, 1,  127, 0, 0,    2, 0x9C, 0x40, 0, 80});
    b.resize(14 + 40, 0);
    return padded(b);
}

Bytes arpFrame() {
    Bytes b = header({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kMacA, 0x0806);
    b.insert(b.end(), {0, 1, 8, 0, 6, 4, 0, 1});
    return padded(b);
}

// An 802.2 UI frame to the NetBIOS SAP.
Bytes netbiosFrame() {
    Bytes b = header(kMacB, kMacA, 3);
    b.insert(b.end(), {0xF0, 0xF0, 0x03});
    return padded(b);
}

// AppleTalk phase 2 over SNAP: a long DDP datagram from 65281.42 to 65281.7.
Bytes ddpFrame() {
    Bytes b = header({0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF}, kMacA, 30);
    b.insert(b.end(), {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x07, 0x80, 0x9B, 0x00, 0x15, 0,
                       0,    0xFF, 0x01, 0xFF, 0x01, 0x07, 0x2A, 2,    0xFD, 2});
    return padded(b);
}

// DECnet Phase IV routing from 17.381 (AA-00-04-00-7D-45) to 17.1.
Bytes decnetFrame() {
    Bytes b =
        header({0xAA, 0x00, 0x04, 0x00, 0x01, 0x44}, {0xAA, 0x00, 0x04, 0x00, 0x7D, 0x45}, 0x6003);
    b.insert(b.end(), {0x10, 0x00, 0x81, 0x0D});
    return padded(b);
}

const Bytes kOneTag = {0x81, 0x00, 0x00, 0x14};                          // VLAN 20
const Bytes kTwoTags = {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x14}; // 802.1ad 100, then 20
const Bytes kOldStacking = {0x91, 0x00, 0x00, 0x64, 0x81, 0x00, 0x00, 0x14};

Bytes tagged(Bytes frame, const Bytes& tags) {
    frame.insert(frame.begin() + 12, tags.begin(), tags.end());
    return frame;
}

// A record of the frame as the packet buffer stores it: classified, with its check sequence.
TestFrame record(const Bytes& frame) {
    Bytes withCheck = frame;
    withCheck.resize(frame.size() + 4, 0);
    TestFrame t(withCheck, 0);
    const bool lengthField = ((frame[12] << 8) | frame[13]) < 1500;
    t.flags(lengthField ? packet_flags::kLengthField : 0);
    const TaxodeId id = classifyFrame(frame.data(), frame.size());
    t.taxode(id < 10 ? 0 : id);
    return t;
}

struct Verdicts {
    int16_t byteWalk;
    int16_t decoded;
};

Verdicts run(const Filter& f, const TestFrame& frame) {
    FilterPack p;
    compileFilter(p, f, 1);
    const PreparedFilterProgram prepared(p.data(), p.size());
    return {runFilterProgram(frame.record(), &p), prepared.run(frame.record())};
}

Filter addressFilter(std::unique_ptr<AddrSpec> a1, std::unique_ptr<AddrSpec> a2) {
    Filter f("address");
    f.flags.addressOn = 1;
    f.flags.oneToTwo = 1;
    f.address1 = std::move(a1);
    f.address2 = std::move(a2);
    return f;
}

Filter protocolFilter(std::unique_ptr<ProtocolSpec> spec) {
    Filter f("protocol");
    f.flags.protocolOn = 1;
    f.protocol = std::move(spec);
    return f;
}

Filter offsetFilter(uint32_t offset, uint8_t value) {
    Filter f("offset");
    f.flags.offsetOn = 1;
    f.offsets.push_back({"row", offset, value, 0xFF, OFilter::kActive});
    return f;
}

struct Kind {
    const char* what;
    Filter filter;
    std::string matches; // per frame of frames(), 'y' or 'n', whatever its tags
};

const char* const kFrameNames[] = {"TCP", "ARP", "NetBIOS", "AppleTalk", "DECnet"};

std::vector<Bytes> frames() {
    return {tcpFrame(), arpFrame(), netbiosFrame(), ddpFrame(), decnetFrame()};
}

std::vector<Kind> kinds() {
    std::vector<Kind> k;
    k.push_back({"Ethernet address", addressFilter(parsed<EtherAddr>("02:00:00:00:00:0a"), nullptr),
                 "yyyyn"});
    k.push_back({"IP addresses",
                 addressFilter(parsed<IPAddr>("127.0.0.1"), parsed<IPAddr>("127.0.0.2")), "ynnnn"});
    k.push_back({"AppleTalk address", addressFilter(parsed<ATAddr>("65281.42"), nullptr), "nnnyn"});
    k.push_back({"AppleTalk receiver", addressFilter(nullptr, parsed<ATAddr>("65281.7")), "nnnyn"});
    k.push_back({"DECnet sender", addressFilter(parsed<DECAddr>("17.381"), nullptr), "nnnny"});
    k.push_back({"Ethernet protocol", protocolFilter(parsed<EtherProto>("08-06")), "nynnn"});
    k.push_back(
        {"Ethernet protocol, low byte open", protocolFilter(parsed<EtherProto>("60-*")), "nnnny"});
    k.push_back({"LSAP", protocolFilter(parsed<LsapProto>("0xf0")), "nnynn"});
    k.push_back({"SNAP", protocolFilter(parsed<SnapProto>("08-00-07-80-9b")), "nnnyn"});
    k.push_back({"Taxode TCP",
                 protocolFilter(std::make_unique<TaxodeProto>(TaxodeProto::fromId(1400))),
                 "ynnnn"});
    k.push_back({"Taxode AppleTalk",
                 protocolFilter(std::make_unique<TaxodeProto>(TaxodeProto::fromId(7100))),
                 "nnnyn"});
    return k;
}

class TaggedFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadTaxodes()); }
};

TEST_F(TaggedFrames, EveryFilterKindMatchesThroughOneOrTwoTags) {
    const std::vector<Kind> table = kinds();
    const std::vector<Bytes> untagged = frames();
    for (const Kind& kind : table) {
        for (size_t i = 0; i < untagged.size(); ++i) {
            const int16_t expected = kind.matches[i] == 'y' ? 1 : 0;
            for (const Bytes* tags : {&kOneTag, &kTwoTags, &kOldStacking, (const Bytes*)nullptr}) {
                const Bytes frame = tags ? tagged(untagged[i], *tags) : untagged[i];
                SCOPED_TRACE(std::string(kind.what) + " on " + kFrameNames[i] + " with " +
                             std::to_string(tags ? tags->size() / 4 : 0) + " tags");
                const Verdicts r = run(kind.filter, record(frame));
                EXPECT_EQ(r.byteWalk, expected);
                EXPECT_EQ(r.decoded, expected);
            }
        }
    }
}

TEST_F(TaggedFrames, OffsetRowsCountFromTheFirstByte) {
    const Bytes plain = tcpFrame(); // byte 14: 0x45, the IP version and header length
    const Bytes one = tagged(plain, kOneTag), two = tagged(plain, kTwoTags);
    struct Row {
        uint32_t offset;
        uint8_t value;
        const char* expected; // untagged, one tag, two tags
    } rows[] = {
        {14, 0x45, "ynn"}, {18, 0x45, "nyn"}, // the IP header behind one tag
        {22, 0x45, "nny"}, {12, 0x81, "nyn"}, // the tag itself: how to pick the frames of a trunk
        {12, 0x88, "nny"}, {6, 0x02, "yyy"},
    };
    for (const Row& row : rows) {
        const Filter f = offsetFilter(row.offset, row.value);
        const Bytes* versions[] = {&plain, &one, &two};
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE("offset " + std::to_string(row.offset) + ", " + std::to_string(v) +
                         " tags");
            const Verdicts r = run(f, record(*versions[v]));
            const int16_t expected = row.expected[v] == 'y' ? 1 : 0;
            EXPECT_EQ(r.byteWalk, expected);
            EXPECT_EQ(r.decoded, expected);
        }
    }
}

// An OR of many Ethernet-protocol filters is answered by lookup in the decoded program; its
// keys read past the tags too.
TEST_F(TaggedFrames, LookupRunsReadPastTheTags) {
    FilterPack p;
    const uint16_t types[] = {0x0800, 0x0806, 0x8137, 0x809B, 0x86DD, 0x6003, 0x8035};
    p.appendHead(filter_op::OR, uint8_t(std::size(types)));
    for (size_t i = 0; i < std::size(types); ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%02x-%02x", types[i] >> 8, types[i] & 0xFF);
        compileFilter(p, protocolFilter(parsed<EtherProto>(text)), uint16_t(i + 1));
    }
    const PreparedFilterProgram prepared(p.data(), p.size());
    const std::vector<Bytes> untagged = frames();
    for (size_t i = 0; i < untagged.size(); ++i) {
        const TestFrame plain = record(untagged[i]);
        const int16_t expected = runFilterProgram(plain.record(), &p);
        for (const Bytes* tags : {&kOneTag, &kTwoTags}) {
            const TestFrame t = record(tagged(untagged[i], *tags));
            EXPECT_EQ(runFilterProgram(t.record(), &p), expected) << kFrameNames[i];
            EXPECT_EQ(prepared.run(t.record()), expected) << kFrameNames[i];
        }
    }
    EXPECT_EQ(runFilterProgram(record(tcpFrame()).record(), &p), 1);
    EXPECT_EQ(runFilterProgram(record(decnetFrame()).record(), &p), 6);
}

// A tagged frame cut short anywhere (inside its tags, its own type field or its payload): the
// two runners agree, and nothing reads past the kept bytes (the sanitizer builds watch that).
TEST_F(TaggedFrames, CutShortAnywhereIsSafe) {
    const std::vector<Kind> table = kinds();
    for (const Bytes& base : frames()) {
        for (const Bytes* tags : {&kOneTag, &kTwoTags}) {
            const Bytes full = tagged(base, *tags);
            for (size_t n = 0; n <= full.size(); ++n) {
                const Bytes cut(full.begin(), full.begin() + long(n));
                EXPECT_LE(classifyFrame(cut.data(), cut.size()), 12369);
                TestFrame frame(cut, 0);
                if (n >= 14)
                    frame.taxode(classifyFrame(cut.data(), cut.size()));
                for (const Kind& kind : table) {
                    const Verdicts r = run(kind.filter, frame);
                    EXPECT_EQ(r.byteWalk, r.decoded) << kind.what << " at " << n;
                }
            }
        }
    }
}

} // namespace
