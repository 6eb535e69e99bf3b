#pragma once
// A scripted capture driver for tests: frames are injected by the test and complete the queued
// receives in order; event creation, event resets and waits can be made to fail or hang; what
// the capture thread does with the handle is traced.

#include "capture/adapter_info.h"
#include "capture/capture_driver.h"
#include "capture/queued_driver_handle.h"
#include "platform/unique_fd.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct FakeAdapter {
    int32_t medium = 0;
    uint32_t speed = 1000000; // 100 Mbit/s in 100 bit/s units
    std::array<uint8_t, 6> address{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
};

/// What outlives a handle: the packet filters set through every handle of a driver.
struct FakeLog {
    std::mutex mutex;
    std::vector<uint32_t> filters;
};

/// The scripted handle. It keeps its receives in the queue the live and replay drivers share, so
/// the capture thread runs the path a real capture takes: an injected frame is lent to it where
/// the handle holds it, and copied into its receive record only when it has to wait there (or
/// when the script turns lending off). A lent frame is scribbled over once its receive has
/// completed, as a kernel ring moves on: a frame read too late reads the scribble.
class FakeHandle : public QueuedDriverHandle, private ReceiveTaker {
  public:
    FakeHandle(FakeAdapter adapter, std::shared_ptr<FakeLog> log);
    ~FakeHandle() override;

    // --- script (set before the capture starts, e.g. in FakeDriver::prepare) ---
    int eventLimit = -1;          // createEvent fails once this many events exist
    int failResetCall = -1;       // this resetEvent call (0-based, counted after set-up) fails
    bool ignoreInterrupt = false; // waits end only by time-out, frames or close
    bool hangUntilClosed = false; // waits end only when the handle is closed
    /// False: every frame is copied into its receive record, as by a source that cannot lend
    /// its bytes (the thread then resets and queues each receive itself).
    bool lendFrames = true;
    /// From 0 on, the statistics queries answer this many frames dropped for lack of room (and
    /// none received); below 0 the handle keeps no statistics.
    std::atomic<int64_t> droppedFrames{-1};

    /// Queues a frame from any thread; it completes the oldest queued receive when the
    /// capture thread next looks at the source. `length` is the frame's length on the wire
    /// (the bytes given when below 0).
    void inject(const std::vector<uint8_t>& frame, uint64_t stamp = 0, int length = -1);

    /// What the capture thread did, in order: "wait" (a wait that found frames), "take:<n>"
    /// (package n taken in place and queued again by the handle), "reset:<n>" (package n's
    /// event reset by the thread after set-up), "filter:<value>".
    std::vector<std::string> trace() const;
    void clearTrace();
    std::vector<uint32_t> packetFilters() const;
    int eventsCreated() const;
    /// The receives queued now.
    size_t queued() const { return m_queuedNow.load(std::memory_order_acquire); }
    bool isClosedNow() const { return isClosed(); }
    /// Frames the capture thread took where the handle lent them.
    int lentTaken() const { return m_lentTaken.load(std::memory_order_relaxed); }
    /// Frames copied into a receive record (refused in place, or lending turned off).
    int copied() const { return m_copied.load(std::memory_order_relaxed); }
    /// Looks at the source that found no frame. Once one has followed the last frame injected,
    /// the capture thread waits and traces nothing until the next frame.
    int emptyLooks() const { return m_emptyLooks.load(std::memory_order_acquire); }

    // --- driver ---
    uint32_t request(NdisRequest& r) override;
    bool createEvent(ReceivePackage& p) override;
    void closeEvent(ReceivePackage& p) override;
    uint32_t resetEvent(ReceivePackage& p) override;
    uint32_t queueReceive(ReceivePackage& p) override;
    WaitResult waitAny(int timeoutMs) override;
    void cancelReceives() override;
    void setReceiveTaker(ReceiveTaker* taker) override;
    void interruptWait() override;
    void close() override;

  protected:
    void pumpFrames() override;
    int selectableFd() const override { return m_ready.get(); }
    bool lendsFrames() const override { return lendFrames; }

  private:
    struct Frame {
        std::vector<uint8_t> bytes;
        uint64_t stamp = 0;
        uint16_t length = 0;
    };
    /// One line of the trace, kept compact so that tracing a frame allocates nothing.
    struct Step {
        enum Kind : uint8_t { Wait, Take, Reset, Filter } kind;
        uint32_t value;
    };

    // Between the handle's queue and the capture thread: counts and traces what is taken.
    bool takeInPlace(ReceivePackage& package, const uint8_t* frame, size_t available,
                     uint16_t length, uint64_t stamp) override;
    uint32_t index(const ReceivePackage& p) const { return uint32_t(&p - m_base); }
    void record(Step::Kind kind, uint32_t value);
    void publishQueued() { m_queuedNow.store(queuedCount(), std::memory_order_release); }

    FakeAdapter m_adapter;
    std::shared_ptr<FakeLog> m_log;
    UniqueFd m_ready; // readable while injected frames wait in the backlog
    mutable std::mutex m_mutex;
    std::condition_variable m_closedCv;
    std::deque<Frame> m_backlog;
    std::vector<Step> m_trace;
    std::vector<uint32_t> m_filters;
    int m_eventsCreated = 0;
    bool m_closed = false; // under m_mutex, for a wait that hangs until the close
    // Capture thread only.
    Frame m_lent; // the frame lent now; its bytes stay the handle's
    ReceiveTaker* m_taker = nullptr;
    ReceivePackage* m_base = nullptr; // the thread's packages live in one array
    int m_resetCalls = 0;
    bool m_queueing = false;
    std::atomic<size_t> m_queuedNow{0};
    std::atomic<int> m_lentTaken{0};
    std::atomic<int> m_copied{0};
    std::atomic<int> m_emptyLooks{0};
};

class FakeDriver : public CaptureDriver {
  public:
    std::map<std::string, FakeAdapter> adapters; // the device names that can be opened
    std::set<std::string> deniedNames;           // opening these fails for lack of privileges
    std::vector<std::string> opened;
    FakeHandle* last = nullptr;               // the handle opened last (owned by whoever opened it)
    std::function<void(FakeHandle&)> prepare; // applied to every new handle
    int unloads = 0;

    std::unique_ptr<DriverHandle> open(const std::string& name, DriverError& error) override {
        opened.push_back(name);
        if (deniedNames.count(name)) {
            error = {driver_status::kPermissionDenied, permissionMessage()};
            return nullptr;
        }
        auto it = adapters.find(name);
        if (it == adapters.end()) {
            error = {driver_status::kNoSuchAdapter, "no adapter " + name};
            return nullptr;
        }
        auto handle = std::make_unique<FakeHandle>(it->second, m_log);
        last = handle.get();
        if (prepare)
            prepare(*handle);
        return handle;
    }
    bool unload() override {
        ++unloads;
        return true;
    }
    std::vector<uint32_t> filterLog() const {
        std::lock_guard lock(m_log->mutex);
        return m_log->filters;
    }
    void clearFilterLog() {
        std::lock_guard lock(m_log->mutex);
        m_log->filters.clear();
    }

  private:
    std::shared_ptr<FakeLog> m_log = std::make_shared<FakeLog>();
};

/// A table of adapters as a test writes it.
class FakeTable : public AdapterRegistry {
  public:
    bool rootExists = true;
    std::vector<std::pair<std::string, AdapterEntry>> entries;
    std::set<std::string> unreadable;

    bool openRoot() override { return rootExists; }
    std::vector<std::string> keyNames() override {
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.first);
        return names;
    }
    bool readEntry(const std::string& key, AdapterEntry& entry) override {
        if (unreadable.count(key))
            return false;
        for (const auto& e : entries)
            if (e.first == key) {
                entry = e.second;
                return true;
            }
        return false;
    }
};

/// One fake adapter "fake0", discovered through the fake driver.
inline TAdapterInfo fakeAdapterInfo(const std::shared_ptr<FakeDriver>& driver,
                                    FakeAdapter adapter = {}) {
    driver->adapters["fake0"] = adapter;
    FakeTable table;
    table.entries.push_back({"fake0", {std::string("fake0"), std::string("Fake adapter")}});
    return TAdapterInfo("fake0", table, driver);
}
