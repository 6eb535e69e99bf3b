// Placeholder until the filter interpreter lands: no program matches.
#include "filters/filter_program.h"

#include "filters/filter_pack.h"

int16_t runFilterProgram(const PacketRecord*, const uint8_t*, size_t) { return 0; }

int16_t runFilterProgram(const PacketRecord* packet, const FilterPack* program) {
    return program ? runFilterProgram(packet, program->data(), program->size()) : 0;
}
