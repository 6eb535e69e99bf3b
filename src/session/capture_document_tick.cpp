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
#include <optional>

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
    catchUp();
    if (changed && m_manager)
        m_manager->StatisticsChanged();
    // A store that has ended meanwhile: its bytes count, or its failure is told.
    if (const std::string failure = collectStore(false); !failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
    bufferFull();
}

void psCapDoc::timeTriggers() {
    const int32_t now = CurrentTriggerTime();
    Trigger* start = startTrigger();
    if (start && start->timeTrigger() && m_board->state() == kBoardWaiting &&
        now >= start->triggerTime()) {
        if (start->startStopCapture())
            m_board->setState(kBoardCapturing);
        start->FireActions();
    }
    // The start trigger's message box may have let the capture end meanwhile.
    if (!m_board)
        return;
    Trigger* stop = stopTrigger();
    if (stop && stop->timeTrigger() && m_board->state() == kBoardCapturing &&
        now >= stop->triggerTime()) {
        if (stop->startStopCapture())
            m_board->setState(kBoardStopRequested);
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

    const bool store = GetPrefInt(kCapture, "DiscardWhenFull", 1) == 0;
    std::string failure;
    if (store) {
        failure = collectStore(false);
        if (m_store.busy()) {
            // The buffer before this one is still being written: this one holds the frames
            // back (they wait in the kernel ring) until the store ends and asks for a tick.
            return;
        }
    }
    // Continuous capture: suspend, hand over or discard the buffer, and go on.
    const BoardState before = suspendBoard();
    if (m_manager)
        m_manager->BufferCycled();
    // Packets stored between the counters' take and the suspension belong to this buffer too.
    bool changed = false;
    takeCounters(changed);
    feedProcessors(false, changed);
    if (store) {
        const int32_t maxMegabytes = GetPrefInt(kCapture, "MaxFileSize", 10);
        const uint64_t limit = maxMegabytes > 0 ? uint64_t(maxMegabytes) << 20 : 0;
        // The user asked for these packets on disk: the ones that do not get there are counted
        // (here, or by the store when it fails).
        if (!m_storeFailed &&
            uint64_t(m_storedBytes) + m_bytesWritten + m_bytesPending + packet_file::kHeaderSize <
                limit)
            failure = storeFullBuffer();
        else
            m_unstoredPackets += m_storedPackets;
    }
    ResetCapture(false);
    resumeBoard(before);
    // Told once the capture goes on: a message box may stay open for long.
    if (!failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
}

bool psCapDoc::prepareStoreBlock() {
    if (m_storing.allocatedSize() == m_buffer.allocatedSize())
        return m_storing.hasBuffer();
    try {
        m_storing.SetupBuffer(m_buffer.allocatedSize());
    } catch (const std::bad_alloc&) {
        return false; // stored from the buffer itself, with the capture waiting, as before
    }
    return true;
}

std::string psCapDoc::storeFullBuffer() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string base = QuickSaveFileName();
    // A name already taken (same second, or same time of day another day) gets a counter, so
    // no stored buffer ever replaces another.
    const std::string name = UniqueStoredFileName(base, local, PathExists);
    if (name.empty()) {
        m_storeFailed = true;
        m_unstoredPackets += m_storedPackets;
        return "Continuous capture could not store the full buffer:\r\nno free file name is left "
               "for " +
               base + "\r\nFull buffers are discarded from now on.";
    }
    m_path = name;
    // The file is as long as its header and the records the buffer holds.
    m_bytesPending = packet_file::kHeaderSize + m_buffer.bytesUsed();
    const PacketFileTimes times{now, m_startTime, m_stopTime};
    if (!prepareStoreBlock()) {
        // No second block: written from the buffer while the capture waits.
        m_store.start(m_buffer, m_storedPackets, name, times);
        return collectStore(true);
    }
    {
        // The board is suspended; the lock keeps the capture thread's view of the block whole.
        const TBoard::Guard guard(*m_board);
        m_storing.swapContents(m_buffer);
    }
    m_store.start(m_storing, m_storedPackets, name, times);
    return {};
}

std::string psCapDoc::collectStore(bool wait) {
    const std::optional<BackgroundStore::Result> result = wait ? m_store.finish() : m_store.take();
    if (!result)
        return {};
    m_bytesPending = 0;
    if (result->length != 0) {
        m_bytesWritten += uint32_t(result->length);
        if (m_manager)
            m_manager->StatisticsChanged();
        return {};
    }
    m_storeFailed = true;
    m_unstoredPackets += result->packets;
    return "Continuous capture could not store the full buffer:\r\n" + result->error +
           "\r\nFull buffers are discarded from now on.";
}

void psCapDoc::finishStore() {
    const std::string failure = collectStore(true);
    if (!failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
}
