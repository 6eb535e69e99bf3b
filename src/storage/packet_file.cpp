#include "storage/packet_file.h"

#include "platform/replacing_file.h"
#include "storage/packet_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kStageSize = size_t(1) << 20;
// How much written data is handed to the disk at a time while the file is written: the disk
// works while the rest is copied, and the sync before the rename has only the tail left to wait
// for (a 100 MB buffer's file otherwise reached the disk only once it was complete).
constexpr uint64_t kWritebackEvery = uint64_t(8) << 20;

void putBe16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

void putBe32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

void putBe64(uint8_t* at, uint64_t v) {
    putBe32(at, uint32_t(v >> 32));
    putBe32(at + 4, uint32_t(v));
}

// The replacement file behind a staging buffer. Every write is checked; the first failure is
// kept by the file and later calls do nothing.
class OutputFile {
  public:
    explicit OutputFile(ReplacingFile& file) : m_file(file) {
        // Mapped on its own, so that it leaves the process when released: a store's thread
        // would otherwise keep it in its allocator's arena for good.
        void* stage =
            ::mmap(nullptr, kStageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stage == MAP_FAILED)
            m_file.fail(ENOMEM);
        else
            m_stage.reset(static_cast<uint8_t*>(stage));
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Writes what the stage holds and gives the stage back: the file is then only patched.
    bool finish() {
        const bool written = flush();
        m_stage.reset();
        return written;
    }

    bool ok() const { return m_file.ok(); }
    uint64_t position() const { return m_written + m_used; }

    // Room for `n` (at most kStageSize) contiguous bytes in the stage, or nullptr after a failure.
    uint8_t* reserve(size_t n) {
        if (m_used + n > kStageSize && !flush())
            return nullptr;
        uint8_t* at = m_stage.get() + m_used;
        m_used += n;
        return at;
    }

    void put(const uint8_t* bytes, size_t n) {
        while (n && ok()) {
            const size_t room = kStageSize - m_used;
            if (room == 0) {
                flush();
                continue;
            }
            const size_t chunk = std::min(room, n);
            std::memcpy(m_stage.get() + m_used, bytes, chunk);
            m_used += chunk;
            bytes += chunk;
            n -= chunk;
        }
    }

    bool flush() {
        if (!m_file.write(m_stage.get(), m_used))
            return false;
        m_written += m_used;
        m_used = 0;
        if (m_written - m_handedOver >= kWritebackEvery) {
            // Only a start: it waits for nothing, and a file system without it (EINVAL, ESPIPE)
            // is synced whole at the commit as before, which is what makes the file safe.
            (void)::sync_file_range(m_file.fd(), off_t(m_handedOver),
                                    off_t(m_written - m_handedOver), SYNC_FILE_RANGE_WRITE);
            m_handedOver = m_written;
        }
        return true;
    }

    bool patch(uint64_t offset, const uint8_t* bytes, size_t n) {
        if (!ok())
            return false;
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(m_file.fd(), bytes + done, n - done, off_t(offset + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_file.fail(w < 0 ? errno : ENOSPC);
                return false;
            }
            done += size_t(w);
        }
        return true;
    }

  private:
    struct StageRelease {
        void operator()(uint8_t* stage) const { ::munmap(stage, kStageSize); }
    };

    ReplacingFile& m_file;
    std::unique_ptr<uint8_t, StageRelease> m_stage;
    size_t m_used = 0;
    uint64_t m_written = 0;
    uint64_t m_handedOver = 0; // bytes handed to the disk so far
};

// Opens the replacement of the packet file at `path`. Only a regular file (or a name not yet
// taken) will do, as the header is completed by going back to it: a pipe, device or terminal is
// refused before anything is written, and the target itself is never opened (opening a FIFO
// would wait for a reader).
bool openPacketFile(ReplacingFile& file, std::string& error) {
    if (!file.open()) {
        error = file.error();
        const std::string notRegular = ": not a regular file";
        if (file.errorNumber() == EINVAL && error.size() >= notRegular.size() &&
            error.compare(error.size() - notRegular.size(), notRegular.size(), notRegular) == 0)
            error = file.path() + ": " + kNotRegularFile;
        return false;
    }
    // A file the user made read-only stays as it is, as it would when opened for writing.
    if (::access(file.target().c_str(), F_OK) == 0 && ::access(file.target().c_str(), W_OK) != 0) {
        error = file.path() + ": " + std::strerror(errno);
        file.discard();
        return false;
    }
    return true;
}

} // namespace

bool CheckPacketFileTarget(const std::string& path, std::string& error) {
    error.clear();
    ReplacingFile probe(path, FileMode::Private);
    if (!openPacketFile(probe, error))
        return false;
    probe.discard();
    return true;
}

uint64_t WritePacketFile(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error,
                         const WriteProgress& progress) {
    error.clear();
    count = std::min(count, buffer.count());
    // Written under a temporary name and renamed over the target only when complete, so an
    // earlier file at that path survives a full disk, a kill or a crash. Private: a packet file
    // holds whatever crossed the wire, passwords included.
    ReplacingFile file(path, FileMode::Private);
    if (!openPacketFile(file, error))
        return 0;
    OutputFile out(file);

    uint8_t header[packet_file::kHeaderSize] = {};
    header[0] = packet_file::kVersion;
    putBe32(header + 10, PacketFileTime(times.written));
    putBe32(header + 14, PacketFileTime(times.started));
    putBe32(header + 18, PacketFileTime(times.stopped));
    out.put(header, sizeof header);

    constexpr uint32_t kProgressEvery = 4096;
    for (uint32_t i = 0; i < count && out.ok(); ++i) {
        if (progress && i % kProgressEvery == 0 && i > 0 && !progress(i, count)) {
            file.discard();
            error = kSaveCancelled;
            return 0;
        }
        const PacketRecord* record = buffer.record(i);
        uint8_t* at = out.reserve(PacketRecord::kHeaderSize);
        if (!at)
            break;
        putBe16(at, record->protocolId());
        putBe16(at + 2, record->length());
        putBe16(at + 4, record->sliceLength());
        at[6] = record->flags();
        at[7] = record->status();
        putBe64(at + 8, record->timeStamp());
        const uint16_t n = record->keptBytes();
        out.put(record->data(), n);
        if (n & 1) {
            // The pad byte is always 0: what lies behind the data in the buffer is not the
            // packet's and must not leave the machine.
            static const uint8_t pad = 0;
            out.put(&pad, 1);
        }
    }
    out.finish();
    // From here on only the file is written: a caller may reuse the buffer once told the end.
    if (progress && out.ok() && !progress(count, count)) {
        file.discard();
        error = kSaveCancelled;
        return 0;
    }

    const uint64_t length = out.position();
    uint8_t patchBytes[8];
    putBe32(patchBytes, static_cast<uint32_t>(length));
    putBe32(patchBytes + 4, count);
    out.patch(2, patchBytes, 8);
    if (!file.commit()) {
        error = file.error();
        return 0;
    }
    return length;
}

uint64_t WritePacketFile(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error) {
    return WritePacketFile(path, buffer, count, times, error, {});
}
