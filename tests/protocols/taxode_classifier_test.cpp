// The compiled classifier against a plain walk of the node tree and its rule bytes: both must
// give the same id for every frame and every length, on the real database and on random ones.

#include "protocols/taxode.h"
#include "protocols/taxode_database.h"
#include "taxode_frame_cases.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace frames;

namespace {

// The tree's meaning, read straight from the rule bytes: at each level the first sibling with
// an alternative whose tests all pass (a test at or past the frame's end fails) wins.
bool referenceMatches(const uint8_t* rules, const uint8_t* frame, size_t length) {
    const unsigned alternatives = rules[3];
    if (alternatives == 0)
        return true;
    const uint8_t* p = rules + 4;
    for (unsigned a = 0; a < alternatives; ++a) {
        bool all = true;
        for (unsigned t = 0; t < p[3]; ++t) {
            const uint8_t* test = p + 4 + 4 * t;
            const size_t offset = (size_t(test[0] & 0xE0) << 3) | test[1];
            if (offset >= length || (frame[offset] & test[2]) != test[3])
                all = false;
        }
        if (all)
            return true;
        p += 4 + 4 * size_t(p[3]);
    }
    return false;
}

TaxodeId referenceClassify(const TaxodeNode* root, const uint8_t* frame, size_t length) {
    if (length < 14)
        return 0;
    const unsigned typeOrLength = (unsigned(frame[12]) << 8) | frame[13];
    const TaxodeNode* node = typeOrLength <= 1500 ? root : root->nextSibling;
    TaxodeId result = 0;
    while (node) {
        while (node && !referenceMatches(node->rules, frame, length))
            node = node->nextSibling;
        if (!node)
            break;
        result = node->id;
        node = node->firstChild;
    }
    return result;
}

std::string hex(const Bytes& frame) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : frame) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Classifies a copy of the first `length` bytes in a block of exactly that size, so the
// sanitizers see any read past the end; returns false (after one failure message) on a mismatch.
template <typename Classify>
bool sameAsReference(const TaxodeNode* root, Classify classify, const Bytes& frame, size_t length) {
    const Bytes exact(frame.begin(), frame.begin() + static_cast<long>(length));
    const TaxodeId expected = referenceClassify(root, exact.data(), exact.size());
    const TaxodeId got = classify(exact.data(), exact.size());
    EXPECT_EQ(got, expected) << "length " << length << " of " << hex(frame);
    return got == expected;
}

std::vector<const TaxodeNode*> allNodes(const TaxodeNode* root) {
    std::vector<const TaxodeNode*> nodes;
    std::vector<const TaxodeNode*> chains{root};
    while (!chains.empty()) {
        const TaxodeNode* n = chains.back();
        chains.pop_back();
        for (; n; n = n->nextSibling) {
            nodes.push_back(n);
            if (n->firstChild)
                chains.push_back(n->firstChild);
        }
    }
    return nodes;
}

// Path from the top to `target`, found by a search (nodes carry no parent link).
bool pathTo(const TaxodeNode* chain, const TaxodeNode* target,
            std::vector<const TaxodeNode*>& path) {
    for (const TaxodeNode* n = chain; n; n = n->nextSibling) {
        path.push_back(n);
        if (n == target || pathTo(n->firstChild, target, path))
            return true;
        path.pop_back();
    }
    return false;
}

// Sets the bytes one of the node's alternatives (chosen at random) tests for.
void satisfy(const TaxodeNode* node, Bytes& frame, std::mt19937& random) {
    const uint8_t* rules = node->rules;
    if (rules[3] == 0)
        return;
    const uint8_t* p = rules + 4;
    for (unsigned a = random() % rules[3]; a > 0; --a)
        p += 4 + 4 * size_t(p[3]);
    for (unsigned t = 0; t < p[3]; ++t) {
        const uint8_t* test = p + 4 + 4 * t;
        const size_t offset = (size_t(test[0] & 0xE0) << 3) | test[1];
        if (offset >= frame.size())
            frame.resize(offset + 1 + random() % 64, 0);
        frame[offset] = static_cast<uint8_t>((frame[offset] & ~test[2]) | test[3]);
    }
}

Bytes randomBytes(size_t n, std::mt19937& random) {
    Bytes b(n);
    for (auto& byte : b)
        byte = static_cast<uint8_t>(random());
    return b;
}

// Frames aimed at every node of the tree: random bytes, then the tests of one alternative of
// each node on the path to it, then sometimes cut at a random length or mutated.
template <typename Classify>
void compareOnRuleGuidedFrames(const TaxodeNode* root, Classify classify, std::mt19937& random,
                               int perNode) {
    const std::vector<const TaxodeNode*> nodes = allNodes(root);
    int failures = 0;
    for (const TaxodeNode* target : nodes) {
        std::vector<const TaxodeNode*> path;
        ASSERT_TRUE(pathTo(root, target, path));
        for (int round = 0; round < perNode && failures < 5; ++round) {
            // Zeros as often as random bytes: rules often test for 0 (a port's high byte).
            Bytes frame = random() % 2 ? randomBytes(14 + random() % 120, random)
                                       : Bytes(14 + random() % 120, 0);
            for (const TaxodeNode* n : path)
                satisfy(n, frame, random);
            for (int flips = random() % 4 == 0 ? 1 + random() % 3 : 0; flips > 0; --flips)
                frame[random() % frame.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            const size_t length = random() % 3 == 0 ? random() % (frame.size() + 1) : frame.size();
            if (!sameAsReference(root, classify, frame, length))
                ++failures;
        }
    }
}

class TaxodeClassifierTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadTaxodes()); }

    static TaxodeId classify(const uint8_t* frame, size_t length) {
        return classifyFrame(frame, length);
    }
};

TEST_F(TaxodeClassifierTest, RealFramesAgreeWithTheTreeAtEveryLength) {
    const TaxodeNode* root = taxodeRoot();
    ASSERT_NE(root, nullptr);
    for (const Case& c : realFrameCases()) {
        const Bytes frame = padded(c.frame);
        for (size_t length = 0; length <= frame.size(); ++length) {
            if (!sameAsReference(root, classify, frame, length)) {
                ADD_FAILURE() << c.what;
                break;
            }
        }
    }
}

TEST_F(TaxodeClassifierTest, RuleGuidedAndRandomFramesAgreeWithTheTree) {
    const TaxodeNode* root = taxodeRoot();
    ASSERT_NE(root, nullptr);
    std::mt19937 random(7013);
    compareOnRuleGuidedFrames(root, classify, random, 40);
    int failures = 0;
    for (int round = 0; round < 20000 && failures < 5; ++round) {
        Bytes frame = randomBytes(random() % 1519, random);
        // Half of them get a type or length the tree names.
        if (frame.size() >= 14 && random() % 2) {
            static const unsigned kTypes[] = {0x0800, 0x0806, 0x86DD, 0x8137, 0x809B, 0x6003,
                                              0x0600, 0x0BAD, 0x9000, 0x0060, 0x05DC, 0x002E};
            const unsigned type = kTypes[random() % std::size(kTypes)];
            frame[12] = uint8_t(type >> 8);
            frame[13] = uint8_t(type);
        }
        if (!sameAsReference(root, classify, frame, frame.size()))
            ++failures;
    }
}

// Frames cut inside the fields the classifier looks up first: the type, the IP protocol byte
// and the TCP ports. A cut field counts as not matching, so the result is the level above.
TEST_F(TaxodeClassifierTest, TruncatedFramesStopAtTheLastWholeField) {
    const Bytes toFtp = ethernet2(0x0800, ipv4(6, tcp(40000, 21)));
    const Bytes fromFtp = ethernet2(0x0800, ipv4(6, tcp(21, 40000)));
    const Bytes unknown = padded(ethernet2(0x88B5, text("local experiment")));
    const Bytes smbRead =
        ethernet2(0x0800, ipv4(6, tcpWithTimestamps(40000, 445, sessionMessage(smb(0x2E)))));
    const struct {
        const char* what;
        const Bytes& frame;
        size_t length;
        TaxodeId expected;
    } cases[] = {
        {"no type", unknown, 13, 0},
        {"unknown type", unknown, 14, 2},
        {"IP without its protocol byte", toFtp, 23, 1000},
        {"TCP without ports", toFtp, 24, 1400},
        {"destination port cut in half", toFtp, 37, 1400},
        {"destination port whole", toFtp, 38, 1407},
        {"source port cut in half", fromFtp, 35, 1400},
        {"source port whole", fromFtp, 36, 1407},
        {"SMB command missing", smbRead, 74, 1445},
        {"whole SMB read", smbRead, smbRead.size(), 9541},
    };
    const TaxodeNode* root = taxodeRoot();
    for (const auto& c : cases) {
        const Bytes exact(c.frame.begin(), c.frame.begin() + static_cast<long>(c.length));
        EXPECT_EQ(classifyFrame(exact.data(), exact.size()), c.expected) << c.what;
        EXPECT_EQ(referenceClassify(root, exact.data(), exact.size()), c.expected) << c.what;
    }
}

// Random databases exercise what the real one may not: masked tests, several alternatives on
// one offset, alternatives without tests, offsets up to 2047, deep and wide sibling lists.
struct RandomDatabase {
    Bytes txdc, txdn, txdd;

    static void put16(Bytes& b, unsigned v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    static Bytes header(unsigned count) {
        Bytes b{1, 6, 0, 1};
        put16(b, count);
        return b;
    }

    explicit RandomDatabase(std::mt19937& random) {
        const unsigned count = 2 + random() % 300;
        txdc = header(count);
        // Offsets cluster on a few positions, as real rules do, so lists share their keys.
        std::vector<unsigned> hot;
        for (int i = 0; i < 6; ++i)
            hot.push_back(random() % 4 == 0 ? random() % 2048 : 14 + random() % 60);
        static const uint8_t kMasks[] = {0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x80, 0x00, 0xFE};
        for (unsigned i = 0; i < count; ++i) {
            const unsigned id = i + 1;
            // The first two are the roots; the rest hang below a random earlier node, mostly
            // below the last few so that levels get deep as well as wide.
            const unsigned parent = i < 2          ? 0
                                    : random() % 3 ? i - random() % std::min(i, 4u)
                                                   : 1 + random() % i;
            Bytes rules{0, 0, 0, 0};
            if (i >= 2 || random() % 2) {
                const unsigned alternatives = random() % 4;
                rules[3] = uint8_t(alternatives);
                for (unsigned a = 0; a < alternatives; ++a) {
                    const unsigned tests = random() % 4;
                    append(rules, {0, 0, 0, uint8_t(tests)});
                    for (unsigned t = 0; t < tests; ++t) {
                        const unsigned offset =
                            random() % 5 ? hot[random() % hot.size()] : random() % 2048;
                        const uint8_t mask = kMasks[random() % std::size(kMasks)];
                        // Mostly a value the mask allows; sometimes one no byte can give.
                        const uint8_t value = static_cast<uint8_t>(
                            random() % 8 ? random() % 4 & mask : random() % 256);
                        append(rules,
                               {uint8_t((offset >> 3) & 0xE0), uint8_t(offset), mask, value});
                    }
                }
            }
            put16(txdc, 8 + static_cast<unsigned>(rules.size()));
            put16(txdc, id);
            put16(txdc, parent);
            put16(txdc, id);
            put16(txdc, id);
            append(txdc, {0, 0});
            append(txdc, rules);
        }
        txdn = header(0);
        txdd = header(0);
    }

    TaxodeDatabase::Finder finder() const {
        return [this](std::string_view type) -> ResourceBytes {
            const Bytes& b = type == "TXDC" ? txdc : type == "TXDN" ? txdn : txdd;
            return {b.data(), b.size()};
        };
    }
};

TEST(TaxodeClassifierRandomDatabases, AgreeWithTheirTrees) {
    std::mt19937 random(4242);
    for (int round = 0; round < 60; ++round) {
        const RandomDatabase resources(random);
        TaxodeDatabase db;
        ASSERT_TRUE(db.load(resources.finder())) << round;
        const TaxodeNode* root = db.root();
        ASSERT_NE(root, nullptr);
        auto classify = [&db](const uint8_t* frame, size_t length) {
            return db.classify(frame, length);
        };
        compareOnRuleGuidedFrames(root, classify, random, 4);
        for (int i = 0; i < 300; ++i) {
            Bytes frame = random() % 2 ? randomBytes(random() % 2100, random)
                                       : Bytes(random() % 2100, uint8_t(random() % 4));
            if (frame.size() >= 14)
                frame[12] = random() % 2 ? 0x05 : 0x08;
            sameAsReference(root, classify, frame, frame.size());
        }
        if (HasFailure())
            break;
    }
}

} // namespace
