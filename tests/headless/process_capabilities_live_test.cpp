// tracelet-capture holds its capture rights no longer than it needs them: run as an account
// without root whose only rights are CAP_NET_RAW and CAP_NET_ADMIN (as the program file grants
// them), every thread has no effective capability during a replay and once a live capture on a
// veth pair of the test's own is open, and the capture still gets every frame. Needs root (to
// make the namespaces and start the account's process); skips otherwise.

#include "command_runner.h"
#include "platform/unique_fd.h"
#include "support/veth_pair.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t kNobody = 65534;

// The account's process starts with both rights permitted and effective, as a program file
// given them with setcap does (here through ambient rights, which need no file attributes).
const std::vector<std::string> kAsAccountWithRights = {"setpriv",
                                                       "--reuid=65534",
                                                       "--regid=65534",
                                                       "--clear-groups",
                                                       "--inh-caps=+net_raw,+net_admin",
                                                       "--ambient-caps=+net_raw,+net_admin"};

struct ThreadRights {
    std::string task, effective, permitted;
};

std::string field(const std::string& status, const std::string& name) {
    const size_t at = status.find(name + ":\t");
    return at == std::string::npos ? "" : status.substr(at + name.size() + 2, 16);
}

std::vector<ThreadRights> rightsOfThreads(pid_t pid) {
    std::vector<ThreadRights> threads;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        const std::string status = CommandRunner::read(entry.path().string() + "/status");
        threads.push_back(
            {entry.path().filename().string(), field(status, "CapEff"), field(status, "CapPrm")});
    }
    return threads;
}

// Waits until the program runs its capture thread (the capture is open), then reads the rights
// of every thread.
std::vector<ThreadRights> rightsOnceCapturing(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const std::string comm = CommandRunner::read("/proc/" + std::to_string(pid) + "/comm");
        if (comm.rfind("tracelet-captur", 0) == 0 && rightsOfThreads(pid).size() >= 2)
            return rightsOfThreads(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

void expectNoRights(const std::vector<ThreadRights>& threads) {
    ASSERT_GE(threads.size(), 2u) << "the capture thread never ran";
    for (const ThreadRights& t : threads) {
        SCOPED_TRACE("thread " + t.task);
        EXPECT_EQ(t.effective, "0000000000000000");
        EXPECT_EQ(t.permitted, "0000000000000000") << "the one capture is open: gone for good";
    }
}

bool sendFrames(const std::string& ns, const std::string& ifName, int count) {
    bool ok = false;
    std::thread sender([&] {
        const UniqueFd target(open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (!target || setns(target.get(), CLONE_NEWNET) != 0)
            return;
        const UniqueFd fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = int(if_nametoindex(ifName.c_str()));
        ok = fd && to.sll_ifindex != 0 &&
             bind(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        // Non-IP frames (local experimental type) between two made-up stations.
        uint8_t frame[60] = {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, 0x01, 0x88, 0xB5};
        for (int i = 0; ok && i < count; ++i) {
            frame[14] = uint8_t(i);
            ok = send(fd.get(), frame, sizeof frame, 0) == ssize_t(sizeof frame);
        }
    });
    sender.join();
    return ok;
}

class CaptureRightsLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to start a process of another account with given rights";
        if (!runQuietly("setpriv --version") || !runQuietly("ip -V"))
            GTEST_SKIP() << "setpriv (util-linux) or ip (iproute2) is missing";
        // The account's own folder: outside the test's private one, which it cannot enter.
        char pattern[] = "/tmp/tracelet-rights-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        runner = std::make_unique<CommandRunner>(m_folder + "/run");
        ASSERT_TRUE(runQuietly("chown -R 65534:65534 " + m_folder));
        chmod(m_folder.c_str(), 0755);
    }
    void TearDown() override {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    std::string path(const std::string& name) const { return runner->folder() + "/" + name; }

    std::unique_ptr<CommandRunner> runner;

  private:
    std::string m_folder;
};

TEST_F(CaptureRightsLive, AReplayRunsWithoutAnyCaptureRight) {
    // Four frames a second apart, replayed at their pace: time to look at the threads.
    std::string file("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8);
    file.append(8, '\0').append("\xFF\xFF\x00\x00\x01\x00\x00\x00", 8);
    for (char second = 1; second <= 4; ++second) {
        file.append(1, second).append(7, '\0');
        file.append("\x3C\x00\x00\x00\x3C\x00\x00\x00", 8);
        file.append("\x02\x00\x00\x00\x00\x99\x02\x00\x00\x00\x00\x01\x88\xB5", 14).append(46, 'x');
    }
    std::ofstream(path("paced.pcap"), std::ios::binary) << file;

    const pid_t pid = runner->start(
        {"--replay", path("paced.pcap"), "--replay-speed", "real", "--out", path("replay.pkt")},
        kAsAccountWithRights);
    ASSERT_GT(pid, 0);
    expectNoRights(rightsOnceCapturing(pid));
    const CommandResult r = runner->finish(pid);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("4 packets received, 4 kept"), std::string::npos) << r.out;
}

TEST_F(CaptureRightsLive, ALiveCaptureDropsItsRightsOnceOpenAndStillGetsEveryFrame) {
    if (!namespacesAvailable())
        GTEST_SKIP() << "this machine does not let the test create network namespaces";
    VethPair veth("rig");
    ASSERT_TRUE(veth.create()) << "cannot create the namespaces and the veth pair";

    std::vector<std::string> prefix = {"ip", "netns", "exec", veth.captureNs};
    prefix.insert(prefix.end(), kAsAccountWithRights.begin(), kAsAccountWithRights.end());
    const pid_t pid = runner->start(
        {"--adapter", veth.captureIf, "--seconds", "3", "--out", path("live.pkt")}, prefix);
    ASSERT_GT(pid, 0);
    expectNoRights(rightsOnceCapturing(pid));
    // Promiscuous mode is set by the capture thread, which has no right left: the kernel lets
    // a packet socket ask for it.
    EXPECT_TRUE(waitUntil([&] { return veth.promiscuous(); }));
    ASSERT_TRUE(sendFrames(veth.senderNs, veth.senderIf, 25));

    const CommandResult r = runner->finish(pid);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("25 packets received, 25 kept"), std::string::npos) << r.out;
}

} // namespace
