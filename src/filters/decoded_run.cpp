// The general loop of the decoded program: every kind of step, from any step on. Runs that start
// with a lookup for a set of station filters mostly end before it (decoded_entry.h).

#include "filters/decoded_program.h"

#include "protocols/taxode.h"

#include <bit>
#include <ctime>

using namespace filter_op;
using namespace filter_run;
using namespace decoded_op;

namespace {

// A frame shorter than offset + 8 (the slow paths, out of line so that the hot loop keeps its
// registers): the test reads byte by byte and fails on any byte beyond the kept bytes.
[[gnu::noinline]] bool testShort(const uint8_t* frame, size_t length, size_t offset, unsigned width,
                                 uint64_t value, uint64_t mask) {
    if (offset + width > length)
        return false;
    for (unsigned j = 0; j < width; ++j) {
        if ((frame[offset + j] ^ uint8_t(value >> (8 * j))) & uint8_t(mask >> (8 * j)))
            return false;
    }
    return true;
}

// The bytes under the mask; any of them beyond the kept bytes makes the test fail.
inline bool testBytes(const uint8_t* frame, size_t length, size_t offset, unsigned width,
                      uint64_t value, uint64_t mask) {
    if (offset + 8 <= length) [[likely]]
        return ((eightBytes(frame + offset) ^ value) & mask) == 0;
    return testShort(frame, length, offset, width, value, mask);
}

// The bytes at offset .. offset + width - 1, packed little-endian; false when any of them is
// beyond the kept bytes.
[[gnu::noinline]] bool shortBytes(const uint8_t* frame, size_t length, uint16_t offset,
                                  unsigned width, uint64_t& bytes) {
    if (size_t(offset) + width > length)
        return false;
    bytes = 0;
    for (unsigned j = 0; j < width; ++j)
        bytes |= uint64_t(frame[offset + j]) << (8 * j);
    return true;
}

// The bytes at offset .. offset + width - 1, packed little-endian, with whatever follows them
// when eight bytes are kept from offset (masks cover only the width); false when any of them
// is beyond the kept bytes.
inline bool frameBytes(const uint8_t* frame, size_t length, uint16_t offset, unsigned width,
                       uint64_t& bytes) {
    if (size_t(offset) + 8 <= length) [[likely]] {
        bytes = eightBytes(frame + offset);
        return true;
    }
    return shortBytes(frame, length, offset, width, bytes);
}

} // namespace

uint64_t DecodedProgram::chainHolds(const uint8_t* frame, size_t length, const ChainKey* keys,
                                    const Chain& c) const {
    uint64_t holds = 0;
    const ChainKey* key = keys + c.firstKey;
    for (uint32_t k = 0; k < c.keyCount; ++k, ++key) {
        uint64_t bytes;
        if (!frameBytes(frame, length, key->offset, key->width, bytes))
            continue;
        bytes &= key->mask;
        // An empty slot holds no test, whatever its value.
        const ChainSlot& slot =
            m_chainSlots[key->slots + slotOf(bytes, key->multiplier, key->shift)];
        holds |= slot.value == bytes ? slot.tests : 0;
    }
    return holds;
}

// The first of the chain's tests from `position` on that holds leads on; none: the exit.
uint32_t DecodedProgram::chainTarget(const uint8_t* frame, size_t length, const ChainKey* keys,
                                     const Chain& c, unsigned position) const {
    const uint64_t holds = chainHolds(frame, length, keys, c) & (~uint64_t(0) << position);
    return holds ? m_chainTargets[c.targets + unsigned(std::countr_zero(holds))] : c.exit;
}

int16_t DecodedProgram::runFrom(const PacketRecord* packet, uint16_t& ddpBase, uint32_t i) const {
    Run r = startRun(packet, nullptr, ddpBase, m_readsPastTags);
    // The steps and keys for the frame's tags, their offsets past the tags moved on.
    const Step* steps = m_steps.data();
    const ChainKey* keys = m_chainKeys.data();
    if (r.tags) {
        const size_t variant = r.tags / vlan::kTagBytes - 1;
        steps = m_taggedSteps.data() + variant * m_steps.size();
        keys = m_taggedKeys.data() + variant * m_chainKeys.size();
    }
    for (;;) {
        const Step& s = steps[i];
        bool holds;
        if (s.op == TEST) [[likely]] { // by far the most common step
            holds = testBytes(r.frame, r.frameLength, s.offset, s.width, s.value, s.mask);
        } else {
            switch (s.op) {
            case EXIT:
                ddpBase = r.ddpBase;
                return s.result;
            case CHAIN:
                i = chainTarget(r.frame, r.frameLength, keys, m_chains[s.chain], s.position);
                continue;
            case DDPTEST:
                holds = testByte(r, s.offset, uint8_t(s.value), uint8_t(s.mask));
                break;
            case ERRCRC:
                holds = r.flags & (packet_flags::kCrcError | packet_flags::kAlignError);
                break;
            case ERRSIZE:
                holds = r.flags & (packet_flags::kOversize | packet_flags::kRunt);
                break;
            case ISLONGDDP:
                holds = isLongDdp(r);
                break;
            case ISSHORTDDP:
                holds = isShortDdp(r);
                break;
            case ISIP:
                holds = isIp(r);
                break;
            case ISDECNET:
                holds = isDecnet(r);
                break;
            case TIME:
                holds = int64_t(std::time(nullptr)) >= s.time;
                break;
            default: // PROTO
                holds = isSelfOrDescendant(r.taxode, s.offset);
                break;
            }
        }
        i = holds ? s.ifTrue : s.ifFalse;
    }
}
