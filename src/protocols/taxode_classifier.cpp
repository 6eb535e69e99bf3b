#include "protocols/taxode_classifier.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// Below this many alternatives a plain scan is as quick as a lookup.
constexpr uint32_t kFilterMin = 4;
// Longer lists (none in the built-in database) are scanned: their bit sets would be large.
constexpr uint32_t kFilterMax = 256;
// The expected number of alternatives tried is kept in this many cells at most while choosing keys.
constexpr size_t kMaxCells = 4096;

using Bits = std::vector<uint64_t>;

size_t ones(const Bits& bits) {
    size_t n = 0;
    for (uint64_t w : bits)
        n += static_cast<size_t>(std::popcount(w));
    return n;
}

size_t onesOfBoth(const Bits& a, const Bits& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += static_cast<size_t>(std::popcount(a[i] & b[i]));
    return n;
}

// The alternatives each byte value at one offset leaves possible, with the distinct sets kept
// once, and how likely each set is: half the weight spread over all byte values, half over the
// values some rule asks for (real traffic shows those far more often than the rest, and a
// well-known port's high byte of 0 says little).
struct KeyChoice {
    uint16_t offset = 0;
    std::vector<Bits> rows;
    std::vector<double> weights; // per row
    uint16_t rowOf[257] = {};
};

} // namespace

void TaxodeClassifier::clear() {
    m_tests.clear();
    m_alternatives.clear();
    m_tables.clear();
    m_start8023 = Level{};
    m_startEthernet2 = Level{};
    m_start8023Id = 0;
    m_startEthernet2Id = 0;
    m_lowestOffset = 0;
    m_highestOffset = 0;
}

void TaxodeClassifier::build(const TaxodeNode* ieee8023, const TaxodeNode* ethernet2) {
    clear();
    constexpr uint32_t kNoLevel = 0xFFFFFFFF;
    // Each chain is compiled once, under its first node: the 802.3 chain and Ethernet Type 2
    // alone share Ethernet Type 2's children. The loader's tree has no cycles.
    std::vector<Level> levels;
    std::vector<uint32_t> childLevel; // per alternative
    std::unordered_map<const TaxodeNode*, uint32_t> levelOf;
    std::vector<std::pair<uint32_t, const TaxodeNode*>> pending;
    auto levelFor = [&](const TaxodeNode* first) {
        if (!first)
            return kNoLevel;
        const auto [it, added] = levelOf.emplace(first, static_cast<uint32_t>(levels.size()));
        if (added) {
            levels.emplace_back();
            pending.emplace_back(it->second, first);
        }
        return it->second;
    };
    uint16_t lowest = 0xFFFF, highest = 0;
    const uint32_t start8023 = levelFor(ieee8023);
    const uint32_t startEthernet2 = levelFor(ethernet2);

    for (size_t next = 0; next < pending.size(); ++next) {
        const auto [l, first] = pending[next];
        const auto firstAlternative = static_cast<uint32_t>(m_alternatives.size());
        for (const TaxodeNode* node = first; node; node = node->nextSibling) {
            const uint32_t children = levelFor(node->firstChild);
            const uint8_t* rules = node->rules;
            const unsigned count = rules ? rules[3] : 0;
            // A node without alternatives matches every frame, as an alternative without tests.
            std::vector<std::vector<Test>> alternatives(count == 0 ? 1 : count);
            // The loader checked that every alternative fits in the rule body.
            const uint8_t* p = count ? rules + 4 : nullptr;
            for (unsigned a = 0; a < count; ++a) {
                const uint8_t* t = p + 4;
                for (unsigned i = 0; i < p[3]; ++i, t += 4)
                    alternatives[a].push_back(
                        {static_cast<uint16_t>(((t[0] & 0xE0) << 3) | t[1]), t[2], t[3]});
                p = t;
            }
            for (std::vector<Test>& tests : alternatives) {
                for (const Test& t : tests) {
                    lowest = std::min(lowest, t.offset);
                    highest = std::max(highest, t.offset);
                }
                if (tests.empty())
                    tests.push_back({0, 0, 0});
                const auto last =
                    std::max_element(tests.begin(), tests.end(), [](const Test& x, const Test& y) {
                        return x.offset < y.offset;
                    });
                Alternative alternative;
                alternative.id = node->id;
                alternative.offset = last->offset;
                alternative.mask = last->mask;
                alternative.value = last->value;
                tests.erase(last);
                alternative.moreTests = static_cast<uint32_t>(m_tests.size());
                alternative.moreTestCount = static_cast<uint8_t>(tests.size());
                m_tests.insert(m_tests.end(), tests.begin(), tests.end());
                m_alternatives.push_back(alternative);
                childLevel.push_back(children);
            }
        }
        Level& level = levels[l];
        level.firstAlternative = firstAlternative;
        level.alternativeCount = static_cast<uint32_t>(m_alternatives.size()) - firstAlternative;
        addFilter(level);
    }

    // An alternative without tests (its one test passes any frame of a byte or more) at the
    // head of a list always wins there, so whoever reaches that list goes straight on to its id
    // and children. Children come after their parents, so walking backwards folds whole runs.
    auto enter = [&](uint32_t l, TaxodeId& id, Level& level) {
        if (l == kNoLevel)
            return;
        level = levels[l];
        if (level.alternativeCount == 0)
            return;
        const Alternative& first = m_alternatives[level.firstAlternative];
        if (first.offset == 0 && first.mask == 0 && first.value == 0 && first.moreTestCount == 0) {
            id = first.id;
            level = first.children;
        }
    };
    for (size_t i = m_alternatives.size(); i-- > 0;)
        enter(childLevel[i], m_alternatives[i].id, m_alternatives[i].children);
    enter(start8023, m_start8023Id, m_start8023);
    enter(startEthernet2, m_startEthernet2Id, m_startEthernet2);
    // A short row is read as a whole word: the last one must have bytes after it.
    m_tables.resize(m_tables.size() + 7, 0);
    m_lowestOffset = lowest;
    m_highestOffset = highest;
}

void TaxodeClassifier::addFilter(Level& level) {
    const uint32_t n = level.alternativeCount;
    if (n < kFilterMin || n > kFilterMax)
        return;
    const size_t words = std::bit_ceil((n + 63) / 64); // a power of two: rows are found by a shift
    const Alternative* alternatives = m_alternatives.data() + level.firstAlternative;

    std::vector<std::vector<Test>> tests(n);
    std::vector<uint16_t> offsets;
    for (uint32_t i = 0; i < n; ++i) {
        const Alternative& a = alternatives[i];
        tests[i].push_back({a.offset, a.mask, a.value});
        tests[i].insert(tests[i].end(), m_tests.begin() + a.moreTests,
                        m_tests.begin() + a.moreTests + a.moreTestCount);
        for (const Test& t : tests[i])
            offsets.push_back(t.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    std::vector<KeyChoice> choices(offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k) {
        KeyChoice& choice = choices[k];
        choice.offset = offsets[k];
        std::vector<Bits> byValue(257, Bits(words, 0));
        bool asked[256] = {};
        for (uint32_t i = 0; i < n; ++i) {
            bool accepts[257];
            std::fill(accepts, accepts + 256, true);
            accepts[kShortRow] = true;
            bool tested = false;
            for (const Test& test : tests[i]) {
                if (test.offset != choice.offset)
                    continue;
                tested = true;
                for (unsigned b = 0; b < 256; ++b)
                    accepts[b] = accepts[b] && (b & test.mask) == test.value;
            }
            // A frame that ends before the key fails every test at it.
            accepts[kShortRow] = !tested;
            for (unsigned b = 0; b < 257; ++b) {
                if (accepts[b])
                    byValue[b][i / 64] |= uint64_t(1) << (i % 64);
                if (tested && b < 256 && accepts[b])
                    asked[b] = true;
            }
        }
        const auto askedCount = static_cast<double>(std::count(asked, asked + 256, true));
        std::map<Bits, uint16_t> rowIndex;
        for (unsigned b = 0; b < 257; ++b) {
            const auto [it, added] =
                rowIndex.emplace(byValue[b], static_cast<uint16_t>(choice.rows.size()));
            if (added) {
                choice.rows.push_back(byValue[b]);
                choice.weights.push_back(0);
            }
            choice.rowOf[b] = it->second;
            if (b < 256)
                choice.weights[it->second] +=
                    0.5 / 256 + (asked[b] && askedCount > 0 ? 0.5 / askedCount : 0);
        }
    }

    // Keys are added greedily while each cuts the expected number of alternatives tried by a
    // good share; the cells are the distinct sets the chosen keys leave, with their likelihood.
    struct Cell {
        double weight;
        Bits bits;
    };
    Bits all(words, ~uint64_t(0));
    if (n % 64)
        all.back() = (uint64_t(1) << (n % 64)) - 1;
    std::vector<Cell> cells{{1.0, all}};
    double expected = n;
    std::vector<size_t> chosen;
    while (chosen.size() < kMaxKeys && cells.size() <= kMaxCells) {
        size_t best = choices.size();
        double bestExpected = expected;
        for (size_t k = 0; k < choices.size(); ++k) {
            if (std::find(chosen.begin(), chosen.end(), k) != chosen.end())
                continue;
            double e = 0;
            for (const Cell& cell : cells) {
                for (size_t r = 0; r < choices[k].rows.size(); ++r)
                    e += cell.weight * choices[k].weights[r] *
                         static_cast<double>(onesOfBoth(cell.bits, choices[k].rows[r]));
            }
            if (e < bestExpected) {
                best = k;
                bestExpected = e;
            }
        }
        if (best == choices.size() || bestExpected > 0.7 * expected ||
            expected - bestExpected < 0.5)
            break;
        chosen.push_back(best);
        expected = bestExpected;
        std::map<Bits, double> merged;
        for (const Cell& cell : cells) {
            for (size_t r = 0; r < choices[best].rows.size(); ++r) {
                Bits bits = cell.bits;
                for (size_t w = 0; w < words; ++w)
                    bits[w] &= choices[best].rows[r][w];
                if (ones(bits) != 0)
                    merged[bits] += cell.weight * choices[best].weights[r];
            }
        }
        cells.clear();
        for (auto& [bits, weight] : merged)
            cells.push_back({weight, bits});
    }
    if (chosen.empty() || expected > 0.5 * n)
        return;

    // Rows of fewer than 64 alternatives take the fewest bytes that hold them (a power of two):
    // read as a little-endian word, their set comes first, and the bytes of the rows after it
    // are masked off.
    const size_t rowBytes = std::endian::native == std::endian::little && n < 64
                                ? std::bit_ceil((n + 7) / 8u)
                                : 8 * words;
    level.keyCount = static_cast<uint8_t>(chosen.size());
    level.rowShift = static_cast<uint8_t>(std::countr_zero(rowBytes));
    level.words = static_cast<uint8_t>(std::max<size_t>(rowBytes / 8, 1));
    level.valid = n < 64 ? (uint64_t(1) << n) - 1 : ~uint64_t(0);
    level.table = static_cast<uint32_t>(m_tables.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        const KeyChoice& choice = choices[chosen[k]];
        level.keyOffset[k] = choice.offset;
        level.keyRow[k] = static_cast<uint32_t>(k * kRows);
        for (unsigned b = 0; b < kRows; ++b) {
            const Bits& row = choice.rows[choice.rowOf[b]];
            const size_t at = m_tables.size();
            m_tables.resize(at + rowBytes);
            std::memcpy(m_tables.data() + at, row.data(), rowBytes);
        }
    }
    for (size_t k = chosen.size(); k < kMaxKeys; ++k) {
        level.keyOffset[k] = level.keyOffset[0];
        level.keyRow[k] = 0;
    }
}

TaxodeId TaxodeClassifier::classify(const uint8_t* frame, size_t length, bool ethernet2) const {
    TaxodeId result = ethernet2 ? m_startEthernet2Id : m_start8023Id;
    const Level* level = ethernet2 ? &m_startEthernet2 : &m_start8023;
    for (;;) {
        const Alternative* alternatives = m_alternatives.data() + level->firstAlternative;
        const Alternative* hit = nullptr;
        if (level->keyCount == 0) {
            for (uint32_t i = 0; i < level->alternativeCount; ++i) {
                if (passes(alternatives[i], frame, length)) {
                    hit = &alternatives[i];
                    break;
                }
            }
        } else {
            const unsigned shift = level->rowShift;
            const uint8_t* table = m_tables.data() + level->table;
            auto row = [&](unsigned k) {
                const unsigned offset = level->keyOffset[k];
                const unsigned b = offset < length ? frame[offset] : kShortRow;
                return table + (size_t(level->keyRow[k] + b) << shift);
            };
            const uint8_t* row0 = row(0);
            const uint8_t* row1 = row(1);
            const uint8_t* row2 = row(2);
            const size_t words = level->words;
            const uint64_t valid = level->valid;
            // Candidates in ascending order keep the first match of the tree's order.
            for (size_t w = 0; w < words && !hit; ++w) {
                uint64_t bits0, bits1, bits2;
                std::memcpy(&bits0, row0 + 8 * w, 8);
                std::memcpy(&bits1, row1 + 8 * w, 8);
                std::memcpy(&bits2, row2 + 8 * w, 8);
                for (uint64_t bits = bits0 & bits1 & bits2 & valid; bits; bits &= bits - 1) {
                    const Alternative& a = alternatives[w * 64 + size_t(std::countr_zero(bits))];
                    if (passes(a, frame, length)) {
                        hit = &a;
                        break;
                    }
                }
            }
        }
        if (!hit)
            return result;
        result = hit->id;
        level = &hit->children;
    }
}

TaxodeId TaxodeClassifier::classifyTagged(const uint8_t* frame, size_t length, size_t tags) const {
    const uint8_t* inner = frame + tags;
    const size_t innerLength = length - tags;
    const bool ethernet2 = ((unsigned(inner[12]) << 8) | inner[13]) > 1500;
    if (m_lowestOffset >= 12)
        return classify(inner, innerLength, ethernet2);
    // Rules that test the addresses read them from a copy of the frame without its tags; no
    // rule reads beyond the highest offset, so the copy stops there.
    uint8_t copy[2048];
    const size_t n = std::min({innerLength, size_t(m_highestOffset) + 1, sizeof copy});
    std::memcpy(copy, frame, std::min<size_t>(n, 12));
    if (n > 12)
        std::memcpy(copy + 12, inner + 12, n - 12);
    return classify(copy, n, ethernet2);
}
