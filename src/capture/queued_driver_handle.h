#pragma once
// The receive queue shared by the live and the replay driver: queued receives are kept in order
// and completed from the frames the source delivers, and every wait also watches an eventfd so
// that an interrupt or a close ends it at once.

#include "capture/capture_driver.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <vector>

class QueuedDriverHandle : public DriverHandle {
  public:
    QueuedDriverHandle();

    bool createEvent(ReceivePackage& package) override;
    void closeEvent(ReceivePackage& package) override;
    uint32_t resetEvent(ReceivePackage& package) override;
    uint32_t queueReceive(ReceivePackage& package) override;
    bool hasCompleted(ReceivePackage& package) override;
    WaitResult waitAny(int timeoutMs) override;
    void cancelReceives() override;
    void setReceiveTaker(ReceiveTaker* taker) override {
        m_taker = lendsFrames() ? taker : nullptr;
    }
    void interruptWait() override;
    void close() override;

  protected:
    /// Completes queued receives from the frames available now, without waiting.
    virtual void pumpFrames() = 0;
    /// A descriptor that becomes readable when frames arrive, or -1.
    virtual int selectableFd() const { return -1; }
    /// Milliseconds until the source has its next frame by its own clock, -1 when unknown.
    virtual int nextFrameDueMs() const { return -1; }
    /// True when the source's frame bytes can be read where they lie while it completes a
    /// receive (see ReceiveTaker).
    virtual bool lendsFrames() const { return false; }

    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }
    /// True while a completed receive waits to be taken (its frame is in its record).
    bool framesWaiting() const { return m_completed.load(std::memory_order_relaxed) != 0; }
    size_t queuedCount() const { return m_queued; }
    /// The record of the oldest queued receive (queuedCount() > 0).
    ReceiveRecord& frontRecord() { return m_ring[m_head]->record; }
    /// Completes the oldest queued receive with what its record now holds.
    void completeFront(uint32_t bytesReturned);
    /// True when the next frame may go to the taker in place: there is one, and no completed
    /// receive waits to be taken before it (frames are taken in the order queued).
    bool takesInPlace() const { return m_taker && !framesWaiting() && m_queued > 0; }
    /// Completes the oldest queued receive with the frame where it lies and hands it to the
    /// taker; a receive taken is queued again at once. False when the taker left it completed:
    /// its record then holds the stamp and the length, and the caller copies the bytes into it.
    /// Inline: the drivers call it for every frame.
    bool completeFrontInPlace(const uint8_t* frame, size_t available, uint16_t length,
                              uint64_t stamp) {
        ReceivePackage& package = *m_ring[m_head];
        if (m_taker->takeInPlace(package, frame, available, length, stamp)) {
            // Completed, reset and queued again in one step, as the taker's resetEvent and
            // queueReceive would. Its record was never written, and every queued package is
            // alike, so it simply stays at the front of the queue: the taker's own next package
            // stays put as well (see ReceiveTaker), and the queue does no bookkeeping per frame.
            ++m_completions;
            return true;
        }
        package.record.setLength(length);
        package.record.setStamp(stamp);
        completeFront(uint32_t(ReceiveRecord::kFrameOffset + available));
        return false;
    }
    /// The eventfd is no use: wait by sleeping (only when it could not be created).
    bool hasWakeFd() const { return m_wakeFd.valid(); }

  private:
    /// Only the capture thread changes the count, so a load and a store will do.
    void addCompleted(int delta) {
        m_completed.store(m_completed.load(std::memory_order_relaxed) + size_t(delta),
                          std::memory_order_relaxed);
    }
    /// Puts an idle package at the end of the queue.
    void enqueue(ReceivePackage& package);
    /// Takes the oldest queued receive off the queue, counted as completed.
    ReceivePackage& popFront();
    /// Looks at the source; true when a completed receive is waiting to be taken.
    bool pump();
    /// What a wait can tell now: receives completed from the source, or (with a taker) that
    /// the source may have frames; Timeout when neither.
    WaitResult lookAtSource();

    std::vector<ReceivePackage*> m_ring; // queued receives, oldest at m_head
    size_t m_head = 0;
    size_t m_queued = 0;
    // Completed packages whose event is not reset: frames waiting to be taken. Written by the
    // capture thread only; read by others through framesWaiting().
    std::atomic<size_t> m_completed{0};
    uint64_t m_completions = 0; // receives completed so far
    UniqueFd m_wakeFd;
    bool m_sourceDry = false; // the last look at the source brought nothing
    ReceiveTaker* m_taker = nullptr;
    std::atomic<bool> m_closed{false};
};
