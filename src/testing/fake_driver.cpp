/*
 * Tests inject frames into a backlog under m_mutex, and the capture thread drains it through
 * pumpFrames, which completes queued receives by lending the frame's bytes or copying them into
 * the front record. An eventfd stays readable while the backlog holds frames. Overrides that
 * forward to the shared queue add scripted failures, trace steps or a refreshed count of queued
 * receives. What tests read comes from copies made under the mutex or from atomics.
 */
#include "testing/fake_driver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
/// Room for the trace of a test's frames, made up front so that tracing does not allocate.
constexpr size_t kTraceRoom = 4096;
} // namespace

// The event counter starts at 0, so the descriptor is not readable until the first inject.
FakeHandle::FakeHandle(FakeAdapter adapter, std::shared_ptr<FakeLog> log)
    : m_adapter(adapter), m_log(std::move(log)), m_ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_trace.reserve(kTraceRoom);
}

FakeHandle::~FakeHandle() = default;

void FakeHandle::inject(const std::vector<uint8_t>& frame, uint64_t stamp, int length) {
    const std::lock_guard lock(m_mutex);
    // A 60-byte frame with length -1 is reported as 60 long; with length 1514 it is reported as
    // 1514 although only 60 bytes are there.
    m_backlog.push_back({frame, stamp, length < 0 ? uint16_t(frame.size()) : uint16_t(length)});
    // Signalled under the same lock as the push: otherwise pumpFrames could take the frame first
    // and the late write would leave the descriptor readable over an empty backlog.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_ready.get(), &one, sizeof one);
}

std::vector<std::string> FakeHandle::trace() const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const Step& step : m_trace) {
        switch (step.kind) {
        case Step::Wait:
            lines.emplace_back("wait");
            break;
        case Step::Take:
            lines.push_back("take:" + std::to_string(step.value));
            break;
        case Step::Reset:
            lines.push_back("reset:" + std::to_string(step.value));
            break;
        case Step::Filter:
            lines.push_back("filter:" + std::to_string(step.value));
            break;
        }
    }
    return lines;
}

void FakeHandle::clearTrace() {
    const std::lock_guard lock(m_mutex);
    m_trace.clear();
}

// Takes m_mutex itself, so code that already holds it, as in request, must push its step directly.
void FakeHandle::record(Step::Kind kind, uint32_t value) {
    const std::lock_guard lock(m_mutex);
    m_trace.push_back({kind, value});
}

std::vector<uint32_t> FakeHandle::packetFilters() const {
    const std::lock_guard lock(m_mutex);
    return m_filters;
}

int FakeHandle::eventsCreated() const {
    const std::lock_guard lock(m_mutex);
    return m_eventsCreated;
}

uint32_t FakeHandle::request(NdisRequest& r) {
    if (isClosed())
        return driver_status::kNoHandle;
    if (r.type() == ndis::kSet && r.oid() == ndis::kOidCurrentPacketFilter) {
        {
            // The two mutexes are taken one after the other, never nested, so no lock order has to
            // be kept between handle and log.
            const std::lock_guard lock(m_mutex);
            m_filters.push_back(r.dataU32());
            m_trace.push_back({Step::Filter, r.dataU32()});
        }
        {
            const std::lock_guard logLock(m_log->mutex);
            m_log->filters.push_back(r.dataU32());
        }
        r.setStatus(0);
        return 0;
    }
    // With droppedFrames at 5 the no-buffer query answers 5 and the received query 0; at -1 both
    // fall through to kNotSupported.
    if (r.type() == ndis::kQueryStatistics && droppedFrames >= 0 &&
        (r.oid() == ndis::kOidReceiveNoBuffer || r.oid() == ndis::kOidReceivedOk)) {
        const uint64_t n = r.oid() == ndis::kOidReceiveNoBuffer ? uint64_t(droppedFrames) : 0;
        r.answer(&n, 8);
        return 0;
    }
    if (r.type() != ndis::kQuery)
        return driver_status::kNotSupported;
    if (r.oid() == ndis::kOidMediumInUse)
        r.answer(&m_adapter.medium, 4);
    else if (r.oid() == ndis::kOidLinkSpeed)
        r.answer(&m_adapter.speed, 4);
    else if (r.oid() == ndis::currentAddressOid(m_adapter.medium))
        r.answer(m_adapter.address.data(), 6);
    else
        return driver_status::kNotSupported;
    return 0;
}

bool FakeHandle::createEvent(ReceivePackage& p) {
    {
        const std::lock_guard lock(m_mutex);
        if (eventLimit >= 0 && m_eventsCreated >= eventLimit)
            return false;
        // The first package given becomes the base that index subtracts from, so it must be the
        // first element of the packages' array for the traced numbers to be right.
        if (m_eventsCreated == 0)
            m_base = &p;
        ++m_eventsCreated;
    }
    return QueuedDriverHandle::createEvent(p);
}

void FakeHandle::closeEvent(ReceivePackage& p) {
    QueuedDriverHandle::closeEvent(p);
    publishQueued();
}

uint32_t FakeHandle::resetEvent(ReceivePackage& p) {
    // Calls are counted only after set-up and only when a failure is scripted: with failResetCall
    // 2 the third such call fails, without reaching the queue or the trace, and later ones pass.
    if (m_queueing && failResetCall >= 0 && m_resetCalls++ == failResetCall)
        return 0x1F; // ERROR_GEN_FAILURE
    const uint32_t status = QueuedDriverHandle::resetEvent(p);
    if (status == 0 && m_queueing)
        record(Step::Reset, index(p));
    return status;
}

uint32_t FakeHandle::queueReceive(ReceivePackage& p) {
    const uint32_t status = QueuedDriverHandle::queueReceive(p);
    publishQueued();
    return status;
}

WaitResult FakeHandle::waitAny(int timeoutMs) {
    m_queueing = true; // set-up is over once the thread first waits
    if (hangUntilClosed) {
        std::unique_lock lock(m_mutex);
        // The time-out is ignored here; checking m_closed first also lets a wait that begins after
        // the close return at once.
        m_closedCv.wait(lock, [this] { return m_closed; });
        return WaitResult::Closed;
    }
    const WaitResult result = QueuedDriverHandle::waitAny(timeoutMs);
    // Waits that end otherwise, such as by time-out, are left out, so the trace does not depend on
    // timing.
    if (result == WaitResult::Completed || result == WaitResult::Ready)
        record(Step::Wait, 0);
    return result;
}

void FakeHandle::cancelReceives() {
    QueuedDriverHandle::cancelReceives();
    publishQueued();
}

void FakeHandle::setReceiveTaker(ReceiveTaker* taker) {
    // The handle stands between its queue and the taker, to count and trace what is taken.
    m_taker = taker;
    // Null is passed on as null because takeInPlace calls m_taker unchecked.
    QueuedDriverHandle::setReceiveTaker(taker ? this : nullptr);
}

// A refusal is neither counted nor traced here; pumpFrames then copies the frame and counts it as
// copied.
bool FakeHandle::takeInPlace(ReceivePackage& package, const uint8_t* frame, size_t available,
                             uint16_t length, uint64_t stamp) {
    if (!m_taker->takeInPlace(package, frame, available, length, stamp))
        return false;
    m_lentTaken.fetch_add(1, std::memory_order_relaxed);
    record(Step::Take, index(package));
    return true;
}

void FakeHandle::interruptWait() {
    // A close always ends the wait (the queue's close interrupts through here).
    if (ignoreInterrupt && !isClosed())
        return;
    QueuedDriverHandle::interruptWait();
}

void FakeHandle::close() {
    {
        // Set under the mutex that the hanging wait checks it with, or the wake-up could fall
        // between its check and its sleep and be lost.
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_closedCv.notify_all();
    QueuedDriverHandle::close();
}

void FakeHandle::pumpFrames() {
    // At most one turn of the ring per look, as the live and replay drivers.
    bool found = false;
    // Receives taken in place are queued again, so the queue alone might not end the loop: with 8
    // queued and 20 frames waiting, at most 8 are handled now and the rest stay signalled.
    for (size_t turn = queuedCount(); turn > 0 && queuedCount() > 0; --turn) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_backlog.empty())
                break;
            found = true;
            m_lent = std::move(m_backlog.front()); // moved, not copied
            m_backlog.pop_front();
            if (m_backlog.empty()) {
                uint64_t count;
                // One read clears the whole counter, however many injects raised it, so it must
                // wait until the last frame has been removed.
                [[maybe_unused]] const ssize_t n = ::read(m_ready.get(), &count, sizeof count);
            }
        }
        const size_t available = std::min(m_lent.bytes.size(), ReceiveRecord::kFrameRoom);
        // Fetched before completion, since the front may change afterwards; the refused branch
        // still needs this record.
        ReceiveRecord& record = frontRecord();
        if (!takesInPlace()) {
            std::memcpy(record.frame(), m_lent.bytes.data(), available);
            record.setLength(m_lent.length);
            record.setStamp(m_lent.stamp);
            completeFront(uint32_t(ReceiveRecord::kFrameOffset + available));
            m_copied.fetch_add(1, std::memory_order_relaxed);
        } else if (!completeFrontInPlace(m_lent.bytes.data(), available, m_lent.length,
                                         m_lent.stamp)) {
            // Refused: the frame waits in its record for the next drain.
            std::memcpy(record.frame(), m_lent.bytes.data(), available);
            m_copied.fetch_add(1, std::memory_order_relaxed);
        }
        // The source moves on: whoever reads the lent bytes from now on reads the scribble.
        std::fill(m_lent.bytes.begin(), m_lent.bytes.end(), uint8_t(0xEE));
    }
    // Published before the empty look is counted, so a test that sees the new m_emptyLooks value
    // also sees this count.
    publishQueued();
    if (!found)
        m_emptyLooks.fetch_add(1, std::memory_order_release);
}
