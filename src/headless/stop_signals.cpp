#include "headless/stop_signals.h"

#include "platform/temporary_files.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> g_received{0};
void (*g_onFirst)() = nullptr;

void onStopSignal(int signal) {
    if (g_received.fetch_add(1) == 0) {
        if (g_onFirst)
            g_onFirst();
        return;
    }
    // Mended: the second signal used to end the program with the full-size temporary file of
    // the final write left behind for good.
    removeTemporaryFilesNow();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void installStopSignals(void (*onFirst)()) {
    g_onFirst = onFirst;
    g_received.store(0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Mended: HUP (a dropped ssh connection) ended the program at once and lost the capture.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Without a terminal a dropped connection shows as a broken pipe on the next status line:
    // that write fails instead, and the capture is still saved.
    std::signal(SIGPIPE, SIG_IGN);
}

int stopSignalsReceived() {
    return g_received.load();
}
