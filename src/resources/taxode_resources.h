#pragma once
// The protocol database's three binary resources, embedded in the program at build time.

#include <cstddef>
#include <cstdint>
#include <string_view>

/// A read-only block of resource bytes that lives as long as the program.
struct ResourceBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

/// The embedded resource "TXDC", "TXDN" or "TXDD"; empty for any other type.
ResourceBytes findTaxodeResource(std::string_view type);
