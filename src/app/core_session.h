#pragma once
// The core of a running program: what start-up builds and shut-down takes apart, each in its
// fixed order. Start-up: the preference store, the program directory as the current directory,
// the protocol database, the two triggers, the filter file opened as the program's filter set,
// the capture document with its adapter source (the machine's adapters or a replayed file).
// Shut-down: the document (it remembers the adapter and destroys the board), the triggers
// (saved to the store), the colour tables. The headless command and the windowed program are
// shells over one session; the triggers and the filter set stay reachable program-wide through
// startTrigger(), stopTrigger() and mainFilterSet(), as the parts below the session need them.

#include "capture/adapter_info.h"
#include "capture/replay_driver.h"
#include "session/capture_settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AdapterSelector;
class FiltDoc;
class Notifier;
class OrvCaptureManager;
class Trigger;
class psCapDoc;

struct CoreSessionOptions {
    /// A pcap file captured from instead of the machine's adapters: only it is offered, and it is
    /// never remembered as the user's adapter. Empty: the machine's adapters, with the replay
    /// adapter TRACELET_REPLAY names beside them.
    std::string replayFile;
    ReplaySpeed replaySpeed = ReplaySpeed::Max;
    /// The filter file used as the program's filter set; empty: the program's own ("FiltersFile",
    /// default "TL.flt"), created empty when missing.
    std::string filterFile;
    /// A settings file applied once the filter set is open, as Load Settings does; empty: none.
    std::string settingsFile;
    /// A filter mode (0, 1, 2) set after start-up and kept as the user's choice; none: the stored
    /// one.
    std::optional<int> filterMode;
    /// A full-buffer policy set after the settings file, and kept like the options dialog's
    /// choice; none: the stored one.
    std::optional<FullBufferPolicy> fullBufferPolicy;
    /// The filter set's file is only read: nothing writes it, and the filters of the settings
    /// file are merged in memory (the headless command edits no filter).
    bool filterFileReadOnly = false;
    /// Start fails with one message when the stored "BufferSize" or "CaptureBufferCount" can
    /// give no buffer or no receive call, or when the buffer cannot be had, rather than going on
    /// to a capture that keeps nothing (the windows keep their dialog's ranges instead).
    bool refuseUnusableCaptureSettings = false;
};

/// The adapter ChooseAdapter picked, or why it picked none.
struct AdapterChoice {
    enum Result {
        Chosen,
        NoAdapters,     // none can be captured from (document().adapterError() may say why)
        UnknownName,    // no offered adapter has the name asked for
        SeveralOffered, // none named or remembered, and more than one offered
    };
    Result result = NoAdapters;
    const TAdapterInfo* adapter = nullptr;
};

class CoreSession {
  public:
    /// Why the last capture ended, as the Tick that saw it end found it.
    enum class CaptureEnd {
        None,           // still capturing, or none started
        Stopped,        // the board stopped (the user, the stop trigger, or its thread)
        BufferFull,     // stopped on a full buffer ("StopWhenFull")
        ReplayFinished, // the replayed file is read and a whole tick brought nothing new
        ReplayDamaged,  // the same, up to a damage in the file (inputError says where)
    };
    /// The period of the tick both shells drive.
    static constexpr auto kTickPeriod = std::chrono::milliseconds(200);

    /// Installs `notifier` (not owned; null: messages go to stderr) as the program's notifier
    /// until the session is destroyed. Relative file names in `options` refer to the current
    /// directory when Start begins. Builds nothing yet.
    explicit CoreSession(Notifier* notifier = nullptr, CoreSessionOptions options = {});
    /// Shuts down, then puts back the stderr notifier.
    ~CoreSession();
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    /// The process's part of start-up, enough to list the adapters: the preference store, the
    /// program directory made the current directory, the protocol database. False with the
    /// message to show in `error`.
    bool StartCore(std::string& error);
    /// The whole start-up: the named files checked, StartCore (when not done), the triggers, the
    /// filter set, the settings file, the filter mode, the capture document. False with the
    /// message to show in `error`, empty when it has been shown already (the settings file
    /// loader reports its own failures).
    bool Start(std::string& error);
    bool started() const { return m_document != nullptr; }
    /// After a failed Start: the settings file was refused for what it holds (a usage error,
    /// which the user mends in the file), not for a failure to read it.
    bool settingsFileRefused() const { return m_settingsRefused; }
    /// Tears down what was built, in the shut-down order; later calls do nothing.
    void ShutDown();

    // What Start built; valid from a successful Start to ShutDown.
    psCapDoc& document() { return *m_document; }
    FiltDoc& filterSet() { return *m_filterSet; }
    /// Whether the filter set has its file (none when the file could neither be found nor made:
    /// the program then runs with an empty filter set and no Filters command).
    bool filterFileOpen() const { return m_filterFileOpen; }
    Trigger& startTrigger();
    Trigger& stopTrigger();

    /// The adapters this session offers (its replay file alone, or the machine's interfaces and
    /// the TRACELET_REPLAY adapter); nullptr when none. `error` as buildAdapterList gives it.
    std::unique_ptr<TAdapterList> OfferedAdapters(DriverError* error) const;
    /// The windows' last start-up step: the document gets the view's interface and the adapter
    /// dialog, then opens the remembered adapter or asks for one.
    void AttachView(OrvCaptureManager* manager, AdapterSelector* selector);
    /// Without a dialog: the adapter whose interface or service name is `name`; with no name,
    /// the last one whose description is the remembered adapter, else the only one offered. A
    /// replayed file is the one adapter.
    AdapterChoice ChooseAdapter(const std::string& name);
    /// Opens the adapter and attaches its board to the document; false after a warning.
    bool OpenAdapter(const TAdapterInfo& adapter);

    /// As the Start button: an empty buffer, then the capture. False when it is not capturing
    /// (the board has said why).
    bool StartCapture();
    /// The document's periodic work (every kTickPeriod), then what ended the capture, if
    /// anything: a replay played to its end is stopped here, as every shell wants it.
    void Tick();
    /// For a shell with a loop of its own: waits until the next tick is due or the capture
    /// thread wants one at once, then ticks.
    void WaitAndTick();
    /// For a shell with an event loop: `queueTick` is called (from the capture thread) when a
    /// tick is wanted at once; it must only queue one. Null: none.
    void setTickWanted(std::function<void()> queueTick);
    /// Called once by the Tick that finds the capture ended (by itself or by the user).
    void setCaptureEndHandler(std::function<void(CaptureEnd)> handler) {
        m_endHandler = std::move(handler);
    }
    CaptureEnd captureEnd() const { return m_end; }
    /// Whether the capture was still waiting for its start trigger at the last tick before it
    /// ended (or before now): it kept nothing, and the shells say why.
    bool waitingForStart() const { return m_waitingForStart; }
    /// Why the replayed file ended early (CaptureEnd::ReplayDamaged); no error otherwise.
    const DriverError& inputError() const { return m_inputError; }
    /// After a replay that ended on a full buffer: the record of the file that did not fit
    /// (from 1) and how many records the file has. False for any other end.
    bool replayStoppedAt(uint64_t& record, uint64_t& records) const;
    /// Stops the capture and takes its last counters and packets.
    void FinishCapture();
    /// Writes the stored packets to `path` as Save Packets does; the file length, 0 after a
    /// failure that has been reported.
    uint32_t WritePackets(const std::string& path);
    /// Writes the filter set's file when it has changes; false when that failed.
    bool SaveFilterSet();

  private:
    bool checkNamedFiles(std::string& error) const;
    bool openFilterSet(std::string& error);

    CoreSessionOptions m_options;
    bool m_coreStarted = false;
    bool m_triggersCreated = false;
    bool m_filterFileOpen = false;
    bool m_settingsRefused = false;
    std::unique_ptr<FiltDoc> m_filterSet;
    std::unique_ptr<psCapDoc> m_document;
    uint64_t m_captureNumber = 0; // the document's, at the last tick
    bool m_watching = false;      // a capture runs that has not ended yet
    CaptureEnd m_end = CaptureEnd::None;
    bool m_waitingForStart = false;
    DriverError m_inputError;
    uint64_t m_seenAtLastTick = 0;
    std::chrono::steady_clock::time_point m_nextTick{};
    std::function<void(CaptureEnd)> m_endHandler;
};
