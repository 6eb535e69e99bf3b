#pragma once
// The driver's 556-byte request record for NDIS queries and sets, little-endian on every machine:
// magic in / NDIS status out at 0, request type at 20, OID at 24, buffer length at 32, bytes
// written at 36, bytes needed at 40, data from 44. The driver returns query data at 44.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ndis {
inline constexpr uint32_t kQuery = 0;
inline constexpr uint32_t kSet = 1;
inline constexpr uint32_t kQueryStatistics = 2;

inline constexpr uint32_t kOidMediumInUse = 0x00010104;
inline constexpr uint32_t kOidLinkSpeed = 0x00010107;
inline constexpr uint32_t kOidCurrentPacketFilter = 0x0001010E;
/// Statistics: frames received (delivered to the ring) and frames missed for lack of room.
inline constexpr uint32_t kOidReceivedOk = 0x00020102;
inline constexpr uint32_t kOidReceiveNoBuffer = 0x0002010A;

inline constexpr int32_t kMedium8023 = 0;
inline constexpr int32_t kMedium8025 = 1;
inline constexpr int32_t kMediumFddi = 2;
inline constexpr int32_t kMediumWan = 3;
inline constexpr int32_t kMediumAtm = 8;

/// The NDIS status a request record carries out at 0.
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusFailure = 0xC0000001;
inline constexpr uint32_t kStatusNotSupported = 0xC00000BB;  // an OID the adapter does not know
inline constexpr uint32_t kStatusInvalidLength = 0xC0010014; // the answer does not fit the buffer

inline constexpr uint32_t kFilterDirected = 0x01;
inline constexpr uint32_t kFilterPromiscuous = 0x20;

/// The current-address OID of a medium, 0 for a medium without one.
constexpr uint32_t currentAddressOid(int32_t medium) {
    switch (medium) {
    case 0:
    case 5:
        return 0x01010102;
    case 1:
        return 0x02010102;
    case 2:
        return 0x03010102;
    case 3:
        return 0x04010102;
    case 4:
        return 0x05010102;
    case 6:
    case 7:
        return 0x06010102;
    case 8:
        return 0x08010105;
    case 9:
        return 0x0901010C;
    default:
        return 0;
    }
}
} // namespace ndis

class NdisRequest {
  public:
    static constexpr size_t kSize = 556;
    static constexpr size_t kDataOffset = 44;
    static constexpr size_t kDataRoom = kSize - kDataOffset;
    static constexpr uint32_t kMagic = 0x1234;

    NdisRequest() = default;
    NdisRequest(uint32_t type, uint32_t oid, uint32_t length) {
        setU32(0, kMagic);
        setU32(20, type);
        setU32(24, oid);
        setU32(32, length > kDataRoom ? uint32_t(kDataRoom) : length);
    }

    /// NDIS status after the call (0 = success); the magic before it.
    uint32_t status() const { return u32(0); }
    void setStatus(uint32_t v) { setU32(0, v); }
    uint32_t type() const { return u32(20); }
    uint32_t oid() const { return u32(24); }
    uint32_t bufferLength() const { return u32(32); }
    uint32_t bytesWritten() const { return u32(36); }
    void setBytesWritten(uint32_t v) { setU32(36, v); }
    uint32_t bytesNeeded() const { return u32(40); }
    void setBytesNeeded(uint32_t v) { setU32(40, v); }

    uint8_t* data() { return m_bytes.data() + kDataOffset; }
    const uint8_t* data() const { return m_bytes.data() + kDataOffset; }
    uint32_t dataU32() const { return u32(kDataOffset); }
    void setDataU32(uint32_t v) { setU32(kDataOffset, v); }
    /// Answers a query: copies at most the buffer length and records what was written or needed.
    void answer(const void* bytes, uint32_t n) {
        const uint32_t room = bufferLength();
        if (n > room) {
            setBytesNeeded(n);
            setBytesWritten(0);
            setStatus(ndis::kStatusInvalidLength);
            return;
        }
        std::memcpy(data(), bytes, n);
        setBytesWritten(n);
        setStatus(ndis::kStatusSuccess);
    }

  private:
    uint32_t u32(size_t at) const {
        return uint32_t(m_bytes[at]) | uint32_t(m_bytes[at + 1]) << 8 |
               uint32_t(m_bytes[at + 2]) << 16 | uint32_t(m_bytes[at + 3]) << 24;
    }
    void setU32(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::array<uint8_t, kSize> m_bytes{};
};
static_assert(sizeof(NdisRequest) == NdisRequest::kSize);
