#pragma once
// An AND or OR head for a number of operands known in advance.

#include "filters/filter_pack.h"

#include <cstddef>
#include <cstdint>

/// An AND or OR whose number of operands is known in advance. A count byte holds at most 255, so
/// with more operands the 255th becomes a nested head of the same kind holding the rest: the
/// result is the same, where a wrapped count would corrupt the whole program.
class OperandList {
  public:
    OperandList(FilterPack& program, uint8_t opcode, size_t count)
        : m_program(program), m_opcode(opcode), m_remaining(count) {
        open();
    }
    /// Call before appending each operand.
    void next() {
        if (m_nests && m_used == 254)
            open();
        ++m_used;
        --m_remaining;
    }

  private:
    void open() {
        m_nests = m_remaining > 255;
        m_program.appendHead(m_opcode, m_nests ? 255 : uint8_t(m_remaining));
        m_used = 0;
    }

    FilterPack& m_program;
    uint8_t m_opcode;
    size_t m_remaining;
    size_t m_used = 0;
    bool m_nests = false;
};
