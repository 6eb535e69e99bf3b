/*
 * Checks the command line parser and the status line text in-process, without starting a capture.
 * The parser tests pass argument lists through one helper and compare either the filled options or
 * the exact error text. The status line tests check the formatting of a counter snapshot on its
 * own first, then the bytes written when successive snapshots go to a stream treated as a
 * terminal. Wording, digit grouping and spacing are compared literally, so a changed message or
 * column needs its expectation changed too.
 */
#include "headless/headless_options.h"
#include "headless/status_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// The program name goes in front because the parser takes an argc/argv pair, where the first entry
// is not an option. The vector is taken by value, so the insertion leaves the caller's list, such
// as a row of the error table, as it was.
bool parse(std::vector<const char*> args, HeadlessOptions& o, std::string& error) {
    args.insert(args.begin(), "tracelet-capture");
    return ParseHeadlessOptions(int(args.size()), args.data(), o, error);
}

TEST(HeadlessOptions, AcceptsEveryOptionInBothForms) {
    HeadlessOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--replay", "s.pcap", "--replay-speed=real", "--settings", "a.ini",
                       "--filters=b.flt", "--mode", "2", "--policy", "overwrite", "--seconds",
                       "1.5", "--out", "x.pkt"},
                      o, error))
        << error;
    EXPECT_EQ(o.replay, "s.pcap");
    EXPECT_TRUE(o.replayRealSpeed);
    EXPECT_EQ(o.settings, "a.ini");
    EXPECT_EQ(o.filters, "b.flt");
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.policy, FullBufferPolicy::Overwrite);
    EXPECT_DOUBLE_EQ(*o.seconds, 1.5);
    EXPECT_EQ(o.out, "x.pkt");

    // The options object from the first parse is used again on purpose: speed, mode, policy and
    // seconds were all set there, and must read as unset after a parse that doesn't name them.
    ASSERT_TRUE(parse({"--adapter", "veth0", "--out", "y.pkt"}, o, error)) << error;
    EXPECT_EQ(o.adapter, "veth0");
    EXPECT_FALSE(o.replayRealSpeed);
    EXPECT_FALSE(o.mode);
    EXPECT_FALSE(o.policy);
    EXPECT_FALSE(o.seconds);
    ASSERT_TRUE(parse({"--policy=store", "--out", "y.pkt"}, o, error)) << error;
    EXPECT_EQ(o.policy, FullBufferPolicy::Store);

    // These four stand alone, so they parse without the --out that a capture requires.
    ASSERT_TRUE(parse({"--list"}, o, error));
    EXPECT_TRUE(o.list);
    ASSERT_TRUE(parse({"--make-sample", "s.pcap"}, o, error));
    EXPECT_EQ(o.makeSample, "s.pcap");
    ASSERT_TRUE(parse({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    ASSERT_TRUE(parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);
}

TEST(HeadlessOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Numbers must match as a whole: "01" is refused although its value is 1, "5s" for its tail,
    // and 1e300 although it is positive and finite. An empty value after "=" counts as a missing
    // one.
    const std::vector<Case> cases = {
        {{}, "--out FILE.pkt is required"},
        {{"--adapter", "eth9"}, "--out FILE.pkt is required"},
        {{"--out"}, "option --out needs a value"},
        {{"--out="}, "option --out needs a value"},
        {{"--mode", "3", "--out", "x"}, "--mode must be 0, 1 or 2, not \"3\""},
        {{"--mode", "01", "--out", "x"}, "--mode must be 0, 1 or 2, not \"01\""},
        {{"--policy", "ring", "--out", "x"},
         "--policy must be stop, discard, store or overwrite, not \"ring\""},
        {{"--seconds", "0", "--out", "x"},
         "--seconds must be a positive number of seconds, not \"0\""},
        {{"--seconds", "5s", "--out", "x"},
         "--seconds must be a positive number of seconds, not \"5s\""},
        {{"--seconds", "nan", "--out", "x"},
         "--seconds must be a positive number of seconds, not \"nan\""},
        {{"--seconds", "1e300", "--out", "x"},
         "--seconds must be a positive number of seconds, not \"1e300\""},
        {{"--replay-speed", "real", "--out", "x"}, "--replay-speed needs --replay"},
        {{"--replay", "f", "--replay-speed", "fast", "--out", "x"},
         "--replay-speed must be max or real, not \"fast\""},
        {{"--replay", "f", "--adapter", "a", "--out", "x"},
         "--adapter and --replay exclude each other"},
        {{"--list", "--out", "x"}, "--list takes no other options"},
        {{"--list=yes"}, "option --list takes no value"},
        {{"--make-sample", "a", "--list"}, "--list takes no other options"},
        {{"--version", "--out", "x"}, "--version takes no other options"},
        {{"--version=1"}, "option --version takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"out.pkt"}, "unexpected argument \"out.pkt\""},
    };
    // Each row gets new options and a new error string, so no row can pass on what an earlier one
    // left.
    for (const Case& c : cases) {
        HeadlessOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(StatusLine, FormatsCountersRateAndUsage) {
    // The rate and the usage are rounded to one decimal: 312.44 gives 312.4, and the fraction
    // 0.1234 becomes 12.3 %.
    CaptureStatus s{"capturing", 1234567, 1200, 312.44, 0.1234};
    EXPECT_EQ(StatusLine::format(s),
              "capturing  received 1,234,567  filtered 1,200  312.4 kbit/s  buffer 12.3 %");
    EXPECT_EQ(StatusLine::grouped(0), "0");
    EXPECT_EQ(StatusLine::grouped(999), "999");
    EXPECT_EQ(StatusLine::grouped(1000), "1,000");
    // Out-of-range input is clamped for display: a usage of 1.5 shows as 100.0 % and a rate of -1
    // as 0.0.
    s.bufferUsage = 1.5;
    s.kbitPerSecond = -1;
    EXPECT_NE(StatusLine::format(s).find("0.0 kbit/s  buffer 100.0 %"), std::string::npos);
    // Losses stand at the end once there are any.
    s.bufferUsage = 0.5;
    s.kbitPerSecond = 1;
    s.kernelDrops = 12;
    s.lostWhileFull = 3456;
    EXPECT_EQ(StatusLine::format(s),
              "capturing  received 1,234,567  filtered 1,200  1.0 kbit/s  buffer 50.0 %  kernel "
              "drops 12  lost while full 3,456");
}

TEST(StatusLine, RewritesItsLineInPlaceOnATerminal) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    StatusLine line(out, true);
    line.update({"capturing", 10, 10, 1000, 0.5});
    line.update({"capturing", 20, 20, 1000, 0.5});
    line.update({"ready", 0, 0, 0, 0});
    line.finish();
    // Closing the memory stream flushes it and settles text and size, so both are read only
    // afterwards; the buffer is then the caller's to free.
    std::fclose(out);
    const std::string all(text, size);
    std::free(text);
    EXPECT_NE(all.find("\rcapturing  received 10  filtered 10  1000.0 kbit/s"), std::string::npos);
    EXPECT_NE(all.find("\rcapturing  received 20  filtered 20  1000.0 kbit/s"), std::string::npos);
    // A shorter line wipes what the longer one before it left behind.
    EXPECT_NE(all.find("\rready  received 0  filtered 0  0.0 kbit/s  buffer 0.0 %    "),
              std::string::npos);
    // Updates return to the line start with a carriage return, so the only newline is the one at
    // the end.
    EXPECT_EQ(all.back(), '\n');
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1);
}

} // namespace
