#pragma once
// The filter-program interpreter: runs a compiled program over one packet record.

#include <cstddef>
#include <cstdint>

struct PacketRecord;
class FilterPack;

/// The program's code for the packet: 0 no match, else the filter code. A missing (null or
/// empty) program yields 0. Never reads outside the program or the record's kept bytes.
int16_t runFilterProgram(const PacketRecord* packet, const uint8_t* program, size_t length);
int16_t runFilterProgram(const PacketRecord* packet, const FilterPack* program);
