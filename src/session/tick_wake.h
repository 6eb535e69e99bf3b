#pragma once
// How the capture thread asks the interface thread for a tick at once (the buffer is full, a
// message waits): a shell that runs its own loop waits on it; the windows forward it to their
// event queue.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class TickWake {
  public:
    /// Safe from any thread: marks a tick as wanted and calls the handler, if there is one.
    void post() {
        std::lock_guard lock(m_mutex);
        m_posted = true;
        if (m_handler)
            m_handler();
        m_cv.notify_all();
    }
    /// Waits until a tick is wanted or `until` has come; true, and the mark cleared, when one
    /// was posted.
    bool waitUntil(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(m_mutex);
        const bool posted = m_cv.wait_until(lock, until, [this] { return m_posted; });
        m_posted = false;
        return posted;
    }
    /// Posts also go to `handler`, which must only queue a tick, never run one.
    void setHandler(std::function<void()> handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_posted = false;
    std::function<void()> m_handler;
};
