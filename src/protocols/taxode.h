#pragma once
// The built-in protocol database: a tree of protocol definitions (taxodes) with byte-test rules,
// names and descriptions, read from the embedded TXDC, TXDN and TXDD resources.

#include <cstddef>
#include <cstdint>
#include <string>

using TaxodeId = uint16_t;

/// One definition in the protocol tree; the rule body is the resource's bytes, read in place.
struct TaxodeNode {
    TaxodeId id = 0;
    const TaxodeNode* firstChild = nullptr;
    const TaxodeNode* nextSibling = nullptr;
    const uint8_t* rules = nullptr; // reserved[3], alternative count, alternatives
};

/// Reads the three embedded resources once; later calls return the first result.
bool loadTaxodes();
/// Id of the deepest definition whose rules match the frame, 0 when none. Never reads past
/// `length` bytes: a test beyond them fails.
TaxodeId classifyFrame(const uint8_t* frame, size_t length);
bool taxodeParent(TaxodeId id, TaxodeId& parent);
/// True when id equals ancestor or ancestor lies on id's parent chain; false when either is 0.
bool isSelfOrDescendant(TaxodeId id, TaxodeId ancestor);
bool taxodeName(TaxodeId id, std::string& name);
bool taxodeFullName(TaxodeId id, std::string& fullName);
/// The id's description, or its nearest ancestor's when it has none of its own.
bool taxodeDescription(TaxodeId id, std::string& description);
/// The top of the tree: the node of 802.3 (id 1), whose next sibling is Ethernet Type 2 (id 2);
/// nullptr before a successful load.
const TaxodeNode* taxodeRoot();
