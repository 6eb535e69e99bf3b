// Frames taken where the source holds them: a source that lends its bytes only while it completes
// a receive (as libpcap's ring does) must still see every frame stored whole, once, in order,
// also when the buffer is full and a frame has to wait in its receive record.

#include "capture/capture_board.h"
#include "capture/queued_driver_handle.h"
#include "filter_programs.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"
#include "support/wait_until.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

/// A source that lends each frame from one scratch slot, which it overwrites as soon as the
/// receive has been completed: a frame read later than that reads the scribble.
class LendingHandle : public QueuedDriverHandle {
  public:
    LendingHandle() : m_ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~LendingHandle() override { ::close(m_ready); }

    void inject(std::vector<uint8_t> frame) {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(frame));
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_ready, &one, sizeof one);
    }
    int lentTaken() const { return m_lentTaken; }
    int copied() const { return m_copied; }

    uint32_t request(NdisRequest& request) override {
        request.setStatus(ndis::kStatusSuccess);
        return driver_status::kSuccess;
    }

  protected:
    bool lendsFrames() const override { return true; }
    int selectableFd() const override { return m_ready; }
    void pumpFrames() override {
        std::deque<std::vector<uint8_t>> frames;
        {
            std::lock_guard lock(m_mutex);
            while (!m_pending.empty() && frames.size() < queuedCount()) {
                frames.push_back(std::move(m_pending.front()));
                m_pending.pop_front();
            }
            if (m_pending.empty()) {
                uint64_t count;
                [[maybe_unused]] const ssize_t n = ::read(m_ready, &count, sizeof count);
            }
        }
        for (const std::vector<uint8_t>& frame : frames) {
            std::memcpy(m_slot, frame.data(), frame.size());
            ReceiveRecord& record = frontRecord();
            if (!takesInPlace()) {
                record.setLength(uint16_t(frame.size()));
                record.setStamp(0);
                std::memcpy(record.frame(), m_slot, frame.size());
                completeFront(uint32_t(ReceiveRecord::kFrameOffset + frame.size()));
                ++m_copied;
            } else if (completeFrontInPlace(m_slot, frame.size(), uint16_t(frame.size()), 0)) {
                ++m_lentTaken;
            } else {
                std::memcpy(record.frame(), m_slot, frame.size());
                ++m_copied;
            }
            std::memset(m_slot, 0xEE, sizeof m_slot); // the ring moves on
        }
    }

  private:
    int m_ready;
    std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_pending;
    uint8_t m_slot[1600] = {};
    std::atomic<int> m_lentTaken{0};
    std::atomic<int> m_copied{0};
};

class LendingDriver : public CaptureDriver {
  public:
    LendingHandle* last = nullptr;
    std::unique_ptr<DriverHandle> open(const std::string&, DriverError&) override {
        auto handle = std::make_unique<LendingHandle>();
        last = handle.get();
        return handle;
    }
};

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
        SetPrefInt("Capture", "CaptureBufferCount", 4);
        FakeTable table;
        table.entries.push_back({"lend0", {std::string("lend0"), std::string("Lending")}});
        board = std::make_unique<TBoard>(TAdapterInfo("lend0", table, driver));
        board->setBuffer(&buffer);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
    }
    void TearDown() override {
        if (board)
            board->stop();
    }
    LendingHandle& start() {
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
    std::shared_ptr<LendingDriver> driver = std::make_shared<LendingDriver>();
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
};

TEST_F(InPlaceTest, LentFramesAreStoredWholeInOrderWithoutACopy) {
    buffer.SetupBuffer(1 << 20);
    LendingHandle& handle = start();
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
    LendingHandle& handle = start();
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
