// The decoded program's chains: runs of TEST steps linked by their failures (an OR of many
// station addresses), found once when the program is decoded and answered per frame by one hash
// probe per key for all their tests at once.

#include "filters/decoded_program.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

using namespace filter_op;
using namespace filter_run;
using namespace decoded_op;

namespace {

// A lookup reads the frame once per key and probes that key's table: worth it only where it
// replaces several tests that would otherwise each read the frame and branch, and where the
// tests share their keys (several addresses at the same place).
constexpr size_t kMinChained = 4;
constexpr size_t kMaxChainKeys = 4;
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

// One chain for `count` tests linked by ifFalse, whose keys are those of the `keyCount` tests
// in `keys`; the tests with enough tests left after them become lookups.
void DecodedProgram::makeChain(const uint32_t* tests, size_t count, const uint32_t* keys,
                               size_t keyCount) {
    const uint32_t chain = uint32_t(m_chains.size());
    const uint32_t firstKey = uint32_t(m_chainKeys.size());
    const uint32_t targets = uint32_t(m_chainTargets.size());
    for (size_t j = 0; j < count; ++j)
        m_chainTargets.push_back(m_steps[tests[j]].ifTrue);
    std::vector<ChainSlot> values; // of one key, in the order first met
    for (size_t k = 0; k < keyCount; ++k) {
        const Step& key = m_steps[keys[k]];
        values.clear();
        for (size_t j = 0; j < count; ++j) {
            const Step& s = m_steps[tests[j]];
            if (!sameKey(key, s))
                continue;
            const uint64_t value = s.value & s.mask, test = uint64_t(1) << j;
            auto same = std::find_if(values.begin(), values.end(),
                                     [&](const ChainSlot& v) { return v.value == value; });
            if (same == values.end())
                values.push_back(ChainSlot{value, test});
            else
                same->tests |= test;
        }
        // The table: twice as many slots as values at least (so that a probe meets an empty
        // slot soon), each value in the slot its hash names or the next free one.
        uint8_t bits = 2;
        while ((size_t(1) << bits) < 2 * values.size())
            ++bits;
        const uint32_t slots = uint32_t(m_chainSlots.size());
        const uint32_t slotMask = (uint32_t(1) << bits) - 1;
        m_chainSlots.resize(slots + slotMask + 1, ChainSlot{0, 0});
        for (const ChainSlot& v : values) {
            uint32_t slot = slotOf(v.value, bits);
            while (m_chainSlots[slots + slot].tests != 0)
                slot = (slot + 1) & slotMask;
            m_chainSlots[slots + slot] = v;
        }
        m_chainKeys.push_back(
            ChainKey{key.mask, key.offset, key.width, key.afterTags, bits, slots});
    }
    m_chains.push_back(Chain{firstKey, uint32_t(m_chainKeys.size()) - firstKey,
                             m_steps[tests[count - 1]].ifFalse, targets});
    for (size_t j = 0; j + kMinChained <= count; ++j) {
        m_steps[tests[j]].op = CHAIN;
        m_steps[tests[j]].chain = chain;
        m_steps[tests[j]].position = uint8_t(j);
    }
}

namespace {

// The bytes at offset .. offset + width - 1, packed little-endian, with whatever follows them
// when eight bytes are kept from offset (masks cover only the width); false when any of them
// is beyond the kept bytes.
inline bool frameBytes(const Run& r, uint16_t offset, unsigned width, uint64_t& bytes) {
    if (size_t(offset) + 8 <= r.frameLength) {
        std::memcpy(&bytes, r.frame + offset, 8);
        if constexpr (std::endian::native == std::endian::big)
            bytes = __builtin_bswap64(bytes);
        return true;
    }
    if (size_t(offset) + width > r.frameLength)
        return false;
    bytes = 0;
    for (unsigned j = 0; j < width; ++j)
        bytes |= uint64_t(r.frame[offset + j]) << (8 * j);
    return true;
}

} // namespace

// The tests that hold, from every key's one probe; the first of them from `position` on.
uint32_t DecodedProgram::chainTarget(const Run& r, const ChainKey* keys, const Chain& c,
                                     unsigned position) const {
    uint64_t holds = 0;
    const ChainKey* key = keys + c.firstKey;
    for (uint32_t k = 0; k < c.keyCount; ++k, ++key) {
        uint64_t bytes;
        if (!frameBytes(r, key->offset, key->width, bytes))
            continue;
        bytes &= key->mask;
        const ChainSlot* slots = m_chainSlots.data() + key->slots;
        const uint32_t slotMask = (uint32_t(1) << key->slotBits) - 1;
        for (uint32_t slot = slotOf(bytes, key->slotBits); slots[slot].tests != 0;
             slot = (slot + 1) & slotMask) {
            if (slots[slot].value == bytes) {
                holds |= slots[slot].tests;
                break;
            }
        }
    }
    holds &= ~uint64_t(0) << position;
    return holds ? m_chainTargets[c.targets + unsigned(std::countr_zero(holds))] : c.exit;
}
