#include "capture/capture_thread.h"

#include "capture/process_priority.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

namespace {
const char* const kSetupCaption = "Application Error";

std::string format(const char* pattern, long a, long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}
} // namespace

TCaptureThread::TCaptureThread(DriverHandle& handle, FrameSink& sink)
    : m_handle(handle), m_sink(sink) {}

TCaptureThread::~TCaptureThread() {
    terminate();
    join();
}

void TCaptureThread::start() {
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_exitMutex);
        m_running = true;
    }
    m_thread = std::thread([this] {
        setCurrentThreadPriority(m_priority);
        const int code = run();
        // Mended: a thread that could not set up used to leave the board "capturing" with
        // nothing arriving; the board goes back to ready (the user has been told why).
        if (code != 0)
            m_sink.captureSetupFailed();
        {
            std::lock_guard lock(m_exitMutex);
            m_exitCode = code;
            m_running = false;
        }
        m_exited.notify_all();
    });
}

void TCaptureThread::terminate() {
    m_terminate.store(true, std::memory_order_release);
    m_handle.interruptWait();
    m_sink.wakeRoomWait();
}

bool TCaptureThread::waitForExit(int timeoutMs) {
    std::unique_lock lock(m_exitMutex);
    return m_exited.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !m_running; });
}

void TCaptureThread::join() {
    if (m_thread.joinable())
        m_thread.join();
}

bool TCaptureThread::SetPacketFilter(uint32_t value) {
    return setAdapterValue(m_handle, ndis::kOidCurrentPacketFilter, value) == 0;
}

int TCaptureThread::run() {
    const int32_t requested = m_requestedPackages;
    if (requested <= 0) {
        m_sink.postMessage(
            format("The capture cannot start: \"CaptureBufferCount\" is %ld; it must be at least "
                   "1.",
                   requested),
            kSetupCaption, NotifyIcon::Error);
        return -1;
    }
    const int wanted = std::min<int32_t>(requested, kMaxPackages);
    std::unique_ptr<ReceivePackage[]> packages(new (std::nothrow) ReceivePackage[wanted]);
    int count = 0;
    if (packages)
        while (count < wanted && m_handle.createEvent(packages[count]))
            ++count;
    if (packages && count > 0 && count < wanted)
        m_sink.postMessage(format("Only %ld of %ld packages allocated", count, wanted), "",
                           NotifyIcon::Warning);
    if (count == 0) {
        if (packages)
            for (int i = 0; i < wanted; ++i)
                m_handle.closeEvent(packages[i]);
        m_sink.postMessage("The capture cannot start: no receive buffer could be set up.",
                           kSetupCaption, NotifyIcon::Error);
        return -1;
    }

    {
        const FrameSink::Hold hold(m_sink);
        for (int i = 0; i < count; ++i) {
            ReceivePackage& package = packages[i];
            // A package that cannot be queued would stall the ring: it leaves it instead.
            if (m_handle.resetEvent(package) != 0 || m_handle.queueReceive(package) != 0) {
                m_handle.closeEvent(package);
                package.retired = true;
            }
        }
        SetPacketFilter(ndis::kFilterDirected | ndis::kFilterPromiscuous);
    }

    m_packages = packages.get();
    m_count = count;
    m_next = 0;
    while (m_next + 1 < count && packages[m_next].retired)
        ++m_next;
    m_handle.setReceiveTaker(this);
    bool held = false;
    while (!terminationRequested()) {
        // Something the source has to tell the user (shortened pauses of a replay), once.
        const auto postNotice = [this] {
            if (const std::string notice = m_handle.takeNotice(); !notice.empty())
                m_sink.postMessage(notice, "", NotifyIcon::Information);
        };
        if (held) {
            // The sink has no room: the frame stays in its package and everything after it in
            // the driver's queue (the kernel ring), until the interface thread has made room.
            m_sink.waitForRoom(kWaitMs, m_terminate);
            if (terminationRequested())
                break;
        } else {
            const WaitResult result = m_handle.waitAny(kWaitMs);
            if (terminationRequested() || result == WaitResult::Closed)
                break;
            postNotice();
            if (result == WaitResult::Timeout)
                continue;
        }
        held = drain();
        if (!m_drain.warning.empty())
            m_sink.postMessage(m_drain.warning, "", NotifyIcon::Warning);
        postNotice();
    }
    m_handle.setReceiveTaker(nullptr);

    {
        const FrameSink::Hold hold(m_sink);
        SetPacketFilter(0);
        // No receive stays queued, so the driver never writes into released packages.
        m_handle.cancelReceives();
        for (int i = 0; i < count; ++i)
            m_handle.closeEvent(packages[i]);
        m_packages = nullptr;
        packages.reset();
    }
    return 0;
}

void TCaptureThread::advance() {
    for (int step = 0; step < m_count; ++step) {
        m_next = m_next + 1 == m_count ? 0 : m_next + 1;
        if (!m_packages[m_next].retired)
            return;
    }
}

inline bool TCaptureThread::offer(const uint8_t* frame, size_t available, uint16_t length,
                                  uint64_t stamp) {
    if (m_sink.AcceptFrame(frame, available, length, stamp) == FrameVerdict::Held) {
        m_drain.held = true; // neither re-queued nor passed: offered again once there is room
        return false;
    }
    ++m_drain.taken;
    return true;
}

void TCaptureThread::take(ReceivePackage& package, const uint8_t* frame, size_t available,
                          uint16_t length, uint64_t stamp) {
    if (!offer(frame, available, length, stamp))
        return;
    if (const uint32_t error = m_handle.resetEvent(package)) {
        m_drain.warning = format("ResetEvent failed: error=%ld", long(int32_t(error)));
        // It is not queued again, and must not be taken as completed again either.
        m_handle.closeEvent(package);
        package.retired = true;
        advance();
        m_drain.ended = true;
        return;
    }
    if (m_handle.queueReceive(package) != 0) {
        m_handle.closeEvent(package);
        package.retired = true;
    }
    advance();
}

bool TCaptureThread::takeInPlace(ReceivePackage& package, const uint8_t* frame, size_t available,
                                 uint16_t length, uint64_t stamp) {
    // Only the oldest queued receive completes, and the drain has just asked for it; once the
    // drain has ended, later frames wait in their records for the next one.
    if (!m_drain.active || m_drain.held || m_drain.ended || &package != &m_packages[m_next])
        return false;
    // A frame taken here leaves the package the oldest queued receive (see ReceiveTaker), so
    // next stays where it is.
    return offer(frame, available, length, stamp);
}

bool TCaptureThread::drain() {
    // The interface thread goes first when it waits for the lock (see TBoard::Guard).
    for (int spins = 0; m_sink.lockWanted() && spins < 100000; ++spins)
        std::this_thread::yield();
    const FrameSink::Hold hold(m_sink);
    m_drain = {};
    m_drain.active = true;
    // One hold takes at most one turn of the ring (and what one look at the source completes):
    // under a flood the ring never runs dry, and the document must still get the lock for its
    // tick.
    while (!m_drain.held && !m_drain.ended && m_drain.taken < m_count &&
           !(m_drain.taken > 0 && m_sink.lockWanted()) && !terminationRequested()) {
        // Receives complete in the order queued, so the oldest one, next, comes first whatever
        // package ended the wait.
        ReceivePackage& package = m_packages[m_next];
        if (package.retired)
            break;
        const int before = m_drain.taken;
        const bool completed = m_handle.hasCompleted(package);
        // The look at the source may have handed its frames to takeInPlace meanwhile: next has
        // moved on, and the package looked at may since have completed with a later frame.
        if (m_drain.taken != before)
            continue;
        if (!completed)
            break; // the source has nothing for now
        // Only the frame bytes the completion filled in are read: a frame its source cut short
        // is stored sliced, not padded with whatever the record held before.
        const size_t filled = package.bytesReturned > ReceiveRecord::kFrameOffset
                                  ? package.bytesReturned - ReceiveRecord::kFrameOffset
                                  : 0;
        const ReceiveRecord& record = package.record;
        take(package, record.frame(), std::min(filled, ReceiveRecord::kFrameRoom), record.length(),
             record.stamp());
        // On with the next in ring order: every receive that has already completed is taken in
        // this one hold of the lock (a wait and a lock per frame cost more than the frame
        // itself under a flood); the first one still open ends the drain.
    }
    m_drain.active = false;
    return m_drain.held;
}
