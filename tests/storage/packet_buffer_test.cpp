/*
 * Exercises the in-memory packet store from reservation to reading back. A frame is copied in by
 * ReserveRecord, made part of the buffer by CommitRecord, which also applies the slice limit, and
 * counted by CountSeen; a reservation that is not committed leaves no record. The tests check the
 * room each record takes, the flags and lengths of short, sliced and cut frames, and the
 * overwriting ring, where old records give way to new ones. StoreWholeFrame is compared with the
 * three-step path on a second buffer. The clock, the Packet reader and the driver's receive record
 * are covered on the way.
 */
#include "capture/receive_record.h"
#include "storage/packet.h"
#include "storage/packet_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The adapter's own address, as handed to ReserveRecord, and a foreign one that differs only in
// the last byte.
const uint8_t kOwn[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kOther[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// A frame of n bytes from `source` with `type` at offset 12, followed by four check bytes.
std::vector<uint8_t> frame(size_t n, const uint8_t* source = kOther, uint16_t type = 0x0800) {
    std::vector<uint8_t> bytes(n + 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    // The broadcast destination stops at n, so in a frame shorter than 6 bytes the four check
    // bytes keep their pattern.
    std::memset(bytes.data(), 0xFF, std::min<size_t>(6, n));
    if (n >= 12)
        std::memcpy(bytes.data() + 6, source, 6);
    if (n >= 14) {
        // The type field is in network order, high byte first: 0x0800 is stored as 08 00.
        bytes[12] = uint8_t(type >> 8);
        bytes[13] = uint8_t(type);
    }
    return bytes;
}

PacketRecord* reserve(PacketBuffer& buffer, const std::vector<uint8_t>& bytes) {
    // The available size includes the four check bytes and the frame length does not, so frame(60)
    // is passed as 64 bytes holding a 60-byte frame. The vector must hold at least 4 bytes, or the
    // subtraction would wrap.
    return buffer.ReserveRecord(bytes.data(), bytes.size(), uint16_t(bytes.size() - 4), 0, kOwn);
}

TEST(PacketBuffer, SixtyByteFramesTake80BytesPlus8OfIndexUntilFewerThan88Remain) {
    PacketBuffer buffer;
    // A record is a 16-byte header plus the 64 bytes kept, and its index entry takes 8 more: 88 in
    // all. Three of them leave 87 bytes, one too few for a fourth.
    buffer.SetupBuffer(88 * 3 + 87);
    const auto bytes = frame(60);
    for (int i = 0; i < 3; ++i) {
        PacketRecord* r = reserve(buffer, bytes);
        ASSERT_NE(r, nullptr) << i;
        buffer.CommitRecord(r, 1, 0);
        buffer.CountSeen(r);
        EXPECT_EQ(buffer.bytesUsed(), 80u * (i + 1));
    }
    EXPECT_EQ(buffer.bytesAvailable(), 87u);
    // The refused reservation is what marks the buffer full. From then on no room is reported and
    // usage reads 1.0, although 87 bytes were never written.
    EXPECT_EQ(reserve(buffer, bytes), nullptr);
    EXPECT_TRUE(buffer.isFull());
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
    EXPECT_DOUBLE_EQ(buffer.usage(), 1.0);
    EXPECT_EQ(buffer.count(), 3u);
    EXPECT_EQ(buffer.storedCount(), 3u);
    // Three frames of 64 bytes: headers and index entries are not counted as stored bytes.
    EXPECT_EQ(buffer.storedBytes(), 192u);
    EXPECT_EQ(buffer.seenCount(), 3u);

    for (uint32_t i = 0; i < 3; ++i) {
        const PacketIndexEntry e = buffer.indexEntry(i);
        EXPECT_EQ(e.offset, 80u * i);
        EXPECT_EQ(e.code, 1);
        // 0xFFFF is what the second code holds when a record is committed with one code only.
        EXPECT_EQ(e.second, 0xFFFF);
        EXPECT_EQ(buffer.record(i)->length(), 64);
        EXPECT_EQ(std::memcmp(buffer.record(i)->data(), bytes.data(), 64), 0);
    }
}

TEST(PacketBuffer, ShortFramesFromThisAdapterAndFromOthers) {
    PacketBuffer buffer;
    buffer.SetupBuffer(4096);
    // A 20-byte frame sent by this adapter is recorded with the length it has on the wire, 60
    // bytes plus 4 check bytes, and sliced to the 20 that exist. The same frame from another
    // address keeps its real length of 24, unsliced, and gets the runt flag 0x20 instead.
    PacketRecord* own = reserve(buffer, frame(20, kOwn));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->length(), 64);
    EXPECT_EQ(own->sliceLength(), 20);
    EXPECT_EQ(own->status(), 0x02);
    EXPECT_EQ(own->flags() & 0x20, 0);
    buffer.CommitRecord(own, 1, 0);

    PacketRecord* other = reserve(buffer, frame(20, kOther));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->length(), 24);
    EXPECT_EQ(other->sliceLength(), 0);
    EXPECT_EQ(other->status(), 0);
    EXPECT_EQ(other->flags() & 0x20, 0x20);
    // The first record advanced by the 24 bytes it copied, not by its recorded length of 64.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(other) - buffer.begin(), 16 + 24);
}

struct SliceCase {
    // The limit goes to CommitRecord, where 0 means no slicing. An expectedSlice of 0 stands for a
    // record kept whole, and expectedAdvance is the header plus the kept bytes rounded up to an
    // even number.
    uint16_t limit;
    uint16_t frameLength;
    uint16_t expectedSlice;
    uint8_t expectedStatus;
    uint32_t expectedAdvance;
};

class Slicing : public ::testing::TestWithParam<SliceCase> {};

// A limit is raised to 14 when smaller, and has no effect once it reaches the frame with its check
// bytes. With 1,514-byte frames, 10 keeps 14 bytes and 65 keeps 65 but takes 66. A limit of 1517
// cuts one byte off, yet takes the same 1,518 as the whole frame because of the pad; 1518 cuts
// nothing and leaves the status 0.
TEST_P(Slicing, KeepsAtLeast14AndAtMostTheFrame) {
    const SliceCase c = GetParam();
    PacketBuffer buffer;
    buffer.SetupBuffer(8192);
    PacketRecord* r = reserve(buffer, frame(c.frameLength));
    ASSERT_NE(r, nullptr);
    buffer.CommitRecord(r, 1, c.limit);
    EXPECT_EQ(r->sliceLength(), c.expectedSlice);
    EXPECT_EQ(r->status(), c.expectedStatus);
    // Slicing leaves the recorded length alone: it still tells how long the frame was.
    EXPECT_EQ(r->length(), c.frameLength + 4);
    EXPECT_EQ(buffer.bytesUsed(), c.expectedAdvance);
    EXPECT_EQ(Packet(r, 0, 1).size(), c.expectedSlice ? c.expectedSlice : c.frameLength + 4u);
}

INSTANTIATE_TEST_SUITE_P(Limits, Slicing,
                         ::testing::Values(SliceCase{10, 1514, 14, 0x20, 16 + 14},
                                           SliceCase{64, 1514, 64, 0x20, 16 + 64},
                                           SliceCase{2000, 1514, 0, 0, 16 + 1518},
                                           SliceCase{0, 1514, 0, 0, 16 + 1518},
                                           SliceCase{65, 1514, 65, 0x20, 16 + 66},
                                           SliceCase{1518, 1514, 0, 0, 16 + 1518},
                                           SliceCase{1517, 1514, 1517, 0x20, 16 + 1518}));

TEST(PacketBuffer, LengthFieldFlagTableAndOddLengthPadding) {
    struct Case {
        uint16_t type;
        bool lengthFlag;
    };
    // Flag 0x80 marks a type field read as a length. The cases put the edge between 0x05DB (1499),
    // which sets it, and 0x05DC (1500), which does not; 0 also counts as a length.
    for (const Case c : {Case{0x0800, false}, Case{0x05DB, true}, Case{0x05DC, false},
                         Case{0x0000, true}, Case{0x8137, false}}) {
        PacketBuffer buffer;
        buffer.SetupBuffer(4096);
        PacketRecord* r = reserve(buffer, frame(61, kOther, c.type));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((r->flags() & 0x80) != 0, c.lengthFlag) << std::hex << c.type;
        buffer.CommitRecord(r, 1, 0);
        EXPECT_EQ(buffer.bytesUsed(), 16u + 66u); // 65 bytes kept, one pad byte
    }
}

TEST(PacketBuffer, NeverReadsPastTheBytesItWasGiven) {
    PacketBuffer buffer;
    buffer.SetupBuffer(4096);
    // Only the 60 frame bytes exist (no check sequence behind them): the rest reads as zero.
    std::vector<uint8_t> exact = frame(60);
    exact.resize(60);
    // The array is exactly 60 bytes long, so reading check bytes behind the frame would leave the
    // allocation. Freeing it before the checks shows that the record holds its own copy.
    auto* heapCopy = new uint8_t[60];
    std::memcpy(heapCopy, exact.data(), 60);
    PacketRecord* r = buffer.ReserveRecord(heapCopy, 60, 60, 0, kOwn);
    delete[] heapCopy;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length(), 64);
    EXPECT_EQ(r->data()[60], 0);
    EXPECT_EQ(r->data()[63], 0);

    // Frames too short to hold a source address or a type field are runts, never own frames.
    PacketRecord* tiny = buffer.ReserveRecord(exact.data(), 3, 3, 0, kOwn);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->length(), 7);
    // The whole flag byte is compared, so the missing type field must not have set the length flag
    // 0x80 either.
    EXPECT_EQ(tiny->flags(), 0x20);
}

TEST(PacketBuffer, AFrameCutShortByItsSourceIsKeptSlicedWithItsTrueLength) {
    // A 1,514-byte frame of which only 60 bytes exist (a replayed record cut by its snapshot
    // length): 60 bytes kept, none invented, the length still that of the whole frame.
    const struct {
        const char* what;
        // The bytes really handed over; n is the frame's own length without check bytes. When
        // fewer than n exist, the smaller of this and a nonzero slice limit is kept, so 60 with a
        // limit of 100 stays 60. The floor of 14 does not apply to bytes that are not there: 9
        // stays 9.
        size_t available;
        uint16_t n;
        uint16_t sliceLimit;
        uint16_t length, sliceLength;
        uint8_t status;
    } rows[] = {
        {"cut", 60, 1514, 0, 1518, 60, packet_status::kSliced},
        {"cut, sliced further", 60, 1514, 20, 1518, 20, packet_status::kSliced},
        {"cut, slice limit above the cut", 60, 1514, 100, 1518, 60, packet_status::kSliced},
        {"cut below 14 bytes", 9, 1514, 0, 1518, 9, packet_status::kSliced},
        {"whole, check sequence missing", 1514, 1514, 0, 1518, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PacketBuffer buffer;
        buffer.SetupBuffer(4096);
        const auto bytes = frame(1514);
        PacketRecord* r = buffer.ReserveRecord(bytes.data(), row.available, row.n, 0, kOwn);
        ASSERT_NE(r, nullptr);
        buffer.CommitRecord(r, 1, row.sliceLimit);
        EXPECT_EQ(r->length(), row.length);
        EXPECT_EQ(r->sliceLength(), row.sliceLength);
        EXPECT_EQ(r->status(), row.status);
        const size_t kept = r->keptBytes();
        // An odd number of kept bytes is padded to an even one: 9 bytes take 16 + 9 + 1 = 26.
        EXPECT_EQ(buffer.bytesUsed(), PacketRecord::kHeaderSize + kept + (kept & 1));
        // Stops at the bytes handed over. In the last row the record keeps 1,518 bytes ending in
        // four zeros, while the source vector has its pattern there.
        EXPECT_EQ(std::memcmp(r->data(), bytes.data(), std::min(kept, row.available)), 0);
        if (row.sliceLength == 0) {
            EXPECT_EQ(r->data()[1514], 0) << "the missing check sequence reads as zero";
        }
        EXPECT_EQ(buffer.storedBytes(), row.length) << "counted with its true length";
    }
}

TEST(PacketBuffer, SlicingNeverClaimsMoreBytesThanTheRecordHolds) {
    // A 3-byte frame sliced at 5: the 14-byte floor of slicing used to make the record claim 14
    // bytes and move the write position past what was reserved.
    PacketBuffer buffer;
    // Room for one record and nothing else: 16 of header, 7 bytes with one pad byte, and 8 for the
    // index entry.
    buffer.SetupBuffer(16 + 8 + 8);
    const auto bytes = frame(3);
    PacketRecord* r = buffer.ReserveRecord(bytes.data(), bytes.size(), 3, 0, kOther);
    ASSERT_NE(r, nullptr);
    buffer.CommitRecord(r, 1, 5);
    EXPECT_EQ(r->sliceLength(), 7) << "all 7 bytes it holds";
    EXPECT_EQ(buffer.bytesUsed(), 16u + 8);
    // Full straight after the commit, without a refused reservation first, since no room is left.
    EXPECT_TRUE(buffer.isFull());
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
}

TEST(PacketBuffer, ProtocolIdComesFromTheClassifierAndSmallIdsStoreAsZero) {
    // Static, so that the lambda can use both with an empty capture list.
    static uint16_t next = 0;
    static size_t seenLength = 0;
    setFrameClassifier([](const uint8_t*, size_t length) {
        seenLength = length;
        return next;
    });
    PacketBuffer buffer;
    buffer.SetupBuffer(4096);
    next = 1407;
    PacketRecord* r = reserve(buffer, frame(100));
    // The classifier runs during the reservation and sees the check bytes too: 100 + 4.
    EXPECT_EQ(seenLength, 104u);
    EXPECT_EQ(r->protocolId(), 1407);
    buffer.CommitRecord(r, 1, 0);
    EXPECT_EQ(r->protocolId(), 1407);
    next = 9;
    r = reserve(buffer, frame(100));
    EXPECT_EQ(r->protocolId(), 9);
    buffer.CommitRecord(r, 1, 0);
    // The id stands as classified until the commit, which replaces a small one by 0. Code that
    // needs the original value has to read it before then.
    EXPECT_EQ(r->protocolId(), 0);
    // The classifier is set by a free function, not on the buffer, so it would outlive this test
    // if left in place.
    setFrameClassifier(nullptr);
}

TEST(PacketBuffer, SetupEmptiesKeepsOrReleasesAndReportsTooLarge) {
    PacketBuffer buffer;
    EXPECT_FALSE(buffer.hasBuffer());
    // Without a block the reservation returns null before the missing data matters, and usage
    // gives 0 rather than dividing by a size of 0.
    EXPECT_EQ(buffer.ReserveRecord(nullptr, 0, 60, 0, kOwn), nullptr);
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
    EXPECT_DOUBLE_EQ(buffer.usage(), 0.0);

    buffer.SetupBuffer(1024);
    const uint8_t* block = buffer.begin();
    PacketRecord* r = reserve(buffer, frame(60));
    buffer.CommitRecord(r, 3, 0);
    buffer.CountSeen(r);
    buffer.SetupBuffer(1024);
    EXPECT_EQ(buffer.begin(), block); // same size: same block, emptied
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.seenCount(), 0u);
    EXPECT_EQ(buffer.bytesAvailable(), 1024u);

    // A setup that fails throws and also gives up the block held before, so the object ends
    // without a buffer instead of keeping the old 1,024 bytes. FAIL returns from the test, so the
    // checks below run only after the exception.
    try {
        buffer.SetupBuffer(uint64_t(1) << 40);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "SetupBuffer: packet buffer too large");
    }
    EXPECT_FALSE(buffer.hasBuffer());
    EXPECT_EQ(buffer.allocatedSize(), 0u);
    buffer.SetupBuffer(0);
    EXPECT_FALSE(buffer.hasBuffer());
}

TEST(PacketBuffer, TakeCountersReadAndZero) {
    PacketBuffer buffer;
    buffer.SetupBuffer(4096);
    PacketRecord* r = reserve(buffer, frame(100));
    buffer.CommitRecord(r, 1, 0);
    buffer.CountSeen(r);
    // Each take call returns its counter and sets it to 0, so a second call counts only what came
    // in between. Bytes are frame lengths with the check bytes: 104 for a 100-byte frame.
    EXPECT_EQ(buffer.takeStoredCount(), 1u);
    EXPECT_EQ(buffer.takeStoredBytes(), 104u);
    EXPECT_EQ(buffer.takeSeenCount(), 1u);
    EXPECT_EQ(buffer.takeSeenBytes(), 104u);
    EXPECT_EQ(buffer.takeStoredCount(), 0u);
    EXPECT_EQ(buffer.count(), 1u); // the index is not a counter
    // The mask is applied here, before the call: 0x4001 & 0x8FFF clears bit 14 and leaves 0x0001
    // to be stored.
    buffer.setIndexCode(0, 0x4001 & 0x8FFF);
    EXPECT_EQ(buffer.indexEntry(0).code, 0x0001);
}

TEST(CaptureClock, StampsAreMicrosecondsSince1904LocalTime) {
    CaptureClock clock;
    // The base is added to the converted stamp, so the negated distance between the epochs brings
    // the first instant of 1904 to exactly 0.
    clock.setBase(-CaptureClock::kEpoch1601To1904);
    // 1904-01-01 00:00:00 UTC as a driver stamp is 9561628800 s after 1601.
    EXPECT_EQ(clock.stamp(95616288000000000ULL), 0u);
    // Driver stamps count units of 100 ns: 15 of them are 1.5 microseconds, cut down to 1.
    EXPECT_EQ(clock.stamp(95616288000000000ULL + 15), 1u);
    // Replaces the base set above with one taken from the system's clock, which makes a driver
    // stamp of this moment agree with now().
    clock.start();
    const int64_t now = CaptureClock::now();
    const int64_t stamped = static_cast<int64_t>(clock.stamp(driverStampNow()));
    // The signed types let the difference be negative; the two clock readings may lie up to two
    // seconds apart.
    EXPECT_LT(std::llabs(stamped - now), 2'000'000);
}

TEST(Packet, StreamsOverTheKeptBytesOnly) {
    PacketBuffer buffer;
    buffer.SetupBuffer(4096);
    const auto bytes = frame(100);
    PacketRecord* r = reserve(buffer, bytes);
    // Slices the record to 20 bytes. The reader ends there, although the frame was longer: after 6
    // bytes a read of 64 gives the remaining 14, and the next gives 0.
    buffer.CommitRecord(r, 1, 20);
    Packet p(r, 0, 1);
    EXPECT_EQ(p.size(), 20u);
    uint8_t out[64];
    EXPECT_EQ(p.read(out, 6), 6u);
    EXPECT_EQ(std::memcmp(out, bytes.data(), 6), 0);
    EXPECT_EQ(p.tell(), 6u);
    EXPECT_EQ(p.read(out, 64), 14u);
    EXPECT_EQ(p.read(out, 1), 0u);
    // One past the end is refused. Offset 12 is the type field, whose first byte is 0x08.
    EXPECT_FALSE(p.seek(21));
    EXPECT_TRUE(p.seek(12));
    EXPECT_EQ(p.read(out, 2), 2u);
    EXPECT_EQ(out[0], 0x08);
    p.rewind();
    EXPECT_EQ(p.tell(), 0u);
    EXPECT_EQ(p.index(), 0);
    EXPECT_EQ(p.second(), 0xFFFF);
}

TEST(ReceiveRecord, LittleEndianFieldsAtTheirOffsets) {
    ReceiveRecord rec;
    // The stamp occupies bytes 20 to 27 and the length bytes 32 and 33, both with the low byte
    // first; the frame starts at byte 36. These offsets are a layout shared with whatever fills
    // the record, so they must not move.
    rec.setStamp(0x0102030405060708ULL);
    rec.setLength(0x05EA);
    EXPECT_EQ(rec.bytes()[20], 0x08);
    EXPECT_EQ(rec.bytes()[27], 0x01);
    EXPECT_EQ(rec.bytes()[32], 0xEA);
    EXPECT_EQ(rec.bytes()[33], 0x05);
    EXPECT_EQ(rec.stamp(), 0x0102030405060708ULL);
    EXPECT_EQ(rec.length(), 0x05EA);
    EXPECT_EQ(rec.frame() - rec.bytes(), 36);
    EXPECT_EQ(ReceiveRecord::kFrameRoom, 1530u);
}

} // namespace

// ---- the overwriting ring ------------------------------------------------------------------

// A frame whose bytes 14.. carry its sequence number, so a held record tells which it was and
// whether anything wrote over it.
std::vector<uint8_t> numbered(size_t n, uint32_t number) {
    std::vector<uint8_t> bytes = frame(n);
    // Repeats the number through the frame as long as four bytes fit. Up to three bytes at the
    // end, and the check bytes, keep the pattern of frame().
    for (size_t i = 14; i + 4 <= n; i += 4)
        std::memcpy(bytes.data() + i, &number, 4);
    return bytes;
}

uint32_t numberOf(const PacketRecord* r) {
    uint32_t number;
    // Copied rather than read through a pointer, as offset 14 need not be aligned for a uint32_t.
    // The record must keep at least 18 bytes.
    std::memcpy(&number, r->data() + 14, 4);
    return number;
}

// Stores frames of the sizes given in turn (a rejected one every `rejectEvery`, reserved and
// never committed) and checks after each that the ring holds one run of consecutive frames
// ending at the newest, each intact, and that the dropped ones were counted.
struct RingCase {
    const char* name;
    // Frame lengths without check bytes, used in rotation. None may be below 18, or numberOf would
    // find no whole number.
    std::vector<size_t> sizes;
    uint16_t sliceLimit;
    // 0 rejects nothing. With 3, frames 0, 3, 6 and so on are reserved but not committed.
    int rejectEvery;
};

class OverwriteRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(OverwriteRing, HoldsTheNewestFramesInOrderAndCountsTheOverwritten) {
    const RingCase& c = GetParam();
    PacketBuffer buffer;
    // Has to come before SetupBuffer, which is where the choice of layout takes effect.
    buffer.setOverwrite(true);
    buffer.SetupBuffer(64 * 1024);
    ASSERT_TRUE(buffer.overwriting());
    uint32_t stored = 0, dropped = 0, droppedSinceLap = 0;
    // Enough to go round the ring repeatedly: even the 60-byte frames take 3000 × 88 = 264,000
    // bytes, about four times the block.
    for (uint32_t i = 0; i < 3000; ++i) {
        const size_t n = c.sizes[i % c.sizes.size()];
        const auto bytes = numbered(n, i);
        PacketRecord* r = reserve(buffer, bytes);
        ASSERT_NE(r, nullptr) << i;
        // Skips the checks as well. Records that such a reservation may have pushed out are picked
        // up by takeOverwrittenCount after the next commit.
        if (c.rejectEvery && i % c.rejectEvery == 0)
            continue;
        buffer.CommitRecord(r, uint16_t(1 + i % 7), c.sliceLimit);
        ++stored;
        dropped += buffer.takeOverwrittenCount();
        droppedSinceLap = dropped;
        const uint32_t held = buffer.count();
        // Every committed frame is either still held or was counted as overwritten. The count is
        // zeroed as it is taken, hence the running sum.
        ASSERT_EQ(held + dropped, stored) << i;
        EXPECT_FALSE(buffer.isFull());
        EXPECT_LE(buffer.bytesUsed(), 64u * 1024);
        // The newest is the one just stored, and the held ones are consecutive and intact.
        ASSERT_EQ(numberOf(buffer.record(held - 1)), i);
        uint32_t previous = numberOf(buffer.record(0));
        for (uint32_t k = 1; k < held; ++k) {
            const uint32_t number = numberOf(buffer.record(k));
            ASSERT_GT(number, previous) << "packet " << k << " after frame " << i;
            // Rejected frames leave gaps in the numbers, so with them only the rising order can be
            // checked.
            if (!c.rejectEvery) {
                ASSERT_EQ(number, previous + 1);
            }
            // The code was made from the frame number at the commit. Making it again from the
            // number in the record shows that index entry k still belongs to record k after the
            // ring has wrapped.
            EXPECT_EQ(buffer.indexEntry(k).code, 1 + number % 7);
            previous = number;
        }
    }
    EXPECT_GT(droppedSinceLap, 0u);
    // About a buffer-full is held: all but the room kept free for the largest record and the
    // index share.
    EXPECT_GT(buffer.bytesUsed(), 64u * 1024 * 8 / 10);
}

// The 18 in Mixed is the shortest frame that still carries a number, and the slice limit of 100
// leaves the number at offset 14 in place. In SomeRejected the rotation and the rejection both
// have period 3, so the rejected frame is the 1,514-byte one each time.
INSTANTIATE_TEST_SUITE_P(PacketBuffer, OverwriteRing,
                         ::testing::Values(RingCase{"Small", {60}, 0, 0},
                                           RingCase{"Large", {1514}, 0, 0},
                                           RingCase{"Mixed", {60, 1514, 333, 90, 1000, 18}, 0, 0},
                                           RingCase{"Sliced", {60, 1514, 333}, 100, 0},
                                           RingCase{"SomeRejected", {1514, 60, 700}, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PacketBuffer, TheOverwriteLayoutChangesOnlyAtSetupAndATinyBlockFillsUp) {
    PacketBuffer buffer;
    buffer.SetupBuffer(64 * 1024);
    // Only records the wish: the block in use keeps its layout until the next setup, which then
    // changes it even though the size is the same.
    buffer.setOverwrite(true);
    EXPECT_FALSE(buffer.overwriting());
    buffer.SetupBuffer(64 * 1024);
    EXPECT_TRUE(buffer.overwriting());
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_EQ(buffer.bytesUsed(), 0u);
    EXPECT_DOUBLE_EQ(buffer.usage(), 0.0);

    // Overwriting is still asked for, but the block is too small for it and fills up once. One
    // full-size frame takes 16 + 1,518 + 8 = 1,542 bytes, and the 506 left cannot hold another.
    buffer.SetupBuffer(2048); // less than two of the largest records
    EXPECT_FALSE(buffer.overwriting());
    const auto bytes = frame(1514);
    PacketRecord* r = reserve(buffer, bytes);
    ASSERT_NE(r, nullptr);
    buffer.CommitRecord(r, 1, 0);
    EXPECT_EQ(reserve(buffer, bytes), nullptr);
    EXPECT_TRUE(buffer.isFull());

    buffer.setOverwrite(false);
    buffer.SetupBuffer(64 * 1024);
    EXPECT_FALSE(buffer.overwriting());
}

namespace {

// The one-step store of a whole frame must leave exactly what the general path leaves (record,
// index entry, counters, room), and must decline, changing nothing, whatever it does not cover.
struct WholeFrameCase {
    const char* name;
    size_t n;         // frame length
    size_t available; // bytes the source holds
    uint16_t type;
    // 0 for none. A limit equal to the length with check bytes, such as 104 for a 100-byte frame,
    // cuts nothing and is still a whole frame.
    uint16_t sliceLimit;
    bool overwrite;
    uint64_t bufferBytes;
    bool oneStep; // expected to be stored by the one-step path
    int frames = 3;
};

class WholeFrame : public ::testing::TestWithParam<WholeFrameCase> {};

TEST_P(WholeFrame, LeavesWhatTheGeneralPathLeavesOrDeclinesUntouched) {
    const WholeFrameCase& c = GetParam();
    // Short frames get a small id, which is stored as 0.
    setFrameClassifier([](const uint8_t* f, size_t length) {
        // Byte 20 is changed for each frame below, so the ids of longer frames differ between
        // neighbouring records and a stale id would show in the comparison.
        return uint16_t(length < 100 ? 5 : f[20] + 3 * length);
    });
    auto bytes = frame(c.n, kOther, c.type);
    // Where available equals n this drops the check bytes, so both paths have to supply them as
    // zeros.
    bytes.resize(c.available);
    const uint16_t code = 0x0123;
    PacketBuffer general;
    PacketBuffer oneStep;
    for (PacketBuffer* b : {&general, &oneStep}) {
        b->setOverwrite(c.overwrite);
        b->SetupBuffer(c.bufferBytes);
        // A fixed base makes the two buffers turn the same driver stamp into the same time;
        // otherwise the headers could not be compared byte for byte.
        b->clock().setBase(1000);
        ASSERT_EQ(b->overwriting(), c.overwrite);
    }
    const uint64_t stamp = 123456789;
    for (int i = 0; i < c.frames; ++i) {
        bytes[20] = uint8_t(i); // tells the records apart
        PacketRecord* r =
            general.ReserveRecord(bytes.data(), c.available, uint16_t(c.n), stamp, kOwn);
        if (r) {
            general.CommitRecord(r, code, c.sliceLimit);
            general.CountSeen(r);
        }
        const uint32_t countBefore = oneStep.count();
        const uint64_t usedBefore = oneStep.bytesUsed();
        // Does the work of ReserveRecord, CommitRecord and CountSeen in one call. It is not given
        // the adapter's address, which matters only for short frames, and those it declines.
        PacketRecord* s = oneStep.StoreWholeFrame(bytes.data(), c.available, uint16_t(c.n), stamp,
                                                  code, c.sliceLimit);
        // Where the general path has no room either, as for the third frame of fillsUp, null is
        // expected even in a one-step case.
        EXPECT_EQ(s != nullptr, c.oneStep && r != nullptr) << c.name << " frame " << i;
        // After a refusal the frame goes through the general path on the same buffer, so the final
        // comparison also covers a mix of both paths.
        if (!s) {
            EXPECT_EQ(oneStep.count(), countBefore);
            EXPECT_EQ(oneStep.bytesUsed(), usedBefore);
            PacketRecord* t =
                oneStep.ReserveRecord(bytes.data(), c.available, uint16_t(c.n), stamp, kOwn);
            if (t) {
                oneStep.CommitRecord(t, code, c.sliceLimit);
                oneStep.CountSeen(t);
            }
        }
    }
    ASSERT_EQ(oneStep.count(), general.count()) << c.name;
    for (uint32_t i = 0; i < general.count(); ++i) {
        const PacketRecord* a = general.record(i);
        const PacketRecord* b = oneStep.record(i);
        // Compares the header and the kept bytes but not the pad byte that follows an odd count.
        ASSERT_EQ(std::memcmp(a, b, PacketRecord::kHeaderSize + a->keptBytes()), 0) << c.name;
        EXPECT_EQ(general.indexEntry(i).offset, oneStep.indexEntry(i).offset);
        EXPECT_EQ(general.indexEntry(i).code, oneStep.indexEntry(i).code);
        EXPECT_EQ(general.indexEntry(i).second, oneStep.indexEntry(i).second);
    }
    EXPECT_EQ(oneStep.bytesUsed(), general.bytesUsed()) << c.name;
    EXPECT_EQ(oneStep.bytesAvailable(), general.bytesAvailable()) << c.name;
    EXPECT_EQ(oneStep.isFull(), general.isFull()) << c.name;
    EXPECT_EQ(oneStep.takeSeenCount(), general.takeSeenCount());
    EXPECT_EQ(oneStep.takeSeenBytes(), general.takeSeenBytes());
    EXPECT_EQ(oneStep.takeStoredCount(), general.takeStoredCount());
    EXPECT_EQ(oneStep.takeStoredBytes(), general.takeStoredBytes());
    EXPECT_EQ(oneStep.takeOverwrittenCount(), general.takeOverwrittenCount());
    setFrameClassifier(nullptr);
}

// The one-step path covers frames of 60 to 1,518 bytes; 59 and 1,519 lie just outside. It also
// wants exactly n bytes from the source, so both 80 and 104 bytes for a 100-byte frame are
// declined.
INSTANTIATE_TEST_SUITE_P(
    PacketBuffer, WholeFrame,
    ::testing::Values(
        WholeFrameCase{"sixty", 60, 60, 0x88B5, 0, false, 4096, true},
        WholeFrameCase{"odd", 61, 61, 0x0800, 0, false, 4096, true},
        WholeFrameCase{"sixtyFour", 64, 64, 0x0800, 0, false, 4096, true},
        WholeFrameCase{"sixtyFive", 65, 65, 0x0800, 0, false, 4096, true},
        WholeFrameCase{"lengthField", 100, 100, 0x0040, 0, false, 4096, true},
        WholeFrameCase{"typeLimit", 100, 100, 1500, 0, false, 4096, true},
        WholeFrameCase{"fullSize", 1514, 1514, 0x0800, 0, false, 8192, true},
        WholeFrameCase{"tagged", 1518, 1518, 0x8100, 0, false, 8192, true},
        WholeFrameCase{"oversize", 1519, 1519, 0x0800, 0, false, 8192, false},
        WholeFrameCase{"runt", 59, 59, 0x0800, 0, false, 4096, false},
        WholeFrameCase{"cutShort", 100, 80, 0x0800, 0, false, 4096, false},
        WholeFrameCase{"withCheckBytes", 100, 104, 0x0800, 0, false, 4096, false},
        WholeFrameCase{"sliced", 100, 100, 0x0800, 64, false, 4096, false},
        WholeFrameCase{"sliceAtLength", 100, 100, 0x0800, 104, false, 4096, true},
        // The ring wraps many times over: its oldest records give way as in the general path.
        WholeFrameCase{"overwrite", 100, 100, 0x0800, 0, true, 64 * 1024, true, 2000},
        WholeFrameCase{"overwriteFullSize", 1514, 1514, 0x0800, 0, true, 64 * 1024, true, 150},
        // Room for two of the three: the third is refused and the buffer marked full.
        WholeFrameCase{"fillsUp", 60, 60, 0x0800, 0, false, 2 * 88 + 87, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
