// The live driver: libpcap on the kernel's TPACKET_V3 block ring, non-blocking, read through our
// own poll so that the capture thread's waits also end on the handle's eventfd.

#include "capture/live_driver.h"

#include "capture/pcap_handle.h"
#include "capture/process_capabilities.h"
#include "capture/queued_driver_handle.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

constexpr uint64_t kSeconds1601To1970 = 11644473600ULL;

// Kernel socket filters: nothing while the packet filter is 0, so an open but idle adapter costs
// no copying; and, while capturing, at most the snapshot length of each frame into the ring.
bpf_insn g_dropAll[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
bpf_insn g_acceptAll[] = {BPF_STMT(BPF_RET | BPF_K, LiveDriver::kSnapLength)};

int32_t mediumOfHardware(unsigned short type) {
    switch (type) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
        return ndis::kMedium8023;
    case ARPHRD_IEEE802:
    case ARPHRD_IEEE802_TR:
        return ndis::kMedium8025;
    case ARPHRD_FDDI:
        return ndis::kMediumFddi;
    case ARPHRD_ATM:
        return ndis::kMediumAtm;
    default:
        // Loopback, tunnels, PPP and the like: not a LAN medium, never offered.
        return ndis::kMediumWan;
    }
}

class LiveDriverHandle : public QueuedDriverHandle {
  public:
    LiveDriverHandle(UniqueFd socketFd, std::string name, int ifindex)
        : m_queryFd(std::move(socketFd)), m_name(std::move(name)), m_ifindex(ifindex) {}

    uint32_t request(NdisRequest& request) override;
    bool prepareCapture(DriverError& error) override;

  protected:
    void pumpFrames() override;
    int selectableFd() const override { return m_failed || !m_pcap ? -1 : m_fd; }
    bool lendsFrames() const override { return true; }

  private:
    static void onFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes);
    uint32_t query(NdisRequest& request);
    uint32_t queryStatistics(NdisRequest& request);
    uint32_t setPacketFilter(uint32_t value);
    bool hardwareAddress(sockaddr& address);
    uint64_t linkBitsPerSecond();
    bool activate(DriverError& error);
    void setKernelFilter(bpf_insn* program) {
        bpf_program filter{1, program};
        pcap_setfilter(m_pcap.get(), &filter);
    }

    UniqueFd m_queryFd; // a packet socket of the adapter's namespace, for the queries
    std::string m_name;
    int m_ifindex;
    PcapHandle m_pcap;
    int m_fd = -1; // the capture socket, owned by m_pcap
    bool m_nano = false;
    bool m_failed = false;
    bool m_promiscuous = false;
    uint32_t m_packetFilter = 0;
    std::mutex m_statsMutex; // statistics may be asked from another thread while capturing
    uint64_t m_received = 0;
    uint64_t m_dropped = 0;
};

/// Runs `body` in the network namespace of the socket, when that is not the calling thread's
/// own (an adapter opened in another namespace is captured from there). False when the
/// namespace cannot be entered.
bool inNamespaceOf(int socketFd, const std::function<void()>& body) {
    const UniqueFd target(ioctl(socketFd, SIOCGSKNS));
    if (!target) {
        body(); // an old kernel: the thread's own namespace is the only one it knows
        return true;
    }
    struct stat targetStat {
    }, ownStat{};
    const bool same = fstat(target.get(), &targetStat) == 0 &&
                      stat("/proc/thread-self/ns/net", &ownStat) == 0 &&
                      targetStat.st_ino == ownStat.st_ino && targetStat.st_dev == ownStat.st_dev;
    if (same) {
        body();
        return true;
    }
    const UniqueFd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    const bool entered = home && setns(target.get(), CLONE_NEWNET) == 0;
    if (entered) {
        body();
        setns(home.get(), CLONE_NEWNET);
    }
    return entered;
}

void LiveDriverHandle::onFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* self = reinterpret_cast<LiveDriverHandle*>(user);
    if (self->m_packetFilter == 0 || self->queuedCount() == 0)
        return; // arrived while the adapter was not to receive: dropped
    ReceiveRecord& record = self->frontRecord();
    // Only the bytes the ring holds: the receiver reads no more than the completion says were
    // filled in, and stands zeros in for the check sequence we do not get.
    const size_t copied = std::min<size_t>(header->caplen, ReceiveRecord::kFrameRoom);
    const auto length = static_cast<uint16_t>(std::min<uint32_t>(header->len, UINT16_MAX));
    const uint64_t fraction =
        self->m_nano ? uint64_t(header->ts.tv_usec) / 100 : uint64_t(header->ts.tv_usec) * 10;
    const uint64_t stamp =
        (uint64_t(header->ts.tv_sec) + kSeconds1601To1970) * 10000000ULL + fraction;
    if (self->takesInPlace()) {
        // The frame goes from the ring straight into the packet buffer; the ring block may be
        // handed back to the kernel as soon as this returns.
        if (!self->completeFrontInPlace(bytes, copied, length, stamp))
            std::memcpy(record.frame(), bytes, copied); // left completed: taken from its record
        else if (self->queuedCount() == 0)
            pcap_breakloop(self->m_pcap.get()); // a package left the ring: no receive for more
        return;
    }
    record.setLength(length);
    record.setStamp(stamp);
    std::memcpy(record.frame(), bytes, copied);
    self->completeFront(uint32_t(ReceiveRecord::kFrameOffset + copied));
}

void LiveDriverHandle::pumpFrames() {
    if (m_failed || !m_pcap || queuedCount() == 0)
        return;
    // Never take more frames than there are receives to complete; the rest wait in the ring.
    const int n =
        pcap_dispatch(m_pcap.get(), int(queuedCount()), onFrame, reinterpret_cast<u_char*>(this));
    if (n == PCAP_ERROR)
        m_failed = true; // the interface went away: wait quietly until the capture is stopped
    // PCAP_ERROR_BREAK: stopped because no receive was left queued; the rest waits in the ring.
}

bool LiveDriverHandle::hardwareAddress(sockaddr& address) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, m_name.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_queryFd.get(), SIOCGIFHWADDR, &ifr) != 0)
        return false;
    address = ifr.ifr_hwaddr;
    return true;
}

uint64_t LiveDriverHandle::linkBitsPerSecond() {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, m_name.c_str(), IFNAMSIZ - 1);
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    ifr.ifr_data = reinterpret_cast<char*>(&cmd);
    if (ioctl(m_queryFd.get(), SIOCETHTOOL, &ifr) != 0)
        return 0;
    const uint32_t mbits = ethtool_cmd_speed(&cmd);
    return mbits == 0 || mbits == uint32_t(SPEED_UNKNOWN) ? 0 : uint64_t(mbits) * 1000000;
}

uint32_t LiveDriverHandle::query(NdisRequest& request) {
    const uint32_t oid = request.oid();
    if (oid == ndis::kOidMediumInUse || oid == ndis::kOidLinkSpeed ||
        oid == ndis::currentAddressOid(ndis::kMedium8023)) {
        sockaddr hw{};
        if (!hardwareAddress(hw))
            return driver_status::kFailure;
        const int32_t medium = mediumOfHardware(hw.sa_family);
        if (oid == ndis::kOidMediumInUse) {
            request.answer(&medium, 4);
        } else if (oid == ndis::kOidLinkSpeed) {
            // In units of 100 bit/s; 0 for an unknown speed.
            const uint32_t units =
                uint32_t(std::min<uint64_t>(linkBitsPerSecond() / 100, UINT32_MAX));
            request.answer(&units, 4);
        } else {
            request.answer(hw.sa_data, 6);
        }
        return driver_status::kSuccess;
    }
    if (oid == ndis::kOidCurrentPacketFilter) {
        request.answer(&m_packetFilter, 4);
        return driver_status::kSuccess;
    }
    request.setStatus(ndis::kStatusNotSupported);
    return driver_status::kSuccess;
}

uint32_t LiveDriverHandle::queryStatistics(NdisRequest& request) {
    std::lock_guard lock(m_statsMutex);
    tpacket_stats_v3 stats{};
    socklen_t length = sizeof stats;
    // Reading the kernel's counters zeroes them, so they are summed here.
    if (m_pcap && getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0) {
        m_received += stats.tp_packets - std::min(stats.tp_packets, stats.tp_drops);
        m_dropped += stats.tp_drops;
    }
    uint64_t value;
    if (request.oid() == ndis::kOidReceivedOk)
        value = m_received;
    else if (request.oid() == ndis::kOidReceiveNoBuffer)
        value = m_dropped;
    else {
        request.setStatus(ndis::kStatusNotSupported);
        return driver_status::kSuccess;
    }
    request.answer(&value, std::min<uint32_t>(request.bufferLength(), 8));
    return driver_status::kSuccess;
}

uint32_t LiveDriverHandle::setPacketFilter(uint32_t value) {
    if (value != 0 && !m_pcap) {
        DriverError error;
        if (!prepareCapture(error))
            return error.code;
    }
    if (!m_pcap) {
        m_packetFilter = value;
        return driver_status::kSuccess;
    }
    if (value != 0 && m_packetFilter == 0) {
        // Frames still in the ring from before were not asked for: throw them away (bounded,
        // the drop-all filter keeps new ones out), then let frames in and count from zero.
        for (int i = 0; i < 4096; ++i)
            if (pcap_dispatch(
                    m_pcap.get(), -1, [](u_char*, const pcap_pkthdr*, const u_char*) {}, nullptr) <=
                0)
                break;
        setKernelFilter(g_acceptAll);
        std::lock_guard lock(m_statsMutex);
        tpacket_stats_v3 stats{};
        socklen_t length = sizeof stats;
        getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length);
        m_received = m_dropped = 0;
    } else if (value == 0 && m_packetFilter != 0) {
        setKernelFilter(g_dropAll);
    }
    const bool promiscuous = (value & ndis::kFilterPromiscuous) != 0;
    if (promiscuous != m_promiscuous && m_ifindex > 0) {
        packet_mreq membership{};
        membership.mr_ifindex = m_ifindex;
        membership.mr_type = PACKET_MR_PROMISC;
        const int option = promiscuous ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP;
        if (setsockopt(m_fd, SOL_PACKET, option, &membership, sizeof membership) != 0)
            return errno == EPERM || errno == EACCES ? driver_status::kPermissionDenied
                                                     : driver_status::kFailure;
        m_promiscuous = promiscuous;
    }
    m_packetFilter = value;
    return driver_status::kSuccess;
}

uint32_t LiveDriverHandle::request(NdisRequest& request) {
    if (isClosed())
        return driver_status::kNoHandle;
    switch (request.type()) {
    case ndis::kQuery:
        return query(request);
    case ndis::kQueryStatistics:
        return queryStatistics(request);
    case ndis::kSet:
        if (request.oid() != ndis::kOidCurrentPacketFilter) {
            request.setStatus(ndis::kStatusNotSupported);
            return driver_status::kSuccess;
        }
        {
            const uint32_t result = setPacketFilter(request.dataU32());
            request.setStatus(result == driver_status::kSuccess ? ndis::kStatusSuccess
                                                                : ndis::kStatusFailure);
            return result;
        }
    default:
        return driver_status::kFailure;
    }
}

bool LiveDriverHandle::prepareCapture(DriverError& error) {
    error = {};
    if (m_pcap)
        return true;
    if (isClosed()) {
        error = {driver_status::kNoHandle, "The adapter is closed."};
        return false;
    }
    // The capture rights are effective only while the ring is set up.
    CaptureRightsRaised rights;
    if (!inNamespaceOf(m_queryFd.get(), [&] {
            if (activate(error))
                rights.captureOpened();
        })) {
        error = {driver_status::kFailure,
                 "Cannot capture on " + m_name + ": its network namespace cannot be entered."};
        return false;
    }
    return m_pcap != nullptr;
}

bool LiveDriverHandle::activate(DriverError& error) {
    char message[PCAP_ERRBUF_SIZE] = "";
    PcapHandle handle(pcap_create(m_name.c_str(), message));
    pcap_t* pcap = handle.get();
    if (!pcap) {
        error = {driver_status::kFailure, "Cannot capture on " + m_name + ": " + message};
        return false;
    }
    // Not immediate mode: that forces the older ring with a wake-up per frame. The block ring
    // hands frames over a block at a time, at the latest after the read time-out.
    pcap_set_snaplen(pcap, LiveDriver::kSnapLength);
    pcap_set_promisc(pcap, 0); // promiscuous mode follows the packet filter
    pcap_set_timeout(pcap, LiveDriver::kBlockTimeoutMs);
    pcap_set_buffer_size(pcap, int(LiveDriver::ringBytesFor(linkBitsPerSecond())));
    pcap_set_immediate_mode(pcap, 0);
    const bool nano = pcap_set_tstamp_precision(pcap, PCAP_TSTAMP_PRECISION_NANO) == 0;

    const int status = pcap_activate(pcap);
    if (status < 0) {
        const std::string why = pcap_geterr(pcap);
        switch (status) {
        case PCAP_ERROR_PERM_DENIED:
        case PCAP_ERROR_PROMISC_PERM_DENIED:
            error = {driver_status::kPermissionDenied, permissionMessage()};
            break;
        case PCAP_ERROR_NO_SUCH_DEVICE:
            error = {driver_status::kNoSuchAdapter,
                     "There is no network interface " + m_name + "."};
            break;
        case PCAP_ERROR_IFACE_NOT_UP:
            error = {driver_status::kNoSuchAdapter,
                     "The network interface " + m_name + " is not up."};
            break;
        default:
            error = {driver_status::kFailure, "Cannot capture on " + m_name + ": " + why};
            break;
        }
        return false;
    }
    if (pcap_setnonblock(pcap, 1, message) != 0) {
        error = {driver_status::kFailure, "Cannot capture on " + m_name + ": " + message};
        return false;
    }
    m_pcap = std::move(handle);
    m_fd = pcap_fileno(pcap);
    m_nano = nano;
    setKernelFilter(m_packetFilter ? g_acceptAll : g_dropAll);
    return true;
}

} // namespace

uint64_t LiveDriver::ringBytesFor(uint64_t linkBitsPerSecond) {
    const uint64_t linkBytes = (linkBitsPerSecond ? linkBitsPerSecond : 10000000000ULL) / 8;
    const long double arriving = (long double)linkBytes * kLongestStallMs / 1000 * 2;
    const uint64_t ring = arriving > kMaxRingBytes ? kMaxRingBytes : uint64_t(arriving);
    return std::clamp<uint64_t>(ring, kMinRingBytes, kMaxRingBytes);
}

std::unique_ptr<DriverHandle> LiveDriver::open(const std::string& deviceName, DriverError& error) {
    error = {};
    const unsigned ifindex = deviceName.empty() || deviceName.size() >= IFNAMSIZ
                                 ? 0
                                 : if_nametoindex(deviceName.c_str());
    if (ifindex == 0) {
        error = {driver_status::kNoSuchAdapter,
                 "There is no network interface \"" + deviceName + "\"."};
        return nullptr;
    }
    // A packet socket needs CAP_NET_RAW, as capturing does; it also answers the queries. The
    // capture ring itself is set up only when a capture starts (prepareCapture).
    UniqueFd fd;
    int why = 0;
    {
        CaptureRightsRaised rights;
        fd.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        why = errno;
    }
    if (!fd) {
        if (why == EPERM || why == EACCES)
            error = {driver_status::kPermissionDenied, permissionMessage()};
        else
            error = {driver_status::kFailure,
                     "Cannot open " + deviceName + ": " + std::strerror(why)};
        return nullptr;
    }
    return std::make_unique<LiveDriverHandle>(std::move(fd), deviceName, int(ifindex));
}
