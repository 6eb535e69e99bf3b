// Text from other systems' files: UTF-8 stays as it is, anything else is Windows-1252.

#include "platform/foreign_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ForeignText, ValidUtf8StaysAndOtherBytesAreWindows1252) {
    const std::pair<std::string, std::string> rows[] = {
        {"plain ASCII", "plain ASCII"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6"},
        {"Caf\xe9 \xfc"
         "ber",
         "Caf\xc3\xa9 \xc3\xbc"
         "ber"},
        {"\x80\x85\x99\x9f", "\xe2\x82\xac\xe2\x80\xa6\xe2\x84\xa2\xc5\xb8"}, // € … ™ Ÿ
        {"\x81\x8d\x90", "\xc2\x81\xc2\x8d\xc2\x90"}, // unassigned: the controls of that value
        // Not UTF-8 although they look like it: overlong, a surrogate, cut short.
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        {"ab\xc3", "ab\xc3\x83"},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(textFromForeignBytes(bytes), text) << bytes;
}

TEST(ForeignText, CharactersAreCountedAndCutWhole) {
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa6z"; // a é € 📦 z
    EXPECT_EQ(utf8Characters(text), 5u);
    EXPECT_EQ(utf8Prefix(text, 0), "");
    EXPECT_EQ(utf8Prefix(text, 2), "a\xc3\xa9");
    EXPECT_EQ(utf8Prefix(text, 4), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa6");
    EXPECT_EQ(utf8Prefix(text, 5), text);
    EXPECT_EQ(utf8Prefix(text, 99), text);
}

} // namespace
