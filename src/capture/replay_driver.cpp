#include "capture/replay_driver.h"

#include "capture/pcap_handle.h"
#include "capture/queued_driver_handle.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint64_t kSeconds1601To1970 = 11644473600ULL;

class ReplayDriverHandle : public QueuedDriverHandle {
  public:
    ReplayDriverHandle(PcapHandle pcap, ReplaySpeed speed)
        : m_pcap(std::move(pcap)), m_speed(speed) {}

    uint32_t request(NdisRequest& request) override;
    bool inputFinished() const override { return m_finished && !m_header; }

  protected:
    void pumpFrames() override;
    int nextFrameDueMs() const override;

  private:
    using Clock = std::chrono::steady_clock;

    bool peek();
    Clock::time_point due() const;
    static int64_t fileNanoseconds(const pcap_pkthdr* h) {
        return int64_t(h->ts.tv_sec) * 1000000000 + int64_t(h->ts.tv_usec);
    }

    PcapHandle m_pcap;
    ReplaySpeed m_speed;
    uint32_t m_packetFilter = 0;
    bool m_finished = false;
    const pcap_pkthdr* m_header = nullptr; // the next frame, read but not yet delivered
    const u_char* m_bytes = nullptr;
    bool m_paceStarted = false;
    Clock::time_point m_paceStart;
    int64_t m_firstFrame = 0; // file time of the first frame, nanoseconds
    uint64_t m_delivered = 0;
};

bool ReplayDriverHandle::peek() {
    if (m_header)
        return true;
    if (m_finished)
        return false;
    const int status = pcap_next_ex(m_pcap.get(), const_cast<pcap_pkthdr**>(&m_header), &m_bytes);
    if (status != 1) {
        m_header = nullptr;
        m_finished = true; // end of file, or a damaged file: the replay ends there
        return false;
    }
    if (!m_paceStarted) {
        m_paceStarted = true;
        m_paceStart = Clock::now();
        m_firstFrame = fileNanoseconds(m_header);
    }
    return true;
}

ReplayDriverHandle::Clock::time_point ReplayDriverHandle::due() const {
    // Frames stamped earlier than the first one are due at once.
    const int64_t offset = std::max<int64_t>(0, fileNanoseconds(m_header) - m_firstFrame);
    return m_paceStart + std::chrono::nanoseconds(offset);
}

void ReplayDriverHandle::pumpFrames() {
    // Frames are only taken from the file for queued receives, so none is ever dropped.
    while (m_packetFilter != 0 && queuedCount() > 0 && peek()) {
        if (m_speed == ReplaySpeed::Real && due() > Clock::now())
            return;
        ReceiveRecord& record = frontRecord();
        const size_t copied = std::min<size_t>(m_header->caplen, ReceiveRecord::kFrameRoom);
        std::memcpy(record.frame(), m_bytes, copied);
        const size_t wanted =
            std::min<size_t>(size_t(m_header->len) + 4, ReceiveRecord::kFrameRoom);
        if (copied < wanted)
            std::memset(record.frame() + copied, 0, wanted - copied);
        record.setLength(static_cast<uint16_t>(std::min<uint32_t>(m_header->len, UINT16_MAX)));
        // The file's own time stamps, so a saved replay keeps the times of the original.
        record.setStamp((uint64_t(m_header->ts.tv_sec) + kSeconds1601To1970) * 10000000ULL +
                        uint64_t(m_header->ts.tv_usec) / 100);
        m_header = nullptr;
        ++m_delivered;
        completeFront(uint32_t(ReceiveRecord::kFrameOffset + copied));
    }
}

int ReplayDriverHandle::nextFrameDueMs() const {
    if (m_packetFilter == 0 || (m_finished && !m_header))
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
    const int32_t medium =
        pcap_datalink(m_pcap.get()) == DLT_EN10MB ? ndis::kMedium8023 : ndis::kMediumWan;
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
    PcapHandle pcap(pcap_open_offline_with_tstamp_precision(deviceName.c_str(),
                                                            PCAP_TSTAMP_PRECISION_NANO, message));
    if (!pcap) {
        error = {driver_status::kNoSuchAdapter, "Cannot replay \"" + deviceName + "\": " + message};
        return nullptr;
    }
    return std::make_unique<ReplayDriverHandle>(std::move(pcap), m_speed);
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
