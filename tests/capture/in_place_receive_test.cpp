// Frames taken where the source holds them: a source that lends its bytes only while it completes
// a receive (as libpcap's ring does; the scripted driver scribbles over each lent frame as soon as
// its receive has completed) must still see every frame stored whole, once, in order, also when
// the buffer is full and a frame has to wait in its receive record.

#include "capture/capture_board.h"
#include "filter_programs.h"
#include "storage/packet_buffer.h"
#include "support/wait_until.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> numbered(uint8_t n) {
    std::vector<uint8_t> f(60, uint8_t(n * 3));
    f[12] = 0x88;
    f[13] = 0xB5;
    f[14] = n;
    return f;
}

// Room for exactly five numbered frames (16 + 64 bytes of record, 8 of index each).
constexpr uint64_t kFiveFrames = 5 * (16 + 64 + 8);

class InPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board = std::make_unique<TBoard>(fakeAdapterInfo(driver));
        board->setSettings({4, 2, 0});
        board->setBuffer(&buffer);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    }
    void TearDown() override {
        if (board)
            board->stop();
    }
    FakeHandle& start() {
        EXPECT_TRUE(board->start());
        return *driver->last;
    }
    uint32_t seen() {
        const TBoard::Guard guard(*board);
        return buffer.seenCount();
    }
    /// Every stored frame must be whole: its number, and its filler bytes.
    std::vector<int> storedNumbers() {
        const TBoard::Guard guard(*board);
        std::vector<int> numbers;
        for (uint32_t i = 0; i < buffer.count(); ++i) {
            const PacketRecord* record = buffer.record(i);
            const uint8_t n = record->data()[14];
            EXPECT_EQ(record->data()[20], uint8_t(n * 3)) << "frame " << int(n) << " read late";
            numbers.push_back(n);
        }
        return numbers;
    }
    void emptyTheBuffer() {
        board->setState(kBoardSuspended);
        {
            const TBoard::Guard guard(*board);
            buffer.SetupBuffer(kFiveFrames);
            board->resetStatistics();
        }
        board->setState(kBoardCapturing);
    }

    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
};

TEST_F(InPlaceTest, LentFramesAreStoredWholeInOrderWithoutACopy) {
    buffer.SetupBuffer(1 << 20);
    FakeHandle& handle = start();
    std::vector<int> expected;
    for (uint8_t i = 1; i <= 30; ++i) {
        handle.inject(numbered(i));
        expected.push_back(i);
        if (i % 7 == 0) { // some arrive one by one, some many at a time
            ASSERT_TRUE(waitUntil([&] { return seen() == i; }));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return seen() == 30; }));
    EXPECT_EQ(storedNumbers(), expected);
    EXPECT_EQ(handle.lentTaken(), 30);
    EXPECT_EQ(handle.copied(), 0);
}

// A frame the full buffer cannot take waits in its receive record (copied there before the
// source moves on), and the frames lent after it in the same look wait behind it.
TEST_F(InPlaceTest, FramesWaitingForRoomAreKeptInTheirRecords) {
    buffer.SetupBuffer(kFiveFrames);
    board->setHoldWhenFull(true);
    FakeHandle& handle = start();
    for (uint8_t i = 1; i <= 12; ++i)
        handle.inject(numbered(i));
    for (const std::vector<int>& expected :
         {std::vector<int>{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12}}) {
        SCOPED_TRACE(expected.front());
        ASSERT_TRUE(waitUntil([&] { return seen() == expected.size(); }));
        EXPECT_EQ(storedNumbers(), expected);
        EXPECT_EQ(board->takeLostWhileFull(), 0u);
        emptyTheBuffer();
    }
    EXPECT_GT(handle.copied(), 0);
    EXPECT_EQ(handle.lentTaken() + handle.copied(), 12);
}

} // namespace
