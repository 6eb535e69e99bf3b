// The capture thread against the scripted driver: ring order, re-queueing, termination, set-up
// failures and the two warnings.

#include "capture/capture_thread.h"

#include "capture/capture_board.h"
#include "filter_programs.h"
#include "storage/packet_buffer.h"
#include "support/wait_until.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Trace = std::vector<std::string>;

std::vector<uint8_t> numbered(uint8_t n) {
    std::vector<uint8_t> f(64, 0);
    f[12] = 0x88;
    f[13] = 0xB5;
    f[14] = n;
    return f;
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer.SetupBuffer(1 << 20);
        board = std::make_unique<TBoard>(fakeAdapterInfo(driver));
        board->setSettings({4, 2, 0}); // four receives, the highest priority
        board->setBuffer(&buffer);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    }
    /// Starts the capture and waits until the thread has queued its ring and set the filter.
    FakeHandle& startCapture(size_t queued = 4) {
        EXPECT_TRUE(board->start());
        FakeHandle& handle = *driver->last;
        EXPECT_TRUE(waitUntil(
            [&] { return handle.queued() == queued && !handle.packetFilters().empty(); }));
        return handle;
    }
    uint32_t seen() {
        const TBoard::Guard guard(*board);
        return buffer.seenCount();
    }
    /// The frame numbers stored, in buffer order (when the interpreter stores them).
    std::vector<int> storedNumbers() {
        const TBoard::Guard guard(*board);
        std::vector<int> numbers;
        for (uint32_t i = 0; i < buffer.count(); ++i)
            numbers.push_back(buffer.record(i)->data()[14]);
        return numbers;
    }

    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
};

// The path every capture takes: the frames are taken where the driver holds them and the driver
// queues each receive again itself; a receive whose frame was copied into its record (a source
// that cannot lend) is reset and queued again by the thread. Either way the ring turns in order.
TEST_F(ThreadTest, DrainsInRingOrderAndRequeues) {
    const struct {
        bool lend;
        int frames;
        Trace trace;
    } rows[] = {
        // Every frame there is goes in one hold of the lock, each receive queued again at once;
        // the first one still open sends the thread back to the wait.
        {true, 2, {"wait", "take:0", "take:1"}},
        {false, 2, {"wait", "reset:0", "reset:1"}},
        // More frames than receives: the receives queued again complete at once, but one hold
        // of the lock takes at most one turn of the ring.
        {true, 6, {"wait", "take:0", "take:1", "take:2", "take:3", "wait", "take:0", "take:1"}},
        {false,
         6,
         {"wait", "reset:0", "reset:1", "reset:2", "reset:3", "wait", "reset:0", "reset:1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.lend ? "lent " : "copied ") << row.frames);
        buffer.SetupBuffer(1 << 20);
        driver->prepare = [&](FakeHandle& h) { h.lendFrames = row.lend; };
        FakeHandle& handle = startCapture();
        // Once the thread has found the source empty it waits and traces nothing more until
        // the frames below.
        ASSERT_TRUE(waitUntil([&] { return handle.emptyLooks() > 0; }));
        {
            // Held so that every frame is pending before the thread drains any.
            const TBoard::Guard guard(*board);
            handle.clearTrace();
            for (int i = 1; i <= row.frames; ++i)
                handle.inject(numbered(uint8_t(i)));
        }
        // The trace is watched first: asking for the board's lock meanwhile would make the
        // drain stand back for it and change the trace.
        ASSERT_TRUE(waitUntil([&] { return handle.trace().size() >= row.trace.size(); }));
        ASSERT_TRUE(waitUntil([&] { return seen() == uint32_t(row.frames); }));
        EXPECT_EQ(handle.trace(), row.trace);
        std::vector<int> expected;
        for (int i = 1; i <= row.frames; ++i)
            expected.push_back(i);
        EXPECT_EQ(storedNumbers(), expected);
        // A frame copied when it could have been lent fails here as well as in the trace.
        EXPECT_EQ(handle.lentTaken(), row.lend ? row.frames : 0);
        EXPECT_EQ(handle.copied(), row.lend ? 0 : row.frames);
        board->stop();
    }
}

TEST_F(ThreadTest, TerminationEndsTheThreadAndClearsThePacketFilter) {
    for (const bool ignoreInterrupt : {false, true}) {
        SCOPED_TRACE(ignoreInterrupt ? "seen only by polling" : "wait cut short");
        driver->prepare = [&](FakeHandle& h) { h.ignoreInterrupt = ignoreInterrupt; };
        FakeHandle& handle = startCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto before = Clock::now();
        board->stop();
        const auto took = Clock::now() - before;
        // Polled before and after each 500 ms wait.
        EXPECT_LT(took, std::chrono::milliseconds(ignoreInterrupt ? 1500 : 400));
        EXPECT_EQ(board->state(), kBoardReady);
        EXPECT_FALSE(board->isOpen());
        (void)handle; // gone with the board's handle
        ASSERT_FALSE(driver->filterLog().empty());
        EXPECT_EQ(driver->filterLog().back(), 0u);
    }
    board->deliverMessages();
    EXPECT_TRUE(notes.messages().empty());
}

TEST_F(ThreadTest, PacketFilterIsSetAtStartAndClearedAtTheEnd) {
    FakeHandle& handle = startCapture();
    handle.inject(numbered(1));
    ASSERT_TRUE(waitUntil([&] { return seen() == 1; }));
    board->setState(kBoardSuspended); // stop() also ends a capture the document suspended
    board->stop();
    EXPECT_EQ(driver->filterLog(), (std::vector<uint32_t>{0x21, 0}));
    EXPECT_EQ(board->state(), kBoardReady);
}

TEST_F(ThreadTest, ThreadStuckInAWaitEndsWhenTheHandleIsClosed) {
    driver->prepare = [](FakeHandle& h) { h.hangUntilClosed = true; };
    startCapture();
    const auto before = Clock::now();
    board->stop(); // would have forgotten the thread after 5,000 ms; now it is joined
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(TBoard::kStopWaitMs));
    EXPECT_EQ(board->state(), kBoardReady);
    EXPECT_FALSE(board->isOpen());
}

TEST_F(ThreadTest, BadCaptureBufferCountTellsTheUserAndReturnsToReady) {
    for (const int32_t count : {0, -3}) {
        SCOPED_TRACE(count);
        board->setSettings({count, 2, 0});
        driver->clearFilterLog();
        RecordingNotifier local;
        ASSERT_TRUE(board->start());
        ASSERT_TRUE(waitUntil([&] { return board->state() == kBoardReady; }));
        EXPECT_TRUE(local.messages().empty()) << "the capture thread never tells the user itself";
        board->deliverMessages(); // as the document's tick does, on the interface thread
        ASSERT_EQ(local.messages().size(), 1u);
        EXPECT_EQ(local.messages()[0].caption, "Application Error");
        EXPECT_NE(local.messages()[0].text.find("CaptureBufferCount"), std::string::npos);
        EXPECT_TRUE(driver->filterLog().empty());
        board->stop();
    }
}

TEST_F(ThreadTest, FewerEventsThanAskedForWarnAndCaptureWithThoseThereAre) {
    board->setSettings({8, 2, 0});
    driver->prepare = [](FakeHandle& h) { h.eventLimit = 3; };
    FakeHandle& handle = startCapture(3);
    for (uint8_t i = 1; i <= 5; ++i)
        handle.inject(numbered(i));
    ASSERT_TRUE(waitUntil([&] { return seen() == 5; }));
    board->deliverMessages();
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].text, "Only 3 of 8 packages allocated");
    EXPECT_EQ(notes.messages()[0].caption, "");
    EXPECT_EQ(notes.messages()[0].icon, NotifyIcon::Warning);
    board->stop();
}

TEST_F(ThreadTest, NoEventAtAllTellsTheUserAndReturnsToReady) {
    driver->prepare = [](FakeHandle& h) { h.eventLimit = 0; };
    ASSERT_TRUE(board->start());
    ASSERT_TRUE(waitUntil([&] { return board->state() == kBoardReady; }));
    board->deliverMessages();
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].icon, NotifyIcon::Error);
    board->stop();
}

TEST_F(ThreadTest, LargeCaptureBufferCountIsLimitedQuietly) {
    board->setSettings({100, 2, 0});
    FakeHandle& handle = startCapture(TCaptureThread::kMaxPackages);
    EXPECT_EQ(handle.eventsCreated(), TCaptureThread::kMaxPackages);
    board->deliverMessages();
    EXPECT_TRUE(notes.messages().empty());
    board->stop();
}

// The thread resets a receive's event itself only for a frame taken from its record (one that
// had to wait, or from a source that cannot lend), so such a source is scripted here.
TEST_F(ThreadTest, FailedEventResetWarnsAndNeverTakesThatFrameTwice) {
    driver->prepare = [](FakeHandle& h) {
        h.lendFrames = false;
        h.failResetCall = 0;
    };
    FakeHandle& handle = startCapture();
    handle.inject(numbered(1));
    ASSERT_TRUE(waitUntil([&] {
        board->deliverMessages();
        return !notes.messages().empty();
    }));
    EXPECT_EQ(notes.messages()[0].text, "ResetEvent failed: error=31");
    // The package whose event could not be reset leaves the ring; the rest go on.
    for (uint8_t i = 2; i <= 7; ++i)
        handle.inject(numbered(i));
    ASSERT_TRUE(waitUntil([&] { return seen() == 7; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen(), 7u);
    board->deliverMessages();
    EXPECT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(storedNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    board->stop();
}

// Room for exactly five numbered frames (16 + 68 bytes of record, 8 of index each).
constexpr uint64_t kFiveFrames = 5 * (16 + 68 + 8);

// What the document does with a full buffer in continuous capture: suspend, empty, go on.
void emptyTheBuffer(TBoard& board, PacketBuffer& buffer) {
    board.setState(kBoardSuspended);
    {
        const TBoard::Guard guard(board);
        buffer.SetupBuffer(kFiveFrames);
        board.resetStatistics();
    }
    board.setState(kBoardCapturing);
}

// Mended: continuous capture lost every frame that arrived between "buffer full" and the
// document's next tick. The thread now leaves them in the driver's queue and wakes the
// interface thread at once; they go into the emptied buffer, in order.
TEST_F(ThreadTest, ContinuousCaptureHoldsFramesWhileTheBufferIsFull) {
    buffer.SetupBuffer(kFiveFrames);
    board->setHoldWhenFull(true);
    std::atomic<int> wakes{0};
    board->setWakeHandler([&] { ++wakes; });
    FakeHandle& handle = startCapture();
    for (uint8_t i = 1; i <= 12; ++i)
        handle.inject(numbered(i));

    int fills = 0;
    for (const std::vector<int>& expected :
         {std::vector<int>{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12}}) {
        SCOPED_TRACE(expected.front());
        ASSERT_TRUE(waitUntil([&] { return seen() == expected.size(); }));
        if (expected.size() == 5) {
            // Full: the next frame waits, and the interface thread is woken once a fill.
            ++fills;
            ASSERT_TRUE(waitUntil([&] { return wakes == fills; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(seen(), 5u);
            EXPECT_EQ(wakes, fills);
        }
        EXPECT_EQ(storedNumbers(), expected);
        EXPECT_EQ(board->takeLostWhileFull(), 0u);
        emptyTheBuffer(*board, buffer);
    }
    board->stop();
}

// A buffer that stops the capture when full does not hold frames back: those it refuses until
// the stop are counted, and the interface thread is woken once to stop at once.
TEST_F(ThreadTest, FramesRefusedByAFullBufferAreCountedAsLost) {
    buffer.SetupBuffer(kFiveFrames);
    std::atomic<int> wakes{0};
    board->setWakeHandler([&] { ++wakes; });
    FakeHandle& handle = startCapture();
    for (uint8_t i = 1; i <= 8; ++i)
        handle.inject(numbered(i));
    uint32_t lost = 0;
    ASSERT_TRUE(waitUntil([&] {
        lost += board->takeLostWhileFull();
        return lost == 3;
    }));
    EXPECT_EQ(seen(), 5u);
    EXPECT_EQ(wakes, 1);
    board->stop();
}

} // namespace
