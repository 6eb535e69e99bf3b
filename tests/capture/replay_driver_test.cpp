// The replay driver through the board and the capture thread: pcap files written here by hand.

#include "capture/replay_driver.h"

#include "capture/capture_board.h"
#include "filter_programs.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"
#include "support/wait_until.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// The 134,774 days from the start of 1601 to the start of 1970, times 86,400 seconds. The stamps
// expected below count from 1601, the file's seconds from 1970.
constexpr uint64_t kSeconds1601To1970 = 11644473600ULL;

// The two lengths are separate so that a row can describe a record cut short: 1000 on the wire
// with 100 in the file. They stand here in the opposite order to the file's.
struct FileFrame {
    uint32_t seconds;
    uint32_t nanoseconds;
    uint32_t length;   // on the wire
    uint32_t captured; // in the file
};

// Writes the low byte first whatever the host's byte order, so 0xA1B23C4D goes out as 4D 3C B2 A1.
void put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

/// Byte i of a frame in the file: a fixed Ethernet header, then a pattern.
uint8_t frameByte(size_t frame, size_t i) {
    static const uint8_t head[14] = {2, 0, 0, 0, 0, 9, 2, 0, 0, 0, 0, 8, 0x88, 0xB5};
    // Wraps at 256: byte 14 of frame 9 is 279 + 14 = 293, stored as 37. The step of 31 gives
    // neighbouring frames different bytes at the same place, so a mix-up of frames shows.
    return i < 14 ? head[i] : uint8_t(frame * 31 + i);
}

// Replaces a file of the same name. The stream is closed when the function returns, so the caller
// can open the path or append to it at once.
std::string writePcap(const std::string& name, const std::vector<FileFrame>& frames,
                      uint32_t linkType = 1) {
    const std::string path = name; // the test main runs in a fresh program folder
    std::ofstream out(path, std::ios::binary);
    put32(out, 0xA1B23C4D); // nanosecond time stamps
    // Version 2.4 as two 16-bit numbers, low byte first. The length is given because the zero
    // bytes would end a C string early.
    out.write("\x02\x00\x04\x00", 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 65535);
    put32(out, linkType);
    for (size_t f = 0; f < frames.size(); ++f) {
        put32(out, frames[f].seconds);
        put32(out, frames[f].nanoseconds);
        // The captured length comes before the wire length, as pcap has it. Only the captured
        // bytes follow, so a row with 1000 and 100 writes 100 bytes.
        put32(out, frames[f].captured);
        put32(out, frames[f].length);
        for (size_t i = 0; i < frames[f].captured; ++i)
            out.put(char(frameByte(f, i)));
    }
    return path;
}

/// A record's 16-byte header (nanosecond stamps) and `present` pattern bytes.
std::vector<uint8_t> record(uint32_t seconds, uint32_t captured, uint32_t length, size_t present) {
    // Nothing ties `present` to `captured`, so a header can promise more than follows: 60 captured
    // with 10 present gives 16 + 10 = 26 bytes.
    std::vector<uint8_t> bytes;
    for (uint32_t v : {seconds, 0u, captured, length})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    for (size_t i = 0; i < present; ++i)
        bytes.push_back(frameByte(9, i));
    return bytes;
}

TEST(ReplaySource, ComesFromTheEnvironmentUntilSetDirectly) {
    const std::string path = writePcap("env.pcap", {{1, 0, 60, 60}});
    setenv("TRACELET_REPLAY", path.c_str(), 1);
    setenv("TRACELET_REPLAY_SPEED", "MAX", 1);
    EXPECT_EQ(replaySourceFromEnvironment().path, path);
    EXPECT_EQ(replaySourceFromEnvironment().speed, ReplaySpeed::Max);
    setenv("TRACELET_REPLAY_SPEED", "fast", 1);
    EXPECT_EQ(replaySourceFromEnvironment().speed, ReplaySpeed::Real)
        << "unknown speeds keep the file's pace";
    TAdapterList list;
    discoverReplayAdapter(0, replaySourceFromEnvironment(), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->description(), "Replay of " + path);

    // Cleared first, so that the adapter found above cannot be taken for one added by the next
    // call.
    list.clear();
    discoverReplayAdapter(0, ReplaySource{"", ReplaySpeed::Real}, list);
    EXPECT_TRUE(list.empty()) << "an empty path set directly removes the replay adapter";
    unsetenv("TRACELET_REPLAY");
    unsetenv("TRACELET_REPLAY_SPEED");
}

TEST(ReplaySource, OnlyReadableEthernetFilesAreOffered) {
    const struct {
        const char* name;
        uint32_t linkType;
        bool create;
        bool offered;
    } rows[] = {{"ether.pcap", 1, true, true},
                {"rawip.pcap", 101, true, false},
                {"missing.pcap", 1, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.create)
            writePcap(row.name, {{1, 0, 60, 60}}, row.linkType);
        TAdapterList list;
        discoverReplayAdapter(0, ReplaySource{row.name, ReplaySpeed::Max}, list);
        EXPECT_EQ(list.size(), row.offered ? 1u : 0u);
    }
}

// Each call of replay() replaces the board and starts the buffer over, so one test can replay
// several times. Afterwards the stopped board, the stored records and the input error stay in the
// fixture for the test to check.
class ReplayCapture : public ::testing::Test {
  protected:
    /// Replays the file through a board until every frame has been seen; returns the time it took.
    Clock::duration replay(const std::string& path, ReplaySpeed speed, uint32_t expectSeen) {
        TAdapterList list;
        discoverReplayAdapter(0, ReplaySource{path, speed}, list);
        EXPECT_EQ(list.size(), 1u);
        if (list.empty())
            return {};
        board = std::make_unique<TBoard>(*list[0]);
        board->open();
        buffer.SetupBuffer(1 << 20);
        board->setBuffer(&buffer);
        board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));
        const auto begin = Clock::now();
        EXPECT_TRUE(board->start());
        // Both conditions matter: the damage in a file lies after its last good frame, so the
        // count alone could be reached before the error is known. The lock is taken afresh for
        // each look, which lets the capture thread store in between. A surplus frame does not hang
        // the wait; the exact count is checked after the stop.
        EXPECT_TRUE(waitUntil([&] {
            const TBoard::Guard guard(*board);
            return buffer.seenCount() >= expectSeen && board->inputFinished();
        }));
        // Taken before the pause below, so the limits on pace do not include those 20 ms.
        const auto took = Clock::now() - begin;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // nothing more arrives
        inputError = board->inputError();
        board->stop();
        EXPECT_EQ(buffer.seenCount(), expectSeen);
        return took;
    }

    RecordingNotifier notes;
    // Declared before the board, which is given a pointer to it, so the board is destroyed first.
    PacketBuffer buffer;
    std::unique_ptr<TBoard> board;
    DriverError inputError;
};

TEST_F(ReplayCapture, DeliversEveryFrameWithItsLengthBytesAndTime) {
    const std::vector<FileFrame> frames = {
        {1700000000, 123456789, 60, 60}, {1700000000, 223456789, 1514, 1514},
        {1700000001, 0, 1000, 100},  // cut short in the file: kept sliced
        {1700000002, 0, 1600, 1600}, // longer than 1,518: kept sliced, with its true length
        {1700000003, 500, 42, 42},   // a runt
    };
    replay(writePcap("frames.pcap", frames), ReplaySpeed::Max, 5);

    ASSERT_EQ(buffer.count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const FileFrame& f = frames[i];
        const PacketRecord* r = buffer.record(i);
        // The stored length counts the four bytes of the check sequence, which the file leaves
        // out: 60 becomes 64.
        EXPECT_EQ(r->length(), f.length + 4);
        // A record cut short keeps the bytes in the file and no invented ones; a whole frame
        // gets four zero bytes for the check sequence; a longer one its first 1,518 bytes.
        const bool cut = f.captured < f.length;
        // The five frames keep 64, 1518, 100, 1518 and 46 bytes. The second just fits whole (1514
        // + 4); the fourth would need 1604 and is sliced.
        const size_t kept =
            cut ? f.captured : std::min<size_t>(f.length + 4, PacketBuffer::kMaxWholeFrame);
        // A slice length of 0 means the frame is whole; 1518 of 1518 gives 0, 100 of 1004 gives
        // 100.
        EXPECT_EQ(r->sliceLength(), kept < f.length + 4u ? kept : 0);
        EXPECT_EQ(r->status(), kept < f.length + 4u ? packet_status::kSliced : 0);
        // Ends the test on a mismatch, so the loop below never reads past the bytes kept.
        ASSERT_EQ(r->keptBytes(), kept);
        for (size_t b = 0; b < kept; ++b) {
            const uint8_t expected = b < f.captured ? frameByte(i, b) : 0;
            ASSERT_EQ(r->data()[b], expected) << "byte " << b;
        }
        // Counted in units of 100 ns, so the last two digits of the nanoseconds drop out:
        // 123456789 becomes 1234567. The sum is done in 64 bits because the constant is.
        const uint64_t driverStamp =
            (f.seconds + kSeconds1601To1970) * 10000000ULL + f.nanoseconds / 100;
        // The expected stamp goes through the buffer's own clock, so this checks the time the
        // driver handed over, not the clock's conversion.
        EXPECT_EQ(r->timeStamp(), buffer.clock().stamp(driverStamp));
    }
    EXPECT_EQ(buffer.record(3)->sliceLength(), PacketBuffer::kMaxWholeFrame);
    EXPECT_EQ(buffer.record(3)->flags() & packet_flags::kOversize, packet_flags::kOversize);
    EXPECT_TRUE(buffer.record(4)->flags() & packet_flags::kRunt);
}

TEST_F(ReplayCapture, ADamagedFileEndsTheReplayNamingTheRecordAfterWhatWasRead) {
    const std::vector<FileFrame> good = {{1, 0, 60, 60}, {2, 0, 60, 60}};
    // Records are counted from 1, so damage after two good ones is at record 3. The fourth row has
    // all its 100 bytes and is refused only because the frame had 60. The junk row reads as a
    // header with both lengths 0, which counts as damage too.
    const struct {
        const char* what;
        std::vector<uint8_t> tail; // bytes after the two good records
        std::string error;
    } rows[] = {
        {"a clean end", {}, ""},
        {"a record cut short", record(3, 60, 60, 10), "damaged capture file at record 3"},
        {"half a record header", {1, 2, 3, 4, 5}, "damaged capture file at record 3"},
        {"more bytes than the frame had", record(3, 100, 60, 100),
         "damaged capture file at record 3"},
        {"an impossible capture length", record(3, 0x7FFFFFFF, 0x7FFFFFFF, 0),
         "damaged capture file at record 3"},
        {"junk", std::vector<uint8_t>(40, 0), "damaged capture file at record 3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Written anew for each row, which removes the tail of the row before.
        const std::string path = writePcap("damaged.pcap", good);
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(row.tail.data()),
                   std::streamsize(row.tail.size()));
        // Two frames are expected in every row: damage further on neither keeps the file from
        // being offered nor costs the good records before it.
        replay(path, ReplaySpeed::Max, 2);
        ASSERT_TRUE(board);
        EXPECT_EQ(inputError.message, row.error.empty() ? "" : path + ": " + row.error);
        EXPECT_EQ(inputError.code,
                  row.error.empty() ? driver_status::kSuccess : driver_status::kDamagedInput);
    }
}

TEST_F(ReplayCapture, LongPausesAtTheFilesPaceAreShortenedAndSaidOnce) {
    // An hour's pause, twice: waited out it would never end; each plays as two seconds.
    const std::vector<FileFrame> frames = {{100, 0, 60, 60}, {3700, 0, 60, 60}, {7300, 0, 60, 60}};
    const auto took = replay(writePcap("pauses.pcap", frames), ReplaySpeed::Real, 3);
    // Two pauses of 2 seconds make 4 seconds; the lower limit leaves 100 ms for timer slack.
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    board->deliverMessages(); // as the document's tick does
    int said = 0;
    for (const auto& m : notes.messages())
        said += m.text.find("shortened to 2 seconds") != std::string::npos;
    EXPECT_EQ(said, 1) << "said once, not per pause";
}

TEST(ReplayDriver, AFileOfAnotherLinkTypeIsNamedAsSuch) {
    writePcap("rawip.pcap", {{1, 0, 60, 60}}, 101);
    DriverError error;
    // Opened directly, because discovery leaves such a file out of the list without giving a
    // reason.
    EXPECT_EQ(ReplayDriver(ReplaySpeed::Max).open("rawip.pcap", error), nullptr);
    EXPECT_EQ(error.message, "rawip.pcap is not an Ethernet capture (link type 101).");
}

TEST_F(ReplayCapture, KeepsTheFilesOwnPaceUnlessAskedForMaximumSpeed) {
    // The last frame is due 300 ms after the first. The limits lie on either side of what that
    // pace allows: at least 290 ms with it, under 250 ms without.
    const std::vector<FileFrame> frames = {
        {100, 0, 60, 60}, {100, 150000000, 60, 60}, {100, 300000000, 60, 60}};
    const std::string path = writePcap("paced.pcap", frames);
    EXPECT_GE(replay(path, ReplaySpeed::Real, 3), std::chrono::milliseconds(290));
    EXPECT_LT(replay(path, ReplaySpeed::Max, 3), std::chrono::milliseconds(250));
}

} // namespace

namespace {

// The design point every stop relies on: a closed handle ends every wait, now and later, and an
// interrupt cuts the current wait short.
TEST(ReplayHandle, InterruptAndCloseEndWaits) {
    writePcap("one.pcap", {{1, 0, 60, 60}});
    ReplayDriver driver(ReplaySpeed::Max);
    DriverError error;
    auto handle = driver.open("one.pcap", error);
    ASSERT_TRUE(handle) << error.message;
    // Two receives for a file of one frame: the first completes and the second stays pending,
    // which leaves the later waits something to wait for.
    ReceivePackage packages[2];
    for (auto& p : packages) {
        ASSERT_TRUE(handle->createEvent(p));
        ASSERT_EQ(handle->queueReceive(p), 0u);
    }
    // The packet filter is still 0: nothing is delivered, the wait runs to its time-out.
    auto begin = Clock::now();
    EXPECT_EQ(handle->waitAny(50), WaitResult::Timeout);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(45));

    ASSERT_EQ(setAdapterValue(*handle, ndis::kOidCurrentPacketFilter, 0x21), 0u);
    EXPECT_EQ(handle->waitAny(500), WaitResult::Completed);
    EXPECT_TRUE(handle->hasCompleted(packages[0]));
    // Still the length from the file; the four bytes of the check sequence are not counted in the
    // receive record.
    EXPECT_EQ(packages[0].record.length(), 60);
    EXPECT_FALSE(handle->hasCompleted(packages[1]));
    EXPECT_EQ(handle->resetEvent(packages[0]), 0u);

    // The file is played out: only an interrupt or a close ends the wait early.
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handle->interruptWait();
    });
    begin = Clock::now();
    // An interrupted wait gives the same result as one that ran out, so only the time taken tells
    // them apart.
    EXPECT_EQ(handle->waitAny(5000), WaitResult::Timeout);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(2000));
    interrupter.join();
    EXPECT_TRUE(handle->inputFinished());

    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handle->close();
    });
    begin = Clock::now();
    EXPECT_EQ(handle->waitAny(5000), WaitResult::Closed);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(2000));
    closer.join();
    EXPECT_EQ(handle->waitAny(5000), WaitResult::Closed) << "and every later wait at once";
    EXPECT_EQ(setAdapterValue(*handle, ndis::kOidCurrentPacketFilter, 0), driver_status::kNoHandle);
    EXPECT_EQ(handle->queueReceive(packages[0]), driver_status::kNoHandle);
    // The second receive never completed. The packages are destroyed before the handle, so the
    // receives are cancelled while their records still exist; this also has to work on a closed
    // handle.
    handle->cancelReceives();
}

} // namespace
