// The interpreter on hand-written programs: every opcode, the AND/OR code rule, pass-over, the
// family checks and what it does with programs and frames that end early.

#include "filters/decoded_program.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <vector>

using namespace filter_op;
using Bytes = std::vector<uint8_t>;

namespace {

// Passes the vector's exact size, so a program's end is the end of its bytes and cases can cut one
// off at any operand. An empty vector gives length 0, which must yield 0.
int16_t run(const Bytes& program, const TestFrame& frame) {
    return runFilterProgram(frame.record(), program.data(), program.size());
}

// Returns a new frame per call, so a test can change flags, id or bytes without affecting other
// tests. The twelve address bytes are all different, so a TEST at a wrong offset would not match
// by accident: offset 2 holds 3 and offset 3 holds 4.
TestFrame plainFrame() {
    return ethernetFrame({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, 0x0800);
}

// Operand byte order differs by opcode. CODE takes its high byte first, so CODE 0x00 0x07 is 7,
// while TEST takes its offset low byte first, so TEST 0x00 0x04 means offset 0x0400, which is 1024
// and past the end of the frame. After the offset come the value and then the mask.
struct ProgramCase {
    const char* name;
    Bytes program;
    int16_t expected;
};

// An AND or OR that succeeds yields the larger of its own code and the value of the operand that
// decided it. For AND that is the last operand: CODE 0x4003 over a last value of 1 gives 0x4003,
// and CODE 1 over 9 gives 9. For OR it is the first non-zero one. Without a CODE prefix the own
// code is -1, so any positive operand value wins.
class ProgramTable : public ::testing::TestWithParam<ProgramCase> {};

// A program that ends early yields 0 as a whole, and that 0 is not negated: NOT followed by a
// cut-off CODE gives 0, although NOT of a plain FALSE gives its code. The case name is added to
// the message so a failed row can be found in the table.
TEST_P(ProgramTable, YieldsExpectedCode) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(run(c.program, plainFrame()), c.expected) << c.name;
}

// Frame bytes: 01 02 03 04 05 06 | 07 08 09 0a 0b 0c | 08 00 | zeros.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, ProgramTable,
    ::testing::Values(
        ProgramCase{"true yields -1", {TRUE}, -1}, ProgramCase{"false", {FALSE}, 0},
        ProgramCase{"pad", {PAD}, 0}, ProgramCase{"code prefix", {CODE, 0x00, 0x07, TRUE}, 7},
        ProgramCase{"last code prefix wins", {CODE, 0, 1, CODE, 0, 2, TRUE}, 2},
        ProgramCase{"unknown bytes passed over", {0x00, 0x13, 0xAD, 0xFF, TRUE}, -1},
        ProgramCase{"test match", {CODE, 0, 5, TEST, 2, 0, 3, 0xFF}, 5},
        ProgramCase{"test mismatch", {TEST, 2, 0, 4, 0xFF}, 0},
        ProgramCase{"test under mask", {TEST, 2, 0, 0xF3, 0x0F}, -1},
        ProgramCase{"test beyond frame fails", {TEST, 0x00, 0x04, 0, 0}, 0},
        ProgramCase{"and empty is its code", {CODE, 0, 9, AND, 0}, 9},
        ProgramCase{"and empty without code", {AND, 0}, -1},
        ProgramCase{"and yields larger of code and last",
                    {CODE, 0x40, 0x03, AND, 2, TRUE, CODE, 0, 1, TRUE},
                    0x4003},
        ProgramCase{"and last larger", {CODE, 0, 1, AND, 1, CODE, 0, 9, TRUE}, 9},
        ProgramCase{"and fails at first zero", {AND, 3, TRUE, FALSE, TRUE}, 0},
        ProgramCase{"or empty", {CODE, 0, 4, OR, 0}, 0},
        ProgramCase{"or first non-zero", {OR, 3, FALSE, CODE, 0, 2, TRUE, CODE, 0, 3, TRUE}, 2},
        ProgramCase{"or own code larger", {CODE, 0, 8, OR, 1, TRUE}, 8},
        ProgramCase{"or all zero", {CODE, 0, 8, OR, 2, FALSE, PAD}, 0},
        ProgramCase{"not of zero", {CODE, 0, 3, NOT, FALSE}, 3},
        ProgramCase{"not of match", {NOT, TRUE}, 0}, ProgramCase{"isip on type 0800", {ISIP}, -1},
        ProgramCase{"proto yields 1 not the code", {CODE, 0, 9, PROTO, 0, 0}, 0},
        ProgramCase{"time in the past", {CODE, 0, 2, TIME, 0, 0, 0, 0}, 2},
        ProgramCase{"time in the far future", {TIME, 0xFF, 0xFF, 0xFF, 0x7F}, 0},
        ProgramCase{"empty program", {}, 0},
        ProgramCase{"program ends in code operand", {CODE, 0}, 0},
        ProgramCase{"program ends in test operands", {TEST, 0, 0, 1}, 0},
        ProgramCase{"program ends in and", {AND, 2, TRUE}, 0},
        ProgramCase{"not of a cut-off program", {NOT, CODE, 0}, 0},
        ProgramCase{"program ends before and count", {AND}, 0},
        ProgramCase{"only unknown bytes", {0x01, 0x02}, 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so other
        // characters become underscores: "true yields -1" turns into "true_yields__1". Names must
        // also be unique within the suite, so two rows may not differ only in punctuation.
        std::string n = info.param.name;
        // The cast to unsigned char is needed because isalnum is undefined for negative values
        // other than EOF, and plain char may be signed.
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(FilterProgram, MissingProgramOrPacketIsSafe) {
    const TestFrame f = plainFrame();
    EXPECT_EQ(runFilterProgram(f.record(), nullptr, 5), 0);
    // The cast picks the overload that takes a FilterPack pointer. A null pack counts as no match,
    // like a null byte program.
    EXPECT_EQ(runFilterProgram(f.record(), static_cast<const FilterPack*>(nullptr)), 0);
    const Bytes program{TEST, 0, 0, 1, 0xFF};
    EXPECT_EQ(runFilterProgram(nullptr, program.data(), program.size()), 0);
    // A missing packet does not force 0 by itself. Only operations that need packet bytes fail, so
    // TRUE still gives -1.
    const Bytes alwaysTrue{TRUE};
    EXPECT_EQ(runFilterProgram(nullptr, alwaysTrue.data(), alwaysTrue.size()), -1);
}

// Pass-over consumes operands, so operand bytes in the opcode range are never taken as opcodes.
TEST(FilterProgram, PassOverConsumesOperandsThatLookLikeOpcodes) {
    const TestFrame f = plainFrame();
    // The TEST wants 0x99 at offset 0, where the frame holds 1, so the AND fails and must step
    // over PROTO with both operands. Taking 0xA4 or 0xA1 as an opcode would lose the start of the
    // OR's second operand, CODE 2 TRUE, and the result would no longer be 2.
    const Bytes program{OR,   2,    CODE, 0x00, 0x01,  AND,  2,    TEST,
                        0,    0,    0x99, 0xFF, PROTO, 0xA4, 0xA1, // fails at TEST
                        CODE, 0x00, 0x02, TRUE};
    EXPECT_EQ(run(program, f), 2);
    // FALSE ends the AND, and the skipped TEST must take exactly four operand bytes with it, all
    // of them in the opcode range here.
    const Bytes withTest{OR,   2,    CODE, 0,    1,    AND, 2, FALSE, TEST,
                         0xA7, 0xA5, 0xA6, 0xA0, CODE, 0,   2, TRUE};
    EXPECT_EQ(run(withTest, f), 2);
    // TIME also carries four operand bytes, which have to be stepped over without being evaluated.
    const Bytes withTime{OR,   2,    CODE, 0,    1,    AND, 2, FALSE, TIME,
                         0xA7, 0xA7, 0xA7, 0x7F, CODE, 0,   3, TRUE};
    EXPECT_EQ(run(withTime, f), 3);
    // The skipped operand is itself a tree: NOT, a CODE prefix, an OR of one and a TEST with
    // operands 1 2 3 4. Pass-over has to follow prefixes and counts down to the leaf before it
    // reaches CODE 4 TRUE.
    const Bytes nested{OR, 2,    AND, 2, FALSE, NOT, CODE, 0xA7, 0xA7, OR,
                       1,  TEST, 1,   2, 3,     4,   CODE, 0,    4,    TRUE};
    EXPECT_EQ(run(nested, f), 4);
}

// The first four non-zero rows set one bit each: 0x02 and 0x04 satisfy ERRCRC, 0x10 and 0x20
// satisfy ERRSIZE. The last row, 0xC9, sets the four remaining bits together and must satisfy
// neither, so all eight bits are covered.
TEST(FilterProgram, ErrorChecksReadThePacketFlags) {
    TestFrame f = plainFrame();
    const Bytes crc{ERRCRC}, size{ERRSIZE};
    struct {
        uint8_t flags;
        bool crc, size;
    } cases[] = {{0x00, false, false}, {0x02, true, false}, {0x04, true, false},
                 {0x10, false, true},  {0x20, false, true}, {0xC9, false, false}};
    for (const auto& c : cases) {
        f.flags(c.flags);
        EXPECT_EQ(run(crc, f) != 0, c.crc) << int(c.flags);
        EXPECT_EQ(run(size, f) != 0, c.size) << int(c.flags);
    }
}

// The operand is stored low byte first, so 0xA1 0xA4 matches id 0xA4A1. A match yields 1 even with
// CODE 7 in front: PROTO ignores the code prefix, unlike the other checks.
TEST(FilterProgram, ProtoUsesThePacketsTaxodeId) {
    TestFrame f = plainFrame();
    f.taxode(0xA4A1);
    EXPECT_EQ(run({CODE, 0, 7, PROTO, 0xA1, 0xA4}, f), 1);
    EXPECT_EQ(run({PROTO, 0xA1, 0xA5}, f), 0);
    f.taxode(0);
    EXPECT_EQ(run({PROTO, 0, 0}, f), 0); // id 0 is no protocol
}

// One frame and the expected outcome of each of the four family checks. Every row runs all four,
// so it also shows which families must not claim the frame.
struct FamilyCase {
    const char* name;
    TestFrame frame;
    bool ip, decnet, longDdp, shortDdp;
};

// Flag 0x80 marks a frame as 802.3. Without it the type is read at bytes 12 and 13; with it the
// DECnet and DDP rows hold a SNAP header, AA AA 03 at 14, the organisation code at 17 and the type
// at 20. In the 809B rows without SNAP, byte 16 tells the DDP header form: 2 is long, 1 is short.
TEST(FilterProgram, FamilyChecks) {
    const std::vector<FamilyCase> cases = {
        {"ip", ethernetFrame({1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, 0x0800), true, false, false,
         false},
        {"decnet 6003", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0x03}), false, true,
         false, false},
        {"decnet 600a is not", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0x0A}), false,
         false, false, false},
        {"decnet 8038", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x38}), false, true,
         false, false},
        {"decnet 8042", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x42}), false, true,
         false, false},
        {"8043 is not", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x43}), false, false,
         false, false},
        {"802.3 snap decnet 08002b",
         TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0xAA, 0xAA, 3, 0x08, 0x00, 0x2B})
             .flags(0x80),
         false, true, false, false},
        {"802.3 snap decnet 000000 6003",
         TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0xAA, 0xAA, 3, 0, 0, 0, 0x60, 0x03})
             .flags(0x80),
         false, true, false, false},
        {"802.3 snap 000000 0800 is not",
         TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0xAA, 0xAA, 3, 0, 0, 0, 0x08, 0x00})
             .flags(0x80),
         false, false, false, false},
        {"802.3 frame is not ip",
         TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}).flags(0x80), true, false,
         false, false},
        {"long ddp over type 809b",
         TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 0, 2}), false, false, true,
         false},
        {"short ddp", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 0, 1}), false,
         false, false, true},
        {"phase 2 snap ddp",
         TestFrame({0, 0, 0,  0,    0,    0, 0,    0,    0,    0,    0,
                    0, 0, 40, 0xAA, 0xAA, 3, 0x08, 0x00, 0x07, 0x80, 0x9B})
             .flags(0x80),
         false, false, true, false},
        {"too short for anything", TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 13), false,
         false, false, false},
    };
    // Only zero or non-zero matters here, since a match without a CODE prefix gives -1.
    for (const FamilyCase& c : cases) {
        EXPECT_EQ(run({ISIP}, c.frame) != 0, c.ip) << c.name;
        EXPECT_EQ(run({ISDECNET}, c.frame) != 0, c.decnet) << c.name;
        EXPECT_EQ(run({ISLONGDDP}, c.frame) != 0, c.longDdp) << c.name;
        EXPECT_EQ(run({ISSHORTDDP}, c.frame) != 0, c.shortDdp) << c.name;
    }
}

// The 802.3 "is not ip" row above holds bytes 08 00 at 12, which ISIP does accept: ISIP only
// looks at the bytes. A real 802.3 frame carries a length there.
TEST(FilterProgram, IsIpIsFalseForA8023Frame) {
    // Bytes 12 and 13 hold 0x002E, a length of 46, which cannot be mistaken for type 0800.
    const TestFrame f =
        TestFrame({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x2E, 0xAA, 0xAA}).flags(0x80);
    EXPECT_EQ(run({ISIP}, f), 0);
}

// TEST offsets from 0x8001 to 0x8006 name DDP address bytes relative to a base that a preceding
// family check sets, so ISLONGDDP has to stand before the TEST in the AND. The base is where the
// destination network starts, four bytes into the long DDP header: 14 + 3 + 4 = 21 here, and 22 +
// 4 = 26 with SNAP.
TEST(FilterProgram, DdpBaseAddressesTheDdpHeader) {
    // Type 809B with a 3-byte link header and a long DDP header: base 21.
    TestFrame longDdp({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0, 0, 2});
    longDdp.set(21,
                {0x03, 0xE8, 0x07, 0xD0, 0x05, 0x06}); // dest net 1000, src net 2000, nodes 5, 6
    // Offset 0x8001 is the destination node at base + 4. With base 21 that is byte 25, which holds
    // 5.
    const Bytes destNode{AND, 2, ISLONGDDP, TEST, 0x01, 0x80, 5, 0xFF};
    // Offsets 0x8005 and 0x8006 are the source network's high and low byte at base + 2 and base +
    // 3, so 0x07 and 0xD0 together mean network 2000.
    const Bytes srcNet{AND,  3,    ISLONGDDP, TEST, 0x05, 0x80, 0x07,
                       0xFF, TEST, 0x06,      0x80, 0xD0, 0xFF};
    EXPECT_EQ(run(destNode, longDdp), -1);
    EXPECT_EQ(run(srcNet, longDdp), -1);
    EXPECT_EQ(run({AND, 2, ISLONGDDP, TEST, 0x02, 0x80, 6, 0xFF}, longDdp), -1);

    // SNAP phase 2: base 26.
    TestFrame snap(
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0xAA, 0xAA, 3, 0x08, 0x00, 0x07, 0x80, 0x9B});
    snap.flags(0x80).set(26, {0x03, 0xE8, 0x07, 0xD0, 0x05, 0x06});
    // The same two programs must match although the header now starts five bytes later, which
    // shows that the symbolic offsets follow the base.
    EXPECT_EQ(run(destNode, snap), -1);
    EXPECT_EQ(run(srcNet, snap), -1);

    // ISSHORTDDP sets the base to 10 whatever its outcome.
    EXPECT_EQ(run({AND, 3, ISLONGDDP, ISSHORTDDP, TEST, 0x01, 0x80, 5, 0xFF}, longDdp), 0);
    // With base 10 the destination node, base + 4, falls on byte 14, the first byte after the
    // type.
    TestFrame shortDdp({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x9B, 0x21, 0, 1});
    EXPECT_EQ(run({AND, 2, ISSHORTDDP, TEST, 0x01, 0x80, 0x21, 0xFF}, shortDdp), -1); // byte 14
    // A symbolic offset that is not one of the six fails.
    EXPECT_EQ(run({AND, 2, ISLONGDDP, TEST, 0x07, 0x80, 0, 0}, longDdp), 0);
}

TEST(FilterProgram, TestBeyondTheKeptBytesFails) {
    TestFrame f = plainFrame();
    f.set(40, {0x55});
    EXPECT_EQ(run({TEST, 40, 0, 0x55, 0xFF}, f), -1);
    // After the slice only offsets 0 to 19 can be tested. Offset 19 is the last that still
    // matches, while 40 fails although it matched before.
    f.slice(20);
    EXPECT_EQ(run({TEST, 40, 0, 0x55, 0xFF}, f), 0);
    EXPECT_EQ(run({TEST, 40, 0, 0x00, 0x00}, f), 0); // even with an empty mask
    EXPECT_EQ(run({TEST, 19, 0, 0x00, 0xFF}, f), -1);

    // A record's length counts the four check-sequence bytes kept after the frame: they are no
    // frame bytes to test.
    TestFrame withCheck = plainFrame();
    withCheck.set(55, {0x11, 0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(run({TEST, 55, 0, 0x11, 0xFF}, withCheck), -1);
    // Each TEST asks for the very value stored at that offset, so a result of 0 comes from the
    // length limit and not from a differing byte.
    for (uint8_t at = 56; at < 60; ++at)
        EXPECT_EQ(run({TEST, at, 0, withCheck.bytes()[at], 0xFF}, withCheck), 0) << int(at);
}

// Every NOT or AND opens one more level, so these programs would nest 100,000 and 50,000 levels
// deep. The interpreter must give up with 0 rather than use stack for each level. Followed to its
// end, the AND chain around TRUE would give -1, so its 0 shows the cut-off.
TEST(FilterProgram, DeepNestingIsCutOffNotFollowed) {
    Bytes deep(100000, NOT);
    deep.push_back(FALSE);
    EXPECT_EQ(run(deep, plainFrame()), 0);
    Bytes deepAnd;
    for (int i = 0; i < 50000; ++i) {
        deepAnd.push_back(AND);
        deepAnd.push_back(1);
    }
    deepAnd.push_back(TRUE);
    EXPECT_EQ(run(deepAnd, plainFrame()), 0);
}

// The codes a program can give: 0, -1 (a match without a CODE prefix) and the operands of its
// CODE bytes, wherever they stand.
bool codeInProgram(int16_t code, const Bytes& program) {
    if (code == 0 || code == -1)
        return true;
    // Written as i + 2 < size so that programs shorter than three bytes skip the loop; size() - 2
    // would wrap around for them.
    for (size_t i = 0; i + 2 < program.size(); ++i)
        if (program[i] == CODE && int16_t(uint16_t(program[i + 1] << 8 | program[i + 2])) == code)
            return true;
    return false;
}

// Random programs over random frames: the interpreter stays inside both (checked by the
// sanitizers), always ends, and gives only a code the program holds, the same from its bytes and
// from its prepared form.
TEST(FilterProgram, RandomProgramsStayInBounds) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), opcode(0xA0, 0xB0), len(0, 64);
    for (int i = 0; i < 20000; ++i) {
        Bytes program(size_t(len(rng)));
        for (uint8_t& b : program)
            b = uint8_t(byte(rng) < 160 ? opcode(rng) : byte(rng));
        std::vector<uint8_t> frameBytes(size_t(len(rng)));
        for (uint8_t& b : frameBytes)
            b = uint8_t(byte(rng));
        TestFrame f(frameBytes, 0);
        f.flags(uint8_t(byte(rng))).taxode(uint16_t(byte(rng)));
        const Bytes exact(program); // its own allocation, so reading past it is caught
        const int16_t code = runFilterProgram(f.record(), exact.data(), exact.size());
        ASSERT_TRUE(codeInProgram(code, exact)) << "round " << i << ": code " << code;
        const PreparedFilterProgram prepared(exact.data(), exact.size());
        ASSERT_EQ(prepared.run(f.record()), code) << "round " << i;
    }
}

} // namespace

namespace {

// A random well-formed expression: CODE prefixes and stray bytes, then any operation.
void randomExpression(std::mt19937& rng, Bytes& out, int depth) {
    std::uniform_int_distribution<int> byte(0, 255), small(0, 3);
    for (int i = small(rng); i > 0; --i) {
        if (byte(rng) < 128) {
            // Masking the high byte with 0x4F clears the sign bit, so these codes are 0 or
            // positive. Low bytes stay below 8, which makes small and equal codes common and
            // exercises the larger-of rule.
            out.insert(out.end(), {CODE, uint8_t(byte(rng) & 0x4F), uint8_t(byte(rng) % 8)});
        } else {
            out.push_back(uint8_t(byte(rng) % 0xA0)); // no opcode
        }
    }
    static const uint8_t leaves[] = {TEST,      TEST,       TEST, ERRCRC,   ERRSIZE, TRUE,  FALSE,
                                     ISLONGDDP, ISSHORTDDP, ISIP, ISDECNET, PAD,     PROTO, TIME};
    // Past depth 5 the pick is forced to 0, a leaf, which is what ends the recursion. Otherwise 0
    // is a leaf, 1 AND, 2 OR, 3 NOT, and one time in four the added 4 selects the run of tests
    // below.
    const int pick = depth > 5 ? 0 : small(rng) + (byte(rng) < 64 ? 4 : 0);
    if (pick >= 4) { // an AND of tests at consecutive offsets, as addresses compile
        const uint8_t n = uint8_t(1 + byte(rng) % 10);
        // Starts at 0 to 43 and runs for up to ten offsets, so it reaches 52 at most. The frames
        // have 0 to 59 bytes, so some runs cross the end of the frame.
        const uint8_t start = uint8_t(byte(rng) % 44);
        out.insert(out.end(), {AND, n});
        for (uint8_t i = 0; i < n; ++i) {
            if (byte(rng) < 20)
                out.insert(out.end(), {CODE, 0, uint8_t(byte(rng) % 3)});
            out.insert(out.end(), {TEST, uint8_t(start + i), 0, uint8_t(byte(rng) % 3),
                                   uint8_t(byte(rng) < 200 ? 0xFF : byte(rng))});
        }
        return;
    }
    if (pick == 1 || pick == 2) {
        // Usually 1 to 4 operands. Leaving out the added 1 now and then lets the count be 0, which
        // gives an empty AND or OR.
        const uint8_t n = uint8_t(small(rng) + (byte(rng) < 30 ? 0 : 1));
        out.push_back(pick == 1 ? AND : OR);
        out.push_back(n);
        for (int i = 0; i < n; ++i)
            randomExpression(rng, out, depth + 1);
        return;
    }
    if (pick == 3) {
        out.push_back(NOT);
        randomExpression(rng, out, depth + 1);
        return;
    }
    const uint8_t op = leaves[size_t(byte(rng)) % sizeof leaves];
    out.push_back(op);
    if (op == TEST) {
        // Mostly plain offsets inside short frames, sometimes a DDP field or a far offset.
        const int kind = byte(rng);
        // The symbolic range is 0x8001 to 0x8007, so it includes one value past the six valid
        // ones.
        const uint16_t offset = kind < 200   ? uint16_t(byte(rng) % 40)
                                : kind < 240 ? uint16_t(0x8001 + byte(rng) % 7)
                                             : uint16_t(byte(rng) << 8 | byte(rng));
        out.insert(out.end(), {uint8_t(offset), uint8_t(offset >> 8), uint8_t(byte(rng) % 4),
                               uint8_t(byte(rng) < 128 ? 0xFF : byte(rng))});
    } else if (op == PROTO) {
        // Ids 0 to 3 are the same range the frames get below, so PROTO matches often, and id 0
        // comes up too.
        out.insert(out.end(), {uint8_t(byte(rng) % 4), 0});
    } else if (op == TIME) {
        out.insert(out.end(), {0, 0, 0, uint8_t(byte(rng) < 128 ? 0 : 0x7F)});
    }
}

// The decoded form of a prepared program and the byte walk give the same value for every
// program and frame.
TEST(FilterProgram, DecodedRunAgreesWithTheByteWalk) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255);
    const Bytes reset{ISSHORTDDP}; // sets the DDP base to 10, so both runs start alike
    std::vector<Bytes> programs(6);
    for (int round = 0; round < 20000; ++round) {
        Bytes& program = programs[size_t(round) % programs.size()];
        if (round % 3 == 0) { // rebuilt in place: same buffer, new bytes
            program.clear();
            randomExpression(rng, program, 0);
            if (byte(rng) < 20 && program.size() > 2)
                program.resize(program.size() - 1); // now ends inside its expression
        }
        std::vector<uint8_t> bytes(size_t(byte(rng) % 60));
        // Most frame bytes are 0, 1 or 2, the values the generated tests ask for. With evenly
        // spread bytes nearly every TEST would fail and the code behind a match would hardly run.
        for (uint8_t& b : bytes)
            b = uint8_t(byte(rng) < 200 ? byte(rng) % 3 : byte(rng));
        // Half of the frames long enough get type 809B and the long header marker at bytes 12 to
        // 16, which random bytes would almost never form, so that ISLONGDDP can succeed and move
        // the base.
        if (bytes.size() > 22 && byte(rng) < 128)
            std::copy_n(std::begin({0x80, 0x9B, 0, 0, 2}), 5, bytes.begin() + 12);
        TestFrame f(bytes, 0);
        f.flags(uint8_t(byte(rng))).taxode(uint16_t(byte(rng) % 4));
        runFilterProgram(f.record(), reset.data(), reset.size());
        const int16_t expected = runFilterProgram(f.record(), program.data(), program.size());
        // The walk above may have moved the base. After ISLONGDDP it could be 21, and a TEST of
        // 0x8001 with no family check before it would then read byte 25 instead of byte 14.
        runFilterProgram(f.record(), reset.data(), reset.size());
        const PreparedFilterProgram prepared(program.data(), program.size());
        ASSERT_EQ(prepared.run(f.record()), expected) << "round " << round;
    }
    // A default-constructed prepared program holds nothing and yields 0, even without a packet.
    EXPECT_EQ(PreparedFilterProgram().run(nullptr), 0);
}

} // namespace
