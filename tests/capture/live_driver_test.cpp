// The live driver's permission failure: its own code and a message that names the missing
// capabilities and how to grant them. Opening only makes an unbound packet socket: nothing is
// captured.

#include "capture/capture_rights.h"
#include "capture/live_driver.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

/// Drops CAP_NET_RAW and CAP_NET_ADMIN from the calling thread's effective and permitted sets
/// (the driver raises permitted rights while it opens).
bool dropCaptureCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int bit : {CAP_NET_RAW, CAP_NET_ADMIN}) {
        data[bit / 32].effective &= ~(1u << (bit % 32));
        data[bit / 32].permitted &= ~(1u << (bit % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(LiveDriver, OpeningWithoutCapabilitiesSaysWhatIsMissing) {
    // In a child, so the test program keeps its own rights.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        readEnd.close();
        char result = 'x';
        if (dropCaptureCapabilities()) {
            DriverError error;
            const bool opened = LiveDriver().open("lo", error) != nullptr;
            // The driver raises permitted rights itself, so only rights gone from the
            // permitted set refuse it; the fix named is then the one for where it runs (setcap
            // on the program, or a root that keeps its rights).
            const auto has = [&](const std::string& text) {
                return error.message.find(text) != std::string::npos;
            };
            const bool named = has("CAP_NET_RAW") && has("CAP_NET_ADMIN") &&
                               (has(std::string("setcap ") + capture_rights::kFileCapabilities) ||
                                (getuid() == 0 && has("--cap-add NET_RAW --cap-add NET_ADMIN")));
            result = !opened && error.code == driver_status::kPermissionDenied && named ? 'y' : 'n';
        }
        [[maybe_unused]] const ssize_t n = write(writeEnd.get(), &result, 1);
        _exit(0);
    }
    writeEnd.close();
    char result = 0;
    ASSERT_EQ(read(readEnd.get(), &result, 1), 1);
    waitpid(child, nullptr, 0);
    if (result == 'x')
        GTEST_SKIP() << "the capabilities cannot be dropped here";
    EXPECT_EQ(result, 'y');
}

TEST(LiveDriver, UnknownInterfaceIsNoSuchAdapter) {
    DriverError error;
    EXPECT_FALSE(LiveDriver().open("tlnosuch0", error));
    EXPECT_EQ(error.code, driver_status::kNoSuchAdapter);
    EXPECT_FALSE(LiveDriver().open("", error));
    EXPECT_FALSE(LiveDriver().open("a-name-far-too-long-for-linux", error));
    EXPECT_EQ(error.code, driver_status::kNoSuchAdapter);
}

} // namespace

namespace {

// The kernel ring holds what arrives while the capture thread is kept from it, within bounds
// that keep a capture's memory to its buffer (two while storing) and 64 MiB.
TEST(LiveDriver, RingIsSizedForTheLongestStall) {
    constexpr uint64_t MiB = 1 << 20;
    const struct {
        uint64_t linkBits, ring;
    } rows[] = {
        {1000000000, 16 * MiB},  // 1 Gbit/s: 7.5 MB, the floor
        {2500000000, 18750000},  // 2.5 Gbit/s
        {10000000000, 48 * MiB}, // 10 Gbit/s (veth): 75 MB, the ceiling
        {0, 48 * MiB},           // an unknown speed counts as 10 Gbit/s
        {UINT64_MAX, 48 * MiB},  // no overflow on absurd values
    };
    for (const auto& row : rows)
        EXPECT_EQ(LiveDriver::ringBytesFor(row.linkBits), row.ring) << row.linkBits << " bit/s";
}

} // namespace
