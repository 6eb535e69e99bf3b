#pragma once
// Builds real frames byte by byte for the classification tests and the benchmark: Ethernet
// Type 2 and 802.3 headers with LLC or SNAP, IPv4/IPv6, TCP, UDP, IPX and DDP.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& b, std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Addresses: a locally administered station and a unicast peer.
inline Bytes macHeader(const Bytes& destination = {0x02, 0, 0, 0, 0, 2}) {
    Bytes b = destination;
    append(b, {0x02, 0, 0, 0, 0, 1});
    return b;
}

/// Ethernet Type 2 frame with the given type and payload.
inline Bytes ethernet2(unsigned type, const Bytes& payload,
                       const Bytes& destination = {0x02, 0, 0, 0, 0, 2}) {
    Bytes b = macHeader(destination);
    put16(b, type);
    append(b, payload);
    return b;
}

/// 802.3 frame: the length field, then `payload` (which starts with the LLC header).
inline Bytes ieee8023(const Bytes& payload, const Bytes& destination = {0x02, 0, 0, 0, 0, 2}) {
    Bytes b = macHeader(destination);
    put16(b, static_cast<unsigned>(payload.size()));
    append(b, payload);
    return b;
}

inline Bytes llc(uint8_t dsap, uint8_t ssap, uint8_t control, const Bytes& payload) {
    Bytes b{dsap, ssap, control};
    append(b, payload);
    return b;
}

inline Bytes snap(uint32_t oui, unsigned type, const Bytes& payload) {
    Bytes b{0xAA, 0xAA, 0x03, uint8_t(oui >> 16), uint8_t(oui >> 8), uint8_t(oui)};
    put16(b, type);
    append(b, payload);
    return b;
}

/// IPv4 header of 20 bytes (no options) with 127.0.0.x addresses, then the payload.
inline Bytes ipv4(uint8_t protocol, const Bytes& payload) {
    Bytes b{0x45, 0x00};
    put16(b, 20 + static_cast<unsigned>(payload.size()));
    append(b, {0x12, 0x34, 0x40, 0x00, 64, protocol, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2});
    append(b, payload);
    return b;
}

/// IPv6 header (40 bytes) with the loopback addresses, then the payload.
inline Bytes ipv6(uint8_t nextHeader, const Bytes& payload) {
    Bytes b{0x60, 0, 0, 0};
    put16(b, static_cast<unsigned>(payload.size()));
    append(b, {nextHeader, 64});
    for (int i = 0; i < 2; ++i) {
        Bytes address(16, 0);
        address[15] = 1;
        append(b, address);
    }
    append(b, payload);
    return b;
}

/// TCP header of 20 bytes (data offset 5), ACK|PSH, then the payload.
inline Bytes tcp(unsigned sourcePort, unsigned destinationPort, const Bytes& payload = {}) {
    Bytes b;
    put16(b, sourcePort);
    put16(b, destinationPort);
    put32(b, 1000);
    put32(b, 2000);
    append(b, {0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
    append(b, payload);
    return b;
}

inline Bytes udp(unsigned sourcePort, unsigned destinationPort, const Bytes& payload = {}) {
    Bytes b;
    put16(b, sourcePort);
    put16(b, destinationPort);
    put16(b, 8 + static_cast<unsigned>(payload.size()));
    put16(b, 0);
    append(b, payload);
    return b;
}

inline Bytes text(const char* s) {
    Bytes b;
    while (*s)
        b.push_back(static_cast<uint8_t>(*s++));
    return b;
}

/// IPX header (30 bytes) with checksum FFFF, then the payload.
inline Bytes ipx(uint8_t packetType, unsigned destinationSocket, unsigned sourceSocket,
                 const Bytes& payload = {}) {
    Bytes b{0xFF, 0xFF};
    put16(b, 30 + static_cast<unsigned>(payload.size()));
    append(b, {0x00, packetType});
    put32(b, 0);
    append(b, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    put16(b, destinationSocket);
    put32(b, 0x00000001);
    append(b, {0x02, 0, 0, 0, 0, 1});
    put16(b, sourceSocket);
    append(b, payload);
    return b;
}

/// Long (extended) DDP header, 13 bytes, then the payload.
inline Bytes ddpLong(uint8_t destinationSocket, uint8_t sourceSocket, uint8_t ddpType,
                     const Bytes& payload) {
    Bytes b;
    put16(b, 13 + static_cast<unsigned>(payload.size()));
    put16(b, 0); // no checksum
    put16(b, 0); // destination network: this one
    put16(b, 100);
    append(b, {0xFF, 42, destinationSocket, sourceSocket, ddpType});
    append(b, payload);
    return b;
}

/// Short DDP header (LocalTalk-style, behind an LLAP header of 3 bytes), then the payload.
inline Bytes ddpShort(uint8_t destinationSocket, uint8_t sourceSocket, uint8_t ddpType,
                      const Bytes& payload) {
    Bytes b;
    put16(b, 5 + static_cast<unsigned>(payload.size()));
    append(b, {destinationSocket, sourceSocket, ddpType});
    append(b, payload);
    return b;
}

/// Pads to the 60-byte Ethernet minimum, as a real capture shows a short frame.
inline Bytes padded(Bytes b) {
    if (b.size() < 60)
        b.resize(60, 0);
    return b;
}

} // namespace frames
