#include "storage/packet_file.h"

#include "storage/packet_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kStageSize = size_t(1) << 20;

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

// A write-only file behind a staging buffer. Every write is checked; the first failure is kept
// (with its errno) and later calls do nothing.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_errno = errno;
            return;
        }
        m_stage.reset(new (std::nothrow) uint8_t[kStageSize]);
        if (!m_stage)
            m_errno = ENOMEM;
    }
    ~OutputFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return m_errno == 0; }
    bool opened() const { return m_fd >= 0; }
    int error() const { return m_errno; }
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
        if (!ok())
            return false;
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_stage.get() + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes nothing is a full device, even when errno says nothing.
                m_errno = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += size_t(n);
        }
        m_written += m_used;
        m_used = 0;
        return true;
    }

    bool patch(uint64_t offset, const uint8_t* bytes, size_t n) {
        if (!ok())
            return false;
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(m_fd, bytes + done, n - done, off_t(offset + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_errno = w < 0 ? errno : ENOSPC;
                return false;
            }
            done += size_t(w);
        }
        return true;
    }

    bool close() {
        if (m_fd < 0)
            return false;
        const int fd = m_fd;
        m_fd = -1;
        // The close reports delayed write errors (network file systems, quotas): check it too.
        if (::close(fd) != 0 && ok())
            m_errno = errno;
        return ok();
    }

    // Removes what a failed write left behind; never touches devices or other special files.
    void discard() {
        struct stat st;
        if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(m_path.c_str());
    }

  private:
    std::string m_path;
    int m_fd = -1;
    int m_errno = 0;
    std::unique_ptr<uint8_t[]> m_stage;
    size_t m_used = 0;
    uint64_t m_written = 0;
};

} // namespace

uint64_t WritePacketFile(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error) {
    error.clear();
    count = std::min(count, buffer.count());
    OutputFile out(path);
    if (!out.opened()) {
        error = path + ": " + std::strerror(out.error());
        return 0;
    }

    uint8_t header[packet_file::kHeaderSize] = {};
    header[0] = packet_file::kVersion;
    putBe32(header + 10, PacketFileTime(times.written));
    putBe32(header + 14, PacketFileTime(times.started));
    putBe32(header + 18, PacketFileTime(times.stopped));
    out.put(header, sizeof header);

    for (uint32_t i = 0; i < count && out.ok(); ++i) {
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
    out.flush();

    const uint64_t length = out.position();
    uint8_t patchBytes[8];
    putBe32(patchBytes, static_cast<uint32_t>(length));
    putBe32(patchBytes + 4, count);
    out.patch(2, patchBytes, 8);
    if (!out.close()) {
        error = path + ": " + std::strerror(out.error());
        out.discard();
        return 0;
    }
    return length;
}
