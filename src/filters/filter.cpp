/*
 * Converts a filter's flags to and from one 16-bit word and gives filters deep copies, so that no
 * two filters share a specifier.
 */
#include "filters/filter.h"

#include "filters/filter_set.h"

#include <cstring>

static_assert(sizeof(FilterFlags) == 2, "the sixteen flags fill one 16-bit word");

// Copies the object's bytes, so the order of the bit-fields is the word's layout: enabled and
// exclude alone give 0x0005.
uint16_t FilterFlags::bits() const {
    uint16_t b;
    std::memcpy(&b, this, sizeof b);
    return b;
}

void FilterFlags::setBits(uint16_t bits) {
    std::memcpy(this, &bits, sizeof bits);
}

namespace {

// An absent specifier stays absent in the copy.
template <typename T> std::unique_ptr<T> cloneOf(const std::unique_ptr<T>& spec) {
    return spec ? std::unique_ptr<T>(spec->clone()) : nullptr;
}

} // namespace

// The owner can still be null here if there is no main set.
Filter::Filter(FiltDoc* owner) : owner(owner ? owner : mainFilterSet()) {
    offsets.reserve(1);
}

Filter::Filter(std::string name, FiltDoc* owner) : Filter(owner) {
    this->name = std::move(name);
}

Filter::Filter(const Filter& other)
    : name(other.name), owner(other.owner), number(other.number), colour(other.colour),
      flags(other.flags), address1(cloneOf(other.address1)), address2(cloneOf(other.address2)),
      protocol(cloneOf(other.protocol)), offsets(other.offsets) {}

Filter& Filter::operator=(const Filter& other) {
    if (this == &other)
        return *this;
    name = other.name;
    owner = other.owner;
    // The target loses its own number and takes the other's, just as with the owner.
    number = other.number;
    colour = other.colour;
    flags = other.flags;
    address1 = cloneOf(other.address1);
    address2 = cloneOf(other.address2);
    protocol = cloneOf(other.protocol);
    offsets = other.offsets;
    return *this;
}

Filter::~Filter() = default;
