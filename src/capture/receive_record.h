#pragma once
// The driver's 1,566-byte receive record: time stamp (100 ns units since 1601 UTC) at 20, frame
// length without the check sequence at 32, frame bytes from 36. Little-endian on every machine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ReceiveRecord {
  public:
    static constexpr size_t kSize = 1566;
    static constexpr size_t kStampOffset = 20;
    static constexpr size_t kLengthOffset = 32;
    static constexpr size_t kFrameOffset = 36;
    /// Room for frame bytes plus the four check-sequence bytes that follow them.
    static constexpr size_t kFrameRoom = kSize - kFrameOffset;

    uint64_t stamp() const { return readLe(kStampOffset, 8); }
    void setStamp(uint64_t value) { writeLe(kStampOffset, 8, value); }
    uint16_t length() const { return static_cast<uint16_t>(readLe(kLengthOffset, 2)); }
    void setLength(uint16_t value) { writeLe(kLengthOffset, 2, value); }

    const uint8_t* frame() const { return m_bytes.data() + kFrameOffset; }
    uint8_t* frame() { return m_bytes.data() + kFrameOffset; }
    uint8_t* bytes() { return m_bytes.data(); }
    const uint8_t* bytes() const { return m_bytes.data(); }
    void clear() { m_bytes.fill(0); }

  private:
    uint64_t readLe(size_t at, size_t width) const {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v |= uint64_t(m_bytes[at + i]) << (8 * i);
        return v;
    }
    void writeLe(size_t at, size_t width, uint64_t v) {
        for (size_t i = 0; i < width; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::array<uint8_t, kSize> m_bytes{};
};
static_assert(sizeof(ReceiveRecord) == ReceiveRecord::kSize);
