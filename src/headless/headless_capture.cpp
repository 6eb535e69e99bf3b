#include "headless/headless_capture.h"

#include "app/core_startup.h"
#include "app/settings_file.h"
#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "capture/replay_driver.h"
#include "filters/filter_set.h"
#include "headless/status_line.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/unique_fd.h"
#include "session/capture_document.h"
#include "storage/packet_file.h"
#include "triggers/trigger.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace headless_exit;
using Clock = std::chrono::steady_clock;

constexpr auto kTickPeriod = std::chrono::milliseconds(200);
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
    void playSound(const std::string&) override {}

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

const char* stateName(int state) {
    switch (state) {
    case kBoardReady:
        return "stopped";
    case kBoardStopRequested:
        return "stopping";
    case kBoardWaiting:
        return "waiting for the start trigger";
    case kBoardCapturing:
        return "capturing";
    case kBoardSuspended:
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

bool readableFile(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    return true;
}

// Opens the filter set as start-up does: the named file, or the program's own filter file
// (created empty when missing).
bool openFilterSet(FiltDoc& filters, const std::string& named, std::string& error) {
    if (!named.empty()) {
        if (!readableFile(named, error) || !filters.open(named)) {
            if (error.empty())
                error = named + ": cannot be read";
            error = "cannot use the filter file " + error;
            return false;
        }
        return true;
    }
    const std::string own = GetMachinePrefString("ConfigFiles", "FiltersFile", "TL.flt");
    // Created only where nothing is yet: a link left in the program directory is never followed
    // to make a file elsewhere. The file keeps the user's umask, as filter files do.
    if (!UniqueFd(
            ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) &&
        errno != EEXIST)
        return true; // as at start-up: without its filter file the set is empty
    filters.open(own);
    return true;
}

// The adapter to capture from; nullptr after a message. `usageError` tells a wrong name.
const TAdapterInfo* chooseAdapter(psCapDoc& doc, const HeadlessOptions& options, bool& usageError) {
    usageError = false;
    const TAdapterList& adapters = doc.adapters();
    if (adapters.empty()) {
        std::string text = "no adapters have been found that can be captured from.";
        if (!doc.adapterError().empty())
            text += "\n" + doc.adapterError();
        fail(text);
        return nullptr;
    }
    if (!options.replay.empty())
        return adapters.front().get();

    auto list = [&] {
        std::string text;
        for (const auto& a : adapters)
            text += "\n  " + adapterLine(*a);
        return text;
    };
    if (!options.adapter.empty()) {
        for (const auto& a : adapters)
            if (a->deviceName() == options.adapter || a->serviceName() == options.adapter)
                return a.get();
        usageError = true;
        fail("no adapter \"" + options.adapter + "\" can be captured from. The adapters:" + list());
        return nullptr;
    }
    // As the windows do: the last adapter whose description is the remembered one.
    const std::string remembered = GetPrefString("Adapter", "AdapterName", "");
    const TAdapterInfo* chosen = nullptr;
    for (const auto& a : adapters)
        if (!remembered.empty() && a->description() == remembered && a->valid())
            chosen = a.get();
    if (chosen)
        return chosen;
    if (adapters.size() == 1)
        return adapters.front().get();
    usageError = true;
    fail("more than one adapter is offered; choose one with --adapter NAME:" + list());
    return nullptr;
}

CaptureStatus statusOf(const psCapDoc& doc) {
    CaptureStatus s;
    s.state = stateName(doc.boardState());
    s.received = doc.seenPackets();
    s.filtered = doc.storedPackets();
    s.receivedBytes = doc.seenBytes();
    const uint64_t size = doc.allocatedSize();
    s.bufferUsage =
        size ? 1.0 - double(std::max<int64_t>(0, doc.bytesAvailable())) / double(size) : 0.0;
    return s;
}

void onSignal(int) {
    RequestHeadlessStop();
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

void RequestHeadlessStop() {
    g_stopRequested.store(true);
}

int ListAdapters() {
    std::string error;
    if (!StartCore(error)) {
        fail(error);
        return kFailed;
    }
    DriverError driverError;
    const auto adapters = buildAdapterList(0, &driverError);
    if (!adapters) {
        std::string text = "no adapters have been found that can be captured from.";
        if (driverError)
            text += "\n" + driverError.message;
        fail(text);
        return kFailed;
    }
    for (const auto& a : *adapters)
        std::printf("%s\n", adapterLine(*a).c_str());
    return kDone;
}

int RunHeadlessCapture(const HeadlessOptions& options) {
    StatusLine status(stderr, isatty(STDERR_FILENO) != 0);
    HeadlessNotifier notes(status);
    setNotifier(&notes);
    struct ResetNotifier {
        ~ResetNotifier() { setNotifier(nullptr); }
    } resetNotifier;

    std::string error;
    // Relative names on the command line refer to where the command was started, not to the
    // program directory that start-up enters.
    char started[4096];
    const std::string here = getcwd(started, sizeof started) ? std::string(started) + "/" : "";
    auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : here + p; };
    const std::string out = absolute(options.out), replay = absolute(options.replay);
    const std::string settings = absolute(options.settings), filterFile = absolute(options.filters);

    if (!replay.empty()) {
        DriverError replayError;
        ReplayDriver probe(ReplaySpeed::Max);
        if (!readableFile(replay, error) || !probe.open(replay, replayError)) {
            fail(error.empty() ? replayError.message : "cannot replay " + error);
            return kFailed;
        }
        setReplaySource(replay, options.replayRealSpeed ? ReplaySpeed::Real : ReplaySpeed::Max);
    }
    if (!settings.empty() && !readableFile(settings, error)) {
        fail("cannot use the settings file " + error);
        return kFailed;
    }
    // Refused before any capture when the packet file could not be written there (a FIFO,
    // device or terminal included), without opening or disturbing what is there.
    if (!CheckPacketFileTarget(out, error)) {
        fail("cannot write the packet file " + error);
        return kFailed;
    }
    if (!StartCore(error)) {
        fail(error);
        return kFailed;
    }

    CreateTriggers();
    struct TriggersGuard {
        ~TriggersGuard() { DestroyTriggers(); }
    } triggersGuard;
    FiltDoc filters;
    if (!openFilterSet(filters, filterFile, error)) {
        fail(error);
        return kFailed;
    }
    if (!settings.empty() && !LoadSettingsFile(settings))
        return kFailed; // the loader has said why
    if (options.mode)
        filters.setFilterMode(*options.mode);

    psCapDoc doc(&filters);
    HeadlessCaptureManager manager;
    doc.setCaptureManager(&manager);
    if (!replay.empty()) {
        // Only the file is offered, and it is not remembered as the user's adapter.
        doc.setAdapterListSource([](DriverError*) {
            auto list = std::make_unique<TAdapterList>();
            discoverReplayAdapter(0, *list);
            return list->empty() ? nullptr : std::move(list);
        });
        doc.setRememberAdapter(false);
    }
    bool usageError = false;
    const TAdapterInfo* adapter = chooseAdapter(doc, options, usageError);
    if (!adapter)
        return usageError ? kUsage : kFailed;
    if (!doc.AttachBoard(*adapter))
        return kFailed;

    // As the start button does: an empty buffer, then the capture.
    g_stopRequested.store(false);
    installSignalHandlers();
    doc.ResetCapture(true);
    doc.StartCapture();
    if (!doc.IsCapturing())
        return kFailed; // the board has said why

    const auto start = Clock::now();
    auto nextTick = start + kTickPeriod;
    auto nextStatus = start + kStatusPeriod;
    std::string reason;
    uint32_t seenAtLastTick = 0;
    while (reason.empty()) {
        std::this_thread::sleep_until(nextTick);
        nextTick += kTickPeriod;
        doc.Tick();
        const auto now = Clock::now();
        if (g_stopRequested.load())
            reason = "interrupted";
        else if (options.seconds && now - start >= std::chrono::duration<double>(*options.seconds))
            reason = "time is up";
        else if (!doc.IsCapturing())
            reason = doc.buffer().isFull() // the board has stopped: no thread writes to it
                         ? "the buffer is full"
                         : "stopped by the stop trigger";
        // The replay has ended once its file is read and a whole tick brought nothing new.
        else if (doc.board()->inputFinished() && doc.seenPackets() == seenAtLastTick)
            reason = "end of the replayed file";
        seenAtLastTick = doc.seenPackets();
        if (now >= nextStatus) {
            status.update(std::chrono::duration<double>(now - start).count(), statusOf(doc));
            nextStatus += kStatusPeriod;
        }
    }
    doc.StopCapture();
    doc.Tick(); // the last counters and packets
    status.finish();

    doc.setPath(out);
    const uint32_t length = doc.WritePackets();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string cycles;
    if (manager.cycles)
        cycles = " since the buffer last filled (it filled " + std::to_string(manager.cycles) +
                 " time(s))";
    if (doc.bytesWritten())
        cycles += ", " + StatusLine::grouped(doc.bytesWritten()) +
                  " bytes stored in files named from " +
                  GetPrefString("Capture", "QuickSaveFileName", "PS.PKT");
    std::printf("Capture ended (%s) after %.1f s: %s packets received, %s kept (%s bytes)%s.\n",
                reason.c_str(), seconds, StatusLine::grouped(doc.seenPackets()).c_str(),
                StatusLine::grouped(doc.storedPackets()).c_str(),
                StatusLine::grouped(doc.storedBytes()).c_str(), cycles.c_str());
    if (length == 0)
        return kFailed;
    std::printf("Wrote %s bytes to %s.\n", StatusLine::grouped(length).c_str(), out.c_str());
    filters.save(); // only when changed, as the windows keep their filter file
    return kDone;
}
