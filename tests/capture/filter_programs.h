#pragma once
// Small filter programs written by hand in the program byte code, for the board's tests.

#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "storage/packet_buffer.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace programs {
inline constexpr uint8_t kCode = 0xA0, kTest = 0xA1, kTrue = 0xA7, kPad = 0xAF;

/// A program from its bytes, followed by the sixteen pad bytes every set program ends with.
inline std::unique_ptr<FilterPack> make(std::initializer_list<uint8_t> bytes) {
    auto pack = std::make_unique<FilterPack>();
    for (uint8_t b : bytes)
        pack->append(b);
    for (int i = 0; i < 16; ++i)
        pack->append(kPad);
    return pack;
}
/// Matches every frame with `code`.
inline std::unique_ptr<FilterPack> all(uint16_t code) {
    return make({kCode, uint8_t(code >> 8), uint8_t(code), kTrue});
}
/// Matches frames whose byte `offset` is `value`, with `code`.
inline std::unique_ptr<FilterPack> byteIs(uint16_t code, uint16_t offset, uint8_t value) {
    return make({kCode, uint8_t(code >> 8), uint8_t(code), kTest, uint8_t(offset),
                 uint8_t(offset >> 8), value, 0xFF});
}
} // namespace programs
