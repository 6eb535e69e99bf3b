#include "headless/headless_capture.h"

#include "app/core_session.h"
#include "capture/adapter_info.h"
#include "capture/process_capabilities.h"
#include "headless/status_line.h"
#include "headless/stop_signals.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/temporary_files.h"
#include "session/capture_document.h"
#include "storage/packet_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace headless_exit;
using Clock = std::chrono::steady_clock;

constexpr auto kStatusPeriod = std::chrono::seconds(1);

std::atomic<bool> g_stopRequested{false};

// Core texts end their lines with CR LF, as message boxes want them; a terminal wants LF.
std::string terminalText(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

// Core messages go to stderr, after the live status line has been ended.
class HeadlessNotifier : public Notifier {
  public:
    explicit HeadlessNotifier(StatusLine& status) : m_status(status) {}
    void showMessage(const std::string& text, const std::string& caption, NotifyIcon) override {
        m_status.finish();
        const std::string line = terminalText(text);
        if (caption.empty())
            std::fprintf(stderr, "tracelet-capture: %s\n", line.c_str());
        else
            std::fprintf(stderr, "tracelet-capture: %s: %s\n", caption.c_str(), line.c_str());
    }
    bool askYesNo(const std::string& text, const std::string& caption) override {
        showMessage(text, caption, NotifyIcon::Question);
        return false;
    }
    void playSound(const std::string&, SoundStart) override {}

  private:
    StatusLine& m_status;
};

// The headless program shows its capture only through the status line, which it polls.
class HeadlessCaptureManager : public OrvCaptureManager {
  public:
    void* GetHandle() override { return nullptr; }
    void* GetWindow() override { return nullptr; }
    void RefreshAll() override {}
    void BufferCycled() override { ++cycles; }
    void CaptureReset() override {}
    void RefreshStatistics() override {}
    void StatisticsChanged() override {}
    void AdapterChanged() override {}
    void StateChanged() override {}
    void FiltersChanged() override {}
    void SettingsChanged() override {}
    int cycles = 0;
};

void fail(const std::string& text) {
    std::fprintf(stderr, "tracelet-capture: %s\n", terminalText(text).c_str());
}

// The board's states, by number (BoardState).
const char* stateName(int state) {
    switch (state) {
    case 1:
        return "stopped";
    case 2:
        return "stopping";
    case 3:
        return "waiting for the start trigger";
    case 4:
        return "capturing";
    case 5:
        return "emptying the buffer";
    default:
        return "not open";
    }
}

std::string formatAddress(const uint8_t* a) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return text;
}

std::string formatSpeed(uint32_t hundredsOfBits) {
    if (hundredsOfBits == 0)
        return "speed unknown";
    const double mbit = double(hundredsOfBits) / 10000.0;
    char text[32];
    if (mbit >= 1000)
        std::snprintf(text, sizeof text, "%g Gbit/s", mbit / 1000);
    else
        std::snprintf(text, sizeof text, "%g Mbit/s", mbit);
    return text;
}

std::string adapterLine(const TAdapterInfo& a) {
    return a.deviceName() + "  " + a.description() + "  " + formatAddress(a.addressBytes()) + "  " +
           formatSpeed(a.linkSpeed());
}

// `reason`: why none can be opened (missing capture rights), or "".
std::string noAdaptersText(const std::string& reason) {
    // A reason is the missing capture rights, the cause to fix: it comes first.
    if (!reason.empty())
        return reason +
               "\nWithout these rights no adapters have been found that can be captured from.";
    return "no adapters have been found that can be captured from.";
}

// The message for an adapter ChooseAdapter could not pick; `usageError` when the user can
// fix it by naming one.
std::string noAdapterText(AdapterChoice::Result result, CoreSession& session,
                          const std::string& name, bool& usageError) {
    const TAdapterList& adapters = session.document().adapters();
    std::string list;
    for (const auto& a : adapters)
        list += "\n  " + adapterLine(*a);
    usageError = result != AdapterChoice::NoAdapters;
    switch (result) {
    case AdapterChoice::UnknownName:
        return "no adapter \"" + name + "\" can be captured from. The adapters:" + list;
    case AdapterChoice::SeveralOffered:
        return "more than one adapter is offered; choose one with --adapter NAME:" + list;
    default:
        return noAdaptersText(session.document().adapterError());
    }
}

const char* endText(CoreSession::CaptureEnd end) {
    switch (end) {
    case CoreSession::CaptureEnd::BufferFull:
        return "the buffer is full";
    case CoreSession::CaptureEnd::Stopped:
        return "stopped by the stop trigger";
    case CoreSession::CaptureEnd::ReplayFinished:
        return "end of the replayed file";
    case CoreSession::CaptureEnd::ReplayDamaged:
        return "the replayed file is damaged";
    default:
        return "";
    }
}

CaptureStatus statusOf(const CaptureStatistics& figures) {
    CaptureStatus s;
    s.state = stateName(figures.state);
    // Over the whole run: continuous capture restarts the per-buffer counts.
    s.received = figures.runSeenPackets;
    s.filtered = figures.runStoredPackets;
    s.kbitPerSecond = figures.kbitsLastInterval;
    s.bufferUsage = figures.usage;
    s.kernelDrops = figures.kernelDrops;
    s.lostWhileFull = figures.lostWhileFull;
    return s;
}

CoreSessionOptions sessionOptions(const HeadlessOptions& options) {
    CoreSessionOptions s;
    s.replayFile = options.replay;
    s.replaySpeed = options.replayRealSpeed ? ReplaySpeed::Real : ReplaySpeed::Max;
    s.filterFile = options.filters;
    s.settingsFile = options.settings;
    s.filterMode = options.mode;
    s.fullBufferPolicy = options.policy;
    // The command edits no filter, and what it was given must capture something.
    s.filterFileReadOnly = true;
    s.refuseUnusableCaptureSettings = true;
    return s;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void RequestHeadlessStop() {
    g_stopRequested.store(true);
}

int ListAdapters() {
    CoreSession session;
    std::string error;
    if (!session.StartCore(error)) {
        fail(error);
        return kFailed;
    }
    DriverError driverError;
    const auto adapters = session.OfferedAdapters(&driverError);
    if (!adapters) {
        fail(noAdaptersText(driverError ? driverError.message : ""));
        return kFailed;
    }
    for (const auto& a : *adapters)
        std::printf("%s\n", adapterLine(*a).c_str());
    return kDone;
}

int RunHeadlessCapture(const HeadlessOptions& options) {
    StatusLine status(stderr, isatty(STDERR_FILENO) != 0);
    HeadlessNotifier notes(status);
    // Relative names on the command line refer to where the command was started: the session
    // takes its own names so, the output is made absolute here.
    CoreSession session(&notes, sessionOptions(options));
    char started[4096];
    const std::string out =
        options.out.empty() || options.out[0] == '/' || !getcwd(started, sizeof started)
            ? options.out
            : std::string(started) + "/" + options.out;
    std::string error;
    // From the start: a signal while the capture is still being set up ends it as soon as it
    // runs (with what it took by then written), rather than ending the program unsaid.
    g_stopRequested.store(false);
    installStopSignals(RequestHeadlessStop);
    // A replay needs no capture rights at all; a live capture needs them until its one capture
    // is open, then never again.
    if (!options.replay.empty())
        dropCaptureRightsForGood();
    else
        dropCaptureRightsAfterNextCapture();
    // What a killed run left half-written beside the output goes first (only ours, and only
    // what no running writer holds).
    removeStaleTemporaryFiles(folderOf(out));
    // Refused before any capture when the packet file could not be written there (a FIFO,
    // device or terminal included, or a link another user made in a shared folder), without
    // opening or disturbing what is there.
    if (!CheckPacketFileTarget(out, error)) {
        fail("cannot write the packet file " + error);
        return kFailed;
    }
    if (!session.Start(error)) {
        if (!error.empty())
            fail(error);
        // The settings file's own "Usage Error" ends as one (it used to end with 1).
        return session.settingsFileRefused() ? kUsage : kFailed;
    }
    HeadlessCaptureManager manager;
    session.document().setCaptureManager(&manager);
    const AdapterChoice choice = session.ChooseAdapter(options.adapter);
    if (!choice.adapter) {
        bool usageError = false;
        fail(noAdapterText(choice.result, session, options.adapter, usageError));
        return usageError ? kUsage : kFailed;
    }
    if (!session.OpenAdapter(*choice.adapter))
        return kFailed;

    if (!session.StartCapture())
        return kFailed; // the board has said why

    const auto start = Clock::now();
    auto nextStatus = start + kStatusPeriod;
    std::string reason;
    while (reason.empty()) {
        session.WaitAndTick();
        const auto now = Clock::now();
        if (g_stopRequested.load())
            reason = "interrupted";
        else if (options.seconds && now - start >= std::chrono::duration<double>(*options.seconds))
            reason = "time is up";
        else
            reason = endText(session.captureEnd());
        if (now >= nextStatus) {
            status.update(statusOf(session.document().statistics()));
            nextStatus += kStatusPeriod;
        }
    }
    // A start trigger that never fired kept the whole run waiting: said, or "0 kept" is a riddle.
    const bool neverStarted = session.waitingForStart();
    session.FinishCapture();
    status.finish();

    const uint32_t length = session.WritePackets(out);
    const CaptureStatistics& figures = session.document().statistics();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string cycles;
    if (manager.cycles)
        cycles = "; the buffer filled " + std::to_string(manager.cycles) + " time(s)";
    if (figures.bytesWritten)
        cycles += ", " + StatusLine::grouped(figures.bytesWritten) +
                  " bytes stored in files named from " +
                  session.document().settings().quickSaveFileName;
    // A replay waits for a full buffer: it stops at the same record of the file on every run.
    std::string ended = "ended (" + reason + ")";
    uint64_t record = 0, records = 0;
    if (reason == endText(CoreSession::CaptureEnd::BufferFull) &&
        session.replayStoppedAt(record, records))
        ended = "stopped at record " + StatusLine::grouped(record) + " of " +
                StatusLine::grouped(records) + " (" + reason + ")";
    if (neverStarted)
        ended += " while still waiting for the start trigger";
    std::printf("Capture %s after %.1f s: %s packets received, %s kept (%s bytes)%s.\n",
                ended.c_str(), seconds, StatusLine::grouped(figures.runSeenPackets).c_str(),
                StatusLine::grouped(figures.runStoredPackets).c_str(),
                StatusLine::grouped(figures.runStoredBytes).c_str(), cycles.c_str());
    std::printf("Lost: %s dropped by the kernel, %s lost while the buffer was full.\n",
                StatusLine::grouped(figures.kernelDrops).c_str(),
                StatusLine::grouped(figures.lostWhileFull).c_str());
    // Mended: with full buffers discarded, "N received, N kept" read as if the file held them
    // all; what went where is said, and what the file holds.
    if (neverStarted)
        std::printf("The start trigger did not fire, so no packet was kept: check its time and "
                    "filters (Trigger Start in the windows, the \"Start Trigger\" section of a "
                    "settings file), or clear it.\n");
    if (figures.discarded)
        std::printf("Discarded: %s packets of full buffers (continuous capture discards a full "
                    "buffer and goes on).\n",
                    StatusLine::grouped(figures.discarded).c_str());
    if (figures.overwritten)
        std::printf("Overwritten: %s of the oldest packets made room for newer ones (the buffer "
                    "keeps the newest).\n",
                    StatusLine::grouped(figures.overwritten).c_str());
    if (figures.filed)
        std::printf("Stored: %s packets of full buffers in files named from %s.\n",
                    StatusLine::grouped(figures.filed).c_str(),
                    session.document().settings().quickSaveFileName.c_str());
    if (figures.longFrames)
        std::printf("Too long: %s frames longer than 65,531 bytes are kept with the length 65,535 "
                    "(the longest a packet file can say).\n",
                    StatusLine::grouped(figures.longFrames).c_str());
    if (figures.notStored)
        std::printf("Not stored: %s packets of full buffers discarded (the stored files reached "
                    "\"MaxFileSize\", or storing failed).\n",
                    StatusLine::grouped(figures.notStored).c_str());
    if (length == 0)
        return kFailed;
    std::printf("Wrote %s packets (%s bytes) to %s.\n",
                StatusLine::grouped(figures.storedPackets).c_str(),
                StatusLine::grouped(length).c_str(), out.c_str());
    // Mended: a damaged file used to end the replay with success, as if it had been read whole.
    // What was read before the damage is saved all the same.
    if (session.captureEnd() == CoreSession::CaptureEnd::ReplayDamaged) {
        fail(session.inputError().message);
        return kFailed;
    }
    return kDone;
}
