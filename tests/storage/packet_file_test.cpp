/*
 * Checks the packet file written from a PacketBuffer: a 50-byte header, then the records in
 * capture order, with numbers stored high byte first. Expected files are built here byte by byte,
 * and some are also read back with DecodePacketFile. The PacketFile fixture supplies a buffer and
 * compares the returned length with the file. PacketFileFolder adds an empty working folder, in
 * which the tests show that a write that fails, is cancelled or is killed leaves the earlier file
 * as it was. Links, FIFOs, access modes and unwritable targets are covered there and beside it.
 */
#include "storage/packet_buffer.h"
#include "storage/packet_file.h"
#include "support/packet_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kOther[6] = {0x02, 0, 0, 0, 0, 0x02};

// 1998-03-15 10:00:00 UTC.
constexpr int64_t kMarch15 = 889956000;

// Gives an empty result when the file cannot be opened, so a missing file shows up as a wrong
// size.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// n frame bytes from `source`, type 0x0800, then four check bytes; each byte distinct by position.
Bytes frame(size_t n, const uint8_t* source = kOther) {
    Bytes bytes(n + 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    if (n >= 14) {
        std::memcpy(bytes.data() + 6, source, 6);
        bytes[12] = 0x08;
        bytes[13] = 0x00;
    }
    return bytes;
}

// Puts one frame into the buffer with chosen values. The buffer must have room for it, and bytes
// must end with the four check bytes.
PacketRecord* store(PacketBuffer& buffer, const Bytes& bytes, uint16_t sliceLimit = 0,
                    uint64_t stamp = 0, uint16_t protocolId = 0) {
    PacketRecord* r =
        buffer.ReserveRecord(bytes.data(), bytes.size(), uint16_t(bytes.size() - 4), 0, kOwn);
    EXPECT_NE(r, nullptr);
    // Set between the reservation and the commit, so that it replaces the classifier's id and
    // still passes through the commit's handling of small ids.
    r->setProtocolId(protocolId);
    buffer.CommitRecord(r, 1, sliceLimit);
    // Overwrites the time made from the driver stamp of 0, so the test knows the exact value to
    // expect in the file.
    r->setTimeStamp(stamp);
    return r;
}

// Appends the low width bytes of v, highest first: 130 in a width of 4 gives 00 00 00 82.
void appendBe(Bytes& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The record as the analyser expects it, built field by field from the record's values.
Bytes expectedRecord(uint16_t id, uint16_t length, uint16_t slice, uint8_t flags, uint8_t status,
                     uint64_t stamp, const uint8_t* data) {
    Bytes out;
    appendBe(out, id, 2);
    appendBe(out, length, 2);
    appendBe(out, slice, 2);
    out.push_back(flags);
    out.push_back(status);
    appendBe(out, stamp, 8);
    // A slice of 0 means the frame was kept whole, so the length decides how many bytes follow the
    // 16-byte header.
    const uint16_t n = slice ? slice : length;
    out.insert(out.end(), data, data + n);
    // Records have an even size in the file: 15 kept bytes take 16 + 15 + 1 = 32.
    if (n & 1)
        out.push_back(0);
    return out;
}

class PacketFile : public ::testing::Test {
  protected:
    void SetUp() override { buffer.SetupBuffer(1 << 16); }
    // Writes the first count records and returns the file's bytes. It also holds WritePacketFile
    // to its contract on success: no error text, and a return value equal to the file's size.
    Bytes write(uint32_t count, PacketFileTimes times = {kMarch15, kMarch15 - 60, kMarch15 - 1}) {
        std::string error;
        const uint64_t length = WritePacketFile(path, buffer, count, times, error);
        EXPECT_EQ(error, "");
        const Bytes bytes = readFile(path);
        EXPECT_EQ(length, bytes.size());
        return bytes;
    }
    PacketBuffer buffer;
    std::string path = "out.pkt";
};

TEST_F(PacketFile, EmptyBufferGivesTheFiftyByteHeader) {
    const Bytes bytes = write(0, {kMarch15, 0, kMarch15 + 1});
    // After the first two bytes come the file's length (0x32 = 50), the record count and three
    // times, each four bytes wide. The remaining 28 bytes are zero.
    const Bytes expected = {0x07, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, //
                            0xB1, 0x31, 0x57, 0x20, // written: seconds since 1904
                            0x7C, 0x25, 0xB0, 0x80, // never started: 1970-01-01
                            0xB1, 0x31, 0x57, 0x21, //
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(PacketFileTime, AddsTheEpochDifferenceModulo32Bits) {
    // 889,956,000 + 2,082,844,800 = 2,972,800,800, which is 0xB1315720.
    EXPECT_EQ(PacketFileTime(kMarch15), 0xB1315720u); // the faulty subtraction gave 0xB8E5F620
    EXPECT_EQ(PacketFileTime(0), 2082844800u);
    // The first second of 1904 is as far back as the 32 bits reach without wrapping.
    EXPECT_EQ(PacketFileTime(-2082844800LL), 0u);
    // 2040-02-06 06:28:16 UTC is where 1904-based seconds wrap.
    EXPECT_EQ(PacketFileTime(4294967296LL - 2082844800LL), 0u);
}

TEST_F(PacketFile, SixtyByteFrameCapturedWholeIsAnEightyByteRecord) {
    const Bytes bytes = frame(60);
    PacketRecord* r = store(buffer, bytes, 0, 0x0102030405060708ULL, 1407);
    const Bytes file = write(1);
    ASSERT_EQ(file.size(), 50u + 80u);
    // Bytes 2 to 5 are the length of the whole file, 50 + 80 = 130, and bytes 6 to 9 the number of
    // records.
    EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 10), Bytes({0, 0, 0, 130, 0, 0, 0, 1}));
    EXPECT_EQ(Bytes(file.begin() + 50, file.end()),
              expectedRecord(1407, 64, 0, 0, 0, 0x0102030405060708ULL, bytes.data()));
    EXPECT_EQ(file[50 + 2], 0x00);
    EXPECT_EQ(file[50 + 3], 0x40);
    // The buffer's own record is left in the machine's order.
    EXPECT_EQ(r->length(), 64);
    EXPECT_EQ(r->protocolId(), 1407);
}

TEST_F(PacketFile, SlicedOddAndOwnShortFramesKeepTheirFieldsAndPad) {
    const Bytes big = frame(1514), odd = frame(60), own = frame(20, kOwn), runt = frame(21);
    // The four records take 80, 32, 36 and 42 bytes in the file. The adapter's own short frame is
    // written with the 20 bytes of its slice length, although the buffer set aside 24 for it, so
    // records cannot simply be copied out by their spacing in memory.
    store(buffer, big, 64, 1);
    store(buffer, odd, 15, 2);
    store(buffer, own, 0, 3);
    store(buffer, runt, 0, 4);
    const Bytes file = write(4);

    Bytes expected;
    for (auto part : {expectedRecord(0, 1518, 64, 0, 0x20, 1, big.data()),
                      expectedRecord(0, 64, 15, 0, 0x20, 2, odd.data()),
                      expectedRecord(0, 64, 20, 0, 0x02, 3, own.data()),
                      expectedRecord(0, 25, 0, 0x20, 0, 4, runt.data())})
        expected.insert(expected.end(), part.begin(), part.end());
    ASSERT_EQ(file.size(), 50 + expected.size());
    // Finds the first differing byte, so a failure reports its position instead of printing both
    // files.
    const auto diff = std::mismatch(expected.begin(), expected.end(), file.begin() + 50);
    EXPECT_EQ(diff.first, expected.end())
        << "first difference at " << diff.first - expected.begin();
    // The 15-byte slice is followed by one zero pad byte; the next record starts 32 bytes later.
    const size_t second = 50 + 16 + 64;
    EXPECT_EQ(file[second + 16 + 15], 0);
    EXPECT_EQ(file[second + 32 + 3], 64); // the next record's length field, low byte
}

TEST_F(PacketFile, StampOfTenOClockLocalOnMarch15th1998) {
    // A zone without summer time, so the offset at capture start equals the one in March 1998.
    const char* old = std::getenv("TZ");
    // Copied, because the pointer from getenv need not stay valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    // In a TZ string the sign is reversed: -5 is five hours east of UTC, so 10:00 local is 05:00
    // UTC.
    setenv("TZ", "TLT-5", 1);
    tzset();
    std::tm local{};
    local.tm_year = 98;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 10;
    local.tm_isdst = 0;
    const time_t t = mktime(&local);
    // Must follow the change of zone, as the clock takes its offset from UTC when it is started.
    buffer.clock().start();
    // From 1970 to the driver's epoch of 1601, then from seconds to units of 100 ns.
    const uint64_t driverStamp = uint64_t(t + 11644473600LL) * 10000000ULL;
    const Bytes bytes = frame(60);
    PacketRecord* r = buffer.ReserveRecord(bytes.data(), bytes.size(), 60, driverStamp, kOwn);
    buffer.CommitRecord(r, 1, 0);
    // The zone is put back before the checks, so that a failed one cannot leave it changed for
    // other tests.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    const Bytes file = write(1);
    // The stamp lies 8 bytes into the record. Its value is 2,972,800,800,000,000 microseconds, the
    // seconds from 1904 to 10:00 on that day by the local clock; had UTC been used, it would be
    // five hours less.
    EXPECT_EQ(Bytes(file.begin() + 58, file.begin() + 66),
              Bytes({0x00, 0x0A, 0x8F, 0xBF, 0x1F, 0xAC, 0x08, 0x00}));
}

TEST_F(PacketFile, ManyRecordsAcrossTheStagingBufferInCaptureOrder) {
    buffer.SetupBuffer(8 << 20);
    Bytes expected;
    uint32_t count = 0;
    // The growing step gives 14, 29, 59, 119, 142 and so on, a mix of odd and even lengths, so
    // padded and unpadded records fall at changing positions.
    for (size_t n = 14; n <= 1514; n += 1 + (n % 97)) {
        for (int k = 0; k < 160; ++k, ++count) {
            const Bytes bytes = frame(n);
            // Every third frame is sliced at half its length. For n = 14 the limit of 7 is raised
            // to 14, which is why the expected record takes its slice length from the stored
            // record.
            const uint16_t limit = k % 3 == 0 ? uint16_t(n / 2) : 0;
            PacketRecord* r = store(buffer, bytes, limit, count * 1000ULL + k);
            const Bytes rec = expectedRecord(r->protocolId(), r->length(), r->sliceLength(),
                                             r->flags(), r->status(), r->timeStamp(), bytes.data());
            expected.insert(expected.end(), rec.begin(), rec.end());
        }
    }
    ASSERT_GT(expected.size(), 2u << 20);
    // A count beyond the buffer's records is clamped to them.
    const Bytes file = write(count + 5);
    ASSERT_EQ(file.size(), 50 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 50));
    const PacketFileContents read = DecodePacketFile(file);
    EXPECT_EQ(read.fault, "");
    EXPECT_EQ(read.count, count);
    EXPECT_EQ(read.records.size(), count);
}

TEST_F(PacketFile, ReplacesAnExistingLongerFile) {
    // The new file has 130 bytes, so none of the 5,000 old ones may remain behind it.
    std::ofstream(path) << std::string(5000, 'x');
    store(buffer, frame(60));
    EXPECT_EQ(write(1).size(), 130u);
}

TEST_F(PacketFile, FailuresNameTheFileAndTheSystemsReason) {
    store(buffer, frame(60));
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{"no/such/dir/x.pkt", "No such file or directory"},
                          Case{"/dev/full", kNotRegularFile}, Case{"/dev/null", kNotRegularFile},
                          Case{".", "Is a directory"}}) {
        std::string error;
        // A failed write returns 0 and names the path as given. CheckPacketFileTarget must refuse
        // the same targets with the same words, so a caller can report the problem before there is
        // anything to save.
        EXPECT_EQ(WritePacketFile(c.path, buffer, 1, {}, error), 0u) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
        EXPECT_FALSE(CheckPacketFileTarget(c.path, error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    EXPECT_TRUE(::access("/dev/full", F_OK) == 0) << "a device is never removed";
    std::string error;
    EXPECT_TRUE(CheckPacketFileTarget("new.pkt", error)) << error;
    EXPECT_NE(::access("new.pkt", F_OK), 0) << "the check creates nothing";
}

// Names in the folder other than the ones given: temporary files left behind.
std::vector<std::string> folderNames() {
    // Lists what the current folder holds apart from . and .., the output file included. The order
    // of readdir is not defined, so the names are sorted before they are compared.
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder per test, entered for the test's length.
class PacketFileFolder : public PacketFile {
  protected:
    void SetUp() override {
        PacketFile::SetUp();
        // A writable array, since mkdtemp puts the real name in place of the X characters.
        char name[] = "/tmp/tracelet-pkt-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(name), 0);
    }
    void TearDown() override {
        // Leaves the folder before it is deleted; otherwise the next test would start in a
        // directory that is gone.
        EXPECT_EQ(chdir(previous), 0);
        std::system(("rm -rf " + folder).c_str());
    }
    // Fills the buffer with full-size frames until a reservation is refused: 2,720 records of
    // 1,542 bytes in 4 MiB. It needs a buffer that fills up, as an overwriting one would keep
    // accepting frames and the loop would not end.
    void fill(uint64_t size = 4 << 20) {
        buffer.SetupBuffer(size);
        const Bytes bytes = frame(1514);
        while (PacketRecord* r = buffer.ReserveRecord(bytes.data(), bytes.size(), 1514, 0, kOwn))
            buffer.CommitRecord(r, 1, 0);
    }
    std::string folder;
    char previous[4096] = {};
};

TEST_F(PacketFileFolder, AWriteCutShortKeepsTheEarlierFile) {
    // Cut short in the first stage, and after the first part was handed to the disk.
    for (const rlim_t limit : {rlim_t(1) << 20, rlim_t(9) << 20}) {
        SCOPED_TRACE(limit);
        // The file would be over 16 MB, well beyond both limits.
        fill(16 << 20);
        std::ofstream(path) << "an earlier file";

        // A file size limit makes the kernel cut the writes short (EFBIG), as a full disk would.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards.
        limited.rlim_cur = limit;
        // Ignored before the limit applies: by default the signal would end the test program,
        // whereas now the write fails with EFBIG and the error path runs.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string error;
        const uint64_t length = WritePacketFile(path, buffer, buffer.count(), {}, error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(length, 0u);
        EXPECT_EQ(error, path + ": File too large");
        const Bytes kept = readFile(path);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier file");
        EXPECT_EQ(folderNames(), std::vector<std::string>{path}) << "the temporary file is removed";
    }
}

TEST_F(PacketFileFolder, ProgressIsToldAndItsCancelKeepsTheEarlierFile) {
    buffer.SetupBuffer(4 << 20);
    const Bytes bytes = frame(60);
    // About 47,000 records of 88 bytes, enough for a dozen progress reports.
    while (PacketRecord* r = buffer.ReserveRecord(bytes.data(), bytes.size(), 60, 0, kOwn))
        buffer.CommitRecord(r, 1, 0);
    const uint32_t count = buffer.count();
    ASSERT_GT(count, 3 * 4096u);
    std::ofstream(path) << "an earlier file";

    // Cancelled at the second report: nothing of the new file is left.
    std::vector<uint32_t> told;
    std::string error;
    EXPECT_EQ(WritePacketFile(path, buffer, count, {}, error,
                              [&](uint32_t written, uint32_t total) {
                                  EXPECT_EQ(total, count);
                                  told.push_back(written);
                                  // Returning false cancels. The first report (4096) finds one
                                  // entry and goes on, the second (8192) finds two and stops.
                                  return told.size() < 2;
                              }),
              0u);
    EXPECT_EQ(error, kSaveCancelled);
    EXPECT_EQ(told, (std::vector<uint32_t>{4096, 8192}));
    const Bytes kept = readFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier file");
    EXPECT_EQ(folderNames(), std::vector<std::string>{path}) << "the temporary file is removed";

    // Cancelled at the very end, when every record is written: still the earlier file.
    told.clear();
    EXPECT_EQ(WritePacketFile(path, buffer, count, {}, error,
                              [&](uint32_t written, uint32_t) {
                                  told.push_back(written);
                                  // False only in the last report, after all records are written.
                                  // The old file must therefore not be replaced until that report
                                  // has been answered.
                                  return written < count;
                              }),
              0u);
    EXPECT_EQ(told.back(), count);
    EXPECT_EQ(readFile(path).size(), kept.size());

    // Not cancelled: every few thousand records and once at the end, then the new file.
    told.clear();
    EXPECT_GT(WritePacketFile(path, buffer, count, {}, error,
                              [&](uint32_t written, uint32_t) {
                                  told.push_back(written);
                                  return true;
                              }),
              0u)
        << error;
    // One report per 4096 records and one at the end, without repeating it when the count is a
    // multiple: 8192 gives 2 and 8193 gives 3.
    EXPECT_EQ(told.size(), (count - 1) / 4096 + 1);
    EXPECT_EQ(told.back(), count);
    EXPECT_EQ(DecodePacketFile(readFile(path)).count, count);
}

TEST_F(PacketFileFolder, AWriterKilledHalfwayLeavesTheEarlierFileWhole) {
    fill();
    std::ofstream(path) << "an earlier file";
    // The child is killed by SIGXFSZ in the middle of its writes, as by kill -9.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limited{1 << 20, 1 << 20};
        // Restores the default action, which ends the process, in case the signal was inherited as
        // ignored. The limit is set in the child only, so the parent can write freely below.
        std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &limited);
        std::string error;
        WritePacketFile(path, buffer, buffer.count(), {}, error);
        // Reached only if the write returned. The exit then counts as normal and the parent's
        // WIFSIGNALED check fails. _exit keeps the child from running the test program's own exit
        // handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was meant to die halfway";
    // Only the earlier file is checked, not the folder's list of names: a killed process has no
    // chance to remove its temporary file.
    const Bytes kept = readFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier file");

    // The next write replaces it whole.
    std::string error;
    const uint64_t length = WritePacketFile(path, buffer, buffer.count(), {}, error);
    EXPECT_GT(length, 1u << 20);
    EXPECT_EQ(readFile(path).size(), length);
}

TEST_F(PacketFileFolder, PacketFilesAreForTheUserAloneWhateverTheUmask) {
    store(buffer, frame(60));
    // With an empty mask nothing is taken away from the mode the writer asks for, so 0600 has to
    // come from the writer itself.
    const mode_t savedMask = umask(0);
    std::string error;
    EXPECT_GT(WritePacketFile("new.pkt", buffer, 1, {}, error), 0u) << error;
    // An existing file open to others gets the new packets, not the old openness.
    std::ofstream("old.pkt") << "x";
    chmod("old.pkt", 0666);
    EXPECT_GT(WritePacketFile("old.pkt", buffer, 1, {}, error), 0u) << error;
    umask(savedMask);
    for (const char* name : {"new.pkt", "old.pkt"}) {
        struct stat st {};
        ASSERT_EQ(stat(name, &st), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, which must be clear
        // too.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
}

TEST_F(PacketFileFolder, ALinkAsOutputIsFollowedAndStaysALink) {
    store(buffer, frame(60));
    ASSERT_EQ(mkdir("real", 0700), 0);
    std::ofstream("real/earlier.pkt") << "an earlier file";
    struct Case {
        const char* link;
        const char* to;
        const char* target;
    };
    // An existing target, a dangling link (the file is made where it points), a chain of two.
    for (const Case& c :
         {Case{"a.pkt", "real/earlier.pkt", "real/earlier.pkt"},
          Case{"b.pkt", "real/new.pkt", "real/new.pkt"}, Case{"c.pkt", "b.pkt", "real/new.pkt"}}) {
        ASSERT_EQ(symlink(c.to, c.link), 0);
        std::string error;
        const uint64_t length = WritePacketFile(c.link, buffer, 1, {}, error);
        EXPECT_EQ(length, 130u) << c.link << ": " << error;
        struct stat st {};
        // lstat describes the link itself, where stat would follow it to the file and could not
        // tell whether the link survived.
        ASSERT_EQ(lstat(c.link, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " was replaced by a regular file";
        EXPECT_EQ(readFile(c.target).size(), 130u) << c.target;
    }
    // Two links that point to each other have no end to reach, so the write must stop with ELOOP
    // and not go round for ever.
    ASSERT_EQ(symlink("loop2.pkt", "loop1.pkt"), 0);
    ASSERT_EQ(symlink("loop1.pkt", "loop2.pkt"), 0);
    std::string error;
    EXPECT_EQ(WritePacketFile("loop1.pkt", buffer, 1, {}, error), 0u);
    EXPECT_EQ(error, std::string("loop1.pkt: ") + std::strerror(ELOOP));
}

TEST_F(PacketFileFolder, AFifoIsRefusedWithoutWaitingForAReader) {
    store(buffer, frame(60));
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    ASSERT_EQ(symlink("pipe", "link-to-pipe"), 0);
    // Opening the FIFO for writing would block for ever; the alarm turns a hang into a failure.
    auto oldHandler = std::signal(SIGALRM, [](int) { _exit(3); });
    alarm(10);
    for (const char* name : {"pipe", "link-to-pipe"}) {
        std::string error;
        EXPECT_FALSE(CheckPacketFileTarget(name, error));
        EXPECT_EQ(error, std::string(name) + ": " + kNotRegularFile);
        EXPECT_EQ(WritePacketFile(name, buffer, 1, {}, error), 0u);
        EXPECT_EQ(error, std::string(name) + ": " + kNotRegularFile);
    }
    // Cancelled before the old handler returns; an alarm still pending would otherwise meet the
    // default action and end the program.
    alarm(0);
    std::signal(SIGALRM, oldHandler);
    // Both names are still there and nothing else: no temporary file was made on the way to the
    // refusal.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"link-to-pipe", "pipe"}));
}

TEST_F(PacketFileFolder, AReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    store(buffer, frame(60));
    std::ofstream(path) << "kept";
    // The folder stays writable, so the system would allow a new file to take this name. The
    // refusal has to come from looking at the file's own mode first.
    chmod(path.c_str(), 0444);
    std::string error;
    EXPECT_EQ(WritePacketFile(path, buffer, 1, {}, error), 0u);
    EXPECT_EQ(error, path + ": " + std::strerror(EACCES));
    EXPECT_EQ(readFile(path).size(), 4u);
}

} // namespace
