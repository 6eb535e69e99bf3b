// Address and protocol specifiers: text read/write, serialized bytes, constants and cloning.

#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The spec starts from its default constructor and read() fills it, so an empty text shows the
// default state: checkTexts expects "" to give all stars and mask 0.
template <typename Spec> Spec readText(const std::string& text, std::string* rest = nullptr) {
    Spec spec;
    std::istringstream in(text);
    spec.read(in);
    if (rest) {
        in.clear();
        *rest = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return spec;
}

// Walks byteAt() from 0 to byteCount() - 1 through the base class, so one helper serves addresses
// and protocols alike. The order of the bytes is the class's own choice.
Bytes bytesOf(const MediaSpec& spec) {
    Bytes b;
    for (int i = 0; i < spec.byteCount(); ++i)
        b.push_back(spec.byteAt(i));
    return b;
}

// Returns the component and, on request, what the reader left behind. istreambuf_iterator takes
// raw characters without skipping blanks, so the remainder is exact.
int hexComponent(const std::string& text, std::string* rest = nullptr) {
    std::istringstream in(text);
    const int v = readHexComponent(in);
    if (rest) {
        in.clear();
        *rest = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return v;
}

// A value has at most two hex digits: "abc" gives 0xAB and leaves "c". -1 means a star and -2
// means no number was found. A character that cannot belong to the number stays in the stream
// ("g", "0y"), but separators and prefixes already passed are gone, as ".0x" shows with its empty
// remainder.
TEST(ComponentReaders, Hex) {
    struct {
        const char* text;
        int value;
        const char* rest;
    } cases[] = {
        {"0a", 10, ""},     {"$0a", 10, ""},    {"0x0a", 10, ""}, {"0X0A", 10, ""}, {"a", 10, ""},
        {"abc", 0xAB, "c"}, {" :ff", 255, ""},  {"-*", -1, ""},   {"*", -1, ""},    {"", -2, ""},
        {"g", -2, "g"},     {"$$12", 0x12, ""}, {"0", 0, ""},     {"0y", 0, "y"},   {".0x", -2, ""},
    };
    for (const auto& c : cases) {
        std::string rest;
        EXPECT_EQ(hexComponent(c.text, &rest), c.value) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
    // Digits are waiting, yet a stream that has already failed must answer -2 rather than a
    // number.
    std::istringstream failed("12");
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(readHexComponent(failed), -2);
}

// A minus sign is a separator here, not a sign, so " -5" reads as 5 and a negative result can
// stand for star or missing. Too large a number stops at the int maximum instead of wrapping into
// those codes.
TEST(ComponentReaders, Decimal) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"17", 17}, {".381", 381}, {" -5", 5}, {"*", -1},
                 {":*", -1}, {"x", -2},     {"", -2},   {"99999999999999", 2147483647}};
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(readDecimalComponent(in), c.value) << c.text;
    }
}

struct TextCase {
    std::string input;
    std::string written;
    // Bit i is set when part i was given, counting from the leftmost part: "192.216.*.*" gives
    // 0x03 and "*.*.*.33" gives 0x08.
    uint8_t mask;
};

// Besides the text and the mask, this reads the written form again. Whatever text() produces must
// therefore be valid input that yields the same text, stars included.
template <typename Spec> void checkTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        const Spec spec = readText<Spec>(c.input);
        EXPECT_EQ(spec.text(), c.written) << c.input;
        EXPECT_EQ(spec.mask(), c.mask) << c.input;
        EXPECT_EQ(readText<Spec>(spec.text()).text(), c.written) << "round trip of " << c.input;
    }
}

// Colons, dashes, dots and blanks all separate parts on input, but output has one form: lower
// case, two digits, colons. The lone last part sets bit 5, hence 0x20.
TEST(AddressText, Ethernet) {
    checkTexts<EtherAddr>({
        {"08:00:2b:10:76:40", "08:00:2b:10:76:40", 0x3F},
        {"08:00:2b:*:*:*", "08:00:2b:*:*:*", 0x07},
        {"08-00-2B-10-76-40", "08:00:2b:10:76:40", 0x3F},
        {"08.00.2b.10.76.40", "08:00:2b:10:76:40", 0x3F},
        {"08 00 2b 10 76 40", "08:00:2b:10:76:40", 0x3F},
        {"$08:0x00:$2b:10:76:40", "08:00:2b:10:76:40", 0x3F},
        {"*:*:*:*:*:01", "*:*:*:*:*:01", 0x20},
        {"", "*:*:*:*:*:*", 0x00},
    });
}

// These parts are decimal, and a part may exceed one byte (1000, 381). The mask counts parts, not
// bytes, so two parts give 0x03 at most.
TEST(AddressText, IpAppleTalkDecnet) {
    checkTexts<IPAddr>({{"192.216.124.1", "192.216.124.1", 0x0F},
                        {"192.216.*.*", "192.216.*.*", 0x03},
                        {"*.*.*.33", "*.*.*.33", 0x08},
                        {"", "*.*.*.*", 0}});
    checkTexts<ATAddr>(
        {{"1000.255", "1000.255", 0x03}, {"1000.*", "1000.*", 0x01}, {"", "*.*", 0}});
    checkTexts<DECAddr>({{"17.381", "17.381", 0x03},
                         {"17.*", "17.*", 0x01},
                         {"*.381", "*.381", 0x02},
                         {"", "*.*", 0}});
}

// Output style differs by class: EtherProto writes dashes and no prefix, LsapProto writes "0x",
// and SnapProto turns colons into dashes.
TEST(ProtocolText, FieldKinds) {
    checkTexts<EtherProto>({{"809b", "80-9b", 0x03},
                            {"$809b", "80-9b", 0x03},
                            {"0x80-9b", "80-9b", 0x03},
                            {"0x80-*", "80-*", 0x01},
                            {"*-9b", "*-9b", 0x02},
                            // A lone token is one 16-bit value, as the validator takes it;
                            // before "-" it is the high byte.
                            {"800", "08-00", 0x03},
                            {"0x800", "08-00", 0x03},
                            {"$0806", "08-06", 0x03},
                            {"8", "00-08", 0x03},
                            {"0x80", "00-80", 0x03},
                            {"8-6", "08-06", 0x03},
                            {"12345", "*-*", 0x00}}); // past 16 bits: nothing is tested
    checkTexts<LsapProto>(
        {{"0xe0", "0xe0", 0x01}, {"$e0", "0xe0", 0x01}, {"e0", "0xe0", 0x01}, {"*", "*", 0}});
    checkTexts<SnapProto>({{"08-00-07-80-9b", "08-00-07-80-9b", 0x1F},
                           {"08:00:07:80:9b", "08-00-07-80-9b", 0x1F},
                           {"08-00-07-*-*", "08-00-07-*-*", 0x07}});
}

// Reading replaces the id alone. The mask set through fromId() must survive, unlike the other
// specifiers, whose masks follow from the text.
TEST(ProtocolText, TaxodeReadsADecimalIdAndKeepsTheMask) {
    TaxodeProto t = TaxodeProto::fromId(5, 0x03);
    std::istringstream in("1000");
    t.read(in);
    EXPECT_EQ(t.id(), 1000);
    EXPECT_EQ(t.mask(), 0x03);
    EXPECT_EQ(t.text(), "1000");
}

// Byte order differs by class. 1000 is 0x03E8: ATAddr puts the high byte first (03 E8, then 05),
// TaxodeProto the low byte first (E8 03). DECAddr packs both parts into 16 bits: 17 * 1024 + 381 =
// 17789 = 0x457D, stored as 7D 45.
TEST(SpecifierBytes, SerializeAndReadBack) {
    const ATAddr at = readText<ATAddr>("1000.5");
    EXPECT_EQ(bytesOf(at), (Bytes{0x03, 0xE8, 0x05}));
    const DECAddr dec = readText<DECAddr>("17.381");
    EXPECT_EQ(bytesOf(dec), (Bytes{0x7D, 0x45}));
    const TaxodeProto tax = TaxodeProto::fromId(1000);
    EXPECT_EQ(bytesOf(tax), (Bytes{0xE8, 0x03}));
    EXPECT_EQ(tax.part(0), 0xE8u);
    // An index outside the range is clamped to the nearest end: -3 gives the first byte and 9 the
    // last.
    EXPECT_EQ(tax.byteAt(-3), 0xE8);
    EXPECT_EQ(tax.byteAt(9), 0x03);

    // The constructors that take raw bytes must undo the same layout, so the bytes produced above
    // are fed back in.
    const Bytes atBytes = bytesOf(at), decBytes = bytesOf(dec), taxBytes = bytesOf(tax);
    ATAddr at2(atBytes.data(), 0x03);
    EXPECT_EQ(at2.text(), "1000.5");
    DECAddr dec2(decBytes.data(), 0x03);
    EXPECT_EQ(dec2.area(), 17);
    EXPECT_EQ(dec2.node(), 381);
    TaxodeProto tax2(taxBytes.data(), 0x03);
    EXPECT_EQ(tax2.id(), 1000);

    // One buffer serves all five classes because each takes just its own number of bytes from the
    // front; IPAddr shows the first four in decimal, 0x2b as 43.
    const uint8_t six[] = {8, 0, 0x2b, 0x10, 0x76, 0x40};
    EXPECT_EQ(EtherAddr(six, 0x3F).text(), "08:00:2b:10:76:40");
    EXPECT_EQ(IPAddr(six, 0x0F).text(), "8.0.43.16");
    EXPECT_EQ(SnapProto(six, 0x1F).text(), "08-00-2b-10-76");
    EXPECT_EQ(EtherProto(six, 0x03).text(), "08-00");
    EXPECT_EQ(LsapProto(six, 0x01).text(), "0x08");
    // No source: zeros, mask as given.
    EXPECT_EQ(EtherAddr(nullptr, 0x3F).text(), "00:00:00:00:00:00");
    // The mask bits are set, so the zero parts print as 0 and not as stars.
    EXPECT_EQ(DECAddr(nullptr, 0x03).text(), "0.0");
}

TEST(SpecifierConstants, PerClass) {
    struct Row {
        std::unique_ptr<MediaSpec> spec;
        int parts, kind, fileType, byteCount;
        const char *typeName, *prefix;
    };
    // The number of parts and the number of bytes are separate facts: ATAddr has 2 parts in 3
    // bytes, because its first part takes two.
    Row rows[] = {
        {std::make_unique<EtherProto>(), 2, 0, 1, 2, "EtherProto", "ETHER-"},
        {std::make_unique<LsapProto>(), 1, 1, 2, 1, "LSAP", "LSAP-"},
        {std::make_unique<SnapProto>(), 5, 2, 3, 5, "SNAP", "SNAP-"},
        {std::make_unique<EtherAddr>(), 6, 3, 10, 6, "Ethernet", ""},
        {std::make_unique<ATAddr>(), 2, 4, 20, 3, "AppleTalk", "AT-"},
        {std::make_unique<IPAddr>(), 4, 5, 21, 4, "IP", "IP-"},
        {std::make_unique<DECAddr>(), 2, 6, 22, 2, "DECnet", "DEC-"},
        {std::make_unique<TaxodeProto>(), 2, 7, 9, 2, "Taxode", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.spec->partCount(), r.parts) << r.typeName;
        EXPECT_EQ(r.spec->kind(), r.kind) << r.typeName;
        EXPECT_EQ(r.spec->fileType(), r.fileType) << r.typeName;
        EXPECT_EQ(r.spec->byteCount(), r.byteCount) << r.typeName;
        // EXPECT_STREQ compares characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(r.spec->typeName(), r.typeName);
        EXPECT_STREQ(r.spec->namePrefix(), r.prefix);
    }
}

// clone() hands over ownership through a base pointer, which unique_ptr takes at once. The
// original is then changed to show that the copy shares no state with it.
TEST(SpecifierClone, IsIndependent) {
    IPAddr a = readText<IPAddr>("127.0.*.1");
    std::unique_ptr<AddrSpec> copy(a.clone());
    EXPECT_EQ(copy->text(), "127.0.*.1");
    EXPECT_EQ(copy->kind(), MediaSpec::kIP);
    // Setting bit 2 turns the star into the stored 0, and clearing bit 0 hides the 127, so the
    // original becomes "*.0.0.1".
    a.setBit(2);
    a.clearBit(0);
    EXPECT_EQ(copy->text(), "127.0.*.1");
    EXPECT_EQ(a.text(), "*.0.0.1");
    // A part whose bit is clear reports 0 here, the same as a given 0; only the mask tells them
    // apart.
    EXPECT_EQ(copy->partIfSpecified(2), 0u);
    EXPECT_EQ(copy->partIfSpecified(3), 1u);
    // The source is a temporary that is gone after this statement, so the clone must hold its own
    // id. The cast relies on clone() keeping the concrete type.
    std::unique_ptr<ProtocolSpec> p(TaxodeProto::fromId(77).clone());
    EXPECT_EQ(static_cast<TaxodeProto*>(p.get())->id(), 77);
}

// Leading blanks and the word after the address must leave no trace in what is written back.
TEST(SpecifierStreams, OperatorsUseReadAndWrite) {
    DECAddr d;
    std::istringstream in("  *.381 rest");
    in >> d;
    std::ostringstream out;
    out << d;
    EXPECT_EQ(out.str(), "*.381");
}

} // namespace
