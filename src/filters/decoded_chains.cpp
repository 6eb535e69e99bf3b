// Finding the decoded program's chains: runs of TEST steps linked by their failures (an OR of
// many station addresses), and the tables by which a run answers for all their tests at once.

#include "filters/decoded_program.h"

#include <algorithm>
#include <array>

using namespace filter_op;
using namespace filter_run;
using namespace decoded_op;

namespace {

// A lookup reads the frame once per key and probes that key's table: worth it only where it
// replaces several tests that would otherwise each read the frame and branch, and where the
// tests share their keys (several addresses at the same place).
constexpr size_t kMinChained = 4;
// A value's tests are one bit each of a 64-bit word.
constexpr size_t kMaxChained = 64;
constexpr uint32_t kNoStep = ~uint32_t(0);

} // namespace

// Splits the TEST steps into runs linked by ifFalse and makes lookup tables for the long ones.
// A step can be the ifFalse of several tests (each operand of an OR of ANDs fails on to the next
// operand), so the links form a tree toward its ends; each step joins the run of the test
// before it that has the longest run behind it, and every other run ends where it meets one.
void DecodedProgram::findChains() {
    const uint32_t n = uint32_t(m_steps.size());
    std::vector<uint32_t> behind(n, 0), before(n, kNoStep);
    auto next = [&](uint32_t i) { // the TEST that follows i in its run of failures, if any
        const uint32_t f = m_steps[i].ifFalse;
        return f < i && m_steps[f].op == TEST ? f : kNoStep;
    };
    // Every step leads only to steps at lower indices (as laid out; the link rule above keeps
    // it so whatever the layout), so all tests before a step are seen before it.
    for (uint32_t i = n; i-- > 0;) {
        if (m_steps[i].op != TEST)
            continue;
        ++behind[i];
        const uint32_t f = next(i);
        if (f != kNoStep && behind[i] > behind[f]) {
            behind[f] = behind[i];
            before[f] = i;
        }
    }
    std::vector<uint32_t> run;
    for (uint32_t i = n; i-- > 0;) {
        if (m_steps[i].op != TEST || before[i] != kNoStep)
            continue;
        run.clear();
        for (uint32_t t = i; t != kNoStep; t = next(t)) {
            if (!run.empty() && before[t] != run.back())
                break; // joins a longer run, which covers it from here
            run.push_back(t);
        }
        // Cut into chains of a few keys each; one chain's exit is the next one's first step.
        size_t start = 0;
        while (start < run.size()) {
            size_t end = start;
            std::array<uint32_t, kMaxChainKeys> keys{};
            size_t keyCount = 0;
            for (; end < run.size() && end - start < kMaxChained; ++end) {
                size_t k = 0;
                while (k < keyCount && !sameKey(m_steps[keys[k]], m_steps[run[end]]))
                    ++k;
                if (k == keyCount) {
                    if (keyCount == kMaxChainKeys)
                        break;
                    keys[keyCount++] = run[end];
                }
            }
            if (end - start >= std::max(kMinChained, 2 * keyCount))
                makeChain(&run[start], end - start, keys.data(), keyCount);
            start = end;
        }
    }
}

// Tests read the frame alike when they cover the same bytes under the same mask.
bool DecodedProgram::sameKey(const Step& a, const Step& b) {
    return a.offset == b.offset && a.afterTags == b.afterTags && a.width == b.width &&
           a.mask == b.mask;
}

namespace {

// The values one key's tests compare with, each with the tests it makes hold.
using KeyValues = std::vector<std::pair<uint64_t, uint64_t>>;

// A hash that puts every value in a slot of its own: the smallest table (from twice as many
// slots as values) for which one of a few multipliers does. False when none does up to a
// table of 1 << kMaxSlotBits: the tests then run one by one.
constexpr uint8_t kMaxSlotBits = 14;
constexpr int kMultipliersPerSize = 32;

bool findPerfectHash(const KeyValues& values, uint64_t& multiplier, uint8_t& bits) {
    std::vector<uint8_t> taken;
    bits = 1;
    while ((size_t(1) << bits) < 2 * values.size())
        ++bits;
    uint64_t m = 0x9E3779B97F4A7C15ULL;
    for (; bits <= kMaxSlotBits; ++bits) {
        for (int k = 0; k < kMultipliersPerSize; ++k) {
            multiplier = m | 1;
            m = m * 6364136223846793005ULL + 1442695040888963407ULL;
            taken.assign(size_t(1) << bits, 0);
            bool apart = true;
            for (const auto& [value, tests] : values) {
                uint8_t& slot = taken[size_t((value * multiplier) >> (64 - bits))];
                apart = apart && !slot;
                slot = 1;
            }
            if (apart)
                return true;
        }
    }
    return false;
}

} // namespace

// One chain for `count` tests linked by ifFalse (at most 64), whose keys are those of the
// `keyCount` tests in `keys`; the tests with enough tests left after them become lookups. False
// (nothing changed) when a key's values cannot be hashed apart.
bool DecodedProgram::makeChain(const uint32_t* tests, size_t count, const uint32_t* keys,
                               size_t keyCount) {
    struct Table {
        KeyValues values;
        uint64_t multiplier;
        uint8_t bits;
    };
    std::array<Table, kMaxChainKeys> tables;
    for (size_t k = 0; k < keyCount; ++k) {
        const Step& key = m_steps[keys[k]];
        KeyValues& values = tables[k].values;
        for (size_t j = 0; j < count; ++j) {
            const Step& s = m_steps[tests[j]];
            if (!sameKey(key, s))
                continue;
            const uint64_t value = s.value & s.mask, test = uint64_t(1) << j;
            auto same = std::find_if(values.begin(), values.end(),
                                     [&](const auto& v) { return v.first == value; });
            if (same == values.end())
                values.emplace_back(value, test);
            else
                same->second |= test;
        }
        if (!findPerfectHash(values, tables[k].multiplier, tables[k].bits))
            return false;
    }
    const uint32_t chain = uint32_t(m_chains.size());
    const uint32_t firstKey = uint32_t(m_chainKeys.size());
    const uint32_t targets = uint32_t(m_chainTargets.size());
    for (size_t j = 0; j < count; ++j) {
        m_chainTargets.push_back(m_steps[tests[j]].ifTrue);
        m_chainMembers.push_back(tests[j]);
    }
    for (size_t k = 0; k < keyCount; ++k) {
        const Step& key = m_steps[keys[k]];
        const Table& t = tables[k];
        const uint32_t slots = uint32_t(m_chainSlots.size());
        const uint8_t shift = uint8_t(64 - t.bits);
        m_chainSlots.resize(slots + (size_t(1) << t.bits), ChainSlot{0, 0});
        for (const auto& [value, holds] : t.values)
            m_chainSlots[slots + slotOf(value, t.multiplier, shift)] = ChainSlot{value, holds};
        m_chainKeys.push_back(
            ChainKey{key.mask, t.multiplier, key.offset, key.width, key.afterTags, shift, slots});
    }
    m_chains.push_back(Chain{firstKey, uint32_t(m_chainKeys.size()) - firstKey,
                             m_steps[tests[count - 1]].ifFalse, targets, uint32_t(count)});
    for (size_t j = 0; j + kMinChained <= count; ++j) {
        m_steps[tests[j]].op = CHAIN;
        m_steps[tests[j]].chain = chain;
        m_steps[tests[j]].position = uint8_t(j);
    }
    return true;
}

// When the run starts in a chain, what follows each of its tests: at most one plain test that
// fails on to a later test of the chain (or past it), then the end; anything else is left to
// the general loop.
void DecodedProgram::findCandidates() {
    m_entryChain = kNoChain;
    m_entryOpen = 0;
    m_candidates.clear();
    if (m_steps[m_entry].op != CHAIN)
        return;
    const Chain& c = m_chains[m_steps[m_entry].chain];
    const uint32_t* members = m_chainMembers.data() + c.targets;
    for (uint32_t p = 0; p < c.count; ++p) {
        const uint32_t step = m_chainTargets[c.targets + p];
        Candidate k{0, 0, 0, kGeneral, kAtOffset, 0, step};
        const Step& x = m_steps[step];
        if (x.op == EXIT) { // a station alone
            k.offset = 0;
            k.result = x.result;
        } else if (x.op == TEST && m_steps[x.ifTrue].op == EXIT) {
            const uint32_t* q = std::find(members, members + c.count, x.ifFalse);
            if (x.ifFalse == c.exit || (q > members + p && q != members + c.count)) {
                k.value = x.value & x.mask;
                k.mask = x.mask;
                k.open = x.ifFalse == c.exit ? 0 : ~uint64_t(0) << (q - members);
                k.offset = x.offset;
                k.tags = x.afterTags ? kPastTags : kAtOffset;
                // After-tags offsets start at the type field (decoding moved lower ones).
                if (x.afterTags && x.offset == vlan::kTypeOffset && x.width >= 2 &&
                    (x.mask & 0xFFFF) == 0xFFFF &&
                    !vlan::isTagType(uint8_t(x.value), uint8_t(x.value >> 8)))
                    k.tags = kTypeFirst;
                k.result = m_steps[x.ifTrue].result;
            }
        }
        m_candidates.push_back(k);
    }
    m_entryChain = m_steps[m_entry].chain;
    m_entryOpen = ~uint64_t(0) << m_steps[m_entry].position;
    m_entryFourKeys = c.keyCount > 2;
    m_entryKeysPastTags = false;
    for (size_t tags = 0; tags <= vlan::kMaxTags; ++tags) {
        m_entryLength[tags] = 0;
        for (uint32_t k = 0; k < (m_entryFourKeys ? 4 : 2); ++k) {
            const ChainKey& key = m_chainKeys[c.firstKey + (k < c.keyCount ? k : 0)];
            m_entryKeysPastTags = m_entryKeysPastTags || key.afterTags;
            const uint32_t offset =
                key.offset + (key.afterTags ? uint32_t(tags * vlan::kTagBytes) : 0);
            m_entryKeys[tags * kMaxChainKeys + k] = EntryKey{
                key.mask, key.multiplier, m_chainSlots.data() + key.slots, offset, key.shift};
            m_entryLength[tags] = std::max(m_entryLength[tags], offset + 8);
        }
    }
    // A type-first test reads the type field of a frame without tags without a check of its own.
    for (const Candidate& k : m_candidates) {
        if (k.tags == kTypeFirst) {
            for (uint32_t& need : m_entryLength)
                need = std::max(need, k.offset + 8);
        }
    }
    m_entryExit = c.exit;
    m_entryExitEnds = m_steps[c.exit].op == EXIT;
    m_entryExitResult = m_steps[c.exit].result;
}
