// tracelet-capture on a veth pair between two network namespaces this test creates: frames sent
// from the far end are captured live, shaped by a filter file, a settings file and the filter
// mode, and the packet file is checked record by record. Needs root; skips otherwise.

#include "app/settings_file.h"
#include "case_files.h"
#include "command_runner.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "platform/unique_fd.h"
#include "protocols/taxode.h"
#include "storage/capture_clock.h"
#include "support/packet_file_reader.h"
#include "support/veth_pair.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Falls back to "./name", a relative path, when getcwd fails. The result is not checked for
// existence, so it also serves for files still to be written.
std::string absolute(const std::string& name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".") + "/" + name;
}

// Sends raw frames on an interface of another namespace, from a thread of its own so the test's
// own thread never changes namespace.
bool sendFrames(const std::string& ns, const std::string& ifName,
                const std::vector<Bytes>& frames) {
    // Written by the sender thread and read only after join, so it needs no lock. It stays false
    // on each early return in the thread.
    bool ok = false;
    std::thread sender([&] {
        // setns moves only the calling thread, and CLONE_NEWNET makes it refuse a descriptor of
        // any other kind of namespace. The socket and the interface index below belong to a
        // namespace, so both must come after this step.
        const UniqueFd target(open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (!target || setns(target.get(), CLONE_NEWNET) != 0)
            return;
        // Protocol 0 makes this a socket that only sends: no incoming frame is queued on it.
        const UniqueFd socketFd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        const int fd = socketFd.get();
        if (fd < 0)
            return;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = int(if_nametoindex(ifName.c_str()));
        to.sll_halen = 6;
        // if_nametoindex gives 0 for an unknown name; ok then starts false and nothing is sent.
        ok = to.sll_ifindex != 0;
        for (const Bytes& f : frames) { // bounded: one pass over a fixed list
            std::memcpy(to.sll_addr, f.data(), 6);
            // After the first failed or short send the && skips all further ones, so a true result
            // means every frame went out whole. The loop still runs to its end.
            ok = ok && sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to),
                              sizeof to) == ssize_t(f.size());
            // Spaces the frames out: the 24 frames of the live test take about 120 ms, well inside
            // its 4-second capture.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    sender.join();
    return ok;
}

// Needs n of at least 14, since the header is written without a check. The seed is the last byte
// of the source address and also starts the payload pattern, so frames with different seeds differ
// in both. The type goes in high byte first: 0x8137 becomes 0x81, 0x37.
Bytes ethernetFrame(uint16_t type, size_t n, uint8_t seed) {
    Bytes f(n);
    const uint8_t head[12] = {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, seed};
    std::copy(head, head + 12, f.begin());
    f[12] = uint8_t(type >> 8);
    f[13] = uint8_t(type);
    // The cast wraps the pattern at 256: with seed 1, byte 14 is 43 and byte 85 is 0.
    for (size_t i = 14; i < n; ++i)
        f[i] = uint8_t(seed + i * 3);
    return f;
}

// An IPX frame (Ethernet II) of n bytes.
Bytes ipxFrame(size_t n, uint8_t seed) {
    // The 30 header bytes overwrite payload bytes 14 to 43, so n must be at least 44. The length
    // field covers everything after the Ethernet header: n = 60 gives 46 (0x00, 0x2E), n = 1514
    // gives 1500 (0x05, 0xDC).
    Bytes f = ethernetFrame(0x8137, n, seed);
    const uint8_t ipx[30] = {0xFF,
                             0xFF,
                             uint8_t((n - 14) >> 8),
                             uint8_t(n - 14),
                             0,
                             4,
                             0,
                             0,
                             0,
                             0,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0x04,
                             0x52,
                             0,
                             0,
                             0,
                             0,
                             0x02,
                             0,
                             0,
                             0,
                             0,
                             seed,
                             0x40,
                             0x01};
    std::copy(ipx, ipx + 30, f.begin() + 14);
    return f;
}

// A UDP datagram from 127.0.0.1 to 127.0.0.2 in a frame of n bytes (checksums left 0).
Bytes loopbackUdpFrame(size_t n, uint8_t seed) {
    Bytes f = ethernetFrame(0x0800, n, seed);
    // The IP and UDP headers take 28 bytes after the Ethernet header, so n must be at least 42.
    // For n = 60 the IP length is 46 and the UDP length, without the 20-byte IP header, is 26.
    const uint16_t total = uint16_t(n - 14);
    const uint8_t ip[28] = {0x45,
                            0,
                            uint8_t(total >> 8),
                            uint8_t(total),
                            0,
                            seed,
                            0,
                            0,
                            64,
                            17,
                            0,
                            0,
                            127,
                            0,
                            0,
                            1,
                            127,
                            0,
                            0,
                            2,
                            0x30,
                            0x39,
                            0x30,
                            0x3A,
                            uint8_t((total - 20) >> 8),
                            uint8_t(total - 20),
                            0,
                            0};
    std::copy(ip, ip + 28, f.begin() + 14);
    return f;
}

TEST(HeadlessCaptureLive, CapturesFramesFromTheFarEndIntoThePacketFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "live capture needs root (network namespaces, packet sockets)";
    if (!runQuietly("ip -V"))
        GTEST_SKIP() << "the ip command (iproute2) is missing";
    RecordingNotifier notes;
    ASSERT_TRUE(loadTaxodes());

    if (!namespacesAvailable())
        GTEST_SKIP() << "this machine does not let the test create network namespaces";
    VethPair veth("ses");
    ASSERT_TRUE(veth.create()) << "cannot create the namespaces and the veth pair";

    // The case's files: IPX only (mode 1 with the IPX filter checked), sliced to 64 bytes.
    SetPrefInt("Capture", "SlicingOn", 1);
    SetPrefInt("Capture", "SliceLength", 64);
    SetPrefInt("Capture", "StopWhenFull", 1);
    // Opening the stream creates or empties TL.flt in the working directory. SaveSettingsFile
    // carries the filters of that file into the settings file, so it has to be empty first, or
    // leftover filters would reach the child.
    std::ofstream("TL.flt").flush();
    // The child has its own configuration folder and does not see this process's preferences; they
    // reach it through this file, so it is saved after the values above are set.
    ASSERT_TRUE(SaveSettingsFile(absolute("case.ini")));
    writeIpxFilterFile(absolute("case.flt"));

    CommandRunner runner(absolute("live"));
    const std::vector<std::string> inNamespace = {"ip", "netns", "exec", veth.captureNs};
    // Both runs of this runner write to the same stdout and stderr files, which start truncates.
    // The listing must therefore be finished and read before the capture is started.
    const CommandResult listed = runner.finish(runner.start({"--list"}, inNamespace));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // rfind with position 0 is a prefix test: the output has to begin with the interface name and
    // two spaces.
    EXPECT_EQ(listed.out.rfind(veth.captureIf + "  ", 0), 0u) << listed.out;

    const std::string out = absolute("live.pkt");
    // Uses start and not run, because the frames must be sent while the child is still capturing.
    const pid_t pid =
        runner.start({"--adapter", veth.captureIf, "--settings", absolute("case.ini"), "--filters",
                      absolute("case.flt"), "--mode", "1", "--seconds", "4", "--out", out},
                     inNamespace);
    ASSERT_GT(pid, 0);
    // The first status line says the capture runs.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Frames sent before the capture runs would be missing from the file. The status is polled
    // every 20 ms; when the 5 seconds pass the test goes on, and the checks on the result decide.
    while (CommandRunner::read(runner.folder() + "/stderr").find("capturing") ==
               std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<Bytes> frames, ipx;
    // The sizes lie on both sides of the slicing limit once four check bytes are added: 60 becomes
    // 64 and stays whole, 61 becomes 65 and is cut.
    const size_t sizes[] = {60, 61, 64, 100, 101, 500, 1000, 1514};
    uint8_t seed = 1;
    for (size_t n : sizes) {
        // Each frame gets its own seed, 1 to 24, and the IPX ones get 1, 4, 7 and so on up to 22.
        // The ipx list keeps send order, which lets record i be compared with ipx[i].
        ipx.push_back(ipxFrame(n, seed++));
        frames.push_back(ipx.back());
        frames.push_back(ethernetFrame(0x88B5, n, seed++));
        frames.push_back(loopbackUdpFrame(n, seed++));
    }
    // The two readings bracket the sending. Stamps count microseconds, so the checks below allow
    // one second of slack on either side.
    const int64_t before = CaptureClock::now();
    ASSERT_TRUE(sendFrames(veth.senderNs, veth.senderIf, frames));
    const int64_t after = CaptureClock::now();

    // The capture ends itself after 4 seconds. If it overran the 20 seconds, finish would kill it
    // and leave exitCode at -1, which the next assertion reports.
    const CommandResult r = runner.finish(pid, std::chrono::seconds(20));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(time is up)"), std::string::npos) << r.out;

    const PacketFileContents file = ReadPacketFile(out);
    ASSERT_EQ(file.fault, "");
    // Fatal on a mismatch, because the loop indexes the records by the number of IPX frames.
    ASSERT_EQ(file.records.size(), ipx.size()) << "only the IPX frames are kept";
    for (size_t i = 0; i < ipx.size(); ++i) {
        const Bytes& f = ipx[i];
        const PacketFileRecord& record = file.records[i];
        SCOPED_TRACE("IPX frame of " + std::to_string(f.size()) + " bytes");
        const uint16_t length = record.length, slice = record.sliceLength;
        const uint8_t flags = record.flags, status = record.status;
        const int64_t stamp = int64_t(record.stamp);
        EXPECT_EQ(length, f.size() + 4);
        // A slice length of 0 means the record was kept whole. A 100-byte frame has length 104,
        // slice 64 and status 0x20; a 60-byte frame has length 64, slice 0 and status 0.
        EXPECT_EQ(slice, length > 64 ? 64 : 0);
        EXPECT_EQ(status, length > 64 ? 0x20 : 0);
        EXPECT_EQ(flags, 0);
        // Classified as the program classifies it: the frame and four zero check bytes.
        Bytes kept = f;
        kept.resize(f.size() + 4, 0);
        EXPECT_EQ(record.protocolId, classifyFrame(kept.data(), kept.size()));
        EXPECT_NE(record.protocolId, 0u);
        EXPECT_GE(stamp, before - 1000000);
        EXPECT_LE(stamp, after + 1000000);
        const size_t n = slice ? slice : length;
        ASSERT_EQ(record.data.size(), n);
        // The comparison stops at the shorter of the kept bytes and the frame sent, since the
        // check bytes are not in f: 60 of 64 bytes for the smallest frame, 61 of 64 for the next,
        // 64 for the longer ones.
        EXPECT_TRUE(std::equal(f.begin(), f.begin() + long(std::min<size_t>(n, f.size())),
                               record.data.begin()));
    }
}

// Sends `count` 60-byte frames numbered from 0 as fast as the socket takes them, from a thread
// in the sender's namespace; the number of frames sent.
uint32_t floodFrames(const std::string& ns, const std::string& ifName, uint32_t count) {
    uint32_t sent = 0;
    std::thread sender([&] {
        const UniqueFd target(open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (!target || setns(target.get(), CLONE_NEWNET) != 0)
            return;
        const UniqueFd socketFd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = int(if_nametoindex(ifName.c_str()));
        // Binding to the interface lets the loop use plain send without an address for each frame.
        if (!socketFd || to.sll_ifindex == 0 ||
            bind(socketFd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        Bytes f = ethernetFrame(0x88B5, 60, 7);
        for (uint32_t i = 0; i < count; ++i) { // bounded: count frames, each sent once
            // The number sits in bytes 14 to 17, right after the Ethernet header, in host byte
            // order. The test reads it back from the same offset on the same machine, so both
            // places must change together.
            std::memcpy(f.data() + 14, &i, 4);
            // A failed send is not repeated and its number is skipped, so the numbers on the wire
            // can have gaps while sent stays exact.
            if (send(socketFd.get(), f.data(), f.size(), 0) == ssize_t(f.size()))
                ++sent;
        }
    });
    sender.join();
    return sent;
}

// Reads the number that directly follows the first occurrence of label, dropping thousands
// separators: "Lost: 1,234 dropped" with label "Lost: " gives 1234. UINT64_MAX stands for a
// missing label or no digit after it, so callers check for it before calculating.
uint64_t numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return UINT64_MAX;
    std::string digits;
    for (size_t i = at + label.size(); i < text.size() && (isdigit(text[i]) || text[i] == ','); ++i)
        if (text[i] != ',')
            digits += text[i];
    return digits.empty() ? UINT64_MAX : std::stoull(digits);
}

// End to end: continuous capture that stores full buffers to disk, under a flood of frames on a
// veth pair. Every frame sent is in a stored file or the output, or counted as lost; none
// vanishes between "buffer full" and the next tick or while a buffer is written.
TEST(HeadlessCaptureLive, ContinuousCaptureAccountsForEveryFrame) {
    if (geteuid() != 0)
        GTEST_SKIP() << "live capture needs root (network namespaces, packet sockets)";
    if (!runQuietly("ip -V"))
        GTEST_SKIP() << "the ip command (iproute2) is missing";
    RecordingNotifier notes;
    if (!namespacesAvailable())
        GTEST_SKIP() << "this machine does not let the test create network namespaces";
    VethPair veth("cnt");
    ASSERT_TRUE(veth.create()) << "cannot create the namespaces and the veth pair";

    const std::string folder = absolute("continuous");
    CommandRunner runner(folder);
    // The test above sets SlicingOn and StopWhenFull to 1, so both are set explicitly here.
    SetPrefInt("Capture", "SlicingOn", 0);
    SetPrefInt("Capture", "BufferSize", 64); // about 780 frames a buffer
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 0);
    SetPrefInt("Capture", "MaxFileSize", 100);
    std::ofstream("TL.flt").flush();
    ASSERT_TRUE(SaveSettingsFile(absolute("continuous.ini")));

    // Lies beside the home folder, not in it, so the directory scan below does not count its
    // frames a second time.
    const std::string out = folder + "/last.pkt";
    const pid_t pid = runner.start({"--adapter", veth.captureIf, "--settings",
                                    absolute("continuous.ini"), "--seconds", "4", "--out", out},
                                   {"ip", "netns", "exec", veth.captureNs});
    ASSERT_GT(pid, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The flood must wait for the running capture: frames sent earlier would be neither stored nor
    // counted as lost.
    while (CommandRunner::read(folder + "/stderr").find("capturing") == std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    constexpr uint32_t kFrames = 40000;
    const uint32_t sent = floodFrames(veth.senderNs, veth.senderIf, kFrames);
    EXPECT_EQ(sent, kFrames);
    const CommandResult r = runner.finish(pid, std::chrono::seconds(20));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<uint32_t> numbers;
    DIR* dir = opendir((folder + "/home").c_str());
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (dirent* e = readdir(dir)) {
        // Stored buffers are named from "QuickSaveFileName" in the program directory.
        if (std::string(e->d_name).rfind("PS_", 0) != 0)
            continue;
        ++files;
        // The loop binds to a data member of the returned temporary, which keeps the whole result
        // alive until the loop ends.
        for (const PacketFileRecord& rec : ReadPacketFile(folder + "/home/" + e->d_name).records) {
            uint32_t n;
            // memcpy is used because offset 14 need not be aligned for a uint32_t. The record must
            // hold at least 18 bytes; the flood's frames have 60.
            std::memcpy(&n, rec.data.data() + 14, 4);
            numbers.push_back(n);
        }
    }
    closedir(dir);
    for (const PacketFileRecord& rec : ReadPacketFile(out).records) {
        uint32_t n;
        std::memcpy(&n, rec.data.data() + 14, 4);
        numbers.push_back(n);
    }
    // Shows that buffers really were stored again and again: 40,000 frames at about 780 a buffer
    // would fill some 51.
    EXPECT_GE(files, 10) << r.out;
    const uint64_t drops = numberAfter(r.out, "Lost: ");
    const uint64_t lost = numberAfter(r.out, "dropped by the kernel, ");
    // Must come before the sum: adding UINT64_MAX would wrap around and act as minus one.
    ASSERT_NE(drops, UINT64_MAX) << r.out;
    ASSERT_NE(lost, UINT64_MAX) << r.out;
    // Kernel drops are allowed as long as they are counted: 39,000 frames kept, 1,000 dropped and
    // 0 lost would account for 40,000 sent.
    EXPECT_EQ(numbers.size() + drops + lost, sent) << r.out;
    EXPECT_EQ(lost, 0u) << "held in the kernel ring while the buffer was stored";
    EXPECT_EQ(numberAfter(r.out, "packets received, "), numbers.size()) << "kept, in all files";
    // Each frame once, in order, wherever it was kept.
    std::sort(numbers.begin(), numbers.end());
    // readdir returns the files in no fixed order, hence the sort; a frame stored twice then shows
    // up as two equal neighbours.
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

} // namespace
