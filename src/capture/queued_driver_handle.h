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
    void interruptWait() override;
    void close() override;

  protected:
    /// Completes queued receives from the frames available now, without waiting.
    virtual void pumpFrames() = 0;
    /// A descriptor that becomes readable when frames arrive, or -1.
    virtual int selectableFd() const { return -1; }
    /// Milliseconds until the source has its next frame by its own clock, -1 when unknown.
    virtual int nextFrameDueMs() const { return -1; }

    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }
    size_t queuedCount() const { return m_queued; }
    /// The record of the oldest queued receive (queuedCount() > 0).
    ReceiveRecord& frontRecord() { return m_ring[m_head]->record; }
    /// Completes the oldest queued receive with what its record now holds.
    void completeFront(uint32_t bytesReturned);
    /// The eventfd is no use: wait by sleeping (only when it could not be created).
    bool hasWakeFd() const { return m_wakeFd.valid(); }

  private:
    /// Looks at the source; true when a completed receive is waiting to be taken.
    bool pump();

    std::vector<ReceivePackage*> m_ring; // queued receives, oldest at m_head
    size_t m_head = 0;
    size_t m_queued = 0;
    size_t m_completed = 0; // completed packages whose event is not reset
    UniqueFd m_wakeFd;
    bool m_sourceDry = false; // the last look at the source brought nothing
    std::atomic<bool> m_closed{false};
};
