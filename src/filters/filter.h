#pragma once
// The filter record: a named, coloured description of a class of packets (addresses, protocol,
// byte values at offsets, receive errors), optionally inverted.

#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FiltDoc;

/// One offset row of a filter: a byte compared, under a mask, at a frame offset.
struct OFilter {
    static constexpr uint8_t kActive = 0x01;

    std::string name;
    uint32_t offset = 0; // compilation uses the low 16 bits
    uint8_t value = 0;
    uint8_t mask = 0xFF;
    uint8_t flags = 0;

    bool active() const { return flags & kActive; }
    bool operator==(const OFilter&) const = default;
};

/// The sixteen one-bit fields of a filter, in bit order (first byte bits 0-7, then second byte).
struct FilterFlags {
    uint16_t enabled : 1; // checked in the filter list: part of the capture filter
    uint16_t removed : 1; // kept in its set so numbers stay stable; never saved
    uint16_t exclude : 1; // compiled inverted; forms the exclude group of a set program
    uint16_t addressOn : 1;
    uint16_t oneToTwo : 1;
    uint16_t twoToOne : 1;
    uint16_t protocolOn : 1;
    uint16_t offsetOn : 1;
    uint16_t errorOn : 1;
    uint16_t crcAlign : 1;
    uint16_t runtOversize : 1;
    uint16_t stopTrigger : 1;
    uint16_t startTrigger : 1;
    uint16_t selected : 1;
    uint16_t nameChanged : 1;
    uint16_t reserved : 1; // kept unchanged by every operation

    FilterFlags()
        : enabled(0), removed(0), exclude(0), addressOn(0), oneToTwo(0), twoToOne(0), protocolOn(0),
          offsetOn(0), errorOn(0), crcAlign(0), runtOversize(0), stopTrigger(0), startTrigger(0),
          selected(0), nameChanged(0), reserved(0) {}
    /// The sixteen bits as a word, enabled in bit 0.
    uint16_t bits() const;
    void setBits(uint16_t bits);
};

/// A filter. Owns its specifiers and offset rows; copies clone the specifiers.
class Filter {
  public:
    /// A filter without an owner belongs to the main filter set.
    explicit Filter(FiltDoc* owner = nullptr);
    explicit Filter(std::string name, FiltDoc* owner = nullptr);
    Filter(const Filter& other);
    /// Copies everything, cloning the other's specifiers; the owner becomes the other's owner.
    Filter& operator=(const Filter& other);
    ~Filter();

    void setAddress1(std::unique_ptr<AddrSpec> spec) { address1 = std::move(spec); }
    void setAddress2(std::unique_ptr<AddrSpec> spec) { address2 = std::move(spec); }
    void setProtocol(std::unique_ptr<ProtocolSpec> spec) { protocol = std::move(spec); }

    std::string name;
    FiltDoc* owner = nullptr;
    int16_t number = -1; // 1-based position in its set once added
    int32_t colour = 0;  // index into the filter colour table
    FilterFlags flags;
    std::unique_ptr<AddrSpec> address1;
    std::unique_ptr<AddrSpec> address2;
    std::unique_ptr<ProtocolSpec> protocol;
    std::vector<OFilter> offsets;
};
