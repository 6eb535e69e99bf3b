#include "capture/queued_driver_handle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

using State = ReceivePackage::State;

QueuedDriverHandle::QueuedDriverHandle() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool QueuedDriverHandle::createEvent(ReceivePackage& package) {
    if (package.state != State::NoEvent)
        return true;
    // The ring holds every package that can be queued, so queueing never allocates.
    m_ring.push_back(nullptr);
    package.state = State::Idle;
    return true;
}

void QueuedDriverHandle::closeEvent(ReceivePackage& package) {
    if (package.state == State::Queued)
        cancelReceives();
    if (package.state == State::Completed && framesWaiting())
        addCompleted(-1);
    package.state = State::NoEvent;
}

uint32_t QueuedDriverHandle::resetEvent(ReceivePackage& package) {
    if (package.state == State::NoEvent)
        return driver_status::kNoHandle;
    if (package.state == State::Completed) {
        addCompleted(-1);
        package.state = State::Idle;
    }
    return driver_status::kSuccess;
}

uint32_t QueuedDriverHandle::queueReceive(ReceivePackage& package) {
    if (isClosed())
        return driver_status::kNoHandle;
    if (package.state != State::Idle || m_queued >= m_ring.size())
        return driver_status::kFailure;
    enqueue(package);
    return driver_status::kSuccess;
}

void QueuedDriverHandle::enqueue(ReceivePackage& package) {
    size_t tail = m_head + m_queued;
    if (tail >= m_ring.size())
        tail -= m_ring.size();
    m_ring[tail] = &package;
    ++m_queued;
    package.state = State::Queued;
    package.bytesReturned = 0;
}

bool QueuedDriverHandle::hasCompleted(ReceivePackage& package) {
    // A look at the source only once no completed receive is left to take: the whole ring is
    // queued then, and one look completes as many receives as the source has frames. (Looking
    // whenever one receive was queued again fetched one frame per look.)
    if (package.state == State::Queued && !framesWaiting() && !isClosed())
        pump();
    return package.state == State::Completed;
}

ReceivePackage& QueuedDriverHandle::popFront() {
    ReceivePackage* package = m_ring[m_head];
    if (++m_head == m_ring.size())
        m_head = 0;
    --m_queued;
    ++m_completions;
    return *package;
}

void QueuedDriverHandle::completeFront(uint32_t bytesReturned) {
    ReceivePackage& package = popFront();
    package.bytesReturned = bytesReturned;
    package.state = State::Completed;
    addCompleted(1);
}

void QueuedDriverHandle::cancelReceives() {
    for (size_t i = 0; i < m_queued; ++i)
        m_ring[(m_head + i) % m_ring.size()]->state = State::Idle;
    m_sourceDry = false;
    m_head = 0;
    m_queued = 0;
}

void QueuedDriverHandle::interruptWait() {
    if (m_wakeFd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd.get(), &one, sizeof one);
    }
}

void QueuedDriverHandle::close() {
    m_closed.store(true, std::memory_order_release);
    interruptWait();
}

WaitResult QueuedDriverHandle::waitAny(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    if (isClosed())
        return WaitResult::Closed;
    if (framesWaiting())
        return WaitResult::Completed;
    // When the last look found the source empty, another look before the poll would only cost
    // a system call (libpcap polls the ring itself when no block is ready).
    if (m_queued > 0 && !m_sourceDry)
        if (const WaitResult result = lookAtSource(); result != WaitResult::Timeout)
            return result;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return WaitResult::Timeout;
        int wait = int(left);
        const int due = m_queued > 0 ? nextFrameDueMs() : -1;
        if (due >= 0)
            wait = std::min(wait, due);

        pollfd fds[2];
        nfds_t n = 0;
        if (m_wakeFd)
            fds[n++] = {m_wakeFd.get(), POLLIN, 0};
        const int source = m_queued > 0 ? selectableFd() : -1;
        if (source >= 0)
            fds[n++] = {source, POLLIN, 0};
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR)
            return WaitResult::Timeout;
        if (m_wakeFd && ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] const ssize_t r = ::read(m_wakeFd.get(), &count, sizeof count);
            return isClosed() ? WaitResult::Closed : WaitResult::Timeout;
        }
        if (isClosed())
            return WaitResult::Closed;
        // Frames have arrived, or the source's next frame is due by its own clock.
        if ((source >= 0 && ready > 0) || due >= 0)
            m_sourceDry = false;
        if (m_queued > 0)
            if (const WaitResult result = lookAtSource(); result != WaitResult::Timeout)
                return result;
    }
}

WaitResult QueuedDriverHandle::lookAtSource() {
    // With a taker the frames are completed in hasCompleted only, where they go to it in place;
    // the wait only tells whether the source may have some.
    if (m_taker)
        return m_sourceDry ? WaitResult::Timeout : WaitResult::Ready;
    return pump() ? WaitResult::Completed : WaitResult::Timeout;
}

bool QueuedDriverHandle::pump() {
    // Receives completed in place are taken at once, so the completions are counted instead.
    const uint64_t before = m_completions;
    pumpFrames();
    m_sourceDry = m_completions == before;
    return framesWaiting();
}
