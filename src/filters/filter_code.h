#pragma once
// Filter codes: the signed 16-bit result of a filter program for one packet, kept in the
// packet's index entry. 0 is no match; 0xFFFF a match that names no filter; any other code holds
// the 1-based number of the first matching filter in bits 0-11 and its kind in bits 12-14.

#include "filters/filter_opcodes.h"

#include <cstdint>

namespace filter_code {

inline constexpr uint16_t kNumberMask = 0x0FFF;
inline constexpr uint16_t kKindMask = 0x7000;
/// Selected by the start trigger's filters.
inline constexpr uint16_t kStartKind = 0x4000;
/// Selected by the stop trigger's filters while the stop trigger only notifies.
inline constexpr uint16_t kStopNotifyKind = 0x2000;
/// Selected by the stop trigger's filters while the stop trigger ends the capture.
inline constexpr uint16_t kStopCaptureKind = 0x3000;
/// A match that names no filter (mode 2, TIME, an empty group).
inline constexpr uint16_t kNoNumber = filter_op::kNoNumberCode;
/// The highest filter number a code can carry without spilling into the kind bits.
inline constexpr int kMaxFilterNumber = kNumberMask;

constexpr uint16_t kindOf(uint16_t code) {
    return uint16_t(code & kKindMask);
}
/// The code with its kind bits cleared, once its trigger has notified.
constexpr uint16_t withoutKind(uint16_t code) {
    return uint16_t(code & ~kKindMask);
}
/// A match by the start trigger's filters.
constexpr bool isStartCode(uint16_t code) {
    return code != kNoNumber && kindOf(code) == kStartKind;
}
/// A match by the stop trigger's filters, notifying or ending the capture.
constexpr bool isStopCode(uint16_t code) {
    return code != kNoNumber &&
           (kindOf(code) == kStopNotifyKind || kindOf(code) == kStopCaptureKind);
}
/// A match by either trigger's filters.
constexpr bool isTriggerCode(uint16_t code) {
    return isStartCode(code) || isStopCode(code);
}

} // namespace filter_code
