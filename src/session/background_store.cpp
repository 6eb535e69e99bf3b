#include "session/background_store.h"

#include "storage/packet_buffer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Nice steps a store's thread stands below the thread that starts it. A store thread shares
// its CPU with the capture thread: when both want it, the capture thread, whose kernel ring holds
// a tenth of a second, goes first, and the store takes what is left (a lower priority needs no
// privilege).
constexpr int kStoreNiceSteps = 5;

void lowerThisThread() {
    const id_t thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        (void)::setpriority(PRIO_PROCESS, thread, std::min(19, nice + kStoreNiceSteps));
}

// The packet file's own writer: its progress is told the last record once the buffer is no
// longer read, before the file is synced and renamed.
uint64_t writeAndRelease(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error,
                         const std::function<void()>& released) {
    const WriteProgress progress = [&](uint32_t written, uint32_t total) {
        if (written == total)
            released();
        return true;
    };
    return WritePacketFile(path, buffer, count, times, error, progress);
}

} // namespace

BackgroundStore::BackgroundStore(std::function<void()> ended)
    : m_ended(std::move(ended)), m_writer(writeAndRelease) {}

BackgroundStore::~BackgroundStore() {
    finish();
}

bool BackgroundStore::busy() const {
    if (m_jobs.size() >= kMaxInFlight)
        return true;
    for (const auto& job : m_jobs)
        if (!job->released.load(std::memory_order_acquire))
            return true;
    return false;
}

bool BackgroundStore::writes(const std::string& path) const {
    for (const auto& job : m_jobs)
        if (job->path == path)
            return true;
    return false;
}

void BackgroundStore::start(const PacketBuffer& buffer, uint32_t count, std::string path,
                            PacketFileTimes times) {
    auto job = std::make_unique<Job>();
    job->result.packets = count;
    job->result.expected = packet_file::kHeaderSize + buffer.bytesUsed();
    job->path = std::move(path);
    Job* at = job.get();
    at->thread = std::thread([this, at, &buffer, count, times] {
        lowerThisThread();
        const std::string& path = at->path;
        bool told = false;
        const std::function<void()> released = [&] {
            if (told)
                return;
            told = true;
            at->released.store(true, std::memory_order_release);
            if (m_ended)
                m_ended();
        };
        at->result.length = m_writer(path, buffer, count, times, at->result.error, released);
        at->released.store(true, std::memory_order_release);
        at->done.store(true, std::memory_order_release);
        if (m_ended)
            m_ended();
    });
    m_jobs.push_back(std::move(job));
}

std::vector<BackgroundStore::Result> BackgroundStore::take() {
    std::vector<Result> results;
    while (!m_jobs.empty() && m_jobs.front()->done.load(std::memory_order_acquire)) {
        m_jobs.front()->thread.join();
        results.push_back(std::move(m_jobs.front()->result));
        m_jobs.pop_front();
    }
    return results;
}

std::vector<BackgroundStore::Result> BackgroundStore::finish() {
    std::vector<Result> results;
    while (!m_jobs.empty()) {
        m_jobs.front()->thread.join();
        results.push_back(std::move(m_jobs.front()->result));
        m_jobs.pop_front();
    }
    return results;
}
