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
#include "support/recording_notifier.h"
#include "support/veth_pair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

std::string absolute(const std::string& name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".") + "/" + name;
}

// Sends raw frames on an interface of another namespace, from a thread of its own so the test's
// own thread never changes namespace.
bool sendFrames(const std::string& ns, const std::string& ifName,
                const std::vector<Bytes>& frames) {
    bool ok = false;
    std::thread sender([&] {
        const UniqueFd target(open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (!target || setns(target.get(), CLONE_NEWNET) != 0)
            return;
        const UniqueFd socketFd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        const int fd = socketFd.get();
        if (fd < 0)
            return;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = int(if_nametoindex(ifName.c_str()));
        to.sll_halen = 6;
        ok = to.sll_ifindex != 0;
        for (const Bytes& f : frames) { // bounded: one pass over a fixed list
            std::memcpy(to.sll_addr, f.data(), 6);
            ok = ok && sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to),
                              sizeof to) == ssize_t(f.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    sender.join();
    return ok;
}

Bytes ethernetFrame(uint16_t type, size_t n, uint8_t seed) {
    Bytes f(n);
    const uint8_t head[12] = {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, seed};
    std::copy(head, head + 12, f.begin());
    f[12] = uint8_t(type >> 8);
    f[13] = uint8_t(type);
    for (size_t i = 14; i < n; ++i)
        f[i] = uint8_t(seed + i * 3);
    return f;
}

// An IPX frame (Ethernet II) of n bytes.
Bytes ipxFrame(size_t n, uint8_t seed) {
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
    std::ofstream("TL.flt").flush();
    ASSERT_TRUE(SaveSettingsFile(absolute("case.ini")));
    writeIpxFilterFile(absolute("case.flt"));

    CommandRunner runner(absolute("live"));
    const std::vector<std::string> inNamespace = {"ip", "netns", "exec", veth.captureNs};
    const CommandResult listed = runner.finish(runner.start({"--list"}, inNamespace));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind(veth.captureIf + "  ", 0), 0u) << listed.out;

    const std::string out = absolute("live.pkt");
    const pid_t pid =
        runner.start({"--adapter", veth.captureIf, "--settings", absolute("case.ini"), "--filters",
                      absolute("case.flt"), "--mode", "1", "--seconds", "4", "--out", out},
                     inNamespace);
    ASSERT_GT(pid, 0);
    // The first status line says the capture runs.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (CommandRunner::read(runner.folder() + "/stderr").find("capturing") ==
               std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<Bytes> frames, ipx;
    const size_t sizes[] = {60, 61, 64, 100, 101, 500, 1000, 1514};
    uint8_t seed = 1;
    for (size_t n : sizes) {
        ipx.push_back(ipxFrame(n, seed++));
        frames.push_back(ipx.back());
        frames.push_back(ethernetFrame(0x88B5, n, seed++));
        frames.push_back(loopbackUdpFrame(n, seed++));
    }
    const int64_t before = CaptureClock::now();
    ASSERT_TRUE(sendFrames(veth.senderNs, veth.senderIf, frames));
    const int64_t after = CaptureClock::now();

    const CommandResult r = runner.finish(pid, std::chrono::seconds(20));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(time is up)"), std::string::npos) << r.out;

    const PacketFileContents file = ReadPacketFile(out);
    ASSERT_EQ(file.fault, "");
    ASSERT_EQ(file.records.size(), ipx.size()) << "only the IPX frames are kept";
    for (size_t i = 0; i < ipx.size(); ++i) {
        const Bytes& f = ipx[i];
        const PacketFileRecord& record = file.records[i];
        SCOPED_TRACE("IPX frame of " + std::to_string(f.size()) + " bytes");
        const uint16_t length = record.length, slice = record.sliceLength;
        const uint8_t flags = record.flags, status = record.status;
        const int64_t stamp = int64_t(record.stamp);
        EXPECT_EQ(length, f.size() + 4);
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
        EXPECT_TRUE(std::equal(f.begin(), f.begin() + long(std::min<size_t>(n, f.size())),
                               record.data.begin()));
    }
}

} // namespace
