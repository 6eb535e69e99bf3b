/*
 * Checks the names given to stored captures: a base name with the time of day before its
 * extension, and a counter when that name is taken. StoredFileName is tested as a function of name
 * and time alone. UniqueStoredFileName builds on the same names and asks a predicate which of them
 * exist, first a set in memory and then, through PathExists, the real directory.
 */
#include "session/stored_file_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

std::tm at(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 4;
    t.tm_mday = 9;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(StoredFileName, TimeOfDayGoesBeforeTheExtension) {
    struct Case {
        const char* name;
        std::tm time;
        const char* expected;
    };
    // Hours above 12 lose 12, so 23 gives 11 with pm, while 0 stays 0 with am and 12 stays 12 with
    // pm.
    for (const Case& c : {
             Case{"PS.PKT", at(14, 5, 9), "PS_2-05-09-pm.PKT"},
             Case{"/caps/trace", at(9, 15, 0), "/caps/trace_9-15-00-am.pkt"},
             Case{"PS.PKT", at(0, 0, 1), "PS_0-00-01-am.PKT"},
             Case{"PS.PKT", at(12, 30, 59), "PS_12-30-59-pm.PKT"},
             Case{"PS.PKT", at(23, 59, 59), "PS_11-59-59-pm.PKT"},
             Case{"a.b.pkt", at(11, 0, 0), "a.b_11-00-00-am.pkt"},
             // A "." in a folder name is not the file's extension.
             Case{"/data/caps.d/trace", at(1, 2, 3), "/data/caps.d/trace_1-02-03-am.pkt"},
             Case{"", at(1, 2, 3), "_1-02-03-am.pkt"},
         })
        EXPECT_EQ(StoredFileName(c.name, c.time), c.expected) << c.name;
}

TEST(StoredFileName, ACounterKeepsEveryStoredBufferApart) {
    std::set<std::string> taken;
    // Holds the set by reference, so names inserted between the calls below count as taken.
    auto exists = [&](const std::string& n) { return taken.count(n) != 0; };
    const std::tm t = at(14, 5, 9);
    const std::string first = UniqueStoredFileName("PS.PKT", t, exists);
    EXPECT_EQ(first, "PS_2-05-09-pm.PKT");
    taken.insert(first);
    const std::string second = UniqueStoredFileName("PS.PKT", t, exists);
    EXPECT_EQ(second, "PS_2-05-09-pm_2.PKT");
    taken.insert(second);
    EXPECT_EQ(UniqueStoredFileName("PS.PKT", t, exists), "PS_2-05-09-pm_3.PKT");
    // Without an extension the counter goes before the appended one.
    taken.insert("trace_2-05-09-pm.pkt");
    EXPECT_EQ(UniqueStoredFileName("trace", t, exists), "trace_2-05-09-pm_2.pkt");
}

TEST(StoredFileName, LooksAtTheRealDirectory) {
    const std::tm t = at(14, 5, 9);
    // The unnamed stream closes at the end of this statement, before the lookups.
    std::ofstream("PS_2-05-09-pm.PKT") << "stored yesterday at the same time";
    EXPECT_TRUE(PathExists("PS_2-05-09-pm.PKT"));
    EXPECT_EQ(UniqueStoredFileName("PS.PKT", t, PathExists), "PS_2-05-09-pm_2.PKT");
    EXPECT_FALSE(PathExists("PS_2-05-09-pm_2.PKT"));
}

} // namespace
