#include "filters/filter_compiler.h"

#include "filters/filter.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/operand_list.h"

#include <algorithm>

using namespace filter_op;

namespace {

// The address and protocol parts read the fields of what the frame carries, past any VLAN tags;
// offset rows read the frame from its first byte.
constexpr uint16_t inner(uint16_t position) {
    return uint16_t(kAfterTags | position);
}

// AND of one TEST per specified part, at position + part index.
void genericTest(FilterPack& p, const MediaSpec& spec, uint16_t position) {
    const size_t count = p.appendHead(AND);
    uint8_t tests = 0;
    for (int i = 0; i < spec.partCount(); ++i) {
        if (spec.testBit(i)) {
            p.appendTest(uint16_t(position + i), uint8_t(spec.part(i)), 0xFF);
            ++tests;
        }
    }
    p.patch(count, tests);
}

void decnetTest(FilterPack& p, const MediaSpec& spec, uint16_t position) {
    const size_t count = p.appendHead(AND);
    uint8_t tests = 0;
    if (spec.testBit(0)) {
        // Areas above 63 are tested on their low six bits.
        p.appendTest(uint16_t(position + 1), uint8_t(spec.part(0) << 2), 0xFC);
        ++tests;
    }
    if (spec.testBit(1)) {
        const uint32_t node = spec.part(1);
        p.appendTest(position, uint8_t(node & 0xFF), 0xFF);
        p.appendTest(uint16_t(position + 1), uint8_t((node >> 8) & 0xFF), 0x03);
        tests += 2;
    }
    p.patch(count, tests);
}

void appleTalkTest(FilterPack& p, const MediaSpec& spec, uint16_t position) {
    const bool network = spec.testBit(0), node = spec.testBit(1);
    if (!network && !node) {
        p.appendHead(AND, 0);
        return;
    }
    if (network && node)
        p.appendHead(AND, 2);
    if (node)
        p.appendTest(position, uint8_t(spec.part(1)), 0xFF);
    if (network) {
        // Network 0 is compiled like any other network, so it matches long-DDP frames of
        // network 0. The alternative "OR ISSHORTDDP" could never help: the whole address part
        // sits behind the ISLONGDDP guard, and evaluating ISSHORTDDP on a long-DDP frame would
        // move the DDP base and make the network bytes be read from the wrong place.
        const uint16_t net = position == kDdpDestNode ? kDdpDestNet : kDdpSourceNet;
        const uint32_t value = spec.part(0);
        p.appendHead(AND, 2);
        p.appendTest(net, uint8_t(value >> 8), 0xFF);
        p.appendTest(uint16_t(net + 1), uint8_t(value), 0xFF);
    }
}

void addressTest(FilterPack& p, const AddrSpec& spec, uint16_t position) {
    switch (spec.kind()) {
    case MediaSpec::kDECnet:
        decnetTest(p, spec, position);
        break;
    case MediaSpec::kAppleTalk:
        appleTalkTest(p, spec, position);
        break;
    default:
        genericTest(p, spec, position);
        break;
    }
}

bool hasAddressPart(const Filter& f) {
    return f.flags.addressOn && (f.address1 || f.address2) &&
           (f.flags.oneToTwo || f.flags.twoToOne);
}

void addressPart(FilterPack& p, const Filter& f) {
    const AddrSpec* a1 = f.address1.get();
    const AddrSpec* a2 = f.address2.get();
    const AddrSpec& s = a1 ? *a1 : *a2;
    uint16_t sender = 6, receiver = 0;
    switch (s.kind()) {
    case MediaSpec::kAppleTalk:
        p.appendHead(AND, 2);
        p.append(ISLONGDDP);
        sender = kDdpSourceNode;
        receiver = kDdpDestNode;
        break;
    case MediaSpec::kIP:
        p.appendHead(AND, 2);
        p.append(ISIP);
        sender = inner(26);
        receiver = inner(30);
        break;
    case MediaSpec::kDECnet:
        p.appendHead(AND, 2);
        p.append(ISDECNET);
        sender = 10;
        receiver = 4;
        break;
    default:
        break;
    }
    if (f.flags.oneToTwo && f.flags.twoToOne)
        p.appendHead(OR, 2);
    const auto direction = [&](const AddrSpec* from, const AddrSpec* to) {
        if (from && to)
            p.appendHead(AND, 2);
        if (from)
            addressTest(p, *from, sender);
        if (to)
            addressTest(p, *to, receiver);
    };
    if (f.flags.oneToTwo)
        direction(a1, a2);
    if (f.flags.twoToOne)
        direction(a2, a1);
}

void protocolPart(FilterPack& p, const ProtocolSpec& spec) {
    switch (spec.kind()) {
    case MediaSpec::kEtherProto:
        genericTest(p, spec, inner(12));
        break;
    case MediaSpec::kLsapProto:
        p.appendHead(OR, 2);
        genericTest(p, spec, inner(14));
        genericTest(p, spec, inner(15));
        break;
    case MediaSpec::kSnapProto:
        p.appendHead(AND, 3);
        p.appendTest(inner(14), 0xAA, 0xFF);
        p.appendTest(inner(15), 0xAA, 0xFF);
        genericTest(p, spec, inner(17));
        break;
    default: // kTaxode
        p.appendWord(PROTO, uint16_t(spec.byteAt(0) | spec.byteAt(1) << 8));
        break;
    }
}

} // namespace

void compileFilter(FilterPack& program, const Filter& filter, uint16_t code) {
    const FilterFlags& flags = filter.flags;
    const bool address = hasAddressPart(filter);
    const bool protocol = flags.protocolOn && filter.protocol;
    size_t rows = 0;
    if (flags.offsetOn) {
        for (const OFilter& row : filter.offsets)
            rows += row.active();
    }
    const bool crc = flags.errorOn && flags.crcAlign;
    const bool size = flags.errorOn && flags.runtOversize;

    program.appendCode(code ? code : kNoNumberCode);
    if (flags.exclude)
        program.append(NOT);
    OperandList parts(program, AND, size_t(address) + protocol + rows + crc + size);
    if (address) {
        parts.next();
        addressPart(program, filter);
    }
    if (protocol) {
        parts.next();
        protocolPart(program, *filter.protocol);
    }
    if (rows) {
        for (const OFilter& row : filter.offsets) {
            if (row.active()) {
                parts.next();
                // A row past any frame fails, as it always did: its offset must not read as
                // one past the tags or in the DDP header.
                const uint16_t offset = uint16_t(row.offset);
                program.appendTest(std::min(offset, kMaxFrameOffset), row.value, row.mask);
            }
        }
    }
    if (crc) {
        parts.next();
        program.append(ERRCRC);
    }
    if (size) {
        parts.next();
        program.append(ERRSIZE);
    }
}
