#pragma once
// A read-only stream over one stored record's kept data bytes, as the packet processors get it.
// It does not own the record.

#include "storage/packet_record.h"

#include <cstddef>
#include <cstdint>

class Packet {
  public:
    Packet(const PacketRecord* record, int32_t index, uint16_t code, uint16_t second = 0xFFFF)
        : m_record(record), m_index(index), m_code(code), m_second(second),
          m_size(record ? record->keptBytes() : 0) {}

    const PacketRecord* record() const { return m_record; }
    int32_t index() const { return m_index; }
    uint16_t code() const { return m_code; }
    /// The packet processors clear a trigger's kind bits once they have notified.
    void setCode(uint16_t code) { m_code = code; }
    uint16_t second() const { return m_second; }
    size_t size() const { return m_size; }

    /// Copies up to `n` bytes from the current position; returns how many were copied.
    size_t read(void* out, size_t n);
    size_t tell() const { return m_position; }
    /// Moves within the kept bytes; false (position unchanged) beyond them.
    bool seek(size_t position);
    void rewind() { m_position = 0; }

  private:
    const PacketRecord* m_record;
    int32_t m_index;
    uint16_t m_code;
    uint16_t m_second;
    size_t m_size;
    size_t m_position = 0;
};
