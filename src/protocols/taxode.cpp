// Placeholder until the protocol database lands: knows no protocol.
#include "protocols/taxode.h"

bool loadTaxodes() { return false; }
TaxodeId classifyFrame(const uint8_t*, size_t) { return 0; }
bool taxodeParent(TaxodeId, TaxodeId&) { return false; }
bool isSelfOrDescendant(TaxodeId id, TaxodeId ancestor) {
    return id != 0 && ancestor != 0 && id == ancestor;
}
bool taxodeName(TaxodeId, std::string& name) {
    name.clear();
    return false;
}
bool taxodeFullName(TaxodeId, std::string& fullName) {
    fullName.clear();
    return false;
}
bool taxodeDescription(TaxodeId, std::string& description) {
    description.clear();
    return false;
}
