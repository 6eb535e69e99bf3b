#include "capture/replay_driver.h"

#include "capture/pcap_handle.h"
#include "capture/queued_driver_handle.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <utility>

namespace {

constexpr uint64_t kSeconds1601To1970 = 11644473600ULL;
/// The longest frame a record of an Ethernet capture file can hold: a receive's 16-bit length.
constexpr uint32_t kLongestFrame = 65535;
/// At the file's own pace, a longer pause between two frames plays as this long.
constexpr int64_t kLongestGapNs = 2'000'000'000;

/// The link type a classic pcap file names in its header; libpcap reports some of them under
/// other numbers (101, raw IP, as 12). `fallback` for other formats.
int fileLinkType(const std::string& path, int fallback) {
    uint8_t header[24];
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fallback;
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read)
        return fallback;
    const uint32_t magic = uint32_t(header[0]) | uint32_t(header[1]) << 8 |
                           uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
    // The four magic numbers (micro- and nanosecond stamps) as read in either byte order.
    const bool little = magic == 0xA1B2C3D4 || magic == 0xA1B23C4D;
    const bool big = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
    if (!little && !big)
        return fallback;
    return little ? int(header[20] | header[21] << 8) : int(header[23] | header[22] << 8);
}

/// The file reader's buffer: libpcap reads a record in two small reads (its header, then its
/// bytes), which with the stream's default buffer is a system call every 4 KB; a replay at full
/// speed spent a quarter of its time there.
constexpr size_t kReadBufferSize = size_t(1) << 20;

/// The stream's buffer, which must outlive the stream (closed by pcap_close).
using ReadBuffer = std::unique_ptr<char[]>;

/// Opens the file for libpcap with a large read buffer, told that it is read through once.
/// nullptr with `message` set when it cannot be opened.
FILE* openReplayFile(const std::string& path, ReadBuffer& buffer, char* message) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        std::snprintf(message, PCAP_ERRBUF_SIZE, "%s: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // Read-ahead grows for a file read in order: the disk stays ahead of the replay.
    (void)::posix_fadvise(::fileno(file), 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer.reset(new (std::nothrow) char[kReadBufferSize]);
    if (buffer)
        (void)std::setvbuf(file, buffer.get(), _IOFBF, kReadBufferSize);
    return file;
}

class ReplayDriverHandle : public QueuedDriverHandle {
  public:
    ReplayDriverHandle(ReadBuffer buffer, PcapHandle pcap, std::string path, ReplaySpeed speed)
        : m_readBuffer(std::move(buffer)), m_pcap(std::move(pcap)), m_path(std::move(path)),
          m_speed(speed) {}

    uint32_t request(NdisRequest& request) override;
    // Read by the interface thread while the capture thread plays the file: the damage is
    // written before the end is published. A frame still waiting in a completed receive (the
    // buffer was full) has been read from the file but not yet taken: the replay is not over.
    bool inputFinished() const override {
        return m_finished.load(std::memory_order_acquire) && !framesWaiting();
    }
    DriverError inputError() const override {
        return m_finished.load(std::memory_order_acquire) ? m_damage : DriverError{};
    }
    bool framesCanWait() const override { return true; }
    std::string takeNotice() override { return std::exchange(m_notice, {}); }

  protected:
    void pumpFrames() override;
    int nextFrameDueMs() const override;
    bool lendsFrames() const override { return true; }

  private:
    using Clock = std::chrono::steady_clock;

    bool peek();
    void finish(bool damaged, const std::string& why = {});
    Clock::time_point due() const;
    static int64_t fileNanoseconds(const pcap_pkthdr* h) {
        return int64_t(h->ts.tv_sec) * 1000000000 + int64_t(h->ts.tv_usec);
    }

    ReadBuffer m_readBuffer; // declared before the reader, so it outlives it
    PcapHandle m_pcap;
    std::string m_path;
    ReplaySpeed m_speed;
    uint32_t m_packetFilter = 0;
    std::atomic<bool> m_finished{false}; // no frame is left to deliver
    DriverError m_damage;
    std::string m_notice;
    bool m_gapNoticeGiven = false;
    const pcap_pkthdr* m_header = nullptr; // the next frame, read but not yet delivered
    const u_char* m_bytes = nullptr;
    uint64_t m_read = 0; // records read from the file
    bool m_paceStarted = false;
    Clock::time_point m_paceStart;
    int64_t m_firstFrame = 0; // file time of the first frame, nanoseconds, less shortened gaps
    int64_t m_lastFrame = 0;  // file time of the frame read last
    uint64_t m_delivered = 0;
};

void ReplayDriverHandle::finish(bool damaged, const std::string& why) {
    m_header = nullptr;
    if (damaged)
        m_damage = {driver_status::kDamagedInput, m_path + ": damaged capture file at record " +
                                                      std::to_string(m_read + 1) + why};
    m_finished.store(true, std::memory_order_release);
}

bool ReplayDriverHandle::peek() {
    if (m_header)
        return true;
    if (m_finished.load(std::memory_order_relaxed))
        return false;
    const int status = pcap_next_ex(m_pcap.get(), const_cast<pcap_pkthdr**>(&m_header), &m_bytes);
    if (status != 1) {
        // Mended: a truncated record or junk used to end the replay as if the file had ended.
        finish(status != PCAP_ERROR_BREAK);
        return false;
    }
    // libpcap lets through records no capture writes: more bytes than the frame had, or none,
    // or a frame longer than an Ethernet capture can hand over (a 16-bit length; such a record
    // was kept as a 65,535-byte frame).
    if (m_header->caplen > m_header->len || m_header->len == 0) {
        finish(true);
        return false;
    }
    if (m_header->len > kLongestFrame) {
        finish(true, " (a frame of " + std::to_string(m_header->len) + " bytes, more than " +
                         std::to_string(kLongestFrame) + ")");
        return false;
    }
    ++m_read;
    const int64_t stamp = fileNanoseconds(m_header);
    if (!m_paceStarted) {
        m_paceStarted = true;
        m_paceStart = Clock::now();
        m_firstFrame = stamp;
    } else if (m_speed == ReplaySpeed::Real && stamp - m_lastFrame > kLongestGapNs) {
        // A pause of hours in the file is not waited out: it plays as the longest gap.
        m_firstFrame += stamp - m_lastFrame - kLongestGapNs;
        if (!m_gapNoticeGiven) {
            m_gapNoticeGiven = true;
            m_notice = "The replayed file pauses for longer than " +
                       std::to_string(kLongestGapNs / 1000000000) +
                       " seconds between frames; such pauses are shortened to " +
                       std::to_string(kLongestGapNs / 1000000000) + " seconds.";
        }
    }
    m_lastFrame = stamp;
    return true;
}

ReplayDriverHandle::Clock::time_point ReplayDriverHandle::due() const {
    // Frames stamped earlier than the first one are due at once.
    const int64_t offset = std::max<int64_t>(0, fileNanoseconds(m_header) - m_firstFrame);
    return m_paceStart + std::chrono::nanoseconds(offset);
}

void ReplayDriverHandle::pumpFrames() {
    // Frames are only taken from the file for queued receives, so none is ever dropped; at most
    // one turn of the ring per look, as the live driver (a receive taken in place is queued
    // again at once).
    for (size_t turn = queuedCount();
         turn > 0 && m_packetFilter != 0 && queuedCount() > 0 && peek(); --turn) {
        if (m_speed == ReplaySpeed::Real && due() > Clock::now())
            return;
        // Only the bytes in the file: the receiver stores a record cut short as a sliced one.
        const size_t copied = std::min<size_t>(m_header->caplen, ReceiveRecord::kFrameRoom);
        const auto length = static_cast<uint16_t>(std::min<uint32_t>(m_header->len, UINT16_MAX));
        // The file's own time stamps, so a saved replay keeps the times of the original.
        const uint64_t stamp = (uint64_t(m_header->ts.tv_sec) + kSeconds1601To1970) * 10000000ULL +
                               uint64_t(m_header->ts.tv_usec) / 100;
        const u_char* bytes = m_bytes;
        m_header = nullptr;
        ++m_delivered;
        ReceiveRecord& record = frontRecord();
        // As the live driver: the frame is read where the file reader holds it (until the next
        // record is read), and copied into its receive record only when it has to wait there.
        if (takesInPlace()) {
            if (!completeFrontInPlace(bytes, copied, length, stamp))
                std::memcpy(record.frame(), bytes, copied);
            continue;
        }
        std::memcpy(record.frame(), bytes, copied);
        record.setLength(length);
        record.setStamp(stamp);
        completeFront(uint32_t(ReceiveRecord::kFrameOffset + copied));
    }
}

int ReplayDriverHandle::nextFrameDueMs() const {
    if (m_packetFilter == 0 || (m_finished.load(std::memory_order_relaxed) && !m_header))
        return -1;
    if (!m_header || m_speed == ReplaySpeed::Max)
        return 0;
    const auto left = due() - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

uint32_t ReplayDriverHandle::request(NdisRequest& request) {
    if (isClosed())
        return driver_status::kNoHandle;
    const uint32_t oid = request.oid();
    if (request.type() == ndis::kSet) {
        if (oid != ndis::kOidCurrentPacketFilter) {
            request.setStatus(ndis::kStatusNotSupported);
            return driver_status::kSuccess;
        }
        m_packetFilter = request.dataU32();
        request.setStatus(ndis::kStatusSuccess);
        return driver_status::kSuccess;
    }
    if (request.type() == ndis::kQueryStatistics) {
        const uint64_t zero = 0;
        if (oid == ndis::kOidReceivedOk)
            request.answer(&m_delivered, std::min<uint32_t>(request.bufferLength(), 8));
        else if (oid == ndis::kOidReceiveNoBuffer)
            request.answer(&zero, std::min<uint32_t>(request.bufferLength(), 8));
        else
            request.setStatus(ndis::kStatusNotSupported);
        return driver_status::kSuccess;
    }
    if (request.type() != ndis::kQuery)
        return driver_status::kFailure;
    const int32_t medium = ndis::kMedium8023; // open() takes Ethernet files only
    if (oid == ndis::kOidMediumInUse) {
        request.answer(&medium, 4);
    } else if (oid == ndis::kOidLinkSpeed) {
        const uint32_t unknown = 0;
        request.answer(&unknown, 4);
    } else if (oid == ndis::currentAddressOid(medium)) {
        const uint8_t none[6] = {};
        request.answer(none, 6);
    } else if (oid == ndis::kOidCurrentPacketFilter) {
        request.answer(&m_packetFilter, 4);
    } else {
        request.setStatus(ndis::kStatusNotSupported);
    }
    return driver_status::kSuccess;
}

} // namespace

std::unique_ptr<DriverHandle> ReplayDriver::open(const std::string& deviceName,
                                                 DriverError& error) {
    error = {};
    char message[PCAP_ERRBUF_SIZE] = "";
    ReadBuffer buffer;
    PcapHandle pcap;
    if (FILE* file = openReplayFile(deviceName, buffer, message)) {
        // pcap_close closes the stream of a file libpcap took; one it refused is closed here.
        pcap.reset(
            pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, message));
        if (!pcap)
            std::fclose(file);
    }
    if (!pcap) {
        error = {driver_status::kNoSuchAdapter, "Cannot replay \"" + deviceName + "\": " + message};
        return nullptr;
    }
    // Mended: such a file used to be opened and then quietly left out of the adapters, so the
    // user heard only that no adapter had been found.
    if (const int linkType = pcap_datalink(pcap.get()); linkType != DLT_EN10MB) {
        error = {driver_status::kNotSupported,
                 deviceName + " is not an Ethernet capture (link type " +
                     std::to_string(fileLinkType(deviceName, linkType)) + ")."};
        return nullptr;
    }
    return std::make_unique<ReplayDriverHandle>(std::move(buffer), std::move(pcap), deviceName,
                                                m_speed);
}

uint64_t CountReplayRecords(const std::string& path) {
    char message[PCAP_ERRBUF_SIZE] = "";
    const PcapHandle pcap(pcap_open_offline(path.c_str(), message));
    if (!pcap)
        return 0;
    uint64_t records = 0;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    while (pcap_next_ex(pcap.get(), &header, &bytes) == 1)
        ++records;
    return records;
}

bool parseReplaySpeed(const std::string& text, ReplaySpeed& speed) {
    if (strcasecmp(text.c_str(), "max") == 0)
        speed = ReplaySpeed::Max;
    else if (strcasecmp(text.c_str(), "real") == 0)
        speed = ReplaySpeed::Real;
    else
        return false;
    return true;
}

ReplaySource replaySourceFromEnvironment() {
    ReplaySource source;
    if (const char* path = std::getenv("TRACELET_REPLAY"))
        source.path = path;
    if (const char* speed = std::getenv("TRACELET_REPLAY_SPEED"))
        parseReplaySpeed(speed, source.speed); // anything else keeps the file's own pace
    return source;
}
