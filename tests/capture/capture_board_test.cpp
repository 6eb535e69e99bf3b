// The board's frame decision, its states, counters, times and link speed, with the fake driver.

#include "capture/capture_board.h"
#include "capture/capture_rights.h"

#include "filter_programs.h"
#include "storage/packet_buffer.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// frame() writes one of these into byte 14, and programs::byteIs(code, 14, mark) looks for it
// there. kOtherMark is never given to a program, so a frame with it matches just the programs that
// take everything.
constexpr uint8_t kCaptureMark = 0x50, kStartMark = 0x51, kStopMark = 0x52, kOtherMark = 0x53;

/// A non-IP frame of n bytes whose byte 14 says which program it is meant to match.
std::vector<uint8_t> frame(size_t n, uint8_t mark) {
    // Four bytes beyond n leave room for the check sequence, which stays zero: frame(60, ...) is
    // 64 bytes long, the smallest whole Ethernet frame.
    std::vector<uint8_t> f(n + 4, 0);
    // Two locally administered addresses and then type 0x88B5, which is set aside for local
    // experiments. The header ends at byte 13, so the mark is the first payload byte.
    const uint8_t head[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3, 0x88, 0xB5};
    std::copy(head, head + 14, f.begin());
    f[14] = mark;
    return f;
}

class BoardTest : public ::testing::Test {
  protected:
    // The settings go in before open(), which takes the board from constructed to ready. Each test
    // therefore starts with an open board that is not capturing, has a 1 MiB buffer and has no
    // filter programs.
    void SetUp() override {
        buffer.SetupBuffer(1 << 20);
        board = std::make_unique<TBoard>(fakeAdapterInfo(driver));
        board->setSettings({64, 2, 0});
        board->open();
        board->setBuffer(&buffer);
    }
    // Hands a frame straight to the board, with no capture thread. By default the length passed is
    // the one without the check sequence, so frame(60, ...) goes in as 64 bytes of data with
    // length 60. The guard is held over the call because AcceptFrame changes the board's state and
    // the buffer.
    void accept(const std::vector<uint8_t>& f, int length = -1) {
        const TBoard::Guard guard(*board);
        board->AcceptFrame(f.data(), f.size(), uint16_t(length < 0 ? f.size() - 4 : length), 0);
    }
    // Takes the guard for this one read. The test that already holds a guard reads the buffer
    // directly instead.
    uint32_t seen() {
        const TBoard::Guard guard(*board);
        return buffer.seenCount();
    }
    uint32_t stored() {
        const TBoard::Guard guard(*board);
        return buffer.count();
    }

    // Declared first and so destroyed last: it is still there while the board is being destroyed.
    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    // Has to stand before the board, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the board goes first.
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
};

TEST_F(BoardTest, OnlyCapturingStatesCountFrames) {
    // setState() puts the board into each state directly, so even those that start() and stop()
    // pass through in other ways can be tried with one frame.
    const struct {
        BoardState state;
        bool counted;
    } rows[] = {{kBoardConstructed, false}, {kBoardReady, false},    {kBoardStopRequested, false},
                {kBoardWaiting, true},      {kBoardCapturing, true}, {kBoardSuspended, false}};
    for (const auto& row : rows) {
        board->setState(row.state);
        // The count runs on from row to row in the same buffer, so the difference is what tells
        // about this row's frame.
        const uint32_t before = seen();
        accept(frame(60, kOtherMark));
        EXPECT_EQ(seen() - before, row.counted ? 1u : 0u) << "state " << row.state;
    }

    board->setState(kBoardCapturing);
    const uint32_t before = seen();
    accept(frame(1514, kOtherMark));
    EXPECT_EQ(seen(), before + 1);
    EXPECT_EQ(stored(), 0u) << "without a capture program nothing but trigger frames is kept";

    // With its buffer taken away the board has nowhere to count, so the check reads the buffer
    // itself and expects the old number.
    const uint32_t counted = seen();
    board->setBuffer(nullptr);
    accept(frame(60, kOtherMark)); // no buffer: refused
    EXPECT_EQ(buffer.seenCount(), counted);
}

// Mended: frames longer than 1,514 bytes were refused without a count. VLAN-tagged full-size
// frames (1,518) are kept whole; longer ones (GRO/TSO segments) sliced, with their true length.
TEST_F(BoardTest, LongFramesAreKeptWholeUpTo1518BytesAndSlicedBeyond) {
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    board->setState(kBoardCapturing);
    // length is n plus the four check bytes, so 1515 gives 1519. It stops at 65,535 because it has
    // 16 bits: 65,535 + 4 would otherwise wrap round to 3. The slice is the smaller of the limit
    // and 1,518 for frames beyond that size, so a limit of 64 gives 64 and one of 4000 gives 1518.
    // A limit of 0 means none was set.
    const struct {
        size_t n;
        uint16_t sliceLimit;
        uint16_t length, sliceLength;
        uint8_t flags, status;
    } rows[] = {
        {1515, 0, 1519, 0, 0, 0},
        {1518, 0, 1522, 0, 0, 0},
        {1519, 0, 1523, 1518, packet_flags::kOversize, packet_status::kSliced},
        {52194, 0, 52198, 1518, packet_flags::kOversize, packet_status::kSliced},
        {65535, 0, 65535, 1518, packet_flags::kOversize, packet_status::kSliced},
        {9000, 64, 9004, 64, packet_flags::kOversize, packet_status::kSliced},
        {9000, 4000, 9004, 1518, packet_flags::kOversize, packet_status::kSliced},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        // Setting the buffer up again empties it, so record 0 is this row's frame.
        buffer.SetupBuffer(1 << 20);
        board->setSliceLimit(row.sliceLimit);
        const std::vector<uint8_t> f = frame(row.n, kOtherMark);
        accept(f, int(row.n));
        ASSERT_EQ(stored(), 1u);
        EXPECT_EQ(seen(), 1u) << "counted as seen";
        const PacketRecord* r = buffer.record(0);
        EXPECT_EQ(r->length(), row.length);
        EXPECT_EQ(r->sliceLength(), row.sliceLength);
        EXPECT_EQ(r->flags(), row.flags);
        EXPECT_EQ(r->status(), row.status);
        EXPECT_TRUE(std::equal(r->data(), r->data() + r->keptBytes(), f.begin()));
        // The stored bytes count the true length even when a frame is sliced. Taking them also
        // zeroes the counter, which the next row needs.
        EXPECT_EQ(board->takeStoredBytes(), row.length);
    }
}

// While capturing with no stop program, whole frames take a shorter way into the buffer (stored
// in one step, or once the capture program has given its code). It must leave what the general
// way leaves: a stop program that never matches sends every frame the general way, and the two
// buffers must hold the same records, index entries and counts, for every kind of frame.
TEST_F(BoardTest, TheShortWayForWholeFramesLeavesWhatTheGeneralWayLeaves) {
    // program is a function and not a finished program because a board takes ownership of the one
    // it gets, and here two boards need one each.
    const struct {
        const char* name;
        std::function<std::unique_ptr<FilterPack>()> program;
        uint16_t sliceLimit;
    } rows[] = {
        {"every frame (mode 0)", [] { return programs::all(1); }, 0},
        {"matching frames", [] { return programs::byteIs(7, 14, kCaptureMark); }, 0},
        {"sliced", [] { return programs::byteIs(7, 14, kCaptureMark); }, 100},
        {"a trigger's code", [] { return programs::byteIs(0x2005, 14, kCaptureMark); }, 0},
        {"every frame, a stop code", [] { return programs::all(0x3004); }, 0},
    };
    // The sizes sit on both sides of the limits: 59 and 40 are runts once four check bytes are
    // added (63 and 44, under 64) and 60 is not; 1518 is still kept whole and 2000 is oversize.
    // Frames with the other mark are there for the capture program to refuse.
    const std::vector<std::vector<uint8_t>> frames = {
        frame(60, kCaptureMark),   frame(60, kOtherMark),     frame(59, kCaptureMark),
        frame(64, kCaptureMark),   frame(1514, kCaptureMark), frame(1518, kOtherMark),
        frame(2000, kCaptureMark), frame(40, kCaptureMark),   frame(300, kCaptureMark)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PacketBuffer general;
        general.SetupBuffer(1 << 20);
        TBoard other(fakeAdapterInfo(driver));
        other.setSettings({64, 2, 0});
        other.open();
        other.setBuffer(&general);
        buffer.SetupBuffer(1 << 20);
        for (TBoard* b : {board.get(), &other}) {
            b->setFilterProgram(TBoard::kCaptureProgram, row.program());
            b->setSliceLimit(row.sliceLimit);
            b->setState(kBoardCapturing);
        }
        // The one difference between the two boards. No frame above has 0xEE in byte 14, so the
        // program sends frames the general way without ever giving its code.
        other.setFilterProgram(TBoard::kStopProgram, programs::byteIs(0x3003, 14, 0xEE));
        // As a live source hands them over: the frame's bytes without its check sequence.
        for (const auto& f : frames) {
            for (TBoard* b : {board.get(), &other}) {
                const TBoard::Guard guard(*b);
                // Unlike accept(), this leaves the four check bytes out of the data too, so the
                // board has to account for them itself in both ways of storing.
                b->AcceptFrame(f.data(), f.size() - 4, uint16_t(f.size() - 4), 0);
            }
        }
        const TBoard::Guard guard(*board);
        const TBoard::Guard otherGuard(other);
        ASSERT_EQ(buffer.count(), general.count());
        for (uint32_t i = 0; i < general.count(); ++i) {
            const PacketRecord* a = general.record(i);
            // Compares from the start of the record, so the header fields must agree as well as
            // the kept bytes.
            ASSERT_EQ(std::memcmp(buffer.record(i), a, PacketRecord::kHeaderSize + a->keptBytes()),
                      0)
                << "record " << i;
            EXPECT_EQ(buffer.indexEntry(i).code, general.indexEntry(i).code);
        }
        EXPECT_EQ(buffer.seenCount(), general.seenCount());
        EXPECT_EQ(buffer.seenBytes(), general.seenBytes());
        EXPECT_EQ(buffer.storedBytes(), general.storedBytes());
        EXPECT_EQ(board->takeNotableStored(), other.takeNotableStored());
        EXPECT_EQ(board->state(), other.state());
        other.setBuffer(nullptr);
    }
}

TEST_F(BoardTest, WaitingForTheStartTriggerKeepsOnlyStartTriggerFrames) {
    // The two passes differ in one setting, whether the start trigger begins the capture. The
    // trigger frame is stored in both, but just the first pass goes on to keep ordinary frames.
    for (const bool startStopsStart : {true, false}) {
        SCOPED_TRACE(startStopsStart ? "StartStopCapture on" : "StartStopCapture off");
        buffer.SetupBuffer(1 << 20);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::byteIs(1, 14, kCaptureMark));
        board->setFilterProgram(TBoard::kStartProgram, programs::byteIs(0x4002, 14, kStartMark));
        // The first argument lets a start trigger begin the capture, the second lets a stop
        // trigger end it.
        board->setTriggerActions(startStopsStart, false);
        ASSERT_TRUE(board->startArmed());
        ASSERT_TRUE(board->start());
        // An armed start program makes start() wait; without one it goes straight to capturing.
        EXPECT_EQ(board->state(), kBoardWaiting);

        accept(frame(60, kCaptureMark));
        EXPECT_EQ(seen(), 1u);
        EXPECT_EQ(stored(), 0u) << "a capture-filter frame is not kept while waiting";

        accept(frame(60, kStartMark));
        ASSERT_EQ(stored(), 1u);
        // The index entry holds the code of the program that decided, here the start program's and
        // not the capture program's 1.
        EXPECT_EQ(buffer.indexEntry(0).code, 0x4002);
        EXPECT_TRUE(buffer.record(0)->flags() & packet_flags::kTrigger);
        EXPECT_EQ(board->state(), startStopsStart ? kBoardCapturing : kBoardWaiting);

        accept(frame(60, kCaptureMark));
        if (startStopsStart) {
            ASSERT_EQ(stored(), 2u);
            EXPECT_EQ(buffer.indexEntry(1).code, 1);
            EXPECT_FALSE(buffer.record(1)->flags() & packet_flags::kTrigger);
        } else {
            EXPECT_EQ(stored(), 1u);
        }
        // Brings the board back to ready, from which the second pass can start it again.
        board->stop();
        EXPECT_EQ(board->state(), kBoardReady);
    }
}

TEST_F(BoardTest, StopTriggerFrameIsFlaggedAndRequestsTheStop) {
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    board->setFilterProgram(TBoard::kStopProgram, programs::byteIs(0x3003, 14, kStopMark));
    board->setTriggerActions(false, true);
    ASSERT_TRUE(board->stopArmed());
    // Set directly, so the stop trigger is tried without a capture thread running.
    board->setState(kBoardCapturing);

    accept(frame(60, kCaptureMark));
    accept(frame(60, kStopMark)); // matches the capture filter too: the stop code wins
    ASSERT_EQ(stored(), 2u);
    EXPECT_EQ(buffer.indexEntry(0).code, 1);
    EXPECT_EQ(buffer.indexEntry(1).code, 0x3003);
    EXPECT_TRUE(buffer.record(1)->flags() & packet_flags::kTrigger);
    EXPECT_EQ(board->state(), kBoardStopRequested);

    // Stop requested refuses every frame until the document stops the board at its tick.
    const uint32_t seenBefore = seen();
    accept(frame(60, kCaptureMark));
    EXPECT_EQ(stored(), 2u);
    EXPECT_EQ(seen(), seenBefore);
    // The trigger frame itself just asks for the stop; this call is what carries it out.
    board->stopIfRequested();
    EXPECT_EQ(board->state(), kBoardReady);
}

// A stop trigger keeps the frame that stops the capture even where the capture filters refuse
// it. One that only notifies changes nothing about what is kept: a frame the capture filters
// refuse is counted to notify from the tick, and a kept one is marked as the trigger's.
TEST_F(BoardTest, StopTriggersThatDoNotStopOnlyMarkTheirFrames) {
    // The first row's frame is kept although the capture program refuses it, because 0x3003 keeps
    // its frame even when it may not stop the capture. With 0x2004 the capture program decides:
    // refused, the frame leaves one notice for the tick; kept, it is stored with the trigger's
    // code and no notice is counted.
    const struct {
        const char* what;
        uint16_t code;
        bool stopsCapture;
        bool captureAll; // the capture filters keep every frame
        bool kept;       // the stop trigger's frame
        uint32_t unkept; // notices counted for the tick
    } rows[] = {
        {"a stopping kind with StartStopCapture off", 0x3003, false, false, true, 0},
        {"the notifying kind, refused by the capture filters", 0x2004, true, false, false, 1},
        {"the notifying kind, kept by the capture filters", 0x2004, true, true, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        buffer.SetupBuffer(1 << 20);
        board->setFilterProgram(TBoard::kCaptureProgram,
                                row.captureAll ? programs::all(1)
                                               : programs::byteIs(1, 14, kCaptureMark));
        board->setFilterProgram(TBoard::kStopProgram, programs::byteIs(row.code, 14, kStopMark));
        board->setTriggerActions(false, row.stopsCapture);
        board->setState(kBoardCapturing);

        accept(frame(60, kStopMark));
        accept(frame(60, kCaptureMark));
        ASSERT_EQ(stored(), row.kept ? 2u : 1u);
        EXPECT_EQ(board->takeUnkeptStopNotices(), row.unkept);
        if (row.kept) {
            EXPECT_EQ(buffer.indexEntry(0).code, row.code);
            EXPECT_TRUE(buffer.record(0)->flags() & packet_flags::kTrigger);
        }
        // The ordinary frame came second, so it is record 1 where the trigger's frame was kept and
        // record 0 where it was not. Its flag must be clear either way.
        const uint32_t last = stored() - 1;
        EXPECT_FALSE(buffer.record(last)->flags() & packet_flags::kTrigger);
        EXPECT_EQ(board->state(), kBoardCapturing);
    }
}

TEST_F(BoardTest, StoredFramesAreSlicedAndCountersTakenAndZeroed) {
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    // A slice happens just above the limit. The first frame is 1,518 bytes with its check sequence
    // and is cut to 64; the second is exactly 64 and stays whole, shown by a slice length of 0.
    board->setSliceLimit(64);
    board->setState(kBoardCapturing);
    accept(frame(1514, kOtherMark));
    accept(frame(60, kOtherMark));
    ASSERT_EQ(stored(), 2u);
    EXPECT_EQ(buffer.record(0)->sliceLength(), 64);
    EXPECT_TRUE(buffer.record(0)->status() & packet_status::kSliced);
    EXPECT_EQ(buffer.record(1)->sliceLength(), 0);

    EXPECT_EQ(board->takeSeenCount(), 2u);
    EXPECT_EQ(board->takeSeenCount(), 0u);
    EXPECT_EQ(board->takeStoredCount(), 2u);
    // The true lengths are added up, 1518 + 64 = 1582, and not the 64 + 64 bytes that were kept.
    EXPECT_EQ(board->takeStoredBytes(), 1518u + 64u);
    EXPECT_EQ(board->takeStoredBytes(), 0u);
    // Still full after the stored bytes were taken: seen and stored bytes are separate counters.
    EXPECT_EQ(board->takeSeenBytes(), 1518u + 64u);
}

TEST_F(BoardTest, ElapsedIsZeroBeforeStartAndFrozenAfterStop) {
    EXPECT_EQ(board->elapsed(), 0u);
    ASSERT_TRUE(board->start());
    EXPECT_EQ(board->state(), kBoardCapturing);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Times are in microseconds, so 30 ms is 30,000.
    EXPECT_GE(board->elapsed(), 30000u);
    board->stop();
    const uint64_t elapsed = board->elapsed();
    EXPECT_EQ(elapsed, board->endTime() - board->startTime());
    EXPECT_GE(elapsed, 30000u);
    // If elapsed() still followed the clock after the stop, these 20 ms would show in the next
    // line.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(board->elapsed(), elapsed);
}

TEST_F(BoardTest, StartArmsByStartProgramAndStopClosesTheHandle) {
    board->setFilterProgram(TBoard::kStartProgram, programs::all(0x4001));
    // A null program removes the one set before, so start() no longer waits for a trigger.
    board->setFilterProgram(TBoard::kStartProgram, nullptr);
    EXPECT_FALSE(board->startArmed());
    ASSERT_TRUE(board->start());
    EXPECT_EQ(board->state(), kBoardCapturing);
    board->stop();
    EXPECT_FALSE(board->isOpen());
    // SetUp has already opened the adapter once, so the check is for one more opening and not for
    // a total.
    const size_t opens = driver->opened.size();
    ASSERT_TRUE(board->start()) << "the next start opens the adapter again";
    EXPECT_EQ(driver->opened.size(), opens + 1);
    board->stop();
}

TEST_F(BoardTest, StartTellsWhichCapabilityIsMissing) {
    // SetUp left the adapter open. Closing it here makes start() open it again and so meet the
    // refusal.
    board->stop();
    driver->deniedNames.insert("fake0");
    EXPECT_FALSE(board->start());
    EXPECT_EQ(board->state(), kBoardReady);
    EXPECT_EQ(board->lastError().code, driver_status::kPermissionDenied);
    // The user gets a single message, while lastError() keeps the code for the caller.
    ASSERT_EQ(notes.messages().size(), 1u);
    const std::string text = notes.messages()[0].text;
    EXPECT_NE(text.find("CAP_NET_RAW"), std::string::npos) << text;
    EXPECT_NE(text.find("CAP_NET_ADMIN"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("setcap ") + capture_rights::kFileCapabilities),
              std::string::npos)
        << text;
}

TEST(BoardLinkSpeed, LinkSpeedKBitsOverridesTheAdapter) {
    auto driver = std::make_shared<FakeDriver>();
    FakeAdapter adapter;
    adapter.speed = 1000000; // 100 Mbit/s
    // A positive setting wins and is in thousands of bits: 10000 gives 10,000,000 bit/s. Zero or a
    // negative value falls back on the adapter's own speed, 1,000,000 × 100 bit/s.
    const struct {
        int32_t kbits;
        uint64_t bits;
    } rows[] = {{10000, 10000000}, {0, 100000000}, {-5, 100000000}};
    for (const auto& row : rows) {
        // A new board for each row, because the settings are given before open().
        TBoard board(fakeAdapterInfo(driver, adapter));
        board.setSettings({64, 2, row.kbits});
        EXPECT_EQ(board.state(), kBoardConstructed);
        board.open();
        EXPECT_EQ(board.state(), kBoardReady);
        EXPECT_EQ(board.linkSpeed(), row.bits) << row.kbits;
    }
}

} // namespace
