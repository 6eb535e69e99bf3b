// Live capture on a veth pair between two network namespaces this test creates: frames sent from
// the far end arrive through the libpcap driver, the capture thread and AcceptFrame in the
// buffer, byte for byte. Needs root; skips otherwise.

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "filter_programs.h"
#include "platform/unique_fd.h"
#include "protocols/taxode.h"
#include "storage/packet_buffer.h"
#include "support/veth_pair.h"
#include "support/wait_until.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

/// Moves the calling thread into a named namespace and back again.
class InNamespace {
  public:
    // A network namespace belongs to the thread, hence thread-self. The home namespace has to be
    // opened before setns(), since afterwards the same path would lead to the new one.
    explicit InNamespace(const std::string& ns)
        : m_home(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const UniqueFd target(open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        m_entered = m_home && target && setns(target.get(), CLONE_NEWNET) == 0;
    }
    // Goes back just if the thread really moved. m_home is closed after this body has run, so its
    // descriptor is still good here.
    ~InNamespace() {
        if (m_entered)
            setns(m_home.get(), CLONE_NEWNET);
    }
    // The constructor doesn't throw when it fails, so callers must ask before they rely on being
    // in the namespace.
    bool entered() const { return m_entered; }

  private:
    UniqueFd m_home;
    bool m_entered = false;
};

using Frame = std::vector<uint8_t>;

// Builds a frame without its check sequence. n must be at least 15, because byte 14 is written
// whatever the size. The payload depends on sequence and position, so a frame that is swapped,
// shifted or cut shows up in the comparison: with sequence 1, byte 15 is 1 × 7 + 15 = 22.
Frame etherFrame(size_t n, uint16_t type, uint8_t sequence) {
    Frame f(n, 0);
    const uint8_t head[12] = {0x02, 0, 0, 0, 0x0A, 0x01, 0x02, 0, 0, 0, 0x0B, 0x02};
    std::memcpy(f.data(), head, 12);
    f[12] = uint8_t(type >> 8);
    f[13] = uint8_t(type);
    for (size_t i = 14; i < n; ++i)
        f[i] = uint8_t(sequence * 7 + i);
    f[14] = sequence;
    return f;
}

/// A UDP datagram from 127.0.0.1 to 127.0.0.2 in a 60-byte frame.
Frame loopbackUdpFrame(uint8_t sequence) {
    Frame f = etherFrame(60, 0x0800, sequence);
    // A 20-byte IPv4 header and an 8-byte UDP header without data, so the total length is 28 and
    // the UDP length 8. The header overwrites the sequence number in byte 14, which is why the
    // number goes into the IP identification instead.
    const uint8_t ip[28] = {0x45, 0, 0,   28, 0, sequence, 0,    0,    64,   17,   0, 0, 127, 0,
                            0,    1, 127, 0,  0, 2,        0x30, 0x39, 0x30, 0x3A, 0, 8, 0,   0};
    std::memcpy(f.data() + 14, ip, sizeof ip);
    // Headers end at byte 14 + 28 = 42. The 18 bytes up to 60 are cleared of etherFrame's pattern
    // and become plain padding.
    std::memset(f.data() + 42, 0, 18);
    return f;
}

TEST(LiveCapture, FramesFromTheFarEndAreStoredByteForByte) {
    // What the machine can't offer skips the test. Once namespaces are known to work, a failure to
    // build the pair counts as a real one.
    if (geteuid() != 0)
        GTEST_SKIP() << "live capture needs root (network namespaces and a veth pair)";
    if (!runQuietly("command -v ip"))
        GTEST_SKIP() << "iproute2 is not installed";

    RecordingNotifier notes;
    if (!namespacesAvailable())
        GTEST_SKIP() << "this machine does not let the test create network namespaces";
    VethPair pair("cap");
    ASSERT_TRUE(pair.create()) << "cannot create the namespaces and the veth pair";
    // Room for a VLAN-sized and a jumbo frame, as GRO segments come longer than the wire's.
    for (const auto& [ns, dev] :
         {std::pair{pair.captureNs, pair.captureIf}, std::pair{pair.senderNs, pair.senderIf}})
        ASSERT_TRUE(runQuietly("ip -n " + ns + " link set dev " + dev + " mtu 9000"));

    // The sender's socket belongs to the far namespace for its whole life.
    UniqueFd sender;
    {
        // The thread goes home at the end of this block, but a socket stays in the namespace it
        // was created in, so later sends still leave from the far end.
        InNamespace far(pair.senderNs);
        ASSERT_TRUE(far.entered());
        // Protocol 0 means the socket receives nothing; it is here for sending.
        sender.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(sender);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        // Interface names are looked up in the thread's current namespace, so this has to happen
        // inside the block.
        to.sll_ifindex = int(if_nametoindex(pair.senderIf.c_str()));
        ASSERT_EQ(bind(sender.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    // A bound socket needs no address for each send. A frame sent in part counts as a failure.
    auto send = [&](const Frame& f) {
        return ::send(sender.get(), f.data(), f.size(), 0) == ssize_t(f.size());
    };

    loadTaxodes();
    // Set before any frame can arrive, because the protocol ids checked at the end come from it.
    setFrameClassifier(classifyFrame);
    PacketBuffer buffer;
    buffer.SetupBuffer(4 << 20);
    std::unique_ptr<TBoard> board;
    std::array<uint8_t, 6> ownAddress{};
    {
        // Adapters are listed and opened in the thread's namespace, so both must happen in this
        // block. start() runs later from the home namespace and relies on the handle opened here.
        InNamespace near(pair.captureNs);
        ASSERT_TRUE(near.entered());
        DriverError error;
        auto list = buildAdapterList(0, &error);
        ASSERT_TRUE(list) << error.message;
        // Points into the list, so it is of use just as long as this block lasts.
        const TAdapterInfo* found = nullptr;
        for (const auto& adapter : *list) {
            EXPECT_NE(adapter->serviceName(), "lo") << "loopback is not an 802.3 adapter";
            if (adapter->serviceName() == pair.captureIf)
                found = adapter.get();
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->description(), pair.captureIf + " (veth)");
        EXPECT_EQ(found->linkSpeed(), 100000000u) << "veth says 10 Gbit/s";
        ASSERT_TRUE(found->address(ownAddress.data()));
        EXPECT_NE(ownAddress, (std::array<uint8_t, 6>{}));

        board = std::make_unique<TBoard>(*found);
        ASSERT_TRUE(board->open()) << board->lastError().message;
    }
    board->setBuffer(&buffer);
    board->setFilterProgram(TBoard::kCaptureProgram, programs::all(1));

    // Sent while the adapter is open but not capturing: never delivered.
    ASSERT_TRUE(send(etherFrame(60, 0x88B5, 0xEE)));
    // Gives the frame time to cross the pair before the start; otherwise it could arrive late and
    // be captured rightly.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    ASSERT_TRUE(board->start());
    ASSERT_TRUE(waitUntil([&] { return pair.promiscuous(); }))
        << "the packet filter 0x21 puts the interface in promiscuous mode";
    const uint64_t startTime = board->startTime();

    std::vector<Frame> frames;
    uint8_t sequence = 1;
    // 9014 is the mtu of 9000 plus the 14-byte header, the longest frame the pair lets through. 42
    // is a runt. These ten take the indexes 0 to 9, the length-field frame is 10 and the IP frame
    // 11, which the checks at the end count on.
    for (size_t n : {60, 61, 100, 1514, 42, 200, 1513, 64, 1518, 9014})
        frames.push_back(etherFrame(n, 0x88B5, sequence++));
    frames.push_back(etherFrame(60, 0x0040, sequence++)); // an 802.3 length field
    frames.push_back(loopbackUdpFrame(sequence++));
    // Forty sizes from 60 to 60 + 39 × 37 = 1503, for 52 frames in total.
    for (int i = 0; i < 40; ++i)
        frames.push_back(etherFrame(60 + i * 37, 0x88B6, sequence++));
    for (const Frame& f : frames)
        ASSERT_TRUE(send(f));

    ASSERT_TRUE(waitUntil([&] {
        // The capture thread is filling the buffer meanwhile, so the count is read under the
        // guard.
        const TBoard::Guard guard(*board);
        return buffer.count() >= frames.size();
    })) << "stored "
        << buffer.count() << " of " << frames.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // nothing else may arrive
    uint64_t received = 0, dropped = 0;
    // Asked before stop(), which closes the handle.
    EXPECT_TRUE(board->driverStatistics(received, dropped));
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(received, frames.size());
    board->stop();
    EXPECT_FALSE(pair.promiscuous()) << "the packet filter is set back to 0 at the end";
    const uint64_t endTime = board->endTime();

    ASSERT_EQ(buffer.count(), frames.size()) << "the frame sent before the start is not stored";
    // The board is stopped, so the records can be read without the guard. They must be in the
    // order the frames were sent.
    for (uint32_t i = 0; i < buffer.count(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PacketRecord* r = buffer.record(i);
        const Frame& f = frames[i];
        ASSERT_EQ(r->length(), f.size() + 4);
        // Of the frames sent, this is the one of 9014 bytes; the one of 1518 is still kept whole.
        if (f.size() > PacketBuffer::kMaxWholeFrame) {
            // Longer than a VLAN-tagged full-size frame: its first bytes, marked oversize.
            EXPECT_EQ(r->sliceLength(), PacketBuffer::kMaxWholeFrame);
            EXPECT_EQ(r->flags() & packet_flags::kOversize, packet_flags::kOversize);
            EXPECT_EQ(std::memcmp(r->data(), f.data(), r->sliceLength()), 0);
            continue;
        }
        EXPECT_EQ(r->sliceLength(), 0);
        EXPECT_EQ(std::memcmp(r->data(), f.data(), f.size()), 0);
        EXPECT_EQ(std::memcmp(r->data() + f.size(), "\0\0\0\0", 4), 0) << "check sequence bytes";
        EXPECT_EQ(buffer.indexEntry(i).code, 1);
        // Allows one second (times are in microseconds) on either side. The margin is added and
        // never subtracted, so the unsigned values can't go below zero.
        EXPECT_GE(r->timeStamp() + 1000000, startTime);
        EXPECT_LE(r->timeStamp(), endTime + 1000000);
        // The check sequence counts towards the size: 42 + 4 = 46 is a runt, 60 + 4 = 64 is not.
        const bool runt = f.size() + 4 < 64;
        EXPECT_EQ(bool(r->flags() & packet_flags::kRunt), runt);
        // Just the frame with 0x0040 has a zero in byte 12; the types used for the others begin
        // with 0x88 or 0x08.
        EXPECT_EQ(bool(r->flags() & packet_flags::kLengthField), f[12] == 0x00);
    }
    EXPECT_NE(buffer.record(11)->protocolId(), 0) << "the IP frame is classified";
    EXPECT_EQ(buffer.record(0)->protocolId(), 0) << "an unknown type keeps no protocol id";
    EXPECT_TRUE(notes.messages().empty());
}

} // namespace
