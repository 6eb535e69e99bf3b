#include "capture/process_capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

// Both rights lie in the first 32-bit word of the capability sets.
constexpr unsigned kCaptureRights = (1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN);

std::atomic<bool> g_dropAfterNextCapture{false};

struct ThreadCaps {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return syscall(SYS_capget, &header, data) == 0; }
    bool write() { return syscall(SYS_capset, &header, data) == 0; }
};

// Clears `bits` of the capture rights from the effective set (and from the others too when
// `forGood`); true when nothing was left to clear or the kernel took the change.
bool lower(unsigned bits, bool forGood) {
    ThreadCaps caps;
    if (!caps.read())
        return false;
    __user_cap_data_struct& d = caps.data[0];
    const unsigned clear = bits & kCaptureRights;
    const bool held =
        (d.effective & clear) != 0 || (forGood && ((d.permitted | d.inheritable) & clear) != 0);
    if (!held)
        return true;
    d.effective &= ~clear;
    if (forGood) {
        d.permitted &= ~clear;
        d.inheritable &= ~clear;
    }
    return caps.write();
}

} // namespace

bool keepCaptureRightsPermittedOnly() {
    // Nor are they handed on to programs this one starts (a mailer, a browser): no ambient or
    // inheritable rights.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    ThreadCaps caps;
    if (!caps.read())
        return false;
    if (caps.data[0].inheritable & kCaptureRights) {
        caps.data[0].inheritable &= ~kCaptureRights;
        if (!caps.write())
            return false;
    }
    return lower(kCaptureRights, false);
}

bool dropCaptureRightsForGood() {
    return lower(kCaptureRights, true);
}

void dropCaptureRightsAfterNextCapture() {
    g_dropAfterNextCapture.store(true, std::memory_order_relaxed);
}

CaptureRightsRaised::CaptureRightsRaised() {
    ThreadCaps caps;
    if (!caps.read())
        return;
    __user_cap_data_struct& d = caps.data[0];
    // Only what is permitted and not yet effective; without the rights the open fails and
    // says which are missing.
    const unsigned raise = d.permitted & kCaptureRights & ~d.effective;
    if (raise == 0)
        return;
    d.effective |= raise;
    if (caps.write())
        m_raised = raise;
}

CaptureRightsRaised::~CaptureRightsRaised() {
    if (m_captureOpened && g_dropAfterNextCapture.exchange(false, std::memory_order_relaxed))
        dropCaptureRightsForGood();
    else if (m_raised)
        lower(m_raised, false);
}
