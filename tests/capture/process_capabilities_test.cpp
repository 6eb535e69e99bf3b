// The capture rights of a process: kept permitted only, effective only while a capture handle
// opens, gone for good when dropped. Checked in a child process, which may change its rights
// without touching the test program's own. Needs the rights to start with (root, or a program
// file given them); skips otherwise.

#include "capture/live_driver.h"
#include "capture/process_capabilities.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

constexpr unsigned kRights = (1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN);

struct Sets {
    unsigned effective = 0, permitted = 0;
};

Sets threadSets() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    syscall(SYS_capget, &header, data);
    return {data[0].effective & kRights, data[0].permitted & kRights};
}

// Runs the checks in a child; what it returns (empty when all held) comes back to the test.
std::string inChild(std::string (*checks)()) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        readEnd.close();
        const std::string failures = checks();
        [[maybe_unused]] const ssize_t n = write(writeEnd.get(), failures.data(), failures.size());
        _exit(0);
    }
    writeEnd.close();
    std::string failures;
    char chunk[256];
    for (ssize_t n; (n = read(readEnd.get(), chunk, sizeof chunk)) > 0;)
        failures.append(chunk, size_t(n));
    waitpid(child, nullptr, 0);
    return failures;
}

std::string rightsAreHeldOnlyWhileACaptureHandleOpens() {
    std::string failures;
    auto expect = [&](bool ok, const char* what) {
        if (!ok)
            failures += std::string(what) + "; ";
    };
    expect(keepCaptureRightsPermittedOnly(), "permitted only: refused");
    expect(threadSets().effective == 0, "permitted only: still effective");
    expect(threadSets().permitted == kRights, "permitted only: no longer permitted");
    expect(!UniqueFd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)),
           "a packet socket without rights");

    {
        CaptureRightsRaised raised;
        expect(threadSets().effective == kRights, "raised: not effective");
    }
    expect(threadSets().effective == 0, "raised: still effective after the scope");

    DriverError error;
    expect(LiveDriver().open("lo", error) != nullptr, "the live driver cannot open lo");
    expect(threadSets().effective == 0, "effective after the driver opened lo");
    Sets inThread;
    std::thread([&] { inThread = threadSets(); }).join();
    expect(inThread.effective == 0, "a new thread has them effective");

    expect(dropCaptureRightsForGood(), "for good: refused");
    expect(threadSets().permitted == 0, "for good: still permitted");
    {
        CaptureRightsRaised raised;
        expect(threadSets().effective == 0, "raised after they were dropped for good");
    }
    expect(LiveDriver().open("lo", error) == nullptr &&
               error.code == driver_status::kPermissionDenied,
           "opened without rights, or not told why");
    return failures;
}

TEST(CaptureRights, AreHeldOnlyWhileACaptureHandleOpens) {
    if (threadSets().permitted != kRights)
        GTEST_SKIP() << "this process has no CAP_NET_RAW and CAP_NET_ADMIN to manage";
    EXPECT_EQ(inChild(rightsAreHeldOnlyWhileACaptureHandleOpens), "");
}

} // namespace
