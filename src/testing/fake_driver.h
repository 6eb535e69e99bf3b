#pragma once
// A scripted capture driver for tests: frames are injected by the test and complete the queued
// receives in order; event creation, event resets and waits can be made to fail or hang; every
// call the capture thread makes is traced.

#include "capture/adapter_info.h"
#include "capture/capture_driver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

class FakeHandle : public DriverHandle {
  public:
    using State = ReceivePackage::State;

    FakeHandle(FakeAdapter adapter, std::shared_ptr<FakeLog> log)
        : m_adapter(adapter), m_log(std::move(log)) {}

    // --- script ---
    int eventLimit = -1;          // createEvent fails once this many events exist
    int failResetCall = -1;       // this resetEvent call (0-based, counted after set-up) fails
    bool ignoreInterrupt = false; // waits end only by time-out, completion or close
    bool hangUntilClosed = false; // waits end only when the handle is closed
    /// From 0 on, the statistics queries answer this many frames dropped for lack of room (and
    /// none received); below 0 the handle keeps no statistics.
    std::atomic<int64_t> droppedFrames{-1};

    /// Queues a frame; it completes the oldest queued receive now or as soon as one is queued.
    void inject(const std::vector<uint8_t>& frame, uint64_t stamp = 0, int length = -1) {
        std::lock_guard lock(m_mutex);
        m_backlog.push_back({frame, stamp, length < 0 ? uint16_t(frame.size()) : uint16_t(length)});
        completeLocked();
        m_cv.notify_all();
    }
    std::vector<std::string> trace() const {
        std::lock_guard lock(m_mutex);
        return m_trace;
    }
    void clearTrace() {
        std::lock_guard lock(m_mutex);
        m_trace.clear();
    }
    std::vector<uint32_t> packetFilters() const {
        std::lock_guard lock(m_mutex);
        return m_filters;
    }
    int eventsCreated() const {
        std::lock_guard lock(m_mutex);
        return m_eventsCreated;
    }
    size_t queued() const {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    bool isClosedNow() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    // --- driver ---
    uint32_t request(NdisRequest& r) override {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return driver_status::kNoHandle;
        if (r.type() == ndis::kSet && r.oid() == ndis::kOidCurrentPacketFilter) {
            m_filters.push_back(r.dataU32());
            {
                std::lock_guard logLock(m_log->mutex);
                m_log->filters.push_back(r.dataU32());
            }
            m_trace.push_back("filter:" + std::to_string(r.dataU32()));
            r.setStatus(0);
            return 0;
        }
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
    bool createEvent(ReceivePackage& p) override {
        std::lock_guard lock(m_mutex);
        if (eventLimit >= 0 && m_eventsCreated >= eventLimit)
            return false;
        if (m_eventsCreated == 0)
            m_base = &p;
        ++m_eventsCreated;
        p.state = State::Idle;
        return true;
    }
    void closeEvent(ReceivePackage& p) override {
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (*it == &p) {
                m_queue.erase(it);
                break;
            }
        p.state = State::NoEvent;
    }
    uint32_t resetEvent(ReceivePackage& p) override {
        std::lock_guard lock(m_mutex);
        if (m_queueing && failResetCall >= 0 && m_resetCalls++ == failResetCall)
            return 0x1F; // ERROR_GEN_FAILURE
        if (p.state == State::NoEvent)
            return driver_status::kNoHandle;
        if (p.state == State::Completed)
            p.state = State::Idle;
        if (m_queueing)
            m_trace.push_back("reset:" + std::to_string(index(p)));
        return 0;
    }
    uint32_t queueReceive(ReceivePackage& p) override {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return driver_status::kNoHandle;
        if (p.state != State::Idle)
            return driver_status::kFailure;
        p.state = State::Queued;
        m_queue.push_back(&p);
        completeLocked();
        return 0;
    }
    bool hasCompleted(ReceivePackage& p) override {
        std::lock_guard lock(m_mutex);
        return p.state == State::Completed;
    }
    WaitResult waitAny(int timeoutMs) override {
        std::unique_lock lock(m_mutex);
        m_queueing = true; // set-up is over once the thread first waits
        auto done = [&] {
            if (m_closed)
                return true;
            if (hangUntilClosed)
                return false;
            return anyCompleted() || (m_interrupted && !ignoreInterrupt);
        };
        if (hangUntilClosed)
            m_cv.wait(lock, done);
        else
            m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
        m_interrupted = false;
        if (m_closed)
            return WaitResult::Closed;
        if (anyCompleted()) {
            m_trace.push_back("wait");
            return WaitResult::Completed;
        }
        return WaitResult::Timeout;
    }
    void cancelReceives() override {
        std::lock_guard lock(m_mutex);
        for (ReceivePackage* p : m_queue)
            p->state = State::Idle;
        m_queue.clear();
    }
    void interruptWait() override {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        m_cv.notify_all();
    }
    void close() override {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_cv.notify_all();
    }

  private:
    struct Frame {
        std::vector<uint8_t> bytes;
        uint64_t stamp;
        uint16_t length;
    };
    long index(const ReceivePackage& p) const { return long(&p - m_base); }
    bool anyCompleted() const {
        // Completed packages are no longer in m_queue; the test's packages live in one array.
        for (int i = 0; i < m_eventsCreated; ++i)
            if (m_base[i].state == State::Completed)
                return true;
        return false;
    }
    void completeLocked() {
        while (!m_queue.empty() && !m_backlog.empty()) {
            ReceivePackage* p = m_queue.front();
            m_queue.pop_front();
            Frame f = std::move(m_backlog.front());
            m_backlog.pop_front();
            p->record.clear();
            std::memcpy(p->record.frame(), f.bytes.data(),
                        std::min(f.bytes.size(), ReceiveRecord::kFrameRoom));
            p->record.setLength(f.length);
            p->record.setStamp(f.stamp);
            p->bytesReturned = uint32_t(ReceiveRecord::kFrameOffset + f.bytes.size());
            p->state = State::Completed;
        }
    }

    FakeAdapter m_adapter;
    std::shared_ptr<FakeLog> m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ReceivePackage*> m_queue;
    std::deque<Frame> m_backlog;
    std::vector<std::string> m_trace;
    std::vector<uint32_t> m_filters;
    ReceivePackage* m_base = nullptr;
    int m_eventsCreated = 0;
    int m_resetCalls = 0;
    bool m_queueing = false;
    bool m_interrupted = false;
    bool m_closed = false;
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
