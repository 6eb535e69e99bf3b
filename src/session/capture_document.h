#pragma once
// The program's one capture document: it owns the packet buffer, the adapter list and the board,
// keeps the counters the capture view shows, re-arms the board when filters, triggers or settings
// change, runs the 200 ms tick (counters, packet processors, time triggers, full-buffer policy)
// and writes the packet file. It reaches the view only through OrvCaptureManager.

#include "filters/packet_processor.h"
#include "platform/broadcaster.h"
#include "session/background_store.h"
#include "session/capture_manager.h"
#include "session/capture_settings.h"
#include "session/capture_statistics.h"
#include "session/rate_meter.h"
#include "session/tick_wake.h"
#include "storage/packet_buffer.h"
#include "storage/packet_file.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class FiltDoc;
class TBoard;
enum BoardState : int32_t;

class psCapDoc : public PktProcMgr, public TListener {
  public:
    /// Message of the warning shown when no adapter is found at start-up.
    static constexpr const char* kNoAdaptersAtStart =
        "No adapters have been found.\r\nYou will not be able to capture packets. Please check "
        "your system/network card setup.";
    /// ... and when the user chooses one.
    static constexpr const char* kNoAdaptersWhenChoosing =
        "No adapters have been found.\r\nYou will not be able to capture packets. Please check "
        "your system/network adapter setup.";
    /// ... after the missing capture rights, when they are why none was found.
    static constexpr const char* kNoAdaptersWithoutRights =
        "Until these rights are given, no adapter can be opened and you will not be able to "
        "capture packets.";
    static constexpr const char* kNoCaptureManager =
        "Application Error.\r\nCapture Manager is not setup properly";
    static constexpr const char* kNoAdapterSelected =
        "No adapter has been selected.\r\nYou will not be able to capture packets until you\r\n"
        "choose one with Select Adapter.";

    /// Allocates the buffer from "BufferSize" and listens to the filter set (borrowed, may be
    /// null) and to the preference store.
    explicit psCapDoc(FiltDoc* filterSet);
    /// Remembers the adapter, destroys the board, releases the buffer.
    ~psCapDoc() override;

    /// Set once, after the view exists; SelectInitialAdapter follows.
    void setCaptureManager(OrvCaptureManager* manager) { m_manager = manager; }
    OrvCaptureManager* captureManager() const { return m_manager; }
    /// The adapter dialog; without one SelectAdapter can only report.
    void setAdapterSelector(AdapterSelector* selector) { m_selector = selector; }

    /// Opens the remembered adapter (the last one in list order whose description matches), or
    /// asks for one.
    void SelectInitialAdapter();
    /// Runs the adapter dialog and attaches a board for the chosen adapter.
    void SelectAdapter();
    /// Makes a board for the adapter and attaches it (replacing the current one). False, after a
    /// warning with the reason, when that fails.
    bool AttachBoard(const TAdapterInfo& adapter);

    /// The board's slice limit from "SlicingOn" and "SliceLength".
    void ApplySlicing();
    /// The "Capture" settings as last loaded (at construction, at every change of one of them,
    /// and at every start).
    const CaptureSettings& settings() const { return m_settings; }
    /// Empties the buffer (re-allocating it when "BufferSize" changed) and zeroes the counters;
    /// `full` for every reset but continuous capture's.
    void ResetCapture(bool full);
    void ClearAllPackets();
    void StartCapture();
    void StopCapture();
    bool IsCapturing() const;
    /// The periodic work; driven every 200 ms by the core session, and at once when the capture
    /// thread asks for it.
    void Tick();
    /// The figures of the capture as the last tick (or start, stop, reset) left them.
    const CaptureStatistics& statistics() const { return m_statistics; }
    /// Counts the captures started, so an observer that ticks less often still sees each one.
    uint64_t captureNumber() const { return m_captureNumber; }
    /// The steady clock, in microseconds, that times the run and its rates (tests step one).
    void setClock(std::function<int64_t()> microseconds) { m_clock = std::move(microseconds); }
    /// Called on the capture thread when a tick is wanted at once (the buffer is full, a
    /// message waits); the windows queue a Tick on their event loop. It must only queue.
    void setWakeHandler(std::function<void()> handler) { m_wake.setHandler(std::move(handler)); }
    /// For a shell with its own loop: waits until the next tick is due (`until`) or wanted at
    /// once; true when it was wanted.
    bool waitForWake(std::chrono::steady_clock::time_point until) {
        return m_wake.waitUntil(until);
    }

    /// Writes every stored packet to the document's path; the file length, or 0 after a failure
    /// that has been reported to the user (with the file name and the system's reason).
    uint32_t WritePackets();
    const std::string& path() const { return m_path; }
    void setPath(const std::string& path) { m_path = path; }
    /// Told how far a save of WritePackets has come; returning false cancels the save, which
    /// then keeps an earlier file and says nothing. Empty: no progress is told.
    std::function<bool(uint32_t written, uint32_t count)> saveProgress;
    /// Whether the last WritePackets was cancelled through saveProgress.
    bool saveCancelled() const { return m_saveCancelled; }
    /// Document behaviour: closing stops a running capture; committing writes the packets.
    bool Close();
    bool Commit();

    // The packet source of the packet processors.
    uint32_t count() const override { return m_storedPackets; }
    PacketRecord* record(uint32_t index) override;
    PacketIndexEntry indexEntry(uint32_t index) const override;
    void setIndexCode(uint32_t index, uint16_t code) override;

    void notify(int32_t code, void* argument) override;

    uint32_t seenPackets() const { return m_seenPackets; }
    uint32_t seenBytes() const { return m_seenBytes; }
    uint32_t storedPackets() const { return m_storedPackets; }
    uint32_t storedBytes() const { return m_storedBytes; }
    uint32_t processed() const { return m_processed; }
    /// Calendar seconds (since 1970 UTC) of the last start and of the last stop; 0 when never.
    int64_t startTime() const { return m_startTime; }
    int64_t stopTime() const { return m_stopTime; }
    int64_t bytesAvailable() const { return m_bytesAvailable; }
    /// Totals since the user's last start or clear, over every buffer continuous capture went
    /// through (the counters above restart with each buffer).
    uint64_t totalSeenPackets() const { return m_totalSeenPackets; }
    uint64_t totalSeenBytes() const { return m_totalSeenBytes; }
    uint64_t totalStoredPackets() const { return m_totalStoredPackets; }
    uint64_t totalStoredBytes() const { return m_totalStoredBytes; }
    /// Frames refused because the buffer was full, since the last start or clear.
    uint64_t lostWhileFull() const { return m_lostWhileFull; }
    /// Frames the kernel dropped for lack of room in its ring, in this capture (or the last).
    uint64_t kernelDrops() const { return m_kernelDrops; }
    /// Packets of full buffers that continuous capture discarded as "DiscardWhenFull" asks.
    uint64_t discardedPackets() const { return m_discardedPackets; }
    /// Packets of full buffers that continuous capture was to store but discarded: the stored
    /// files had reached "MaxFileSize", or a store failed.
    uint64_t unstoredPackets() const { return m_unstoredPackets; }
    /// Packets an overwriting buffer dropped from its front to make room, since the last start
    /// or clear.
    uint64_t overwrittenPackets() const { return m_overwrittenPackets; }
    /// Kept frames longer than 65,531 bytes, whose records say 65,535 (the longest length a
    /// record holds), since the last start or clear.
    uint64_t longFrames() const { return m_longFrames; }
    /// Packets of full buffers that continuous capture stored to files.
    uint64_t filedPackets() const { return m_filedPackets; }
    /// File bytes continuous capture has stored since the last user start or clear.
    uint64_t bytesWritten() const { return m_bytesWritten; }
    uint64_t allocatedSize() const { return m_buffer.allocatedSize(); }
    /// Waits for a full buffer still being stored by continuous capture and takes its result
    /// (a failure is told to the user). A stop, a user reset and the end of the document do.
    void finishStore();
    /// The function that writes stored buffers to their files (tests slow it down or fail it).
    void setStoreWriter(BackgroundStore::Writer writer) { m_store.setWriter(std::move(writer)); }
    /// The board's state, or 0 without a board.
    int boardState() const;
    /// The description of the board's adapter, or "" without a board.
    std::string adapterDescription() const;
    /// Whether the buffer is full (asked once no capture thread writes to it).
    bool isBufferFull() const { return m_buffer.isFull(); }
    /// Whether the board's replayed file has been played to its end, and why it ended before
    /// its end (it is damaged; no error otherwise).
    bool inputFinished() const;
    DriverError inputError() const;

    TBoard* board() const { return m_board.get(); }
    PacketBuffer& buffer() { return m_buffer; }
    const PacketBuffer& buffer() const { return m_buffer; }
    PktProc1& processor() { return *m_processor; }
    /// The adapters offered (built on first need; empty when none).
    const TAdapterList& adapters();
    /// Why no adapter could be opened at the last discovery (missing capture rights), or "".
    const std::string& adapterError() const { return m_adapterError; }
    /// Whether keyboard or mouse input waits (the windows provide it): a stopped capture's
    /// hand-over to the packet processors then yields to it.
    void setUserInputPending(std::function<bool()> pending);
    /// Where the adapter list comes from: by default the machine's interfaces (and a named
    /// replay file). Returns null when none qualifies; `error` receives a missing-rights failure.
    using AdapterListSource = std::function<std::unique_ptr<TAdapterList>(DriverError* error)>;
    void setAdapterListSource(AdapterListSource source) { m_adapterSource = std::move(source); }
    /// Whether the document remembers its adapter when destroyed (off for a replayed file).
    void setRememberAdapter(bool remember) { m_rememberAdapter = remember; }

  private:
    bool buildAdapterList();
    std::string noAdaptersText(const char* text) const;
    void destroyBoard();
    void armTrigger(int index);
    /// The trigger's time condition may notify again (index as the board's program slots).
    void rearmTimeTrigger(int index);
    void takeCounters(bool& changed);
    void feedProcessors(bool yieldToInput, bool& changed);
    /// Hands n new packets with no error flag and no trigger to processors that pass over such
    /// packets, in one step; false (nothing done) when that cannot be.
    bool passOverPlain(uint32_t n, bool& changed);
    /// The hand-over while an overwriting buffer may move its front: each packet is copied out
    /// under the board's lock, so the processors (and a trigger's message box) run without it.
    void feedProcessorsOverwriting(bool& changed);
    void timeTriggers();
    /// Notifies once for each frame the stop trigger matched that the capture filters refused.
    void unkeptStopNotices();
    void bufferFull();
    /// Hands the full buffer to the background store, under the next stored file's name, and
    /// lets the capture go on in the second block; the message for the user when that fails.
    std::string storeFullBuffer();
    int64_t now() const;
    /// Fills the snapshot; true when a figure the shells show has changed.
    bool updateStatistics();
    /// The same, telling the capture manager when they changed.
    void statisticsMayHaveChanged();
    /// The run's clock: it starts with a capture or a clear, and ends with the capture.
    void startRun();
    void endRun();
    /// Takes the result of an ended store (waiting for it when `wait`): its bytes count as
    /// written, or its packets as not stored; the message for the user when it failed.
    std::string collectStore(bool wait);
    /// Makes the second block as large as the buffer, for the store; false when it cannot be had.
    bool prepareStoreBlock();
    /// Reloads the settings and hands the board its part of them.
    void loadSettings();
    /// Re-sets the buffer from "BufferSize"; the failure text, or "" when it worked. A size that
    /// fails gives way to the default size (said in the text).
    std::string setupBuffer();
    /// Stores the default "BufferSize" after setupBuffer fell back to it.
    void storeDefaultSizeIfFellBack();
    void setBoardState(int state);
    /// Suspends a capturing board around a reset or store; returns the state it had.
    BoardState suspendBoard();
    /// Ends the suspension: waiting again when it waited for its start trigger, else capturing.
    void resumeBoard(BoardState before);
    /// Continuous capture holds frames back while the buffer is full; a stopping one refuses.
    void applyFullPolicy();
    uint32_t writePacketsTo(const std::string& path, std::string& error,
                            const WriteProgress& progress = {});

    FiltDoc* m_filterSet;
    OrvCaptureManager* m_manager = nullptr;
    AdapterSelector* m_selector = nullptr;
    std::string m_path;
    bool m_saveCancelled = false;

    uint32_t m_seenPackets = 0;
    uint32_t m_seenBytes = 0;
    uint32_t m_storedPackets = 0;
    uint32_t m_storedBytes = 0;
    uint32_t m_processed = 0;
    int64_t m_startTime = 0;
    int64_t m_stopTime = 0;
    int64_t m_bytesAvailable = 0;
    uint64_t m_bytesWritten = 0; // can pass 4 GiB: "MaxFileSize" goes to 10,000 MB
    uint64_t m_totalSeenPackets = 0;
    uint64_t m_totalSeenBytes = 0;
    uint64_t m_totalStoredPackets = 0;
    uint64_t m_totalStoredBytes = 0;
    uint64_t m_lostWhileFull = 0;
    uint64_t m_unstoredPackets = 0;
    uint64_t m_discardedPackets = 0;
    uint64_t m_filedPackets = 0;
    uint64_t m_longFrames = 0;
    uint64_t m_kernelDrops = 0;
    uint64_t m_overwrittenPackets = 0;
    uint64_t m_kernelDropsAtClear = 0; // the system counts a whole capture; a clear restarts ours
    uint64_t m_captureNumber = 0;
    int64_t m_runStart = 0;
    int64_t m_runEnd = 0;
    bool m_runEnded = true;
    RateMeter m_rate;
    CaptureStatistics m_statistics;
    CaptureSettings m_settings;
    std::function<int64_t()> m_clock;
    uint32_t m_stopNotices = 0; // taken from the board, not yet notified
    // Notable packets (isNotablePacket) among those taken from the board and not yet handed to
    // the processors, or more: while it is 0 the hand-over need not read the records.
    uint64_t m_notableUnfed = 0;
    // A time condition notifies once per arming (a new board, an edited trigger, a start), not
    // on every tick once its time has come: [0] the start trigger, [1] the stop trigger.
    bool m_timeFired[2] = {false, false};
    TickWake m_wake;
    // One record copied out of an overwriting buffer for the processors.
    alignas(8) uint8_t m_recordCopy[PacketRecord::kHeaderSize + PacketBuffer::kMaxWholeFrame + 2];

    std::unique_ptr<TAdapterList> m_adapters;
    std::string m_adapterError;
    AdapterListSource m_adapterSource;
    std::function<bool()> m_userInputPending;
    std::unique_ptr<TBoard> m_board;
    PacketBuffer m_buffer;
    int m_lastState = 0;
    std::unique_ptr<PktProc1> m_processor;
    // The full buffer continuous capture is storing (the second block, swapped with the
    // buffer's), and the store writing it on a thread of its own; its end asks for a tick.
    PacketBuffer m_storing;
    BackgroundStore m_store{[this] { m_wake.post(); }};
    uint64_t m_bytesPending = 0; // the length of the file being stored
    bool m_inTick = false;
    bool m_rememberAdapter = true;
    // Continuous capture that failed to store a buffer says so once, then only discards.
    bool m_storeFailed = false;
    bool m_storeDefaultSize = false;
};
