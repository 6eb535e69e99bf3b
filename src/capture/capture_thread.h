#pragma once
// The capture thread: keeps a ring of receives queued on the board's driver handle and hands
// every completed frame, in ring order, to its frame sink (the board) under the sink's lock.

#include "capture/capture_driver.h"
#include "capture/frame_sink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TCaptureThread final : private ReceiveTaker {
  public:
    /// The wait list of the original driver covered 64 events; more packages buy nothing here,
    /// so a larger "CaptureBufferCount" is quietly limited to this.
    static constexpr int kMaxPackages = 64;
    static constexpr int kWaitMs = 500;

    /// Borrows the open handle and the sink; nothing is allocated until the thread runs.
    TCaptureThread(DriverHandle& handle, FrameSink& sink);
    /// Ends and joins the thread.
    ~TCaptureThread();
    TCaptureThread(const TCaptureThread&) = delete;
    TCaptureThread& operator=(const TCaptureThread&) = delete;

    /// Priority from "CaptureThreadPriority" (2 = highest), applied by the thread as it starts.
    void setPriority(int priority) { m_priority = priority; }
    /// "CaptureBufferCount", given before the thread starts (the session reads the store).
    void setPackageCount(int32_t count) { m_requestedPackages = count; }
    void start();
    /// Asks the thread to end; it also cuts the current wait short.
    void terminate();
    bool terminationRequested() const { return m_terminate.load(std::memory_order_acquire); }
    /// True when the thread has ended within the time (or was never started).
    bool waitForExit(int timeoutMs);
    /// Waits for the thread to end, however long it takes, and joins it.
    void join();
    /// run()'s result once the thread has ended: 0 orderly, -1 could not set up.
    int exitCode() const { return m_exitCode; }

    /// The thread body: 0 after an orderly end, -1 when it could not set up.
    int run();
    /// NDIS set of the current packet filter (0x21 directed + promiscuous, 0 nothing).
    bool SetPacketFilter(uint32_t value);

  private:
    /// What one drain has done so far.
    struct DrainState {
        bool active = false; // frames may be taken (the sink's lock is held)
        bool held = false;   // the sink held a frame: nothing more until there is room
        bool ended = false;  // a package failed: the drain stops
        int taken = 0;
        std::string warning; // for the user, once the lock is released
    };

    /// Hands the completed frames to the sink; true when the sink held one (no room).
    bool drain();
    /// Hands one completed package's frame to the sink; false when the sink held it.
    bool offer(const uint8_t* frame, size_t available, uint16_t length, uint64_t stamp);
    /// Offers a completed package's frame, then resets and queues it again and moves on.
    void take(ReceivePackage& package, const uint8_t* frame, size_t available, uint16_t length,
              uint64_t stamp);
    bool takeInPlace(ReceivePackage& package, const uint8_t* frame, size_t available,
                     uint16_t length, uint64_t stamp) override;
    /// next = the following package in ring order that is still in the ring.
    void advance();

    DriverHandle& m_handle;
    FrameSink& m_sink;
    int m_priority = 0;
    int32_t m_requestedPackages = 0;
    std::atomic<bool> m_terminate{false};
    std::thread m_thread;
    std::mutex m_exitMutex;
    std::condition_variable m_exited;
    bool m_running = false;
    int m_exitCode = 0;
    // The ring, while run() has it (capture thread only).
    ReceivePackage* m_packages = nullptr;
    int m_count = 0;
    int m_next = 0;
    DrainState m_drain;
};
