#include "capture/process_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {
// Nice steps of the high priority class; lowering the nice value needs CAP_SYS_NICE, so without
// it nothing changes.
constexpr int kHighClassBoost = 5;

std::mutex g_mutex;
bool g_raised = false;
int g_savedNice = 0;

int currentNice(id_t who) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, who);
    return errno == 0 ? nice : 0;
}
} // namespace

void setHighPriorityClass(bool on) {
    std::lock_guard lock(g_mutex);
    // On Linux PRIO_PROCESS with the process id reaches the main (interface) thread only.
    const id_t process = id_t(getpid());
    if (on && !g_raised) {
        const int nice = currentNice(process);
        if (setpriority(PRIO_PROCESS, process, std::max(-20, nice - kHighClassBoost)) == 0) {
            g_savedNice = nice;
            g_raised = true;
        }
    } else if (!on && g_raised) {
        setpriority(PRIO_PROCESS, process, g_savedNice);
        g_raised = false;
    }
}

void setCurrentThreadPriority(int priority) {
    const id_t thread = id_t(syscall(SYS_gettid));
    const int steps = std::clamp(priority, -3, 3); // 15 and -15 are the far ends
    setpriority(PRIO_PROCESS, thread, std::clamp(currentNice(thread) - 2 * steps, -20, 19));
}
