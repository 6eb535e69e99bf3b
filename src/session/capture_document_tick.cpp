// The capture document's periodic work: time triggers, a requested stop, the board's counters,
// the hand-over of stored packets to the packet processors, and the full-buffer policy.

#include "capture/capture_board.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "session/stored_file_name.h"
#include "storage/packet_file.h"
#include "triggers/trigger.h"

#include <ctime>

namespace {

constexpr const char* kCapture = "Capture";

// Clears the re-entry mark however the tick is left.
class TickGuard {
  public:
    explicit TickGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TickGuard() { m_flag = false; }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;

  private:
    bool& m_flag;
};

} // namespace

void psCapDoc::Tick() {
    // A message box shown from inside a tick runs a message loop that may tick again.
    if (m_inTick)
        return;
    TickGuard guard(m_inTick);

    bool changed = false;
    if (m_board) {
        timeTriggers();
        if (m_board->state() == kBoardStopRequested) {
            m_board->stopIfRequested();
            // The stop trigger ended the capture: the file's stop time is this one.
            m_stopTime = std::time(nullptr);
        }
        const int state = m_board->state();
        if (state != m_lastState) {
            m_lastState = state;
            if (m_manager)
                m_manager->StateChanged();
        }
        takeCounters(changed);
        const uint64_t drops = m_board->kernelDrops();
        if (drops != m_kernelDrops) {
            m_kernelDrops = drops;
            changed = true;
        }
        m_board->deliverMessages();
    }
    feedProcessors(true, changed);
    unkeptStopNotices();
    catchUp();
    if (changed && m_manager)
        m_manager->StatisticsChanged();
    bufferFull();
}

void psCapDoc::timeTriggers() {
    // Mended: a time trigger that neither started nor stopped the capture notified on every tick
    // from its time on (a message box every 200 ms); it now notifies once per arming.
    const int32_t now = CurrentTriggerTime();
    Trigger* start = startTrigger();
    if (start && start->timeTrigger() && !m_timeFired[0] && m_board->state() == kBoardWaiting &&
        now >= start->triggerTime()) {
        m_timeFired[0] = true;
        if (start->startStopCapture())
            m_board->setState(kBoardCapturing);
        start->FireActions();
    }
    // The start trigger's message box may have let the capture end meanwhile.
    if (!m_board)
        return;
    Trigger* stop = stopTrigger();
    if (stop && stop->timeTrigger() && !m_timeFired[1] && m_board->state() == kBoardCapturing &&
        now >= stop->triggerTime()) {
        m_timeFired[1] = true;
        if (stop->startStopCapture())
            m_board->setState(kBoardStopRequested);
        stop->FireActions();
    }
}

void psCapDoc::unkeptStopNotices() {
    // One at a time: a message box shown by one of them may end the capture or the board.
    while (m_stopNotices > 0) {
        --m_stopNotices;
        if (Trigger* stop = stopTrigger())
            stop->FireActions();
    }
}

void psCapDoc::takeCounters(bool& changed) {
    if (!m_board)
        return;
    const TBoard::Guard guard(*m_board);
    if (const uint32_t lost = m_board->takeLostWhileFull()) {
        m_lostWhileFull += lost;
        changed = true;
    }
    m_stopNotices += m_board->takeUnkeptStopNotices();
    m_longFrames += m_board->takeLongFrames();
    const uint32_t newStored = m_board->takeStoredCount();
    const uint32_t newSeen = m_board->takeSeenCount();
    if (newStored == 0 && newSeen == 0)
        return;
    const uint32_t newSeenBytes = m_board->takeSeenBytes();
    const uint32_t newStoredBytes = m_board->takeStoredBytes();
    m_seenPackets += newSeen;
    m_storedPackets += newStored;
    m_seenBytes += newSeenBytes;
    m_storedBytes += newStoredBytes;
    m_totalSeenPackets += newSeen;
    m_totalSeenBytes += newSeenBytes;
    m_totalStoredPackets += newStored;
    m_totalStoredBytes += newStoredBytes;
    m_bytesAvailable = int64_t(m_buffer.bytesAvailable());
    changed = true;
}

void psCapDoc::feedProcessors(bool yieldToInput, bool& changed) {
    const uint32_t n = m_storedPackets - m_processed;
    for (uint32_t i = 0; i < n; ++i) {
        // Once capture has stopped, waiting user input ends the hand-over until the next tick.
        if (yieldToInput && m_userInputPending && !IsCapturing() && m_userInputPending())
            break;
        const PacketIndexEntry entry = m_buffer.storedEntry(m_processed);
        Packet packet(m_buffer.storedRecord(m_processed), int32_t(m_processed), entry.code,
                      entry.second);
        feedNew(packet);
        ++m_processed;
    }
    if (n > 0)
        changed = true;
}

void psCapDoc::setUserInputPending(std::function<bool()> pending) {
    m_userInputPending = pending;
    setInputPending(std::move(pending));
}

void psCapDoc::bufferFull() {
    if (!m_board || !m_board->isCapturing())
        return;
    {
        const TBoard::Guard guard(*m_board);
        if (!m_buffer.isFull())
            return;
        // A refused frame fills the buffer without a new packet to count: say so all the same.
        m_bytesAvailable = 0;
    }
    if (GetPrefInt(kCapture, "StopWhenFull", 1) != 0) {
        StopCapture();
        return;
    }

    // Continuous capture: suspend, store or discard the buffer, and go on.
    const BoardState before = suspendBoard();
    if (m_manager)
        m_manager->BufferCycled();
    // Packets stored between the counters' take and the suspension belong to this buffer too.
    bool changed = false;
    takeCounters(changed);
    feedProcessors(false, changed);
    std::string failure;
    if (GetPrefInt(kCapture, "DiscardWhenFull", 1) == 0) {
        const int32_t maxMegabytes = GetPrefInt(kCapture, "MaxFileSize", 10);
        const uint64_t limit = maxMegabytes > 0 ? uint64_t(maxMegabytes) << 20 : 0;
        bool stored = false;
        if (!m_storeFailed &&
            uint64_t(m_storedBytes) + m_bytesWritten + packet_file::kHeaderSize < limit) {
            failure = storeFullBuffer();
            stored = failure.empty();
        }
        // The user asked for these packets on disk: count the ones that did not get there.
        (stored ? m_filedPackets : m_unstoredPackets) += m_storedPackets;
    } else {
        m_discardedPackets += m_storedPackets;
    }
    ResetCapture(false);
    resumeBoard(before);
    // Told once the capture goes on: frames wait in the kernel ring while the board is
    // suspended, and a message box may stay open for long.
    if (!failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
}

std::string psCapDoc::storeFullBuffer() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string base = QuickSaveFileName();
    // A name already taken (same second, or same time of day another day) gets a counter, so
    // no stored buffer ever replaces another.
    const std::string name = UniqueStoredFileName(base, local, PathExists);
    std::string error = "no free file name is left for " + base;
    uint32_t length = 0;
    if (!name.empty()) {
        m_path = name;
        length = writePacketsTo(name, error);
    }
    if (length != 0) {
        m_bytesWritten += length;
        return {};
    }
    m_storeFailed = true;
    return "Continuous capture could not store the full buffer:\r\n" + error +
           "\r\nFull buffers are discarded from now on.";
}
