#pragma once
// Small frames as packet records for the filter tests: built byte by byte, held in their own
// storage, with the protocol id and flags a test needs.

#include "storage/packet_record.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

class TestFrame {
  public:
    /// A frame of the given bytes, padded with zeros to `minimum` bytes.
    explicit TestFrame(std::vector<uint8_t> bytes, size_t minimum = 60) {
        if (bytes.size() < minimum)
            bytes.resize(minimum, 0);
        m_storage.resize(PacketRecord::kHeaderSize + bytes.size());
        m_record = new (m_storage.data()) PacketRecord;
        m_record->setProtocolId(0);
        m_record->setLength(uint16_t(bytes.size()));
        m_record->setSliceLength(0);
        m_record->setFlags(0);
        m_record->setStatus(0);
        m_record->setTimeStamp(0);
        std::copy(bytes.begin(), bytes.end(), m_record->data());
    }
    TestFrame(const TestFrame& other) : TestFrame(other.bytes(), 0) {
        m_record->setProtocolId(other.m_record->protocolId());
        m_record->setFlags(other.m_record->flags());
    }
    TestFrame& flags(uint8_t f) {
        m_record->setFlags(f);
        return *this;
    }
    TestFrame& taxode(uint16_t id) {
        m_record->setProtocolId(id);
        return *this;
    }
    /// Keeps only the first n bytes, as slicing does.
    TestFrame& slice(uint16_t n) {
        m_record->setSliceLength(n);
        return *this;
    }
    TestFrame& set(size_t at, std::initializer_list<uint8_t> values) {
        for (uint8_t v : values)
            m_record->data()[at++] = v;
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(m_record->data(), m_record->data() + m_record->length());
    }
    const PacketRecord* record() const { return m_record; }
    PacketRecord* record() { return m_record; }

  private:
    std::vector<uint8_t> m_storage;
    PacketRecord* m_record;
};

/// Ethernet II frame: destination, source, type, then payload bytes.
inline TestFrame ethernetFrame(std::initializer_list<uint8_t> dst,
                               std::initializer_list<uint8_t> src, uint16_t type,
                               std::initializer_list<uint8_t> payload = {}) {
    std::vector<uint8_t> b(dst);
    b.insert(b.end(), src.begin(), src.end());
    b.push_back(uint8_t(type >> 8));
    b.push_back(uint8_t(type));
    b.insert(b.end(), payload.begin(), payload.end());
    return TestFrame(b);
}

/// IPv4 over Ethernet: addresses at 26 (source) and 30 (destination).
inline TestFrame ipFrame(std::initializer_list<uint8_t> srcIp,
                         std::initializer_list<uint8_t> dstIp) {
    TestFrame f = ethernetFrame({2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 1}, 0x0800,
                                {0x45, 0, 0, 40, 0, 0, 0, 0, 64, 17, 0, 0});
    f.set(26, srcIp).set(30, dstIp);
    return f;
}
