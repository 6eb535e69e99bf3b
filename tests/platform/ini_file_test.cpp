/*
 * Checks how IniFile finds values by section and key, reads integers and texts from them, and
 * falls back to the caller's default. Most tests parse a string through the constructor; the last
 * writes the same sample to disk and goes through load. The defaults differ from the stored
 * values, so a result shows whether the text or the default answered.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Mixes both line endings, spaces around names and values, a repeated key and a repeated section,
// both in another case, so that each rule below has a line to act on.
constexpr const char* kSample = "; a comment line\r\n"
                                "Orphan=1\r\n"
                                "[Capture]\r\n"
                                "  BufferSize = 8192  \r\n"
                                "SlicingOn=1\r\n"
                                "SliceLength=64k\r\n"
                                "MaxFileSize=-5\r\n"
                                "StopWhenFull=\r\n"
                                "bare line without equals\r\n"
                                "[ Start Trigger ]\n"
                                "Message=Hello = world \n"
                                "Sound=\n"
                                "TIMETRIGGER=1\n"
                                "TimeTrigger=0\n"
                                "[capture]\n"
                                "DiscardWhenFull=1\n";

TEST(IniFile, NamesMatchWithoutCaseAndTheFirstSectionAndKeyWin) {
    const IniFile ini(kSample);
    EXPECT_EQ(ini.getInt("capture", "buffersize", 0), 8192);
    EXPECT_EQ(ini.getInt("CAPTURE", "SLICINGON", 0), 1);
    // TIMETRIGGER=1 stands before TimeTrigger=0 and wins. The spaces inside the section's brackets
    // do not count.
    EXPECT_EQ(ini.getInt("start trigger", "TimeTrigger", 7), 1);
    // The second [capture] section is never read.
    EXPECT_EQ(ini.getInt("Capture", "DiscardWhenFull", 42), 42);
    // Keys before the first section belong to none.
    EXPECT_EQ(ini.getInt("", "Orphan", 3), 3);
}

TEST(IniFile, IntegersAreTheirLeadingDigits) {
    struct Case {
        const char* value;
        int32_t expected;
    };
    // A sign is not a digit, so "-5" and "+5" have no leading digits and give 0, not the default
    // 99. Large values stop at the top of int32_t: wrapped to 32 bits, 2147483648 would turn
    // negative and 4294967296 would become 0.
    const Case cases[] = {
        {"12", 12},
        {"64k", 64},
        {"k64", 0},
        {"-5", 0},
        {"+5", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967296", 2147483647},
        {"1 2", 1},
    };
    for (const Case& c : cases) {
        const IniFile ini(std::string("[S]\r\nK=") + c.value + "\r\n");
        EXPECT_EQ(ini.getInt("S", "K", 99), c.expected) << c.value;
    }
    // No integer type holds this many digits, so the limit has to apply while they are read.
    const IniFile huge("[S]\nK=" + std::string(10000, '9') + "\n");
    EXPECT_EQ(huge.getInt("S", "K", 0), 2147483647);
}

TEST(IniFile, MissingKeysAndEmptyIntegerValuesGiveTheDefault) {
    const IniFile ini(kSample);
    EXPECT_EQ(ini.getInt("Capture", "Nothing", -1), -1);
    EXPECT_EQ(ini.getInt("Nowhere", "BufferSize", 4096), 4096);
    // An empty value counts as missing for an integer, while "-5" below is present and reads as 0.
    // For a text, an empty value is an answer and replaces the default.
    EXPECT_EQ(ini.getInt("Capture", "StopWhenFull", 1), 1);
    EXPECT_EQ(ini.getInt("Capture", "MaxFileSize", 10), 0);
    EXPECT_EQ(ini.getString("Start Trigger", "Sound", "x"), "");
    EXPECT_EQ(ini.getString("Start Trigger", "Missing", "fallback"), "fallback");
    EXPECT_EQ(ini.getString("Capture", "bare line without equals", "d"), "d");
}

TEST(IniFile, TextsAreTrimmedAndCutTo253Characters) {
    const IniFile ini(kSample);
    // Only the first equals sign splits the line; later ones belong to the value.
    EXPECT_EQ(ini.getString("Start Trigger", "Message", ""), "Hello = world");

    const std::string longText(400, 'm');
    const IniFile longIni("[S]\r\nText=" + longText + "\r\n");
    EXPECT_EQ(longIni.getString("S", "Text", ""), std::string(253, 'm'));
    // The cut applies to the default as well, so no text longer than 253 characters comes back
    // either way.
    EXPECT_EQ(longIni.getString("S", "Missing", longText), std::string(253, 'm'));
}

TEST(IniFile, OddInputReadsWithoutHarm) {
    // Broken brackets, empty names, an overlong line and stray carriage returns. The string with
    // an explicit length carries a zero byte that a plain literal would end at.
    const std::string cases[] = {
        "",
        "[",
        "]",
        "[]\n=\n",
        "[S\nK=1\n",
        std::string("[S]\0\nK=1", 9),
        "[S]K=1",
        std::string(100000, 'x'),
        "[S]\r\r\nK=5\r",
    };
    for (const std::string& text : cases) {
        const IniFile ini(text);
        // No case has this section, so the default is the only right answer, however badly the
        // text parsed.
        EXPECT_EQ(ini.getInt("Missing", "K", 4), 4);
    }
    EXPECT_EQ(IniFile("[S]\r\r\nK=5\r").getInt("S", "K", 0), 5);
    // "[S" lacks its bracket, so K belongs to no section.
    EXPECT_EQ(IniFile("[S\nK=1\n").getInt("S", "K", 0), 0);
}

TEST(IniFile, LoadReadsAFileAndFailsForAMissingOne) {
    {
        std::ofstream out("sample.ini", std::ios::binary);
        out << kSample;
    }
    IniFile ini;
    ASSERT_TRUE(ini.load("sample.ini"));
    EXPECT_EQ(ini.getInt("Capture", "BufferSize", 0), 8192);
    // A failed load also drops what was loaded before: BufferSize was 8192 and now gives the
    // default.
    EXPECT_FALSE(ini.load("no-such-file.ini"));
    EXPECT_EQ(ini.getInt("Capture", "BufferSize", 0), 0);
}

} // namespace
