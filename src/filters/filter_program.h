#pragma once
// The filter-program interpreter: runs a compiled program over one packet record.

#include <cstddef>
#include <cstdint>
#include <memory>

struct PacketRecord;
class FilterPack;
class DecodedProgram;

/// The program's code for the packet: 0 no match, else the filter code. A missing (null or
/// empty) program yields 0. Never reads outside the program or the record's kept bytes. Walks
/// the bytes on every call: a program run over many packets is prepared once instead.
int16_t runFilterProgram(const PacketRecord* packet, const uint8_t* program, size_t length);
int16_t runFilterProgram(const PacketRecord* packet, const FilterPack* program);

/// A program made ready once for many runs, as the capture board holds its three: decoded into
/// a flat branch form when attached. The bytes must outlive it and stay
/// unchanged. Gives exactly what runFilterProgram gives for the same bytes.
class PreparedFilterProgram {
  public:
    PreparedFilterProgram();
    PreparedFilterProgram(const uint8_t* program, size_t length);
    ~PreparedFilterProgram();
    PreparedFilterProgram(PreparedFilterProgram&&) noexcept;
    PreparedFilterProgram& operator=(PreparedFilterProgram&&) noexcept;

    int16_t run(const PacketRecord* packet) const {
        // Inline: mode 0's capture program runs for every frame and only gives its constant.
        return m_constant ? m_constantValue : runNotConstant(packet);
    }

    /// True when every run gives the same value (`constantValue`), whatever the packet.
    bool isConstant() const { return m_constant; }
    int16_t constantValue() const { return m_constantValue; }

  private:
    int16_t runNotConstant(const PacketRecord* packet) const;

    const uint8_t* m_program = nullptr;
    size_t m_length = 0;
    std::unique_ptr<DecodedProgram> m_decoded; // none: the program runs byte by byte
    bool m_constant = false; // every run gives m_constantValue (mode 0 keeps every packet)
    int16_t m_constantValue = 0;
};
