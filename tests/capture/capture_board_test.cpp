// The board's frame decision, its states, counters, times and link speed, with the fake driver.

#include "capture/capture_board.h"
#include "capture/capture_rights.h"

#include "filter_programs.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr uint8_t kCaptureMark = 0x50, kStartMark = 0x51, kStopMark = 0x52, kOtherMark = 0x53;

/// A non-IP frame of n bytes whose byte 14 says which program it is meant to match.
std::vector<uint8_t> frame(size_t n, uint8_t mark) {
    std::vector<uint8_t> f(n + 4, 0);
    const uint8_t head[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3, 0x88, 0xB5};
    std::copy(head, head + 14, f.begin());
    f[14] = mark;
    return f;
}

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetPrefInt("Capture", "LinkSpeedKBits", 0);
        buffer.SetupBuffer(1 << 20);
        board = std::make_unique<TBoard>(fakeAdapterInfo(driver));
        board->open();
        board->setBuffer(&buffer);
    }
    void accept(const std::vector<uint8_t>& f, int length = -1) {
        const TBoard::Guard guard(*board);
        board->AcceptFrame(f.data(), f.size(), uint16_t(length < 0 ? f.size() - 4 : length), 0);
    }
    uint32_t seen() {
        const TBoard::Guard guard(*board);
        return buffer.seenCount();
    }
    uint32_t stored() {
        const TBoard::Guard guard(*board);
        return buffer.count();
    }

    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
};

TEST_F(BoardTest, OnlyCapturingStatesCountFrames) {
    const struct {
        BoardState state;
        bool counted;
    } rows[] = {{kBoardConstructed, false}, {kBoardReady, false},    {kBoardStopRequested, false},
                {kBoardWaiting, true},      {kBoardCapturing, true}, {kBoardSuspended, false}};
    for (const auto& row : rows) {
        board->setState(row.state);
        const uint32_t before = seen();
        accept(frame(60, kOtherMark));
        EXPECT_EQ(seen() - before, row.counted ? 1u : 0u) << "state " << row.state;
    }

    board->setState(kBoardCapturing);
    const uint32_t before = seen();
    accept(frame(1514, kOtherMark));
    EXPECT_EQ(seen(), before + 1);
    EXPECT_EQ(stored(), 0u) << "without a capture program nothing but trigger frames is kept";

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
        EXPECT_EQ(board->takeStoredBytes(), row.length);
    }
}

TEST_F(BoardTest, WaitingForTheStartTriggerKeepsOnlyStartTriggerFrames) {
    for (const bool startStopsStart : {true, false}) {
        SCOPED_TRACE(startStopsStart ? "StartStopCapture on" : "StartStopCapture off");
        buffer.SetupBuffer(1 << 20);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::byteIs(1, 14, kCaptureMark));
        board->setFilterProgram(TBoard::kStartProgram, programs::byteIs(0x4002, 14, kStartMark));
        board->setTriggerActions(startStopsStart, false);
        ASSERT_TRUE(board->startArmed());
        ASSERT_TRUE(board->start());
        EXPECT_EQ(board->state(), kBoardWaiting);

        accept(frame(60, kCaptureMark));
        EXPECT_EQ(seen(), 1u);
        EXPECT_EQ(stored(), 0u) << "a capture-filter frame is not kept while waiting";

        accept(frame(60, kStartMark));
        ASSERT_EQ(stored(), 1u);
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
        board->stop();
        EXPECT_EQ(board->state(), kBoardReady);
    }
}

TEST_F(BoardTest, StopTriggerFrameIsFlaggedAndRequestsTheStop) {
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    board->setFilterProgram(TBoard::kStopProgram, programs::byteIs(0x3003, 14, kStopMark));
    board->setTriggerActions(false, true);
    ASSERT_TRUE(board->stopArmed());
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
    board->stopIfRequested();
    EXPECT_EQ(board->state(), kBoardReady);
}

TEST_F(BoardTest, StopTriggersThatDoNotStopOnlyMarkTheirFrames) {
    const struct {
        uint16_t code;
        bool stopsCapture;
        bool flagged;
    } rows[] = {
        {0x3003, false, true}, // a stopping kind with "StartStopCapture" off
        {0x2004, true, false}, // the notifying kind never stops
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        buffer.SetupBuffer(1 << 20);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::byteIs(1, 14, kCaptureMark));
        board->setFilterProgram(TBoard::kStopProgram, programs::byteIs(row.code, 14, kStopMark));
        board->setTriggerActions(false, row.stopsCapture);
        board->setState(kBoardCapturing);

        accept(frame(60, kStopMark)); // not a capture-filter frame: kept for the stop trigger
        accept(frame(60, kCaptureMark));
        ASSERT_EQ(stored(), 2u);
        EXPECT_EQ(buffer.indexEntry(0).code, row.code);
        EXPECT_EQ(bool(buffer.record(0)->flags() & packet_flags::kTrigger), row.flagged);
        EXPECT_EQ(board->state(), kBoardCapturing);
    }
}

TEST_F(BoardTest, StoredFramesAreSlicedAndCountersTakenAndZeroed) {
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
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
    EXPECT_EQ(board->takeStoredBytes(), 1518u + 64u);
    EXPECT_EQ(board->takeStoredBytes(), 0u);
    EXPECT_EQ(board->takeSeenBytes(), 1518u + 64u);
}

TEST_F(BoardTest, ElapsedIsZeroBeforeStartAndFrozenAfterStop) {
    EXPECT_EQ(board->elapsed(), 0u);
    ASSERT_TRUE(board->start());
    EXPECT_EQ(board->state(), kBoardCapturing);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(board->elapsed(), 30000u);
    board->stop();
    const uint64_t elapsed = board->elapsed();
    EXPECT_EQ(elapsed, board->endTime() - board->startTime());
    EXPECT_GE(elapsed, 30000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(board->elapsed(), elapsed);
}

TEST_F(BoardTest, StartArmsByStartProgramAndStopClosesTheHandle) {
    board->setFilterProgram(TBoard::kStartProgram, programs::all(0x4001));
    board->setFilterProgram(TBoard::kStartProgram, nullptr);
    EXPECT_FALSE(board->startArmed());
    ASSERT_TRUE(board->start());
    EXPECT_EQ(board->state(), kBoardCapturing);
    board->stop();
    EXPECT_FALSE(board->isOpen());
    const size_t opens = driver->opened.size();
    ASSERT_TRUE(board->start()) << "the next start opens the adapter again";
    EXPECT_EQ(driver->opened.size(), opens + 1);
    board->stop();
}

TEST_F(BoardTest, StartTellsWhichCapabilityIsMissing) {
    board->stop();
    driver->deniedNames.insert("fake0");
    EXPECT_FALSE(board->start());
    EXPECT_EQ(board->state(), kBoardReady);
    EXPECT_EQ(board->lastError().code, driver_status::kPermissionDenied);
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
    const struct {
        int32_t kbits;
        uint64_t bits;
    } rows[] = {{10000, 10000000}, {0, 100000000}, {-5, 100000000}};
    for (const auto& row : rows) {
        SetPrefInt("Capture", "LinkSpeedKBits", row.kbits);
        TBoard board(fakeAdapterInfo(driver, adapter));
        EXPECT_EQ(board.state(), kBoardConstructed);
        board.open();
        EXPECT_EQ(board.state(), kBoardReady);
        EXPECT_EQ(board.linkSpeed(), row.bits) << row.kbits;
    }
}

} // namespace
