#pragma once
// Continuous capture's store of a full buffer, written on a thread of its own: the capture goes
// on into the other buffer while the packet file is written, synced and renamed.

#include "storage/packet_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class PacketBuffer;

class BackgroundStore {
  public:
    /// What one store did: the file length, or 0 with the reason.
    struct Result {
        uint64_t length = 0;
        std::string error;
        uint32_t packets = 0;
    };
    /// Writes `count` records of the buffer to the path; the file length, or 0 with `error`.
    using Writer =
        std::function<uint64_t(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                               const PacketFileTimes& times, std::string& error)>;

    /// `ended` is called on the writer's thread when a store has ended (it must only queue).
    explicit BackgroundStore(std::function<void()> ended);
    /// Waits for a store under way.
    ~BackgroundStore();
    BackgroundStore(const BackgroundStore&) = delete;
    BackgroundStore& operator=(const BackgroundStore&) = delete;

    /// The function that writes the files (WritePacketFile unless a test sets another).
    void setWriter(Writer writer) { m_writer = std::move(writer); }
    /// True from start() until the result has been taken.
    bool busy() const { return m_thread.joinable(); }
    /// Starts writing; the buffer must stay as it is until the result has been taken. Not while
    /// busy().
    void start(const PacketBuffer& buffer, uint32_t count, std::string path, PacketFileTimes times);
    /// The result of an ended store, once; nothing while none is under way or it goes on.
    std::optional<Result> take();
    /// Waits for the store under way, if any, and takes its result.
    std::optional<Result> finish();

  private:
    std::function<void()> m_ended;
    Writer m_writer;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    Result m_result; // written by the writer's thread, read once it is joined
};
