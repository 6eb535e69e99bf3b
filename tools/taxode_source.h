#pragma once
// The readable protocol database source, parsed and expanded into plain records for the
// build-time compiler. The format is described at the top of src/resources/taxode/taxodes.txd.

#include <cstdint>
#include <string>
#include <vector>

namespace taxsrc {

struct Test {
    uint16_t offset = 0;
    uint8_t mask = 0xFF;
    uint8_t value = 0;
};
using Alternative = std::vector<Test>;

/// One protocol definition after template expansion, with where it was written.
struct Definition {
    uint32_t id = 0;
    uint32_t parent = 0;
    uint32_t nameId = 0;
    uint32_t descriptionId = 0;
    uint32_t category = 0;
    std::vector<Alternative> rule;
    std::string where; // "file:line" (and the expansion that produced it)
};

struct NameRecord {
    uint32_t id = 0;
    std::string shortName;
    std::string name;
    std::string fullName;
    std::string where;
};

struct Description {
    uint32_t id = 0;
    std::string text;
    std::string where;
};

struct Database {
    std::vector<Definition> definitions; // file order
    std::vector<NameRecord> names;
    std::vector<Description> descriptions;
};

constexpr size_t kMaxShortName = 15;
constexpr size_t kMaxName = 27;
constexpr size_t kMaxFullName = 63;
constexpr size_t kMaxDescription = 1010;
constexpr unsigned kMaxOffset = 2047;
constexpr unsigned kMaxDepth = 7;

/// Reads the main source file (and the files it includes), expands the templates and checks
/// the result. False with "file:line: message" lines in `errors` on any fault.
bool readDatabase(const std::string& mainFile, Database& db, std::vector<std::string>& errors);

} // namespace taxsrc
