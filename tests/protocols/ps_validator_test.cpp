// Validators: accept and reject tables per kind, suspension, texts and the error report.

#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "protocols/ps_validator.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// kind is the number given to validatorForKind. Pairs one step apart pin the limits: in kind 4,
// 65535.255 passes and 65536.1 does not.
struct GrammarCase {
    int kind;
    std::vector<const char*> accepted;
    std::vector<const char*> rejected;
};

TEST(Validators, Grammars) {
    // Length counts as well as value: kind 3 refuses 040 although it equals 40, and kind 1 refuses
    // 0x0ff. The hex prefix is 0x or $, and a capital 0X fails. Kind 2 lets dashes and colons mix,
    // kind 3 takes colons alone. Kinds 4 to 6 are decimal, so 17.1023 would fit kind 6 where
    // 17.1024 is one too many.
    const std::vector<GrammarCase> cases = {
        {0,
         {"809b", "$809b", "0x80-9b", "*-9b", "0x80-*", "ffff", "0", "80-9B"},
         {"0X80", "10000", "80-100", "80-", "", " 809b", "80:9b", "0x", "$", "80-9b-", "809-b",
          "0809b"}},
        {1, {"0xe0", "$e0", "e0", "*", "FF"}, {"100", "e0-1", "", "0xg0", "0x0ff"}},
        {2,
         {"08-00-07-80-9b", "08:00:07:80:9b", "08-00-07-*-*", "08-*-07-*-00", "08:00-07:80-9b"},
         {"08-00-07-80", "08-00-07-80-9b-00", "08.00.07.80.9b", "08-00-07-80-100"}},
        {3,
         {"08:00:2B:10:76:40", "08:00:2b:*:*:*", "08:00:2b:10:76:*", "$08:0x00:2b:10:76:40"},
         {"08-00-2b-10-76-40", "08:00:2b:10:76", "08:00:2b:10:76:100", "08:00:2b:10:76:a00",
          "08:00:2b:10:76:40:", "", "08:00:2b:10:76: 40", "08:00:2b:10:76:040"}},
        {4,
         {"65535.255", "0.255", "1000.*", "*.*"},
         {"65536.1", "1000.256", "1000", "1000.", "0x10.1"}},
        {5,
         {"192.216.124.1", "192.216.*.*", "*.*.*.33", "0.0.0.0"},
         {"192.216.124.256", "192.216.124", "192.216.124.1.1", "192.216.124.1 ", "a.b.c.d"}},
        {6, {"63.1023", "17.381", "17.*", "*.381"}, {"17.1024", "64.1", "17", "17.381.1"}},
    };
    for (const GrammarCase& c : cases) {
        auto v = validatorForKind(c.kind);
        for (const char* text : c.accepted)
            EXPECT_TRUE(v->IsValid(text)) << "kind " << c.kind << " should accept " << text;
        for (const char* text : c.rejected)
            EXPECT_FALSE(v->IsValid(text)) << "kind " << c.kind << " should reject " << text;
    }
}

TEST(Validators, EveryAcceptedTextReadsAsAFullySpecifiedSpecifier) {
    const std::pair<int, const char*> samples[] = {
        {0, "0x80-9b"},  {1, "$e0"},           {2, "08:00:07:80:9b"}, {3, "08:00:2b:10:76:40"},
        {4, "1000.255"}, {5, "192.216.124.1"}, {6, "17.381"}};
    for (const auto& [kind, text] : samples) {
        auto v = validatorForKind(kind);
        ASSERT_TRUE(v->IsValid(text));
        auto spec = v->newSpec();
        EXPECT_EQ(spec->kind(), kind);
        std::istringstream in(text);
        spec->read(in);
        // The mask holds one bit per part, and a full one has them all set: two parts give (1 <<
        // 2) - 1 = 0x03, six give 0x3F.
        EXPECT_EQ(spec->mask(), (1u << spec->partCount()) - 1) << text;
    }
}

// What the protocol page accepts is what the filter tests: a lone token of three or four digits
// is one 16-bit type, so "800" is IP (08-00), not 80-00.
TEST(Validators, EthernetTypesReadAsTheValidatorTakesThem) {
    // With one or two digits the token is only the first byte and the second becomes a wildcard,
    // so "8" reads as 08-*. With three or four it is split as a 16-bit number: $806 is 0x0806,
    // giving 08 and 06.
    const std::pair<const char*, const char*> typed[] = {
        {"800", "08-00"},     {"0x800", "08-00"}, {"$806", "08-06"}, {"0800", "08-00"},
        {"809b", "80-9b"},    {"ffff", "ff-ff"},  {"8", "08-*"},     {"0x80", "80-*"},
        {"0x80-9b", "80-9b"}, {"*-9b", "*-9b"},   {"0", "00-*"},
    };
    auto v = validatorForKind(0);
    for (const auto& [text, bytes] : typed) {
        ASSERT_TRUE(v->IsValid(text)) << text;
        auto spec = v->newSpec();
        std::istringstream in(text);
        spec->read(in);
        EXPECT_EQ(spec->text(), bytes) << text;
    }
}

TEST(Validators, TextsPerKind) {
    struct Row {
        int kind;
        const char *label, *empty;
        // The mask of a specifier fresh from newSpec, before anything is read into it: all parts
        // set, as in 0x1F for the five bytes of kind 2.
        uint8_t mask;
    } rows[] = {{0, "&Protocol:", "0x0000", 0x03},
                {1, "&Protocol:", "0x00", 0x01},
                {2, "&Protocol:", "00-00-00-00-00", 0x1F},
                {3, "&Address:", "00:00:00:00:00:00", 0x3F},
                {4, "&Address:", "0000.00", 0x03},
                {5, "&Address:", "0.0.0.0", 0x0F},
                {6, "&Address:", "0.0", 0x03}};
    for (const Row& r : rows) {
        auto v = validatorForKind(r.kind);
        EXPECT_STREQ(v->label(), r.label);
        EXPECT_STREQ(v->emptyTemplate(), r.empty);
        EXPECT_EQ(v->newSpec()->mask(), r.mask);
        EXPECT_EQ(v->newSpec()->kind(), r.kind);
        // The template is a zero address, not an empty string, and must pass as typed. "0000.00"
        // shows that kind 4 allows leading zeros.
        EXPECT_TRUE(v->IsValid(r.empty)) << "the empty template fits its own kind";
    }
    // Numbers outside 0 to 6 fall back to EtherVal. dynamic_cast gives null for a null pointer
    // too, so these lines also show that a validator is returned.
    EXPECT_NE(dynamic_cast<EtherVal*>(validatorForKind(7).get()), nullptr);
    EXPECT_NE(dynamic_cast<EtherVal*>(validatorForKind(-1).get()), nullptr);
    EXPECT_NE(dynamic_cast<EtherVal*>(validatorForKind(42).get()), nullptr);
    // The validator is a temporary that lives until the end of the statement, so its text is
    // compared within that same statement.
    EXPECT_STREQ(validatorForKind(5)->examples(), "192.216.124.1\r\n192.216.*.*\r\n*.*.*.33");
    EXPECT_STREQ(
        validatorForKind(1)->message(),
        "must be either a valid 802.2 SNAP protocol specifier or the name of such a specifier");
}

TEST(Validators, SuspendedAcceptsAnything) {
    EtherVal v;
    v.suspend(true);
    EXPECT_TRUE(v.IsValid(""));
    EXPECT_TRUE(v.IsValid("nonsense"));
    // Suspension skips the grammar but still records the text, so text() returns what was last
    // checked. The same text fails again once suspension ends.
    EXPECT_EQ(v.text(), "nonsense");
    v.suspend(false);
    EXPECT_FALSE(v.IsValid("nonsense"));
}

TEST(Validators, ErrorReportShowsTextMessageAndExamples) {
    RecordingNotifier notifier;
    EtherVal v;
    // IsValid has to run first, because errorText and Error report the text it was last given. The
    // six bytes here are well formed, and only the dashes make them fail.
    ASSERT_FALSE(v.IsValid("08-00-2b-10-76-40"));
    EXPECT_EQ(v.errorText(), "\"08-00-2b-10-76-40\" must be either a valid ethernet address or the "
                             "name of such an address");
    v.Error();
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].caption, "Error");
    // The box shows the error text, a blank line, then the examples one to a line, with \r\n as
    // the line break throughout.
    EXPECT_EQ(notifier.messages()[0].text,
              v.errorText() +
                  "\r\n\r\nExamples:\r\n08:00:2b:10:76:40\r\n08:00:2b:10:76:*\r\n08:00:2b:*:*:*");
}

} // namespace
