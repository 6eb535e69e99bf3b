#pragma once
// VLAN tags between the source address and the type/length field: 802.1Q (81 00), 802.1ad
// (88 A8) and the older stacking type 91 00, four bytes each. A frame from a trunk port or a
// bridge carries one or two of them; what it carries starts after them. Classification and the
// address and protocol tests of filters look past the tags; offset tests count from the first
// byte as they always did.

#include <cstddef>
#include <cstdint>

namespace vlan {

inline constexpr size_t kTagBytes = 4;
inline constexpr size_t kMaxTags = 2;
/// Where the type/length field of an untagged frame lies.
inline constexpr size_t kTypeOffset = 12;

inline bool isTagType(uint8_t high, uint8_t low) {
    return (low == 0x00 && (high == 0x81 || high == 0x91)) || (high == 0x88 && low == 0xA8);
}

/// The bytes of tags in front of the frame's own type/length field: 0, 4 or 8. A tag counts
/// only when the type/length field behind it lies within `length`, so every byte read here is
/// inside the frame, and a frame cut short inside its tags is taken as untagged.
inline size_t tagBytes(const uint8_t* frame, size_t length) {
    if (length < kTypeOffset + kTagBytes + 2 || !isTagType(frame[12], frame[13]))
        return 0;
    if (length < kTypeOffset + 2 * kTagBytes + 2 || !isTagType(frame[16], frame[17]))
        return kTagBytes;
    return 2 * kTagBytes;
}

} // namespace vlan
