#pragma once
// The capture driver layer: a driver opens one adapter per handle; a handle answers NDIS queries
// and sets, and completes queued receives in the order they were queued. Implemented live over
// libpcap, as a replay of a packet capture file, and by a scripted fake in the tests.

#include "capture/ndis_request.h"
#include "capture/receive_record.h"

#include <cstdint>
#include <memory>
#include <string>

namespace driver_status {
inline constexpr uint32_t kSuccess = 0;
/// A call without a handle (or on a closed one) or without a record.
inline constexpr uint32_t kNoHandle = 0xC0010012;
/// The adapter cannot be opened for lack of capture privileges (CAP_NET_RAW, CAP_NET_ADMIN).
inline constexpr uint32_t kPermissionDenied = 0xC0010013;
/// No such adapter, or it is not up.
inline constexpr uint32_t kNoSuchAdapter = 0xC0010015;
/// Any other failure of the driver; the message says what.
inline constexpr uint32_t kFailure = 0xC0010016;
/// The request names an OID the adapter does not know.
inline constexpr uint32_t kNotSupported = 0xC0010017;
/// A replayed file is damaged: what was before the damage was delivered.
inline constexpr uint32_t kDamagedInput = 0xC0010018;
} // namespace driver_status

/// What went wrong in a driver call: a code from driver_status and a message for the user.
struct DriverError {
    uint32_t code = driver_status::kSuccess;
    std::string message;
    explicit operator bool() const { return code != driver_status::kSuccess; }
};

/// The message that names the missing capabilities and how to grant them to this program.
std::string permissionMessage();

/// One outstanding receive: the receive record, the bytes the completion filled in, and the
/// completion state the handle keeps for it (its "event").
struct ReceivePackage {
    enum class State : uint8_t { NoEvent, Idle, Queued, Completed };

    ReceiveRecord record;
    uint32_t bytesReturned = 0;
    State state = State::NoEvent; // kept by the driver handle
    bool retired = false;         // kept by the capture thread: left out of the ring
};

enum class WaitResult {
    Completed, // a queued receive has completed
    Ready,     // the source has frames for the receives: the taker takes them (see below)
    Timeout,
    Closed,
};

/// Takes completed receives while their frame bytes still lie in the source's own memory, so
/// that each frame is copied once, into the packet buffer, instead of first into its receive
/// record. The capture thread is the taker; a handle offers frames to it only from within
/// hasCompleted, which the thread calls with the board's lock held.
class ReceiveTaker {
  public:
    /// `package`, the oldest queued receive, has completed with the frame of `length` bytes
    /// (without the check sequence) stamped `stamp`; its `available` bytes (no more than its
    /// record could hold) lie at `frame`, there during this call only. The record itself is
    /// not written: a frame taken here never needs it.
    /// True when the frame was taken: the package then counts as reset and queued again at
    /// once (what resetEvent and queueReceive would do, without two calls through the handle
    /// for every frame), and it stays the oldest queued receive: the next frame completes it
    /// again, so the taker's own ring does not move on either. False leaves it completed, and
    /// the handle writes the stamp, the length and the bytes into its record to be taken later.
    virtual bool takeInPlace(ReceivePackage& package, const uint8_t* frame, size_t available,
                             uint16_t length, uint64_t stamp) = 0;

  protected:
    ~ReceiveTaker() = default;
};

/// One open adapter. Every call except interruptWait() and close() is made by one thread at a
/// time (the capture thread while it runs, else the thread that owns the board).
class DriverHandle {
  public:
    virtual ~DriverHandle() = default;

    /// An NDIS query, set or statistics query through the request record, waited for.
    /// Returns 0 or an error code; the NDIS status is in the record.
    virtual uint32_t request(NdisRequest& request) = 0;

    /// Gives the package its completion event; false when none can be had.
    virtual bool createEvent(ReceivePackage& package) = 0;
    virtual void closeEvent(ReceivePackage& package) = 0;
    /// Clears a completed package's event; 0 or the error code of the failure.
    virtual uint32_t resetEvent(ReceivePackage& package) = 0;
    /// Queues a receive without waiting. Receives complete in the order queued.
    virtual uint32_t queueReceive(ReceivePackage& package) = 0;
    /// Whether the receive on the package has completed, without waiting.
    virtual bool hasCompleted(ReceivePackage& package) = 0;
    /// Waits at most timeoutMs until some queued receive has completed (level-triggered: a
    /// completed package whose event was not reset ends the wait at once), or, on a handle with
    /// a receive taker, until the source has frames that hasCompleted will hand to it (Ready).
    virtual WaitResult waitAny(int timeoutMs) = 0;
    /// Completes no more receives: afterwards the driver never writes into a queued package.
    virtual void cancelReceives() = 0;
    /// Lets hasCompleted hand frames straight to `taker` (nullptr: never again). A handle whose
    /// source cannot lend its bytes ignores it and always copies into the records.
    virtual void setReceiveTaker(ReceiveTaker* taker) { (void)taker; }

    /// Ends the current wait (or the next one) at once. Safe from any thread.
    virtual void interruptWait() = 0;
    /// Closes the handle: every wait ends at once, now and later, and every call returns
    /// kNoHandle. Safe from any thread; the handle's resources go with its destructor.
    virtual void close() = 0;

    /// Readies the handle to receive (a live adapter sets up its capture ring only now, so that
    /// discovery and an idle open adapter cost nothing). False with the error when it cannot.
    virtual bool prepareCapture(DriverError& error) {
        (void)error;
        return true;
    }

    /// True when the source has no more frames to give (the end of a replayed file) and no
    /// frame waits in a completed receive. Safe from any thread.
    virtual bool inputFinished() const { return false; }
    /// True when the source keeps its frames until they are taken (a file, not a wire): a frame
    /// that finds the buffer full waits for room instead of being lost.
    virtual bool framesCanWait() const { return false; }
    /// Why the source ended before its end (a damaged replayed file); no error otherwise.
    virtual DriverError inputError() const { return {}; }
    /// Something the source has to tell the user once (the capture thread shows it), else empty.
    virtual std::string takeNotice() { return {}; }
};

/// A capture driver: attaches handles to adapters by their device name.
class CaptureDriver {
  public:
    virtual ~CaptureDriver() = default;
    /// Attaches to the adapter; nullptr with the error filled in when that fails.
    virtual std::unique_ptr<DriverHandle> open(const std::string& deviceName,
                                               DriverError& error) = 0;
    /// The driver's unload step; there is nothing to unload on Linux.
    virtual bool unload() { return true; }
};

/// An NDIS query (type 0) or statistics query (2) of `length` bytes into `out`; 0 or the error
/// code of the call. Copies what the driver wrote when the NDIS status is 0.
uint32_t queryAdapter(DriverHandle& handle, uint32_t type, uint32_t oid, void* out,
                      uint32_t length);
/// An NDIS set of a 4-byte value; 0 or the error code of the call.
uint32_t setAdapterValue(DriverHandle& handle, uint32_t oid, uint32_t value);
