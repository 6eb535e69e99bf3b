#pragma once
// The capture board: the one adapter the document captures from. It owns the open driver handle,
// the capture thread and the three filter programs, and decides in AcceptFrame, under its lock,
// whether each frame is stored and whether a trigger fires. It is the capture thread's frame
// sink: the thread reaches nothing else, and what it has to tell the user waits here until the
// interface thread delivers it.

#include "capture/adapter_info.h"
#include "capture/frame_sink.h"
#include "filters/filter_program.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FilterPack;
class PacketBuffer;
struct PacketRecord;
class TCaptureThread;

enum BoardState : int32_t {
    kBoardConstructed = 0,   // not yet opened
    kBoardReady = 1,         // open, not capturing
    kBoardStopRequested = 2, // a stop trigger fired; the document stops the board at its tick
    kBoardWaiting = 3,       // capturing, waiting for the start trigger
    kBoardCapturing = 4,
    kBoardSuspended = 5, // the document is emptying or storing the buffer
};

/// Whether a capture is still running on the board, with its capture thread: waiting for the
/// start trigger, capturing, stopping on the stop trigger's request, or suspended (3, 4, 2, 5).
inline bool captureRunning(BoardState state) {
    return state == kBoardWaiting || state == kBoardCapturing || state == kBoardStopRequested ||
           state == kBoardSuspended;
}

/// The "Capture" settings the board works with. The session loads them from the preference store
/// and hands them over; the board and its capture thread never read the store.
struct BoardSettings {
    int32_t packageCount = 0;   // "CaptureBufferCount": receives kept queued (0: none, no capture)
    int32_t threadPriority = 0; // "CaptureThreadPriority" (2: the highest)
    int32_t linkSpeedKBits = 0; // "LinkSpeedKBits": 0 takes the adapter's link speed
};

class TBoard : public FrameSink {
  public:
    /// The board's lock, taken ahead of the capture thread, which stands back while anyone
    /// waits for it: under a flood the capture thread would otherwise take it again before a
    /// woken waiter runs. The document holds one around every reset, read or write of the
    /// buffer; every board operation takes it too (it may be taken again inside one).
    class Guard {
      public:
        explicit Guard(const TBoard& board);
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    /// Filter program slots.
    static constexpr int kCaptureProgram = 0;
    static constexpr int kStartProgram = 1;
    static constexpr int kStopProgram = 2;
    /// How long stop() waits for the capture thread before it closes the handle under it.
    static constexpr int kStopWaitMs = 5000;

    explicit TBoard(const TAdapterInfo& adapter);
    /// Ends the capture thread (if any) before anything it uses goes away, closes the handle and
    /// unloads the driver. Owners stop the board first.
    virtual ~TBoard();
    TBoard(const TBoard&) = delete;
    TBoard& operator=(const TBoard&) = delete;

    /// Enters state 1 and opens the driver. True when the handle is open.
    bool open();
    /// Taken as they are by the next start (and the link speed at once).
    void setSettings(const BoardSettings& settings);
    /// Opens the driver handle when it is not open; the reason of a failure is in lastError().
    bool ensureOpen();
    /// Starts a capture: state 3 with a start trigger armed, else 4. False, after telling the
    /// user why, when the adapter cannot be opened.
    bool start();
    /// Ends the capture thread (always before returning), enters state 1 when it was capturing,
    /// and closes the driver handle.
    void stop();
    void stopIfRequested();

    /// The document's buffer (borrowed, may be nullptr); resets the statistics.
    void setBuffer(PacketBuffer* buffer);
    void resetStatistics();
    /// Takes the filter program for slot 0 (capture), 1 (start) or 2 (stop); nullptr removes it.
    void setFilterProgram(int index, std::unique_ptr<FilterPack> program);
    /// The "StartStopCapture" settings of the start and the stop trigger.
    void setTriggerActions(bool startStopsStart, bool stopStopsCapture);
    void setSliceLimit(uint16_t limit);
    /// Seconds a firing stop trigger lets the capture go on before it stops it (0: at once), so
    /// that the buffer also holds what followed the event.
    void setStopDelay(uint32_t seconds);
    /// A stop trigger's delay that has run out by the clock requests the stop, also when no
    /// frame comes to tell (the document's tick).
    void checkStopDelay();

    uint32_t takeSeenCount();
    uint32_t takeSeenBytes();
    uint32_t takeStoredCount();
    uint32_t takeStoredBytes();
    /// Frames refused because the buffer was full, since the last take.
    uint32_t takeLostWhileFull();
    /// Packets an overwriting buffer dropped from its front since the last take.
    uint32_t takeOverwrittenCount();
    /// Frames that matched a stop trigger that only notifies but that the capture filters
    /// refused (so they were not kept), since the last take: each is to notify once.
    uint32_t takeUnkeptStopNotices();
    /// Kept frames longer than PacketBuffer::kLongestSaidFrame (their records say 65,535), since
    /// the last take.
    uint32_t takeLongFrames();
    /// Stored packets with an error flag or a trigger code (isNotablePacket), since the last take.
    uint32_t takeNotableStored();

    /// Continuous capture: a full buffer holds frames back (in the driver's queue) until the
    /// document has emptied or stored it, instead of refusing them.
    void setHoldWhenFull(bool hold);
    /// Called on the capture thread when the interface thread should tick at once (the buffer
    /// is full, a message waits). It must only queue, never call the document itself.
    void setWakeHandler(std::function<void()> wake);
    /// Shows the messages the capture thread posted; interface thread only.
    void deliverMessages();

    /// Bits per second: the settings' link speed x 1000 when set, else the adapter's.
    uint64_t linkSpeed() const;
    /// Microseconds of the capture so far, or of the last one.
    uint64_t elapsed() const;
    uint64_t startTime() const;
    uint64_t endTime() const;

    BoardState state() const { return m_state.load(std::memory_order_acquire); }
    /// Changes the state under the lock (suspend, resume, time triggers).
    void setState(BoardState state);
    bool isCapturing() const;
    bool startArmed() const;
    bool stopArmed() const;
    bool isOpen() const;

    const TAdapterInfo& adapter() const { return m_adapter; }
    const std::string& description() const { return m_adapter.description(); }
    int32_t mediaType() const { return m_adapter.mediaType(); }
    bool classKey(uint8_t out[TAdapterInfo::kClassKeySize]) const {
        return m_adapter.classKey(out);
    }
    /// The driver's error from the last failed open.
    DriverError lastError() const;
    /// Frames the driver received and dropped for lack of room since the capture started;
    /// false when the driver does not tell.
    bool driverStatistics(uint64_t& received, uint64_t& dropped);
    /// Frames the kernel dropped in the running capture, or in the last one once stopped.
    uint64_t kernelDrops();
    /// True when a replayed file has been played to its end.
    bool inputFinished() const;
    /// Why a replayed file ended before its end (it is damaged); no error otherwise.
    DriverError inputError() const;

    // ---- the capture thread's side (FrameSink) ----
    /// Decides one frame: stores it or not, fires triggers. Called with the lock held. Held
    /// when the frame must wait: continuous capture with a full buffer, or a suspended board.
    FrameVerdict AcceptFrame(const uint8_t* bytes, size_t available, uint16_t length,
                             uint64_t driverStamp) override;
    /// True while another thread waits for a Guard (read by the capture thread).
    bool lockWanted() const override { return m_lockWaiters.load(std::memory_order_relaxed) != 0; }
    void waitForRoom(int timeoutMs, const std::atomic<bool>& stop) override;
    void wakeRoomWait() override;
    void postMessage(const std::string& text, const std::string& caption, NotifyIcon icon) override;
    /// The capture thread could not set up: back to ready, as if stopped.
    void captureSetupFailed() override;

  private:
    struct PostedMessage {
        std::string text;
        std::string caption;
        NotifyIcon icon;
    };

    void enterFrames() override { m_lock.lock(); }
    void leaveFrames() override { m_lock.unlock(); }
    void reapThread();
    uint16_t runProgram(int index, const struct PacketRecord* record) const {
        return static_cast<uint16_t>(m_prepared[size_t(index)].run(record));
    }
    /// The whole decision on a frame (AcceptFrame's general path).
    [[gnu::noinline]] FrameVerdict decideFrame(const uint8_t* bytes, size_t available,
                                               uint16_t length, uint64_t driverStamp);
    FrameVerdict bufferFull();
    /// The decision on a frame ReserveRecord has just written.
    FrameVerdict decideReserved(PacketRecord* record, BoardState now, uint16_t length);
    /// A capture code that only keeps its frame: no trigger's.
    static bool isPlainCode(uint16_t code);
    /// Works out m_quickDecision and m_plainCode after the programs changed.
    void updatePlainCode();
    /// Something a held frame waits for changed (state, buffer, stop); with the lock held.
    void roomChanged();
    void wakeInterface();

    TAdapterInfo m_adapter;
    std::unique_ptr<DriverHandle> m_handle;
    std::unique_ptr<TCaptureThread> m_thread;
    mutable std::recursive_mutex m_lock;
    mutable std::atomic<int> m_lockWaiters{0};
    std::atomic<BoardState> m_state{kBoardConstructed};
    uint16_t m_sliceLimit = 0;
    // While capturing, a capture program that keeps every frame with this one code and no
    // stop program (mode 0 without triggers): each frame is stored in one step. 0 otherwise.
    uint16_t m_plainCode = 0;
    // While capturing, a capture program and no stop program: the capture program alone decides.
    bool m_quickDecision = false;
    BoardSettings m_settings;
    PacketBuffer* m_buffer = nullptr;
    std::array<std::unique_ptr<FilterPack>, 3> m_programs;
    std::array<PreparedFilterProgram, 3> m_prepared;
    bool m_startArmed = false;
    bool m_stopArmed = false;
    bool m_startStopsStart = false;
    bool m_stopStopsCapture = false;
    uint64_t m_startTime = 0;
    uint64_t m_endTime = 0;
    DriverError m_lastError;
    // A fired stop trigger with a delay: frames stamped after m_stopAfterStamp, or the clock
    // passing m_stopAfterClock, stop the capture (CaptureClock microseconds; 0 = none pending).
    uint64_t m_stopDelay = 0;
    uint64_t m_stopAfterStamp = 0;
    uint64_t m_stopAfterClock = 0;

    bool m_holdWhenFull = false;
    bool m_sourceWaits = false; // the driver's source keeps its frames until taken
    uint32_t m_lostWhileFull = 0;
    uint32_t m_unkeptStopNotices = 0;
    uint32_t m_longFrames = 0;
    uint32_t m_notableStored = 0;
    bool m_fullWakeSent = false;
    uint64_t m_keptDrops = 0; // the kernel's drops when the last capture stopped
    std::function<void()> m_wake;

    // A held frame waits for the room epoch to move; its own mutex, so that a stop can wake
    // the wait without the board's lock.
    std::mutex m_roomMutex;
    std::condition_variable m_roomChanged;
    uint64_t m_roomEpoch = 0;
    uint64_t m_heldEpoch = 0; // the epoch a held frame waits past (capture thread only)

    std::mutex m_messageMutex;
    std::vector<PostedMessage> m_messages;
};
