#include "capture/capture_board.h"

#include "capture/capture_thread.h"
#include "capture/process_priority.h"
#include "filters/filter_code.h"
#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "filters/packet_processor.h"
#include "platform/notifier.h"
#include "storage/capture_clock.h"
#include "storage/packet_buffer.h"

#include <chrono>
#include <optional>
#include <utility>

namespace {
bool capturingState(BoardState state) {
    return state == kBoardWaiting || state == kBoardCapturing;
}
} // namespace

TBoard::Guard::Guard(const TBoard& board) {
    board.m_lockWaiters.fetch_add(1, std::memory_order_relaxed);
    m_lock = std::unique_lock<std::recursive_mutex>(board.m_lock);
    board.m_lockWaiters.fetch_sub(1, std::memory_order_relaxed);
}

TBoard::TBoard(const TAdapterInfo& adapter) : m_adapter(adapter) {}

TBoard::~TBoard() {
    // The capture thread ends before the handle, the programs or the buffer it uses go away.
    stop();
    const Guard guard(*this);
    m_handle.reset();
    if (m_adapter.driver() && !m_adapter.driver()->unload())
        m_adapter.driver()->unload();
    m_buffer = nullptr;
}

bool TBoard::open() {
    const Guard guard(*this);
    m_state = kBoardReady;
    return ensureOpen();
}

void TBoard::setSettings(const BoardSettings& settings) {
    const Guard guard(*this);
    m_settings = settings;
}

bool TBoard::ensureOpen() {
    const Guard guard(*this);
    if (m_handle)
        return true;
    if (!m_adapter.driver()) {
        m_lastError = {driver_status::kNoHandle, "The adapter has no capture driver."};
        return false;
    }
    m_lastError = {};
    m_handle = m_adapter.driver()->open(m_adapter.deviceName(), m_lastError);
    return m_handle != nullptr;
}

bool TBoard::isOpen() const {
    const Guard guard(*this);
    return m_handle != nullptr;
}

void TBoard::reapThread() {
    // A thread that ended on its own (it could not set up) is joined here, outside the lock,
    // which it may still be taking on its way out.
    if (m_thread) {
        m_thread->terminate();
        m_thread->join();
        m_thread.reset();
    }
}

bool TBoard::start() {
    if (m_thread && capturingState(state()))
        return true;
    reapThread();
    std::optional<Guard> guard(std::in_place, *this);
    if (!ensureOpen() || !m_handle->prepareCapture(m_lastError)) {
        const DriverError error = m_lastError;
        guard.reset();
        // Mended: the user learns why nothing is captured (for instance which capability is
        // missing) instead of a start that silently does nothing.
        notifier().showMessage(error.message.empty() ? "The adapter cannot be opened."
                                                     : error.message,
                               "Application Error", NotifyIcon::Error);
        return false;
    }
    setHighPriorityClass(true);
    m_sourceWaits = m_handle->framesCanWait();
    m_thread = std::make_unique<TCaptureThread>(*m_handle, *this);
    m_thread->setPriority(m_settings.threadPriority);
    m_thread->setPackageCount(m_settings.packageCount);
    if (m_buffer)
        m_buffer->clock().start();
    m_state = m_startArmed ? kBoardWaiting : kBoardCapturing;
    m_startTime = uint64_t(CaptureClock::now());
    m_stopAfterStamp = m_stopAfterClock = 0;
    m_keptDrops = 0;
    guard.reset();
    m_thread->start();
    return true;
}

void TBoard::stop() {
    const BoardState before = state();
    // A suspended board (5) still has its thread running, so it is stopped like a capturing one.
    const bool wasCapturing = captureRunning(before);
    if (m_thread) {
        m_thread->terminate();
        if (!m_thread->waitForExit(kStopWaitMs)) {
            // Mended: a thread still running after the wait is not forgotten. Closing the
            // handle ends every wait it can be in; then it is joined before anything it uses
            // is released.
            if (m_handle)
                m_handle->close();
        }
        m_thread->join();
        m_thread.reset();
    }
    const Guard guard(*this);
    if (wasCapturing) {
        m_state = kBoardReady;
        m_endTime = uint64_t(CaptureClock::now());
    }
    // The kernel's count goes with the handle: keep it for the summary of this capture.
    uint64_t received = 0, dropped = 0;
    if (m_handle && driverStatistics(received, dropped))
        m_keptDrops = dropped;
    m_handle.reset();
    setHighPriorityClass(false);
}

void TBoard::stopIfRequested() {
    if (state() == kBoardStopRequested)
        stop();
}

void TBoard::captureSetupFailed() {
    const Guard guard(*this);
    if (captureRunning(state())) {
        m_state = kBoardReady;
        m_endTime = uint64_t(CaptureClock::now());
    }
    setHighPriorityClass(false);
}

void TBoard::setBuffer(PacketBuffer* buffer) {
    const Guard guard(*this);
    m_buffer = buffer;
    resetStatistics();
}

void TBoard::resetStatistics() {
    const Guard guard(*this);
    if (m_buffer)
        m_buffer->resetCounters();
    m_lostWhileFull = 0;
    m_unkeptStopNotices = 0;
    m_longFrames = 0;
    m_notableStored = 0;
    m_fullWakeSent = false;
    m_startTime = uint64_t(CaptureClock::now());
    m_endTime = 0;
    roomChanged();
}

void TBoard::setFilterProgram(int index, std::unique_ptr<FilterPack> program) {
    if (index < 0 || index > 2)
        return;
    const Guard guard(*this);
    m_programs[index] = std::move(program);
    const FilterPack* held = m_programs[index].get();
    m_prepared[index] =
        held ? PreparedFilterProgram(held->data(), held->size()) : PreparedFilterProgram();
    if (index == kStartProgram)
        m_startArmed = held != nullptr;
    else if (index == kStopProgram)
        m_stopArmed = held != nullptr;
    updatePlainCode();
}

bool TBoard::isPlainCode(uint16_t code) {
    // A code that is a trigger's would mark its frame and count it as notable.
    return code != 0 && !isNotablePacket(0, code) &&
           filter_code::kindOf(code) != filter_code::kStopCaptureKind &&
           filter_code::kindOf(code) != filter_code::kStopNotifyKind;
}

void TBoard::updatePlainCode() {
    const PreparedFilterProgram& capture = m_prepared[kCaptureProgram];
    const auto code = static_cast<uint16_t>(capture.constantValue());
    m_quickDecision = m_programs[kCaptureProgram] && !m_programs[kStopProgram];
    m_plainCode = m_quickDecision && capture.isConstant() && isPlainCode(code) ? code : 0;
}

void TBoard::setTriggerActions(bool startStopsStart, bool stopStopsCapture) {
    const Guard guard(*this);
    m_startStopsStart = startStopsStart;
    m_stopStopsCapture = stopStopsCapture;
}

void TBoard::setSliceLimit(uint16_t limit) {
    const Guard guard(*this);
    m_sliceLimit = limit;
}

void TBoard::setStopDelay(uint32_t seconds) {
    const Guard guard(*this);
    m_stopDelay = uint64_t(seconds) * 1000000;
}

void TBoard::checkStopDelay() {
    const Guard guard(*this);
    if (m_stopAfterClock != 0 && state() == kBoardCapturing &&
        uint64_t(CaptureClock::now()) > m_stopAfterClock) {
        m_stopAfterStamp = m_stopAfterClock = 0;
        m_state = kBoardStopRequested;
        roomChanged();
    }
}

uint32_t TBoard::takeSeenCount() {
    const Guard guard(*this);
    return m_buffer ? m_buffer->takeSeenCount() : 0;
}
uint32_t TBoard::takeSeenBytes() {
    const Guard guard(*this);
    return m_buffer ? m_buffer->takeSeenBytes() : 0;
}
uint32_t TBoard::takeStoredCount() {
    const Guard guard(*this);
    return m_buffer ? m_buffer->takeStoredCount() : 0;
}
uint32_t TBoard::takeStoredBytes() {
    const Guard guard(*this);
    return m_buffer ? m_buffer->takeStoredBytes() : 0;
}
uint32_t TBoard::takeOverwrittenCount() {
    const Guard guard(*this);
    return m_buffer ? m_buffer->takeOverwrittenCount() : 0;
}
uint32_t TBoard::takeLostWhileFull() {
    const Guard guard(*this);
    const uint32_t lost = m_lostWhileFull;
    m_lostWhileFull = 0;
    return lost;
}
uint32_t TBoard::takeUnkeptStopNotices() {
    const Guard guard(*this);
    return std::exchange(m_unkeptStopNotices, 0);
}
uint32_t TBoard::takeLongFrames() {
    const Guard guard(*this);
    return std::exchange(m_longFrames, 0);
}
uint32_t TBoard::takeNotableStored() {
    const Guard guard(*this);
    return std::exchange(m_notableStored, 0);
}

void TBoard::setHoldWhenFull(bool hold) {
    const Guard guard(*this);
    m_holdWhenFull = hold;
    roomChanged();
}

void TBoard::setWakeHandler(std::function<void()> wake) {
    const Guard guard(*this);
    m_wake = std::move(wake);
}

void TBoard::wakeInterface() {
    if (m_wake)
        m_wake();
}

void TBoard::postMessage(const std::string& text, const std::string& caption, NotifyIcon icon) {
    {
        std::lock_guard lock(m_messageMutex);
        m_messages.push_back({text, caption, icon});
    }
    wakeInterface();
}

void TBoard::deliverMessages() {
    std::vector<PostedMessage> messages;
    {
        std::lock_guard lock(m_messageMutex);
        messages.swap(m_messages);
    }
    // Outside every lock: a message box runs a message loop that may tick again.
    for (const PostedMessage& m : messages)
        notifier().showMessage(m.text, m.caption, m.icon);
}

void TBoard::roomChanged() {
    {
        std::lock_guard lock(m_roomMutex);
        ++m_roomEpoch;
    }
    m_roomChanged.notify_all();
}

void TBoard::wakeRoomWait() {
    roomChanged();
}

void TBoard::waitForRoom(int timeoutMs, const std::atomic<bool>& stop) {
    std::unique_lock lock(m_roomMutex);
    m_roomChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_roomEpoch != m_heldEpoch || stop.load(std::memory_order_acquire);
    });
}

uint64_t TBoard::linkSpeed() const {
    const Guard guard(*this);
    if (m_settings.linkSpeedKBits > 0)
        return uint64_t(m_settings.linkSpeedKBits) * 1000;
    return uint64_t(m_adapter.linkSpeed()) * 100;
}

uint64_t TBoard::elapsed() const {
    const Guard guard(*this);
    if (capturingState(state())) {
        const uint64_t now = uint64_t(CaptureClock::now());
        return now > m_startTime ? now - m_startTime : 0;
    }
    return m_endTime > m_startTime ? m_endTime - m_startTime : 0;
}

uint64_t TBoard::startTime() const {
    const Guard guard(*this);
    return m_startTime;
}

uint64_t TBoard::endTime() const {
    const Guard guard(*this);
    return m_endTime;
}

void TBoard::setState(BoardState state) {
    const Guard guard(*this);
    m_state = state;
    roomChanged();
}

bool TBoard::isCapturing() const {
    return capturingState(state());
}

bool TBoard::startArmed() const {
    const Guard guard(*this);
    return m_startArmed;
}

bool TBoard::stopArmed() const {
    const Guard guard(*this);
    return m_stopArmed;
}

DriverError TBoard::lastError() const {
    const Guard guard(*this);
    return m_lastError;
}

bool TBoard::driverStatistics(uint64_t& received, uint64_t& dropped) {
    const Guard guard(*this);
    received = dropped = 0;
    if (!m_handle)
        return false;
    // Statistics queries are answered from any thread, so the capture thread may go on.
    return queryAdapter(*m_handle, ndis::kQueryStatistics, ndis::kOidReceivedOk, &received, 8) ==
               0 &&
           queryAdapter(*m_handle, ndis::kQueryStatistics, ndis::kOidReceiveNoBuffer, &dropped,
                        8) == 0;
}

uint64_t TBoard::kernelDrops() {
    const Guard guard(*this);
    uint64_t received = 0, dropped = 0;
    if (m_handle && driverStatistics(received, dropped))
        return dropped;
    return m_keptDrops;
}

bool TBoard::inputFinished() const {
    const Guard guard(*this);
    return m_handle && m_handle->inputFinished();
}

DriverError TBoard::inputError() const {
    const Guard guard(*this);
    return m_handle ? m_handle->inputError() : DriverError{};
}

FrameVerdict TBoard::bufferFull() {
    if (!m_buffer->hasBuffer())
        return FrameVerdict::Taken; // no block at all: nothing can ever be stored
    // Continuous capture keeps the frame for the emptied buffer. A source that can wait (a
    // replayed file) keeps it in every policy: a capture that stops when full then stops at this
    // frame, the same one on every run, instead of refusing the frames that arrive until the
    // document's tick has stopped it. A frame too large for even an empty buffer would be held
    // for ever, so it is refused and counted.
    const bool hold = (m_holdWhenFull || m_sourceWaits) && m_buffer->count() > 0;
    if (!hold)
        ++m_lostWhileFull;
    if (!m_fullWakeSent) {
        m_fullWakeSent = true;
        wakeInterface();
    }
    if (!hold)
        return FrameVerdict::Taken;
    std::lock_guard lock(m_roomMutex);
    m_heldEpoch = m_roomEpoch;
    return FrameVerdict::Held;
}

FrameVerdict TBoard::AcceptFrame(const uint8_t* bytes, size_t available, uint16_t length,
                                 uint64_t driverStamp) {
    // While capturing with no stop program, a frame's fate is the capture program's alone: a
    // whole frame is stored in one step, at once when every frame keeps one code (mode 0), else
    // once the program has given its code. The whole decision is a call of its own, so that
    // this path saves and restores next to nothing.
    if (m_quickDecision && m_state.load(std::memory_order_relaxed) == kBoardCapturing &&
        m_stopAfterStamp == 0 && m_buffer) {
        if (m_plainCode != 0) {
            if (m_buffer->StoreWholeFrame(bytes, available, length, driverStamp, m_plainCode,
                                          m_sliceLimit))
                return FrameVerdict::Taken;
        } else if (PacketRecord* record = m_buffer->ReserveWholeFrame(bytes, available, length,
                                                                      driverStamp, m_sliceLimit)) {
            const auto code = runProgram(kCaptureProgram, record);
            if (code != 0 && !isPlainCode(code))
                return decideReserved(record, kBoardCapturing, length);
            if (code != 0)
                m_buffer->CommitWholeFrame(record, code);
            else
                m_buffer->CountSeen(record);
            return FrameVerdict::Taken;
        }
    }
    return decideFrame(bytes, available, length, driverStamp);
}

FrameVerdict TBoard::decideFrame(const uint8_t* bytes, size_t available, uint16_t length,
                                 uint64_t driverStamp) {
    const BoardState now = m_state.load(std::memory_order_relaxed);
    if (now == kBoardSuspended) {
        // The document is emptying or storing the buffer: the frame waits for it.
        std::lock_guard lock(m_roomMutex);
        m_heldEpoch = m_roomEpoch;
        return FrameVerdict::Held;
    }
    if (!m_buffer || !capturingState(now))
        return FrameVerdict::Taken;
    // The frames of a stop trigger's delay are kept up to the first one stamped after it, which
    // stops the capture as the trigger frame itself would have.
    if (m_stopAfterStamp != 0 && m_buffer->clock().stamp(driverStamp) > m_stopAfterStamp) {
        m_stopAfterStamp = m_stopAfterClock = 0;
        m_state.store(kBoardStopRequested, std::memory_order_release);
        wakeInterface();
        return FrameVerdict::Taken;
    }
    PacketRecord* record =
        m_buffer->ReserveRecord(bytes, available, length, driverStamp, m_adapter.addressBytes());
    if (!record)
        return bufferFull();
    return decideReserved(record, now, length);
}

FrameVerdict TBoard::decideReserved(PacketRecord* record, BoardState now, uint16_t length) {
    // A trigger program's result takes the place of the capture code only when it is a match
    // of that trigger's filters. Any other match (0xFFFF once a time condition has passed, or an
    // all-excluded selection) names no trigger: the time fires through the document's tick, and
    // the frame is kept or not as the capture filters say.
    uint16_t code = 0;
    if (now == kBoardWaiting && m_programs[kStartProgram]) {
        const uint16_t start = runProgram(kStartProgram, record);
        if (filter_code::isStartCode(start))
            code = start;
    }
    if (code == 0 && m_programs[kCaptureProgram])
        code = runProgram(kCaptureProgram, record);
    if ((code == 0 || now == kBoardCapturing) && m_programs[kStopProgram]) {
        const uint16_t stop = runProgram(kStopProgram, record);
        // Mended: a stop trigger that only notifies kept the frames its filters matched even
        // where the capture filters refused them, unmarked among the kept ones. It changes
        // nothing about what is kept: a refused frame is counted, to notify from the tick.
        if (filter_code::isStopCode(stop)) {
            if (code != 0 || filter_code::kindOf(stop) != filter_code::kStopNotifyKind)
                code = stop;
            else if (now == kBoardCapturing)
                ++m_unkeptStopNotices;
        }
    }
    if (now == kBoardWaiting) {
        // While waiting for the start trigger nothing but start-trigger packets is kept.
        if (filter_code::kindOf(code) == filter_code::kStartKind) {
            record->setFlags(record->flags() | packet_flags::kTrigger);
            if (m_startStopsStart)
                m_state.store(kBoardCapturing, std::memory_order_release);
        } else {
            code = 0;
        }
    } else if (filter_code::kindOf(code) == filter_code::kStopCaptureKind) {
        record->setFlags(record->flags() | packet_flags::kTrigger);
        if (m_stopStopsCapture && m_stopDelay == 0) {
            m_state.store(kBoardStopRequested, std::memory_order_release);
        } else if (m_stopStopsCapture && m_stopAfterStamp == 0) {
            // Both deadlines: the frames' own stamps (a replay plays them faster than they were
            // recorded) and the clock (a quiet link brings no frame to tell).
            m_stopAfterStamp = record->timeStamp() + m_stopDelay;
            m_stopAfterClock = uint64_t(CaptureClock::now()) + m_stopDelay;
        }
    } else if (filter_code::kindOf(code) == filter_code::kStopNotifyKind) {
        // A kept frame that fired the notification is marked as a trigger packet, as any other.
        record->setFlags(record->flags() | packet_flags::kTrigger);
    }
    if (code != 0) {
        m_buffer->CommitRecord(record, code, m_sliceLimit);
        // Its length cannot be said in full: counted, so that the summary says so.
        if (length > PacketBuffer::kLongestSaidFrame)
            ++m_longFrames;
        if (isNotablePacket(record->flags(), code))
            ++m_notableStored;
    }
    m_buffer->CountSeen(record);
    return FrameVerdict::Taken;
}
