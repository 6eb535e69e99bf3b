// The process-wide protocol database, read from the resources embedded at build time.
#include "protocols/taxode.h"

#include "protocols/taxode_database.h"
#include "resources/taxode_resources.h"

namespace {
// Written once by loadTaxodes before any capture starts, read-only afterwards.
TaxodeDatabase g_database;
} // namespace

bool loadTaxodes() {
    return g_database.load(findTaxodeResource);
}

TaxodeId classifyFrame(const uint8_t* frame, size_t length) {
    return g_database.classify(frame, length);
}

bool taxodeParent(TaxodeId id, TaxodeId& parent) {
    return g_database.parent(id, parent);
}

bool isSelfOrDescendant(TaxodeId id, TaxodeId ancestor) {
    return g_database.isSelfOrDescendant(id, ancestor);
}

bool taxodeName(TaxodeId id, std::string& name) {
    return g_database.name(id, name);
}

bool taxodeFullName(TaxodeId id, std::string& fullName) {
    return g_database.fullName(id, fullName);
}

bool taxodeDescription(TaxodeId id, std::string& description) {
    return g_database.description(id, description);
}

const TaxodeNode* taxodeRoot() {
    return g_database.root();
}
