#pragma once
// The state of one filter-program run, and the checks on the packet shared by the byte
// interpreter and the decoded runner. Internal to the filters.

#include <cstddef>
#include <cstdint>

#include "filters/filter_opcodes.h"
#include "protocols/vlan_tags.h"
#include "storage/packet_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace filter_run {

// Programs built by the filter set nest a few tens of levels at most. A program nested deeper,
// or one that ends inside an expression, is cut off and yields 0 as a whole: a damaged program
// matches nothing, and no program can exhaust the capture thread's stack.
inline constexpr int kMaxDepth = 200;

enum : int8_t { kUnknown = -1, kNo = 0, kYes = 1 };

struct Run {
    const uint8_t* end;
    const uint8_t* frame;
    size_t frameLength;
    uint8_t flags;
    uint16_t taxode;
    uint16_t ddpBase;
    uint8_t tags = 0; // bytes of VLAN tags after the addresses: 0, 4 or 8
    int8_t longDdp = kUnknown;
    int8_t shortDdp = kUnknown;
    int8_t ip = kUnknown;
    int8_t decnet = kUnknown;
    bool cutOff = false; // the program ended inside an expression or nested too deep

    bool has(size_t i, uint8_t v) const { return i < frameLength && frame[i] == v; }
    /// Byte i of the frame as it would be without its tags (i from 12 on).
    bool inner(size_t i, uint8_t v) const { return has(i + tags, v); }
};

/// Eight bytes from `at`, packed little-endian (the first in the low byte).
inline uint64_t eightBytes(const uint8_t* at) {
    uint64_t bytes;
    std::memcpy(&bytes, at, 8);
    if constexpr (std::endian::native == std::endian::big)
        bytes = __builtin_bswap64(bytes);
    return bytes;
}

/// The bytes of the packet's frame a test may read. The record keeps the four check-sequence
/// bytes after the frame (zeros when the adapter gave none): a test there lies beyond the frame
/// and fails, as any other does.
inline size_t testableBytes(const PacketRecord& packet) {
    const size_t frame = packet.length() >= 4 ? size_t(packet.length()) - 4 : 0;
    return std::min<size_t>(packet.keptBytes(), frame);
}

/// The run's state for the packet; the program ends at `end`. `tags`: whether the run looks past
/// VLAN tags at all (a program of station addresses only never does, and skips finding them).
inline Run startRun(const PacketRecord* packet, const uint8_t* end, uint16_t ddpBase, bool tags) {
    // Without a packet the frame is empty (no byte is ever read), yet never a null pointer.
    static constexpr uint8_t kNoFrame[1] = {0};
    Run r{end, kNoFrame, 0, 0, 0, ddpBase};
    if (packet) {
        r.frame = packet->data();
        r.frameLength = testableBytes(*packet);
        r.flags = packet->flags();
        r.taxode = packet->protocolId();
        if (tags)
            r.tags = uint8_t(vlan::tagBytes(r.frame, r.frameLength));
    }
    return r;
}

/// Where a kAfterTags offset lies in the frame.
inline size_t afterTags(const Run& r, uint16_t offset) {
    const size_t at = offset & filter_op::kMaxFrameOffset;
    return at < vlan::kTypeOffset ? at : at + r.tags;
}

inline bool decnetType(const Run& r, size_t at) {
    if (at + 1 >= r.frameLength)
        return false;
    const uint8_t hi = r.frame[at], lo = r.frame[at + 1];
    return (hi == 0x60 && lo < 10) || (hi == 0x80 && lo >= 0x38 && lo <= 0x42);
}

// The family checks look past the tags; the DDP base they set lies behind them.
inline bool isLongDdp(Run& r) {
    if (r.longDdp == kUnknown) {
        if (r.inner(12, 0x80) && r.inner(13, 0x9B) && r.inner(16, 0x02)) {
            r.longDdp = kYes;
            r.ddpBase = uint16_t(21 + r.tags);
        } else if (r.inner(14, 0xAA) && r.inner(15, 0xAA) && r.inner(17, 0x08) &&
                   r.inner(18, 0x00) && r.inner(19, 0x07) && r.inner(20, 0x80) &&
                   r.inner(21, 0x9B)) {
            r.longDdp = kYes;
            r.ddpBase = uint16_t(26 + r.tags);
        } else {
            r.longDdp = kNo;
        }
    }
    return r.longDdp == kYes;
}

inline bool isShortDdp(Run& r) {
    if (r.shortDdp == kUnknown) {
        r.shortDdp = r.inner(12, 0x80) && r.inner(13, 0x9B) && r.inner(16, 0x01) ? kYes : kNo;
        r.ddpBase = uint16_t(10 + r.tags);
    }
    return r.shortDdp == kYes;
}

inline bool isIp(Run& r) {
    if (r.ip == kUnknown)
        r.ip = r.inner(12, 0x08) && r.inner(13, 0x00) ? kYes : kNo;
    return r.ip == kYes;
}

inline bool isDecnet(Run& r) {
    if (r.decnet == kUnknown) {
        bool yes;
        // The stored flag tells the field at 12, a tag's type in a tagged frame: the frame's
        // own field lies behind the tags (tags are only counted with that field kept).
        const size_t t = r.tags;
        const bool lengthField = t ? ((unsigned(r.frame[12 + t]) << 8) | r.frame[13 + t]) < 1500
                                   : (r.flags & packet_flags::kLengthField) != 0;
        if (!lengthField) {
            yes = decnetType(r, 12 + t);
        } else {
            yes = r.inner(14, 0xAA) && r.inner(15, 0xAA) &&
                  ((r.inner(17, 0x08) && r.inner(18, 0x00) && r.inner(19, 0x2B)) ||
                   (r.inner(17, 0x00) && r.inner(18, 0x00) && r.inner(19, 0x00) &&
                    decnetType(r, 20 + t)));
        }
        r.decnet = yes ? kYes : kNo;
    }
    return r.decnet == kYes;
}

// A TEST beyond the bytes kept for the packet fails.
inline bool testByte(const Run& r, uint16_t offset, uint8_t value, uint8_t mask) {
    size_t at = offset;
    if (offset & 0x8000) {
        static constexpr uint8_t kDdpField[] = {4, 5, 0, 1, 2, 3}; // 0x8001 .. 0x8006
        if (offset < filter_op::kDdpDestNode || offset > 0x8006)
            return false;
        at = size_t(r.ddpBase) + kDdpField[offset - filter_op::kDdpDestNode];
    } else if (offset & filter_op::kAfterTags) {
        at = afterTags(r, offset);
    }
    return at < r.frameLength && ((r.frame[at] ^ value) & mask) == 0;
}

} // namespace filter_run
