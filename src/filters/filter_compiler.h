#pragma once
// Compilation of one filter into the filter-program byte code.

#include <cstdint>

class Filter;
class FilterPack;

/// Appends the filter's expression to the program. `code` is what the expression yields on a
/// match (0 is replaced by 0xFFFF).
void compileFilter(FilterPack& program, const Filter& filter, uint16_t code);
