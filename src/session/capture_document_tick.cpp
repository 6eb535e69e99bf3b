// The capture document's periodic work: time triggers, a requested stop, the board's counters,
// the hand-over of stored packets to the packet processors, and the full-buffer policy.

#include "capture/capture_board.h"
#include "filters/filter_code.h"
#include "platform/notifier.h"
#include "session/capture_document.h"
#include "session/stored_file_name.h"
#include "storage/packet_file.h"
#include "triggers/trigger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

namespace {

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
        m_board->checkStopDelay();
        if (m_board->state() == kBoardStopRequested) {
            m_board->stopIfRequested();
            // The stop trigger ended the capture: the file's stop time is this one.
            m_stopTime = std::time(nullptr);
            endRun();
        }
        const int state = m_board->state();
        if (state != m_lastState) {
            m_lastState = state;
            // A capture thread that could not set up left the capture by itself.
            if (!captureRunning(BoardState(state)))
                endRun();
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
    if (m_board && m_buffer.overwriting() && captureRunning(m_board->state())) {
        // Processors that join late catch up once the front stands still.
        feedProcessorsOverwriting(changed);
        unkeptStopNotices();
    } else {
        feedProcessors(true, changed);
        unkeptStopNotices();
        catchUp();
    }
    // The rates move while nothing new arrives: the last second's falls to 0.
    if (updateStatistics())
        changed = true;
    if (changed && m_manager)
        m_manager->StatisticsChanged();
    // A store that has ended meanwhile: its bytes count, or its failure is told.
    if (const std::string failure = collectStore(false); !failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
    bufferFull();
}

int64_t psCapDoc::now() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void psCapDoc::startRun() {
    m_runStart = m_runEnd = now();
    m_runEnded = !(m_board && captureRunning(m_board->state()));
    m_rate.restart(m_runStart, 0);
}

void psCapDoc::endRun() {
    if (m_runEnded)
        return;
    m_runEnded = true;
    m_runEnd = now();
}

bool psCapDoc::updateStatistics() {
    CaptureStatistics s;
    s.state = boardState();
    s.hasBoard = m_board != nullptr;
    s.running = m_board && captureRunning(m_board->state());
    s.stopArmed = m_board && m_board->stopArmed();
    s.runSeenPackets = m_totalSeenPackets;
    s.runSeenBytes = m_totalSeenBytes;
    s.runStoredPackets = m_totalStoredPackets;
    s.runStoredBytes = m_totalStoredBytes;
    s.seenPackets = m_seenPackets;
    s.storedPackets = m_storedPackets;
    {
        std::optional<TBoard::Guard> guard;
        if (m_board)
            guard.emplace(*m_board);
        s.bytesUsed = m_buffer.bytesUsed();
        s.bytesAvailable = m_buffer.bytesAvailable();
    }
    const uint64_t size = s.bytesUsed + s.bytesAvailable;
    s.usage = size ? double(s.bytesUsed) / double(size) : 0.0;

    const int64_t at = now();
    const int64_t end = m_runEnded ? m_runEnd : at;
    s.elapsed = end > m_runStart ? uint64_t(end - m_runStart) : 0;
    s.kbitsOverCapture = UtilizationKbits(s.runSeenBytes, s.runSeenPackets, s.elapsed);
    if (!m_runEnded) {
        // The meter counts bytes the way UtilizationKbits does: the frame and its preamble.
        m_rate.add(at, s.runSeenBytes + 8 * s.runSeenPackets);
        s.kbitsLastInterval = m_rate.perSecond() * 8.0 / 1000.0;
    }

    s.kernelDrops = m_kernelDrops > m_kernelDropsAtClear ? m_kernelDrops - m_kernelDropsAtClear : 0;
    s.lostWhileFull = m_lostWhileFull;
    s.notStored = m_unstoredPackets;
    s.discarded = m_discardedPackets;
    s.overwritten = m_overwrittenPackets;
    s.filed = m_filedPackets;
    s.longFrames = m_longFrames;
    s.bytesWritten = m_bytesWritten;

    // The elapsed time moves at every tick; only a change of what is shown is news.
    CaptureStatistics was = m_statistics;
    was.elapsed = s.elapsed;
    m_statistics = s;
    return !(was == s);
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
    m_notableUnfed += m_board->takeNotableStored();
    const uint32_t newStored = m_board->takeStoredCount();
    const uint32_t newSeen = m_board->takeSeenCount();
    if (const uint32_t dropped = m_board->takeOverwrittenCount()) {
        // Packet i is now packet i - dropped; those not yet handed over are missed. (The new
        // packets are added below: the unsigned count comes out right either way round.)
        m_storedPackets -= dropped;
        m_processed -= std::min(m_processed, dropped);
        frontMoved(dropped);
        m_overwrittenPackets += dropped;
        changed = true;
    }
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
    // Once capture has stopped, waiting user input ends the hand-over until the next tick.
    const auto yield = [&] {
        return yieldToInput && m_userInputPending && !IsCapturing() && m_userInputPending();
    };
    if (!yield() && passOverPlain(n, changed))
        return;
    for (uint32_t i = 0; i < n; ++i) {
        if (yield())
            break;
        const PacketIndexEntry entry = m_buffer.storedEntry(m_processed);
        Packet packet(m_buffer.storedRecord(m_processed), int32_t(m_processed), entry.code,
                      entry.second);
        feedNew(packet);
        ++m_processed;
    }
    if (m_processed == m_storedPackets)
        m_notableUnfed = 0; // every notable one has been fed
    if (n > 0)
        changed = true;
}

bool psCapDoc::passOverPlain(uint32_t n, bool& changed) {
    // No new packet has an error flag or fired a trigger: processors that act only on such
    // packets count these without another pass over the buffer.
    if (n == 0 || m_notableUnfed != 0 || !feedNewPlain(n))
        return false;
    m_processed += n;
    changed = true;
    return true;
}

void psCapDoc::feedProcessorsOverwriting(bool& changed) {
    const size_t largest = sizeof m_recordCopy;
    // At most the packets there are now: under a flood new ones would keep the tick here.
    uint32_t budget = 0;
    {
        const TBoard::Guard guard(*m_board);
        takeCounters(changed);
        budget = m_storedPackets - m_processed;
        // Not the lock once per packet: under a flood the capture thread gives way every time.
        if (passOverPlain(budget, changed))
            return;
    }
    for (; budget > 0; --budget) {
        PacketIndexEntry entry;
        {
            const TBoard::Guard guard(*m_board);
            takeCounters(changed);
            if (m_processed >= m_storedPackets) {
                m_notableUnfed = 0; // every notable one has been fed or overwritten
                return;
            }
            const PacketRecord* record = m_buffer.storedRecord(m_processed);
            entry = m_buffer.storedEntry(m_processed);
            std::memcpy(m_recordCopy, record,
                        std::min(largest, PacketRecord::kHeaderSize + record->keptBytes()));
            // The processor clears a trigger packet's kind bits so that it notifies once; the
            // entry is cleared here, where its number is still that packet's.
            if (filter_code::isTriggerCode(entry.code))
                m_buffer.setStoredCode(m_processed, filter_code::withoutKind(entry.code));
        }
        // No index: by the time the processors are done, the number may name another packet.
        Packet packet(reinterpret_cast<const PacketRecord*>(m_recordCopy), -1, entry.code,
                      entry.second);
        feedNew(packet);
        ++m_processed;
        changed = true;
        // A trigger's message box may have let the capture end meanwhile.
        if (!m_board)
            return;
    }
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
    if (m_settings.stopWhenFull) {
        StopCapture();
        return;
    }

    const bool store = !m_settings.discardWhenFull;
    std::string failure;
    if (store) {
        failure = collectStore(false);
        if (m_store.busy()) {
            // The buffer before this one is still being written (or too many files are still
            // syncing): this one holds the frames back (they wait in the kernel ring) until the
            // store frees its buffer and asks for a tick.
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
        const uint64_t limit = m_settings.maxFileBytes();
        // The user asked for these packets on disk: the ones that do not get there are counted
        // (here, or by the store when it fails).
        if (!m_storeFailed &&
            uint64_t(m_storedBytes) + m_bytesWritten + m_bytesPending + packet_file::kHeaderSize <
                limit)
            failure = storeFullBuffer();
        else
            m_unstoredPackets += m_storedPackets;
    } else {
        m_discardedPackets += m_storedPackets;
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
    const std::time_t moment = std::time(nullptr);
    std::tm local{};
    localtime_r(&moment, &local);
    const std::string base = m_settings.quickSaveFileName;
    // A name already taken (same second, or same time of day another day) gets a counter, so
    // no stored buffer ever replaces another.
    // A file still syncing has its name only once it is renamed: its name is taken all the same.
    const std::string name = UniqueStoredFileName(base, local, [this](const std::string& path) {
        return PathExists(path) || m_store.writes(path);
    });
    if (name.empty()) {
        m_storeFailed = true;
        m_unstoredPackets += m_storedPackets;
        return "Continuous capture could not store the full buffer:\r\nno free file name is left "
               "for " +
               base + "\r\nFull buffers are discarded from now on.";
    }
    m_path = name;
    // The file is as long as its header and the records the buffer holds.
    m_bytesPending += packet_file::kHeaderSize + m_buffer.bytesUsed();
    const PacketFileTimes times{moment, m_startTime, m_stopTime};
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
    const std::vector<BackgroundStore::Result> results = wait ? m_store.finish() : m_store.take();
    std::string failure;
    bool stored = false;
    for (const BackgroundStore::Result& result : results) {
        m_bytesPending -= std::min(m_bytesPending, result.expected);
        if (result.length != 0) {
            m_bytesWritten += result.length;
            m_filedPackets += result.packets;
            stored = true;
            continue;
        }
        // Files already under way when one failed still end as they do; the first failure is
        // told, every one is counted.
        if (!m_storeFailed)
            failure = "Continuous capture could not store the full buffer:\r\n" + result.error +
                      "\r\nFull buffers are discarded from now on.";
        m_storeFailed = true;
        m_unstoredPackets += result.packets;
    }
    if (stored && m_manager)
        m_manager->StatisticsChanged();
    return failure;
}

void psCapDoc::finishStore() {
    const std::string failure = collectStore(true);
    if (!failure.empty())
        notifier().showMessage(failure, "Error", NotifyIcon::Warning);
}
