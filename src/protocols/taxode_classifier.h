#pragma once
// The classifier's own form of the protocol tree, built once when the database loads. Each
// sibling list becomes one flat run of rule alternatives with their tests inline, in the tree's
// order; a list of many alternatives also gets, for one to three chosen frame offsets, a bit set
// per byte value of the alternatives that byte leaves possible, so a frame only tries the few
// alternatives its bytes allow.

#include "protocols/taxode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Walks the compiled tree: at each level the first alternative that passes (so the first
/// matching sibling) wins and only its node's children are searched next.
class TaxodeClassifier {
  public:
    /// Compiles the chain starting at `ieee8023` (whose siblings follow it) and the chain of
    /// `ethernet2` alone, with everything below them.
    void build(const TaxodeNode* ieee8023, const TaxodeNode* ethernet2);
    void clear();

    /// Id of the deepest matching node below the chosen start, 0 when the first level has none.
    /// Reads only bytes below `length`, which must be at least 1.
    TaxodeId classify(const uint8_t* frame, size_t length, bool ethernet2) const;
    /// The same for a frame with `tags` bytes of VLAN tags after its addresses (and its own
    /// type/length field behind them, within `length`): classified as the frame without them.
    TaxodeId classifyTagged(const uint8_t* frame, size_t length, size_t tags) const;

  private:
    static constexpr unsigned kMaxKeys = 3;
    static constexpr unsigned kShortRow = 256; // the row used when the frame ends before a key
    static constexpr unsigned kRows = 257;

    struct Test {
        uint16_t offset;
        uint8_t mask;
        uint8_t value;
    };
    // A sibling list. With keys, each key's table holds, per byte value at its offset and then
    // for a frame that ends before it, the row of 1 << rowShift bytes: the bit set of the
    // alternatives that value leaves possible. The tables of one list follow each other.
    // A list of fewer keys than kMaxKeys repeats its first key in the others (the same offset
    // and rows), which leaves the intersection as it is without a branch per key.
    struct Level {
        uint32_t firstAlternative = 0;
        uint32_t alternativeCount = 0;
        uint32_t table = 0;
        uint32_t keyRow[kMaxKeys] = {}; // the first row of each key's table
        uint64_t valid = 0;             // the bits of a word that name alternatives
        uint16_t keyOffset[kMaxKeys] = {};
        uint8_t keyCount = 0;
        uint8_t rowShift = 0;
        uint8_t words = 0; // words of a row
    };
    // Each alternative carries the level of its node's children, so the walk goes from the
    // matching alternative to the next list without another lookup. The test of the largest
    // offset sits here, so checking it is inside the frame covers the others (in m_tests). An
    // alternative without tests gets one that every frame of at least one byte passes.
    struct Alternative {
        Level children;
        uint16_t offset = 0;
        uint8_t mask = 0;
        uint8_t value = 0;
        TaxodeId id = 0;
        uint8_t moreTestCount = 0;
        uint32_t moreTests = 0;
    };

    bool passes(const Alternative& a, const uint8_t* frame, size_t length) const {
        if (a.offset >= length || (frame[a.offset] & a.mask) != a.value)
            return false;
        const Test* t = m_tests.data() + a.moreTests;
        for (const Test* end = t + a.moreTestCount; t != end; ++t) {
            if ((frame[t->offset] & t->mask) != t->value)
                return false;
        }
        return true;
    }

    void addFilter(Level& level);

    std::vector<Test> m_tests;
    std::vector<Alternative> m_alternatives;
    std::vector<uint8_t> m_tables;
    Level m_start8023;
    Level m_startEthernet2;
    TaxodeId m_start8023Id = 0; // the id reached before the start level (see build)
    TaxodeId m_startEthernet2Id = 0;
    // The lowest and highest offsets any rule tests. Rules that stay off the addresses (all of
    // the built-in ones) let a tagged frame be read in place, from its tags on.
    uint16_t m_lowestOffset = 0;
    uint16_t m_highestOffset = 0;
};
