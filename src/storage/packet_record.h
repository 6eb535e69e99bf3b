#pragma once
// One stored frame and its index entry, as they lie in the packet buffer. Records start at any
// even offset, so every field is read and written through memcpy, never through a typed pointer.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace packet_flags {
inline constexpr uint8_t kLengthField = 0x80; // bytes 12-13 hold an 802.3 length, not a type
inline constexpr uint8_t kTrigger = 0x40;     // fired a start or stop trigger
inline constexpr uint8_t kRunt = 0x20;
inline constexpr uint8_t kOversize = 0x10;
inline constexpr uint8_t kAlignError = 0x04;
inline constexpr uint8_t kCrcError = 0x02;
} // namespace packet_flags

namespace packet_status {
inline constexpr uint8_t kOwnShortFrame = 0x02;
inline constexpr uint8_t kSliced = 0x20;
inline constexpr uint8_t kSkipOnCatchUp = 0x80;
} // namespace packet_status

/// A stored frame: a 16-byte header in the machine's byte order followed by its data bytes.
struct PacketRecord {
    static constexpr size_t kHeaderSize = 16;

    uint16_t protocolId() const { return get<uint16_t>(0); }
    void setProtocolId(uint16_t v) { set(0, v); }
    /// Frame length plus the four check-sequence bytes.
    uint16_t length() const { return get<uint16_t>(2); }
    void setLength(uint16_t v) { set(2, v); }
    /// 0 when the whole frame is kept, else the number of data bytes kept.
    uint16_t sliceLength() const { return get<uint16_t>(4); }
    void setSliceLength(uint16_t v) { set(4, v); }
    uint8_t flags() const { return m_header[6]; }
    void setFlags(uint8_t v) { m_header[6] = v; }
    uint8_t status() const { return m_header[7]; }
    void setStatus(uint8_t v) { m_header[7] = v; }
    /// Microseconds since 1904-01-01 00:00 local time.
    uint64_t timeStamp() const { return get<uint64_t>(8); }
    void setTimeStamp(uint64_t v) { set(8, v); }

    /// Writes every header field at once (two stores rather than six).
    void setHeader(uint16_t protocolId, uint16_t length, uint16_t sliceLength, uint8_t flags,
                   uint8_t status, uint64_t timeStamp) {
        uint8_t header[kHeaderSize];
        std::memcpy(header, &protocolId, 2);
        std::memcpy(header + 2, &length, 2);
        std::memcpy(header + 4, &sliceLength, 2);
        header[6] = flags;
        header[7] = status;
        std::memcpy(header + 8, &timeStamp, 8);
        std::memcpy(m_header, header, kHeaderSize);
    }

    /// The data bytes follow the header inside the buffer's block.
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    uint16_t keptBytes() const { return sliceLength() ? sliceLength() : length(); }

  private:
    template <typename T> T get(size_t at) const {
        T v;
        std::memcpy(&v, m_header + at, sizeof v);
        return v;
    }
    template <typename T> void set(size_t at, T v) { std::memcpy(m_header + at, &v, sizeof v); }

    uint8_t m_header[kHeaderSize];
};
static_assert(sizeof(PacketRecord) == PacketRecord::kHeaderSize && alignof(PacketRecord) == 1);

/// Index entry of a stored packet: where its record lies and the filter code that kept it.
struct PacketIndexEntry {
    uint32_t offset = 0;
    uint16_t code = 0;
    uint16_t second = 0xFFFF;
};
