#pragma once
// Continuous capture's store of a full buffer, written on a thread of its own: the capture goes
// on into the other buffer while the packet file is written, synced and renamed. The buffer is
// free again once its records are in the file (the system's page cache); the sync and the rename
// that make the file safe follow on the store's thread, so a capture whose disk is slow for a
// moment waits only for the copy, as a writer without a sync would.

#include "storage/packet_file.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class PacketBuffer;

class BackgroundStore {
  public:
    /// Files that may be syncing at once, their buffers free again. One more full buffer waits
    /// (its frames held back) until the oldest has ended, so that a disk slower than the link
    /// on average holds the capture back instead of piling up unsynced files.
    static constexpr size_t kMaxInFlight = 4;

    /// What one store did: the file length, or 0 with the reason.
    struct Result {
        uint64_t length = 0;
        std::string error;
        uint32_t packets = 0;
        uint64_t expected = 0; // the length the file was to have
    };
    /// Writes `count` records of the buffer to the path; the file length, or 0 with `error`.
    /// Calls `released` once it no longer reads the buffer (before the sync); a writer that
    /// never does releases the buffer when it returns.
    using Writer = std::function<uint64_t(
        const std::string& path, const PacketBuffer& buffer, uint32_t count,
        const PacketFileTimes& times, std::string& error, const std::function<void()>& released)>;

    /// `ended` is called on a store's thread when its buffer is free and when it has ended (it
    /// must only queue).
    explicit BackgroundStore(std::function<void()> ended);
    /// Waits for the stores under way.
    ~BackgroundStore();
    BackgroundStore(const BackgroundStore&) = delete;
    BackgroundStore& operator=(const BackgroundStore&) = delete;

    /// The function that writes the files (WritePacketFile unless a test sets another).
    void setWriter(Writer writer) { m_writer = std::move(writer); }
    /// True while a store still reads its buffer, or kMaxInFlight files are under way: no
    /// store may start.
    bool busy() const;
    /// True while a store's result has not been taken.
    bool pending() const { return !m_jobs.empty(); }
    /// Whether a store under way writes to `path` (its file appears there only at the rename).
    bool writes(const std::string& path) const;
    /// Starts writing; the buffer must stay as it is until busy() is false. Not while busy().
    void start(const PacketBuffer& buffer, uint32_t count, std::string path, PacketFileTimes times);
    /// The results of the stores that have ended, oldest first, each once; a store that has
    /// ended after one that goes on waits for it.
    std::vector<Result> take();
    /// Waits for every store under way and takes their results.
    std::vector<Result> finish();

  private:
    struct Job {
        std::string path;
        std::thread thread;
        std::atomic<bool> released{false};
        std::atomic<bool> done{false};
        Result result; // written by the job's thread, read once it is joined
    };

    std::function<void()> m_ended;
    Writer m_writer;
    std::deque<std::unique_ptr<Job>> m_jobs; // oldest first; only the owner's thread changes it
};
