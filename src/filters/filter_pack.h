#pragma once
// A compiled filter program: a growable byte string that can reserve a count byte and patch it.

#include "filters/filter_opcodes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FilterPack {
  public:
    void append(uint8_t byte) { m_bytes.push_back(byte); }
    void append(const uint8_t* bytes, size_t n) { m_bytes.insert(m_bytes.end(), bytes, bytes + n); }
    /// Appends an AND/OR head with a count byte to patch later; returns the count's position.
    size_t appendHead(uint8_t opcode) {
        m_bytes.push_back(opcode);
        m_bytes.push_back(0);
        return m_bytes.size() - 1;
    }
    void patch(size_t position, uint8_t value) { m_bytes.at(position) = value; }
    /// Appends an AND/OR head with a known count.
    void appendHead(uint8_t opcode, uint8_t count) {
        m_bytes.push_back(opcode);
        m_bytes.push_back(count);
    }
    /// A CODE prefix: the code big-endian.
    void appendCode(uint16_t code);
    /// A TEST: offset little-endian, then value and mask.
    void appendTest(uint16_t offset, uint8_t value, uint8_t mask);
    /// An opcode with a 16-bit little-endian operand (PROTO).
    void appendWord(uint8_t opcode, uint16_t operand);

    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    void clear() { m_bytes.clear(); }

  private:
    std::vector<uint8_t> m_bytes;
};

inline void FilterPack::appendCode(uint16_t code) {
    m_bytes.push_back(filter_op::CODE);
    m_bytes.push_back(uint8_t(code >> 8));
    m_bytes.push_back(uint8_t(code));
}

inline void FilterPack::appendTest(uint16_t offset, uint8_t value, uint8_t mask) {
    m_bytes.push_back(filter_op::TEST);
    m_bytes.push_back(uint8_t(offset));
    m_bytes.push_back(uint8_t(offset >> 8));
    m_bytes.push_back(value);
    m_bytes.push_back(mask);
}

inline void FilterPack::appendWord(uint8_t opcode, uint16_t operand) {
    m_bytes.push_back(opcode);
    m_bytes.push_back(uint8_t(operand));
    m_bytes.push_back(uint8_t(operand >> 8));
}
