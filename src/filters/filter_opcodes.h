#pragma once
// The byte code of filter programs. A program is one expression: zero or more CODE prefixes,
// then one operation with its operands. Bytes that are no opcode are passed over.

#include <cstdint>

namespace filter_op {
inline constexpr uint8_t CODE = 0xA0;    // 2 bytes big-endian: the expression's result code
inline constexpr uint8_t TEST = 0xA1;    // offset (2, little-endian), value, mask
inline constexpr uint8_t ERRCRC = 0xA2;  // CRC or frame alignment error
inline constexpr uint8_t ERRSIZE = 0xA3; // runt or oversize packet
inline constexpr uint8_t AND = 0xA4;     // count, then that many expressions
inline constexpr uint8_t OR = 0xA5;      // count, then that many expressions
inline constexpr uint8_t NOT = 0xA6;     // one expression
inline constexpr uint8_t TRUE = 0xA7;
inline constexpr uint8_t FALSE = 0xA8;
inline constexpr uint8_t ISLONGDDP = 0xA9;  // long-header AppleTalk DDP; sets the DDP base
inline constexpr uint8_t ISSHORTDDP = 0xAA; // short-header DDP; first use in a run sets base 10
inline constexpr uint8_t ISIP = 0xAB;
inline constexpr uint8_t ISDECNET = 0xAC;
inline constexpr uint8_t TIME = 0xAE;  // 4 bytes little-endian: seconds since 1970
inline constexpr uint8_t PAD = 0xAF;   // yields 0; sixteen of them end every set program
inline constexpr uint8_t PROTO = 0xB0; // taxode id (2, little-endian): 1 when it or a descendant

/// Result code of an expression without a CODE prefix, and of a match naming no filter.
inline constexpr uint16_t kNoNumberCode = 0xFFFF;

/// TEST offsets of kAfterTags + p (p from 12 to 0x3FFF) address byte p of the frame as it would
/// be without its VLAN tags: p + 4 behind one tag, p + 8 behind two. The address and protocol
/// parts test through the tags with them; offset rows count from the first byte and never do.
/// Below 12 (the addresses, in front of the tags) the bit changes nothing.
inline constexpr uint16_t kAfterTags = 0x4000;
/// The largest plain frame offset: larger ones would read as kAfterTags or DDP offsets.
inline constexpr uint16_t kMaxFrameOffset = 0x3FFF;

/// TEST offsets with bit 15 set address the DDP header relative to the DDP base.
inline constexpr uint16_t kDdpDestNode = 0x8001;   // base + 4
inline constexpr uint16_t kDdpSourceNode = 0x8002; // base + 5
inline constexpr uint16_t kDdpDestNet = 0x8003;    // base + 0 (high byte), 0x8004 base + 1
inline constexpr uint16_t kDdpSourceNet = 0x8005;  // base + 2 (high byte), 0x8006 base + 3
} // namespace filter_op
