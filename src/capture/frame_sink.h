#pragma once
// What the capture thread hands its frames to, and its only way past its driver handle: the
// board implements it. The thread never reaches the user itself; it posts messages here, and
// the interface thread shows them.

#include "platform/notifier.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

/// What became of a frame offered to the sink.
enum class FrameVerdict {
    Taken, // decided (stored, counted or refused): its receive may be queued again
    Held,  // no room now: the thread keeps it and offers it again once there is room
};

class FrameSink {
  public:
    /// The sink's lock for one batch of frames or one change of the receive ring.
    class Hold {
      public:
        explicit Hold(FrameSink& sink) : m_sink(sink) { m_sink.enterFrames(); }
        ~Hold() { m_sink.leaveFrames(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        FrameSink& m_sink;
    };

    /// Decides one frame; called under Hold. `bytes` holds the frame and what follows it; at
    /// most `available` are read.
    virtual FrameVerdict AcceptFrame(const uint8_t* bytes, size_t available, uint16_t length,
                                     uint64_t driverStamp) = 0;
    /// True while another thread waits for the lock: the capture thread lets it go first.
    virtual bool lockWanted() const = 0;
    /// After a Held verdict, waits without the lock until a frame may be offered again, `stop`
    /// is set or the time is up.
    virtual void waitForRoom(int timeoutMs, const std::atomic<bool>& stop) = 0;
    /// Ends a waitForRoom at once (after `stop` was set). Safe from any thread.
    virtual void wakeRoomWait() = 0;
    /// Queues a message for the user, shown later by the interface thread. Safe from any thread.
    virtual void postMessage(const std::string& text, const std::string& caption,
                             NotifyIcon icon) = 0;
    /// The thread could not set up and has ended.
    virtual void captureSetupFailed() = 0;

  protected:
    ~FrameSink() = default;
    virtual void enterFrames() = 0;
    virtual void leaveFrames() = 0;
};
