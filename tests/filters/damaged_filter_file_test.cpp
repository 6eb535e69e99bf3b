// Hand-made damaged filter files (damaged/) and inputs the fuzzer once found (regressions/):
// each reads without a crash, gives what the tolerant reader gives, and what was read writes
// out in a form that reads back the same.

#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kHere = fs::path(TRACELET_TESTS_DIR) / "filters";

std::string written(const FiltDoc& set) {
    std::ostringstream out;
    writeFilterFile(out, set);
    return out.str();
}

std::vector<std::string> names(const FiltDoc& set) {
    std::vector<std::string> n;
    for (size_t i = 0; i < set.count(); ++i)
        n.push_back(set.filter(i)->name);
    return n;
}

// Reads the file, checks that its written form reads back to the same text, returns the set.
std::unique_ptr<FiltDoc> readChecked(const fs::path& file) {
    auto set = std::make_unique<FiltDoc>(false);
    EXPECT_TRUE(set->open(file.string())) << file;
    const std::string once = written(*set);
    FiltDoc back(false);
    std::istringstream in(once);
    readFilterFile(in, back);
    EXPECT_EQ(written(back), once) << file;
    return set;
}

struct Expected {
    std::vector<std::string> names;
};

TEST(DamagedFilterFiles, EachReadsAsTheTolerantReaderGives) {
    RecordingNotifier quiet; // the damage messages are checked in filter_file_test
    std::string binaryTail;
    for (int c = '<'; c <= 0xFF; ++c)
        binaryTail.push_back(char(c));
    binaryTail += std::string("\0\1\2\3\4\5\6\a\b", 9);
    const std::map<std::string, Expected> expected = {
        {"empty.flt", {{}}},
        {"truncated_in_flags.flt", {{"Web"}}},
        {"truncated_in_clause.flt", {{"Web"}}},
        {"name_only.flt", {{}}}, // the record ends inside its name
        // Names up to a TAB; reading goes on past the damaged records.
        {"binary_garbage.flt", {{std::string("\0\1\2\3\4\5\6\a\b", 9), binaryTail, binaryTail}}},
        {"nul_in_name.flt", {{std::string("nu\0ll", 5), "next"}}},
        {"missing_terminators.flt", {{"a"}}},
        {"huge_numbers.flt", {{"big", "after"}}},
        {"huge_offset.flt", {{"off"}}},
        {"negative_colour.flt", {{"neg"}}},
        {"garbage_flags.flt", {{"g", "lost"}}},
        {"comment_without_newline.flt", {{}}},
        {"cr_only_lines.flt", {{"a", "b"}}},
        {"long_junk_in_clause.flt", {{"junk", "next"}}},
        {"lowercase_clauses.flt", {{"lower"}}},
        {"end_marker_first.flt", {{}}},
        {"wrong_types.flt", {{"types"}}},
        {"clause_without_paren.flt", {{"np", "after"}}},
        {"latin1_names.flt",
         {{"Caf\xe9", "\xdc"
                      "ber"}}},
        {"many_offset_rows.flt", {{"rows"}}},
    };
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(kHere / "damaged")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto set = readChecked(entry.path());
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "no expectation for " << name;
        EXPECT_EQ(names(*set), it->second.names);
        ++seen;
    }
    EXPECT_EQ(seen, expected.size());
}

TEST(DamagedFilterFiles, WhatSurvivesIsSane) {
    auto huge = readChecked(kHere / "damaged" / "huge_offset.flt");
    ASSERT_EQ(huge->filter(0)->offsets.size(), 1u);
    EXPECT_EQ(huge->filter(0)->offsets[0].offset, 0xFFFFFFFFu); // low 32 bits of the number
    auto neg = readChecked(kHere / "damaged" / "negative_colour.flt");
    EXPECT_EQ(neg->filter(0)->colour, -5);
    EXPECT_TRUE(neg->filter(0)->flags.enabled);
    auto types = readChecked(kHere / "damaged" / "wrong_types.flt");
    ASSERT_TRUE(types->filter(0)->protocol && types->filter(0)->address1 &&
                types->filter(0)->address2);
    EXPECT_EQ(types->filter(0)->protocol->kind(), MediaSpec::kEtherProto); // unknown type
    EXPECT_EQ(types->filter(0)->address1->kind(), MediaSpec::kEthernet);
    EXPECT_EQ(types->filter(0)->address1->text(), "*:02:*:*:*:*");
    auto rows = readChecked(kHere / "damaged" / "many_offset_rows.flt");
    EXPECT_EQ(rows->filter(0)->offsets.size(), 300u);
}

TEST(FuzzRegressions, FilterFileInputsReadSafely) {
    const fs::path dir = kHere / "regressions";
    if (!fs::exists(dir))
        GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        readChecked(entry.path());
    }
}

} // namespace
