// Compiling one filter: the bytes of the worked examples, and what the compiled filters make
// of crafted frames (directions, families, exclusion, offsets, errors, protocols).

#include "filters/filter.h"
#include "filters/filter_compiler.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "support/parsed_spec.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace filter_op;
using Bytes = std::vector<uint8_t>;

namespace {

// The high byte of a TEST offset read past any VLAN tags (the address and protocol parts).
constexpr uint8_t T = kAfterTags >> 8;

// Compiles into a fresh pack, so the bytes start with the filter's own CODE word and can be
// compared whole with a literal; a stray or missing byte anywhere fails the test.
Bytes compiled(const Filter& f, uint16_t code) {
    FilterPack p;
    compileFilter(p, f, code);
    return p.bytes();
}

// Compiles and runs in one step. The result is the filter's code when it holds and 0 when it does
// not, so with the default code an expected 1 or 0 reads as match or no match.
int16_t run(const Filter& f, const TestFrame& frame, uint16_t code = 1) {
    FilterPack p;
    compileFilter(p, f, code);
    return runFilterProgram(frame.record(), &p);
}

// Either address may be null. Only the address part is switched on, so the compiled program holds
// nothing else unless the test adds another criterion afterwards.
Filter addressFilter(std::unique_ptr<AddrSpec> a1, std::unique_ptr<AddrSpec> a2, bool oneToTwo,
                     bool twoToOne) {
    Filter f("address");
    f.flags.addressOn = 1;
    f.flags.oneToTwo = oneToTwo;
    f.flags.twoToOne = twoToOne;
    f.address1 = std::move(a1);
    f.address2 = std::move(a2);
    return f;
}

// With no criterion the program is an AND of zero parts, which holds for any frame. The code is
// stored high byte first: 3 gives 0, 3. Code 0 has to be replaced because a run returns 0 for no
// match.
TEST(CompileFilter, NoCriterionMatchesEverything) {
    Filter f("empty");
    EXPECT_EQ(compiled(f, 3), (Bytes{CODE, 0, 3, AND, 0}));
    EXPECT_EQ(compiled(f, 0), (Bytes{CODE, 0xFF, 0xFF, AND, 0})); // code 0 becomes 0xFFFF
    EXPECT_EQ(run(f, ipFrame({127, 0, 0, 1}, {127, 0, 0, 2}), 3), 3);
    // Address filter on but no direction: the address part is left out.
    Filter g = addressFilter(parsed<EtherAddr>("08:00:2b:10:76:40"), nullptr, false, false);
    EXPECT_EQ(compiled(g, 1), (Bytes{CODE, 0, 1, AND, 0}));
}

// The 16-bit DECnet address is area * 1024 + node: 17 * 1024 + 381 = 17789 = 0x457D, kept low byte
// first as 7D at offset 10 and 45 at offset 11. The area fills the upper six bits of byte 11 (17
// << 2 = 0x44, mask FC) and the node's top two bits the rest (381 = 0x17D, so 01 with mask 03).
// Byte 11 is therefore tested twice, under two masks.
TEST(CompileFilter, DecnetSenderWorkedExample) {
    Filter f = addressFilter(parsed<DECAddr>("17.381"), nullptr, true, false);
    EXPECT_EQ(compiled(f, 1), (Bytes{CODE, 0,  1,        AND,  1,    // parts
                                     AND,  2,  ISDECNET,             // guard
                                     AND,  3,                        // DECnet address at 10
                                     TEST, 11, 0,        0x44, 0xFC, // area 17
                                     TEST, 10, 0,        0x7D, 0xFF, // node 381 low byte
                                     TEST, 11, 0,        0x01, 0x03}));
    // A DECnet frame from AA-00-04-00-7D-45 (17.381).
    TestFrame from = ethernetFrame({0xAA, 0, 4, 0, 1, 4}, {0xAA, 0, 4, 0, 0x7D, 0x45}, 0x6003);
    TestFrame to = ethernetFrame({0xAA, 0, 4, 0, 0x7D, 0x45}, {0xAA, 0, 4, 0, 1, 4}, 0x6003);
    EXPECT_EQ(run(f, from), 1);
    EXPECT_EQ(run(f, to), 0);
    // Same station bytes as the matching frame but type 0800, so only the ISDECNET guard can turn
    // it away.
    TestFrame notDecnet = ethernetFrame({0xAA, 0, 4, 0, 1, 4}, {0xAA, 0, 4, 0, 0x7D, 0x45}, 0x0800);
    EXPECT_EQ(run(f, notDecnet), 0);
    // Open area: only the node is tested.
    Filter anyArea = addressFilter(parsed<DECAddr>("*.381"), nullptr, true, false);
    // An open area drops its test and lowers the inner count from 3 to 2. Byte 11 is still read
    // for the node's top bits, which is why its mask must stay 03.
    EXPECT_EQ(compiled(anyArea, 1),
              (Bytes{CODE, 0,  1, AND,  1,    AND,  2,  ISDECNET, AND,  2,
                     TEST, 10, 0, 0x7D, 0xFF, TEST, 11, 0,        0x01, 0x03}));
    // 0x09 in byte 11 is area 2 (9 >> 2) with node bits 01, so the sender is 2.381: the open area
    // accepts it and 17.381 does not.
    TestFrame otherArea = ethernetFrame({0xAA, 0, 4, 0, 1, 4}, {0xAA, 0, 4, 0, 0x7D, 0x09}, 0x6003);
    EXPECT_EQ(run(anyArea, otherArea), 1);
    EXPECT_EQ(run(f, otherArea), 0);
}

// The station is tried as sender, as receiver and absent. With "1 to 2" alone address 1 has to be
// the source; with both directions on, either place is enough.
TEST(CompileFilter, EthernetDirections) {
    const auto station = "08:00:2b:10:76:40";
    TestFrame sent = ethernetFrame({1, 2, 3, 4, 5, 6}, {8, 0, 0x2b, 0x10, 0x76, 0x40}, 0x0800);
    TestFrame received = ethernetFrame({8, 0, 0x2b, 0x10, 0x76, 0x40}, {1, 2, 3, 4, 5, 6}, 0x0800);
    TestFrame neither = ethernetFrame({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, 0x0800);

    Filter from = addressFilter(parsed<EtherAddr>(station), nullptr, true, false);
    EXPECT_EQ(run(from, sent), 1);
    EXPECT_EQ(run(from, received), 0);
    Filter both = addressFilter(parsed<EtherAddr>(station), nullptr, true, true);
    EXPECT_EQ(run(both, sent), 1);
    EXPECT_EQ(run(both, received), 1);
    EXPECT_EQ(run(both, neither), 0);
    // Only address 2 present, "1 to 2": address 2 is the receiver.
    Filter toTwo = addressFilter(nullptr, parsed<EtherAddr>(station), true, false);
    EXPECT_EQ(run(toTwo, received), 1);
    EXPECT_EQ(run(toTwo, sent), 0);
    // Wildcards: 08:00:2b:*:*:* tests three bytes.
    Filter vendor = addressFilter(parsed<EtherAddr>("08:00:2b:*:*:*"), nullptr, true, false);
    // Open parts produce no test at all, so three remain, on source bytes 6 to 8. Their offsets
    // have a zero high byte, without the past-the-tags marker, since the Ethernet addresses stand
    // before any VLAN tag.
    EXPECT_EQ(compiled(vendor, 1), (Bytes{CODE, 0,    1, AND, 1, AND,  3,    TEST, 6, 0,    8,
                                          0xFF, TEST, 7, 0,   0, 0xFF, TEST, 8,    0, 0x2b, 0xFF}));
    EXPECT_EQ(run(vendor, sent), 1);
}

// "2 to 1" swaps the roles: address 2 is tested at the IP source (26 = 14 bytes of Ethernet header
// + 12) and address 1 at the destination (30). A TEST offset is stored low byte first, so the
// past-the-tags marker T comes second, whereas the CODE word is high byte first.
TEST(CompileFilter, IpTwoToOneWithBothAddresses) {
    Filter f = addressFilter(parsed<IPAddr>("127.0.0.1"), parsed<IPAddr>("127.0.0.2"), false, true);
    EXPECT_EQ(compiled(f, 2),
              (Bytes{CODE, 0,  2,    AND, 1,    AND,  2,    ISIP, AND, 2,             //
                     AND,  4,  TEST, 26,  T,    127,  0xFF, TEST, 27,  T,    0, 0xFF, //
                     TEST, 28, T,    0,   0xFF, TEST, 29,   T,    2,   0xFF, // address 2 sends
                     AND,  4,  TEST, 30,  T,    127,  0xFF, TEST, 31,  T,    0, 0xFF, //
                     TEST, 32, T,    0,   0xFF, TEST, 33,   T,    1,   0xFF}));
    EXPECT_EQ(run(f, ipFrame({127, 0, 0, 2}, {127, 0, 0, 1})), 1);
    EXPECT_EQ(run(f, ipFrame({127, 0, 0, 1}, {127, 0, 0, 2})), 0);
    // Same address bytes in a non-IP frame never match.
    TestFrame arp = ipFrame({127, 0, 0, 2}, {127, 0, 0, 1});
    // Only the type changes, to ARP; the bytes at 26 to 33 still hold both addresses, so the ISIP
    // guard alone decides.
    arp.set(12, {0x08, 0x06});
    EXPECT_EQ(run(f, arp), 0);
    // An open last byte: 127.0.0.* to anything.
    Filter subnet = addressFilter(parsed<IPAddr>("127.0.0.*"), nullptr, true, true);
    EXPECT_EQ(run(subnet, ipFrame({127, 0, 0, 9}, {127, 1, 1, 1})), 1);
    EXPECT_EQ(run(subnet, ipFrame({127, 1, 1, 1}, {127, 0, 0, 9})), 1);
    EXPECT_EQ(run(subnet, ipFrame({127, 1, 1, 1}, {127, 1, 0, 9})), 0);
}

// In the frame the source network is at 23 and 24 and the source node at 26, yet the program names
// them 0x8005, 0x8006 and 0x8002. Offsets with the high byte 0x80 are thus a numbering of their
// own for DDP fields, neither frame offsets nor distances from byte 21.
TEST(CompileFilter, AppleTalkAddresses) {
    // Long DDP over type 809B, base 21: dest net 1000, src net 2000, dest node 5, src node 6.
    TestFrame frame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 0, 2});
    frame.set(21, {0x03, 0xE8, 0x07, 0xD0, 5, 6});
    Filter sender = addressFilter(parsed<ATAddr>("2000.6"), nullptr, true, false);
    EXPECT_EQ(
        compiled(sender, 1),
        (Bytes{CODE, 0,   1, AND,  1,    AND,  2,    ISLONGDDP, AND,  2,    TEST, 0x02, 0x80, 6,
               0xFF, AND, 2, TEST, 0x05, 0x80, 0x07, 0xFF,      TEST, 0x06, 0x80, 0xD0, 0xFF}));
    EXPECT_EQ(run(sender, frame), 1);
    Filter receiverOnly = addressFilter(nullptr, parsed<ATAddr>("1000.5"), true, false);
    EXPECT_EQ(run(receiverOnly, frame), 1);
    Filter wrongNode = addressFilter(parsed<ATAddr>("2000.7"), nullptr, true, false);
    EXPECT_EQ(run(wrongNode, frame), 0);
    Filter anyNode = addressFilter(parsed<ATAddr>("2000.*"), nullptr, true, false);
    EXPECT_EQ(run(anyNode, frame), 1);
    Filter open = addressFilter(parsed<ATAddr>("*.*"), nullptr, true, false);
    EXPECT_EQ(run(open, frame), 1);
    TestFrame ip = ipFrame({127, 0, 0, 1}, {127, 0, 0, 2});
    EXPECT_EQ(run(open, ip), 0); // still behind the long-DDP guard

    // Network 0 matches long-DDP frames of network 0, and nothing else.
    TestFrame net0({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 0, 2});
    net0.set(21, {0x03, 0xE8, 0x00, 0x00, 5, 6});
    Filter zero = addressFilter(parsed<ATAddr>("0.6"), nullptr, true, false);
    EXPECT_EQ(run(zero, net0), 1);
    EXPECT_EQ(run(zero, frame), 0);
    // The short form has 1 instead of 2 in byte 16 and carries no network numbers. It must fail at
    // the guard instead of passing as network 0.
    TestFrame shortDdp({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 6, 1});
    EXPECT_EQ(run(zero, shortDdp), 0);
}

// Each kind of protocol compiles to its own shape: Ethernet types and SNAP need every given byte,
// a SAP may stand in either of two places, and a taxode is not looked up in the frame bytes at
// all.
TEST(CompileFilter, Protocols) {
    TestFrame ip = ipFrame({127, 0, 0, 1}, {127, 0, 0, 2});
    const auto protocolFilter = [](std::unique_ptr<ProtocolSpec> spec) {
        Filter f("protocol");
        f.flags.protocolOn = 1;
        f.protocol = std::move(spec);
        return f;
    };
    Filter ether = protocolFilter(parsed<EtherProto>("08-00"));
    EXPECT_EQ(compiled(ether, 1),
              (Bytes{CODE, 0, 1, AND, 1, AND, 2, TEST, 12, T, 8, 0xFF, TEST, 13, T, 0, 0xFF}));
    EXPECT_EQ(run(ether, ip), 1);
    EXPECT_EQ(run(protocolFilter(parsed<EtherProto>("80-9b")), ip), 0);
    EXPECT_EQ(run(protocolFilter(parsed<EtherProto>("*-00")), ip), 1);

    // The two SAPs differ on purpose, E0 at 14 and F0 at 15. The compiled OR of two single tests
    // accepts a filter on either one, so both 0xf0 and 0xe0 match and 0x42 does not.
    TestFrame llc =
        TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0xE0, 0xF0, 3}).flags(0x80);
    Filter lsap = protocolFilter(parsed<LsapProto>("0xf0"));
    EXPECT_EQ(compiled(lsap, 1), (Bytes{CODE, 0,    1,    AND, 1, OR,   2,  AND, 1,    TEST, 14,
                                        T,    0xF0, 0xFF, AND, 1, TEST, 15, T,   0xF0, 0xFF}));
    EXPECT_EQ(run(lsap, llc), 1);
    EXPECT_EQ(run(protocolFilter(parsed<LsapProto>("0xe0")), llc), 1);
    EXPECT_EQ(run(protocolFilter(parsed<LsapProto>("0x42")), llc), 0);
    EXPECT_EQ(run(protocolFilter(parsed<LsapProto>("*")), ip), 1); // open value: any frame

    // The AA AA 03 header fills 14 to 16 and the five SNAP bytes 17 to 21, ending in 80 9B.
    TestFrame snap = TestFrame({0, 0, 0,  0,    0,    0, 0,    0,    0,    0,    0,
                                0, 0, 40, 0xAA, 0xAA, 3, 0x08, 0x00, 0x07, 0x80, 0x9B})
                         .flags(0x80);
    EXPECT_EQ(run(protocolFilter(parsed<SnapProto>("08-00-07-80-9b")), snap), 1);
    EXPECT_EQ(run(protocolFilter(parsed<SnapProto>("08-00-07-*-*")), snap), 1);
    EXPECT_EQ(run(protocolFilter(parsed<SnapProto>("08-00-07-80-9c")), snap), 0);
    Filter anySnap = protocolFilter(parsed<SnapProto>("*-*-*-*-*"));
    EXPECT_EQ(run(anySnap, snap), 1);
    EXPECT_EQ(run(anySnap, llc), 0); // DSAP and SSAP must still be AA

    Filter taxode = protocolFilter(std::make_unique<TaxodeProto>(TaxodeProto::fromId(0xA4A1)));
    // The id follows PROTO low byte first: 0xA4A1 becomes A1, A4, the reverse of the CODE word's
    // order.
    EXPECT_EQ(compiled(taxode, 1), (Bytes{CODE, 0, 1, AND, 1, PROTO, 0xA1, 0xA4}));
    // Byte for byte the same frame as `ip`; only the taxode of the record differs, so the match
    // can come from nowhere else.
    TestFrame tagged = ipFrame({127, 0, 0, 1}, {127, 0, 0, 2});
    tagged.taxode(0xA4A1);
    EXPECT_EQ(run(taxode, tagged), 1);
    EXPECT_EQ(run(taxode, ip), 0);

    // Protocol filter switched off, or on without a protocol: not compiled.
    Filter off = protocolFilter(parsed<EtherProto>("80-9b"));
    off.flags.protocolOn = 0;
    EXPECT_EQ(compiled(off, 1), (Bytes{CODE, 0, 1, AND, 0}));
}

// The program holds a PROTO operand (77) besides a code wider than one byte. A match must give
// back the whole 0x4003, not its low byte or a value left over from the PROTO test.
TEST(CompileFilter, StartTriggerCodeSurvivesTrailingProto) {
    Filter f = addressFilter(parsed<IPAddr>("127.0.0.1"), nullptr, true, false);
    f.flags.protocolOn = 1;
    f.protocol = std::make_unique<TaxodeProto>(TaxodeProto::fromId(77));
    TestFrame frame = ipFrame({127, 0, 0, 1}, {127, 0, 0, 2});
    frame.taxode(77);
    EXPECT_EQ(run(f, frame, 0x4003), 0x4003);
    frame.taxode(78);
    EXPECT_EQ(run(f, frame, 0x4003), 0);
}

TEST(CompileFilter, OffsetRowsAndErrors) {
    Filter f("rows");
    f.flags.offsetOn = 1;
    // The row lists value before mask, and TEST keeps that order. Byte 14 is 0x45 and 0x45 & 0x0F
    // = 5 holds; 0x46 gives 6 and fails. The inactive row is neither compiled nor counted, so the
    // AND stays at 1.
    f.offsets.push_back({"version", 14, 0x05, 0x0F, OFilter::kActive});
    f.offsets.push_back({"inactive", 15, 0x99, 0xFF, 0});
    EXPECT_EQ(compiled(f, 1), (Bytes{CODE, 0, 1, AND, 1, TEST, 14, 0, 0x05, 0x0F}));
    TestFrame frame = ipFrame({127, 0, 0, 1}, {127, 0, 0, 2}); // byte 14 is 0x45
    EXPECT_EQ(run(f, frame), 1);
    frame.set(14, {0x46});
    EXPECT_EQ(run(f, frame), 0);

    // Offsets past the kept bytes fail; the low 16 bits of the offset are compiled.
    Filter far("far");
    far.flags.offsetOn = 1;
    // Mask 0 with value 0 would accept any byte, so the failure below can only come from reading
    // past the end. 1518 is 0x05EE, stored as EE 05.
    far.offsets.push_back({"last", 1518, 0, 0, OFilter::kActive});
    EXPECT_EQ(compiled(far, 1), (Bytes{CODE, 0, 1, AND, 1, TEST, 0xEE, 0x05, 0, 0}));
    EXPECT_EQ(run(far, frame), 0);
    // Past the largest frame offset a row still fails: it never reads as a test past the tags
    // (0x401A would be the IP source) or in the DDP header (0x8002, the source node).
    for (uint32_t offset : {0x401Au, 0x8002u, 0x1401Au}) {
        Filter beyond("beyond");
        beyond.flags.offsetOn = 1;
        beyond.offsets.push_back({"beyond", offset, 0, 0, OFilter::kActive});
        // All three end up as 0x3FFF. 0x1401A shows that the limit has to be checked on the full
        // 32-bit offset: cut to 16 bits first it would be 0x401A, a valid test past the tags.
        EXPECT_EQ(compiled(beyond, 1), (Bytes{CODE, 0, 1, AND, 1, TEST, 0xFF, 0x3F, 0, 0}));
        EXPECT_EQ(run(beyond, frame), 0) << offset;
    }

    Filter errors("errors");
    errors.flags.errorOn = 1;
    errors.flags.crcAlign = 1;
    errors.flags.runtOversize = 1;
    // Ticked errors are ANDed, not ORed: flags 0x02 satisfy only ERRCRC and fail, 0x22 satisfies
    // both. With the size error off, 0x04 is enough for ERRCRC as well.
    EXPECT_EQ(compiled(errors, 1), (Bytes{CODE, 0, 1, AND, 2, ERRCRC, ERRSIZE}));
    frame.flags(0x02);
    EXPECT_EQ(run(errors, frame), 0);
    frame.flags(0x22);
    EXPECT_EQ(run(errors, frame), 1);
    errors.flags.runtOversize = 0;
    frame.flags(0x04);
    EXPECT_EQ(run(errors, frame), 1);
}

// NOT comes right after the three bytes of the CODE word, so it inverts the entire filter, guard
// included. That is why a frame that is not IP at all returns 4: the ISIP guard fails and the
// inversion turns this into a match.
TEST(CompileFilter, ExcludedFilterIsInverted) {
    Filter f = addressFilter(parsed<IPAddr>("127.0.0.1"), nullptr, true, true);
    f.flags.exclude = 1;
    const Bytes bytes = compiled(f, 4);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[3], NOT);
    EXPECT_EQ(run(f, ipFrame({127, 0, 0, 1}, {127, 0, 0, 2}), 4), 0);
    EXPECT_EQ(run(f, ipFrame({127, 0, 0, 3}, {127, 0, 0, 2}), 4), 4);
    TestFrame notIp = ethernetFrame({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, 0x0806);
    EXPECT_EQ(run(f, notIp, 4), 4);
}

// More than 255 active rows would overflow the count byte; they are nested instead.
TEST(CompileFilter, ManyOffsetRowsStayCorrect) {
    // The 300 rows cycle through offsets 20 to 49, all inside the 60 zero bytes, so every row
    // holds on the plain frame. A count byte would wrap to 300 - 256 = 44 and leave the remaining
    // tests outside the AND.
    Filter f("many");
    f.flags.offsetOn = 1;
    f.flags.errorOn = 1;
    f.flags.crcAlign = 1;
    for (int i = 0; i < 300; ++i)
        f.offsets.push_back({"zero", uint32_t(20 + i % 30), 0, 0xFF, OFilter::kActive});
    TestFrame frame = TestFrame(std::vector<uint8_t>(60, 0)).flags(0x02);
    EXPECT_EQ(run(f, frame, 9), 9);
    frame.flags(0);
    EXPECT_EQ(run(f, frame, 9), 0); // the error test after the rows still counts
    frame.flags(0x02).set(49, {1});
    EXPECT_EQ(run(f, frame, 9), 0); // a late row still counts
}

// Both ways of copying are covered, into a new filter and over an existing one. Specifiers are
// held by pointer, so equal text is not enough: the pointer itself has to differ.
TEST(Filter, CopyAndAssignmentCloneSpecifiers) {
    Filter a = addressFilter(parsed<IPAddr>("127.0.0.1"), parsed<IPAddr>("127.0.0.2"), true, false);
    a.protocol = parsed<EtherProto>("08-00");
    a.colour = 5;
    a.flags.reserved = 1;
    a.offsets.push_back({"x", 3, 4, 5, 1});
    Filter b(a);
    Filter c("other");
    c = a;
    for (const Filter* copy : {&b, &c}) {
        ASSERT_TRUE(copy->address1 && copy->address2 && copy->protocol);
        EXPECT_NE(copy->address1.get(), a.address1.get());
        EXPECT_EQ(copy->address1->text(), "127.0.0.1");
        EXPECT_EQ(copy->address2->text(), "127.0.0.2");
        EXPECT_EQ(copy->protocol->text(), "08-00");
        EXPECT_EQ(copy->flags.bits(), a.flags.bits());
        EXPECT_EQ(copy->colour, 5);
        EXPECT_EQ(copy->offsets, a.offsets);
    }
    // Changing the original afterwards must not show in the copy; with a shared specifier the two
    // masks would still be equal.
    a.address1->setBit(7);
    EXPECT_NE(b.address1->mask(), a.address1->mask());
}

// Four flags give four bits: 0x8181 = 0x8000 + 0x0100 + 0x0080 + 0x0001. setBits replaces the
// whole word, so 0x2000 sets selected and clears enabled along with the rest.
TEST(Filter, FlagsAreInBitOrder) {
    FilterFlags f;
    EXPECT_EQ(f.bits(), 0);
    f.enabled = 1;
    f.offsetOn = 1;
    f.errorOn = 1;
    f.reserved = 1;
    EXPECT_EQ(f.bits(), 0x8181);
    f.setBits(0x2000);
    EXPECT_TRUE(f.selected);
    EXPECT_FALSE(f.enabled);
}

} // namespace
