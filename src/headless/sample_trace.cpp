/*
 * Builds a fixed set of network frames byte by byte and writes them as a capture file. Each
 * protocol builder returns its bytes by value for the next layer out: dns or dhcp go into udp, udp
 * or tcp into ipv4, snap or ipx into ieee8023, and tagged works on a finished frame.
 * BuildSampleFrames calls them in sequence and stamps rising times; WriteSampleTrace adds the file
 * and record headers. No clock, random source or changing shared state is involved, so equal
 * arguments give equal bytes.
 */
#include "headless/sample_trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Mac kClient = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x0A};
const Mac kRouter = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
const Mac kNetWare = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x33};
const Mac kMac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x77};
const Mac kAppleTalkMulticast = {0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF};

using Ip = std::array<uint8_t, 4>;
const Ip kClientIp = {192, 0, 2, 10};
const Ip kRouterIp = {192, 0, 2, 1};
const Ip kDnsIp = {192, 0, 2, 53};
const Ip kWebIp = {198, 51, 100, 80};
const Ip kAnyIp = {0, 0, 0, 0};
const Ip kAllIp = {255, 255, 255, 255};

// High byte first, the order of network fields, whatever the host uses: 0x0806 becomes 08 06.
void be16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes& b, uint32_t v) {
    be16(b, uint16_t(v >> 16));
    be16(b, uint16_t(v));
}
// The source must not lie inside b, because the insert may move b's storage while reading from it.
void put(Bytes& b, const uint8_t* p, size_t n) {
    b.insert(b.end(), p, p + n);
}
template <size_t N> void put(Bytes& b, const std::array<uint8_t, N>& a) {
    put(b, a.data(), N);
}
void put(Bytes& b, const char* text) {
    put(b, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
// Overwrites two bytes that must already exist. It serves the checksum fields, which are written
// as zero first and filled in once the bytes they cover are in place.
void setBe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

Bytes ethernet(const Mac& to, const Mac& from, uint16_t type) {
    Bytes b;
    put(b, to);
    put(b, from);
    be16(b, type);
    return b;
}

// Pads to the 60-byte Ethernet minimum, as a sending adapter does.
Bytes padded(Bytes b) {
    // The 60 leaves out the 4-byte check sequence; longer frames pass unchanged.
    if (b.size() < 60)
        b.resize(60, 0);
    return b;
}

// Returns 42 bytes (14 + 28) without padding, so the caller can make a regular frame or a runt of
// them. The Ethernet destination is separate from targetMac because a request goes to everyone
// while its target hardware field is still zero.
Bytes arp(uint16_t op, const Mac& senderMac, const Ip& senderIp, const Mac& targetMac,
          const Ip& targetIp, const Mac& to) {
    Bytes b = ethernet(to, senderMac, 0x0806);
    be16(b, 1);      // Ethernet
    be16(b, 0x0800); // IPv4
    b.push_back(6);
    b.push_back(4);
    be16(b, op);
    put(b, senderMac);
    put(b, senderIp);
    put(b, targetMac);
    put(b, targetIp);
    return b;
}

uint32_t pseudoHeaderSum(const Ip& from, const Ip& to, uint8_t protocol, size_t length) {
    uint32_t sum = 0;
    sum += (from[0] << 8 | from[1]) + (from[2] << 8 | from[3]);
    sum += (to[0] << 8 | to[1]) + (to[2] << 8 | to[3]);
    sum += protocol + uint32_t(length);
    return sum;
}

// An IPv4 packet in an Ethernet frame, with correct header and transport checksums.
Bytes ipv4(const Mac& toMac, const Mac& fromMac, const Ip& from, const Ip& to, uint8_t protocol,
           const Bytes& transport, uint16_t id, size_t checksumAt) {
    Bytes b = ethernet(toMac, fromMac, 0x0800);
    const size_t ip = b.size();
    // Version 4 and a header of five 32-bit words, the 20 bytes that the total length and the
    // checksum below count on.
    b.push_back(0x45);
    b.push_back(0);
    be16(b, uint16_t(20 + transport.size()));
    be16(b, id);
    be16(b, 0x4000); // don't fragment
    b.push_back(64);
    b.push_back(protocol);
    // The checksum field has to be zero while the header is summed.
    be16(b, 0);
    put(b, from);
    put(b, to);
    setBe16(b, ip + 10, InternetChecksum(b.data() + ip, 20));
    const size_t l4 = b.size();
    put(b, transport.data(), transport.size());
    // The transport bytes must arrive with a zero field at checksumAt, which is 6 for UDP and 16
    // for TCP. The sum is taken before padding, since padding is not part of the IP packet.
    const uint16_t sum = InternetChecksum(b.data() + l4, transport.size(),
                                          pseudoHeaderSum(from, to, protocol, transport.size()));
    // A zero field in UDP means that no checksum was made, so a computed zero is sent as 0xFFFF,
    // its equal in one's complement.
    setBe16(b, l4 + checksumAt, sum == 0 && protocol == 17 ? 0xFFFF : sum);
    return padded(b);
}

Bytes udp(const Mac& toMac, const Mac& fromMac, const Ip& from, const Ip& to, uint16_t fromPort,
          uint16_t toPort, const Bytes& payload, uint16_t id) {
    Bytes u;
    be16(u, fromPort);
    be16(u, toPort);
    be16(u, uint16_t(8 + payload.size()));
    be16(u, 0);
    put(u, payload.data(), payload.size());
    return ipv4(toMac, fromMac, from, to, 17, u, id, 6);
}

// The payload must be text: it is copied as a C string and would end at its first zero byte.
// Nothing here tracks the connection, so the caller works out seq and ack.
Bytes tcp(const Mac& toMac, const Mac& fromMac, const Ip& from, const Ip& to, uint16_t fromPort,
          uint16_t toPort, uint32_t seq, uint32_t ack, uint8_t flags, const std::string& payload,
          uint16_t id) {
    Bytes t;
    be16(t, fromPort);
    be16(t, toPort);
    be32(t, seq);
    be32(t, ack);
    t.push_back(0x50);
    t.push_back(flags);
    be16(t, 64240);
    // The checksum, which ipv4 fills in at offset 16, and then the urgent pointer.
    be16(t, 0);
    be16(t, 0);
    put(t, payload.c_str());
    return ipv4(toMac, fromMac, from, to, 6, t, id, 16);
}

void dnsName(Bytes& b, const char* name) {
    while (*name) {
        const char* dot = std::strchr(name, '.');
        const size_t n = dot ? size_t(dot - name) : std::strlen(name);
        b.push_back(uint8_t(n));
        put(b, reinterpret_cast<const uint8_t*>(name), n);
        name += n + (dot ? 1 : 0);
    }
    b.push_back(0);
}

Bytes dns(bool response) {
    Bytes d;
    be16(d, 0x1A2B);
    // The query asks for recursion; the response repeats that bit and adds the response and
    // recursion-available bits.
    be16(d, response ? 0x8180 : 0x0100);
    be16(d, 1);
    be16(d, response ? 1 : 0);
    be16(d, 0);
    be16(d, 0);
    dnsName(d, "www.example.com");
    be16(d, 1); // A
    be16(d, 1); // IN
    if (response) {
        // The top two bits mark a compression pointer and the rest is an offset into the message.
        // The name starts right after the 12-byte header, hence 0x0C.
        be16(d, 0xC00C); // the name above
        be16(d, 1);
        be16(d, 1);
        be32(d, 3600);
        be16(d, 4);
        put(d, kWebIp);
    }
    return d;
}

// The message type (1 discover, 2 offer, 3 request, 5 ack) decides the direction, the server
// address and which options follow. Another type would be marked as a reply but get no options
// beyond its type.
Bytes dhcp(uint8_t messageType, const Ip& yourIp) {
    Bytes d;
    d.push_back(messageType == 1 || messageType == 3 ? 1 : 2); // request or reply
    d.push_back(1);
    d.push_back(6);
    d.push_back(0);
    be32(d, 0x3903F326); // transaction id
    be16(d, 0);
    be16(d, 0x8000); // broadcast
    put(d, kAnyIp);
    put(d, yourIp);
    put(d, messageType == 2 || messageType == 5 ? kRouterIp : kAnyIp);
    put(d, kAnyIp);
    put(d, kClient);
    // Six of the 16 hardware address bytes are already written, so 10 remain. The fixed part then
    // comes to 236 bytes, and the cookie has to follow exactly there.
    d.resize(d.size() + 10 + 64 + 128, 0); // hardware padding, server name, boot file
    be32(d, 0x63825363);                   // magic cookie
    // Options are a code, a length and that many bytes; the single byte 255 ends the list.
    d.insert(d.end(), {53, 1, messageType});
    if (messageType == 3)
        d.insert(d.end(), {50, 4, kClientIp[0], kClientIp[1], kClientIp[2], kClientIp[3]});
    if (messageType == 2 || messageType == 5) {
        d.insert(d.end(), {54, 4, kRouterIp[0], kRouterIp[1], kRouterIp[2], kRouterIp[3]});
        // Lease time: 0x0E10 is 3600 seconds.
        d.insert(d.end(), {51, 4, 0, 0, 0x0E, 0x10});
        d.insert(d.end(), {1, 4, 255, 255, 255, 0});
    }
    d.push_back(255);
    return d;
}

// An IPX header and payload; the caller puts it into whichever Ethernet framing.
Bytes ipx(uint8_t type, uint32_t toNet, const Mac& toNode, uint16_t toSocket, uint32_t fromNet,
          const Mac& fromNode, uint16_t fromSocket, const Bytes& payload) {
    Bytes x;
    be16(x, 0xFFFF); // no checksum
    // Counts the 30-byte header but no frame padding, so a receiver can tell where the packet
    // ends: the 4-byte SAP query gives 34.
    be16(x, uint16_t(30 + payload.size()));
    x.push_back(0); // transport control
    x.push_back(type);
    be32(x, toNet);
    put(x, toNode);
    be16(x, toSocket);
    be32(x, fromNet);
    put(x, fromNode);
    be16(x, fromSocket);
    put(x, payload.data(), payload.size());
    return x;
}

// An 802.3 frame: the length field instead of a type.
Bytes ieee8023(const Mac& to, const Mac& from, const Bytes& payload) {
    // The length is taken before padding: the AARP probe announces 36 bytes although its 50-byte
    // frame is padded to 60. Payloads must stay within 1500 bytes, because values from 1536 up are
    // read as a type.
    Bytes b = ethernet(to, from, uint16_t(payload.size()));
    put(b, payload.data(), payload.size());
    return padded(b);
}

// Puts 8 bytes before the payload: the LLC header AA AA 03, a 24-bit organisation code and a type.
// The top byte of oui is ignored.
Bytes snap(uint32_t oui, uint16_t type, const Bytes& payload) {
    Bytes s = {0xAA, 0xAA, 0x03, uint8_t(oui >> 16), uint8_t(oui >> 8), uint8_t(oui)};
    be16(s, type);
    put(s, payload.data(), payload.size());
    return s;
}

Bytes aarpProbe() {
    Bytes a;
    be16(a, 1);      // Ethernet
    be16(a, 0x809B); // AppleTalk
    a.push_back(6);
    a.push_back(4);
    be16(a, 3); // probe
    put(a, kMac);
    a.insert(a.end(), {0, 0xFF, 0x01, 0x2A}); // tentative node 65281.42
    // The target hardware address is left zero. The target protocol address repeats the sender's
    // tentative one, since a probe asks whether another node already uses it.
    a.insert(a.end(), 6, 0);
    a.insert(a.end(), {0, 0xFF, 0x01, 0x2A});
    return a;
}

Bytes ddpNbpLookup() {
    Bytes n = {0x21, 0x01};                   // lookup with one tuple, NBP id 1
    n.insert(n.end(), {0, 0, 0x2A, 0xFD, 0}); // reply to network 0, node 42, socket 253
    const char* parts[] = {"=", "LaserWriter", "*"};
    // Object, type and zone, each behind its length: any name, of type LaserWriter, in this zone.
    for (const char* p : parts) {
        n.push_back(uint8_t(std::strlen(p)));
        put(n, p);
    }
    Bytes d;
    // The 13 header bytes include this field; with 23 bytes of NBP the length is 36. The hop count
    // shares the word above the 10-bit length, so it stays 0 only while the length is below 1024.
    be16(d, uint16_t(13 + n.size())); // hop count 0, length
    be16(d, 0);                       // no checksum
    be16(d, 0);                       // destination network: this one
    be16(d, 0xFF01);                  // source network
    d.push_back(0xFF);                // broadcast node
    d.push_back(0x2A);
    d.push_back(2); // NBP socket
    d.push_back(0xFD);
    d.push_back(2); // DDP type NBP
    put(d, n.data(), n.size());
    return d;
}

// The same frame as a trunk port carries it: the tags go in after the addresses (the padding
// of a frame that was already long enough is dropped by the tagging bridge; the tags keep it at
// its minimum).
Bytes tagged(Bytes frame, std::initializer_list<uint8_t> tags) {
    // Offset 12 is just past the two 6-byte addresses. The old type or length moves back by 4
    // bytes for one tag and by 8 for two.
    frame.insert(frame.begin() + 12, tags);
    return frame;
}

// A Cisco per-VLAN Spanning Tree BPDU (PVST+): 802.3 to 01:00:0c:cc:cc:cd, SNAP 00-00-0C 01-0B,
// a configuration BPDU and the VLAN it belongs to.
Bytes pvstBpdu(uint16_t vlan) {
    Bytes bpdu = {0x00, 0x00, 0x00, 0x00, 0x00}; // protocol 0, version 0, configuration, flags
    // VLAN 20 gives 0x8014. The same identifier appears again below as the sending bridge, with
    // path cost 0, so the sender names itself as root.
    be16(bpdu, uint16_t(0x8000 | vlan));         // root: priority 32768 + VLAN, then its MAC
    put(bpdu, kRouter);
    be32(bpdu, 0); // root path cost
    be16(bpdu, uint16_t(0x8000 | vlan));
    put(bpdu, kRouter);
    be16(bpdu, 0x8001);                                         // port
    // Message age 0, maximum age 0x1400 / 256 = 20 s, hello time 2 s and forward delay 15 s.
    bpdu.insert(bpdu.end(), {0, 0, 0x14, 0, 0x02, 0, 0x0F, 0}); // ages and times, 1/256 s
    bpdu.insert(bpdu.end(), {0, 0, 0, 2});                      // the VLAN: type 0, length 2
    be16(bpdu, vlan);
    const Mac pvst = {0x01, 0x00, 0x0C, 0xCC, 0xCC, 0xCD};
    return ieee8023(pvst, kRouter, snap(0x00000C, 0x010B, bpdu));
}

} // namespace

// Sums big-endian 16-bit words and returns the complement as a host-order value, which setBe16
// then stores. Starting from 0, the 32-bit sum has room for 65537 words, more than an IP packet
// can hold. No bytes and a sum of 0 give 0xFFFF.
uint16_t InternetChecksum(const uint8_t* bytes, size_t n, uint32_t sum) {
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(bytes[i] << 8 | bytes[i + 1]);
    // A last odd byte counts as the high half of a word whose low half is zero.
    if (n & 1)
        sum += uint32_t(bytes[n - 1] << 8);
    // One pass can leave a new carry: 0x1FFFF folds to 0x10000 and only then to 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::vector<SampleFrame> BuildSampleFrames() {
    std::vector<SampleFrame> frames;
    int64_t at = 0;
    // The gap is the time in microseconds since the previous frame, so a changed gap shifts
    // everything after it. The first request lands at 400000 and its reply at 400300.
    auto add = [&](const char* what, Bytes bytes, int64_t gap = 400000) {
        at += gap;
        frames.push_back({what, std::move(bytes), at});
    };
    const Mac none = {};

    add("ARP request", padded(arp(1, kClient, kClientIp, none, kRouterIp, kBroadcast)));
    add("ARP reply", padded(arp(2, kRouter, kRouterIp, kClient, kClientIp, kClient)), 300);
    add("DNS query", udp(kRouter, kClient, kClientIp, kDnsIp, 53001, 53, dns(false), 0x1001));
    add("DNS response", udp(kClient, kRouter, kDnsIp, kClientIp, 53, 53001, dns(true), 0x2001),
        900);

    // Initial sequence numbers of client and server. A SYN uses up one number, so data starts at c
    // + 1 and s + 1.
    const uint32_t c = 1000, s = 5000;
    add("HTTP SYN", tcp(kRouter, kClient, kClientIp, kWebIp, 49152, 80, c, 0, 0x02, "", 0x1002));
    add("HTTP SYN ACK",
        tcp(kClient, kRouter, kWebIp, kClientIp, 80, 49152, s, c + 1, 0x12, "", 0x2002), 1500);
    add("HTTP ACK",
        tcp(kRouter, kClient, kClientIp, kWebIp, 49152, 80, c + 1, s + 1, 0x10, "", 0x1003), 100);
    const std::string get =
        "GET / HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: Tracelet sample\r\n"
        "Accept: */*\r\n\r\n";
    add("HTTP GET",
        tcp(kRouter, kClient, kClientIp, kWebIp, 49152, 80, c + 1, s + 1, 0x18, get, 0x1004), 100);
    std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1200\r\n\r\n"
                       "<html><head><title>Example</title></head><body><p>";
    while (page.size() < 1460)
        page += "This page is part of the Tracelet sample trace. ";
    // With 14 + 20 + 20 header bytes this makes 1514, the largest untagged frame without its check
    // sequence.
    page.resize(1460);
    // Acknowledges the 83 bytes of the request: 1000 + 1 + 83 = 1084.
    add("HTTP response (full-size frame)",
        tcp(kClient, kRouter, kWebIp, kClientIp, 80, 49152, s + 1, c + 1 + uint32_t(get.size()),
            0x10, page, 0x2003),
        1800);
    // Continues right after the full segment: s + 1 + 1460.
    add("HTTP response end",
        tcp(kClient, kRouter, kWebIp, kClientIp, 80, 49152, s + 1461, c + 1 + uint32_t(get.size()),
            0x19, "</p></body></html>\n", 0x2004),
        200);
    add("HTTP FIN",
        tcp(kRouter, kClient, kClientIp, kWebIp, 49152, 80, c + 1 + uint32_t(get.size()), s + 1480,
            0x11, "", 0x1005),
        300);

    add("DHCP discover", udp(kBroadcast, kClient, kAnyIp, kAllIp, 68, 67, dhcp(1, kAnyIp), 0x0001));
    add("DHCP offer",
        udp(kBroadcast, kRouter, kRouterIp, kAllIp, 67, 68, dhcp(2, kClientIp), 0x2101), 2000);
    add("DHCP request", udp(kBroadcast, kClient, kAnyIp, kAllIp, 68, 67, dhcp(3, kAnyIp), 0x0002),
        500);
    add("DHCP ack", udp(kBroadcast, kRouter, kRouterIp, kAllIp, 67, 68, dhcp(5, kClientIp), 0x2102),
        1500);

    const Bytes sapQuery = {0x00, 0x01, 0x00, 0x04}; // general query for file servers
    Bytes ipxII = ethernet(kBroadcast, kClient, 0x8137);
    const Bytes q = ipx(4, 0, kBroadcast, 0x0452, 0, kClient, 0x4001, sapQuery);
    ipxII.insert(ipxII.end(), q.begin(), q.end());
    add("IPX SAP query (Ethernet II)", padded(ipxII));
    Bytes sapReply = {0x00, 0x02, 0x00, 0x04};
    const char server[48] = "FS1";
    // The array is zero after the name, so all 48 bytes of the fixed-size field are defined.
    put(sapReply, reinterpret_cast<const uint8_t*>(server), 48);
    sapReply.insert(sapReply.end(), {0x00, 0x00, 0x0A, 0x01});
    put(sapReply, kNetWare);
    sapReply.insert(sapReply.end(), {0x04, 0x51, 0x00, 0x01});
    // The IPX header follows the length field directly; its leading FF FF is how receivers tell
    // raw framing from an LLC header.
    add("IPX SAP reply (raw 802.3)",
        ieee8023(kClient, kNetWare,
                 ipx(4, 0, kClient, 0x4001, 0x00000A01, kNetWare, 0x0452, sapReply)),
        700);
    Bytes llcIpx = {0xE0, 0xE0, 0x03};
    const Bytes rip = ipx(1, 0, kBroadcast, 0x0453, 0x00000A01, kNetWare, 0x0453,
                          {0x00, 0x02, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x01, 0x00, 0x02});
    llcIpx.insert(llcIpx.end(), rip.begin(), rip.end());
    add("IPX RIP response (802.2)", ieee8023(kBroadcast, kNetWare, llcIpx), 1200);

    add("AARP probe (SNAP)",
        ieee8023(kAppleTalkMulticast, kMac, snap(0x000000, 0x80F3, aarpProbe())));
    add("AppleTalk NBP lookup (DDP over SNAP)",
        ieee8023(kAppleTalkMulticast, kMac, snap(0x080007, 0x809B, ddpNbpLookup())), 800);

    // From a trunk port: frames behind an 802.1Q tag (VLAN 20) and behind an 802.1ad tag and
    // an 802.1Q tag (service VLAN 100, customer VLAN 20), and the switch's per-VLAN BPDUs.
    add("PVST+ BPDU (VLAN 1, untagged)", pvstBpdu(1), 1500);
    add("PVST+ BPDU (802.1Q VLAN 20)", tagged(pvstBpdu(20), {0x81, 0x00, 0x00, 0x14}), 300);
    add("ARP request (802.1Q VLAN 20)",
        tagged(padded(arp(1, kMac, kClientIp, none, kRouterIp, kBroadcast)),
               {0x81, 0x00, 0x00, 0x14}),
        400);
    add("DNS query (802.1Q VLAN 20)",
        tagged(udp(kRouter, kMac, kClientIp, kDnsIp, 53003, 53, dns(false), 0x1008),
               {0x81, 0x00, 0x00, 0x14}),
        200);
    add("HTTP SYN (802.1ad VLAN 100, 802.1Q VLAN 20)",
        tagged(tcp(kRouter, kMac, kClientIp, kWebIp, 49153, 80, 7000, 0, 0x02, "", 0x1009),
               {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x14}),
        300);
    add("AppleTalk NBP lookup (802.1Q VLAN 30)",
        tagged(ieee8023(kAppleTalkMulticast, kMac, snap(0x080007, 0x809B, ddpNbpLookup())),
               {0x81, 0x00, 0x00, 0x1E}),
        300);

    // Damaged frames, as a failing card or a bad cable leaves them.
    Bytes badIp = udp(kRouter, kClient, kClientIp, kDnsIp, 53002, 53, dns(false), 0x1006);
    // 14 + 10 is the high byte of the IP header checksum. The XOR changes it whatever its value
    // was.
    badIp[24] ^= 0x5A;
    add("error: IP header checksum wrong", badIp);
    Bytes badTcp =
        tcp(kClient, kRouter, kWebIp, kClientIp, 80, 49152, s + 1480, c + 2, 0x10, "", 0x2005);
    // 14 + 20 + 16 is the high byte of the TCP checksum.
    badTcp[50] ^= 0xFF;
    add("error: TCP checksum wrong", badTcp, 400);
    Bytes cut =
        tcp(kRouter, kClient, kClientIp, kWebIp, 49152, 80, c + 2, s + 1481, 0x18, get, 0x1007);
    // The IP header still announces 20 + 20 + 83 = 123 bytes, while only 66 follow the Ethernet
    // header.
    cut.resize(80);
    add("error: IP packet cut short", cut, 400);
    Bytes jabber = ethernet(kBroadcast, kClient, 0x0800);
    // Four bytes more than the 1514 allowed without the check sequence.
    jabber.resize(1518, 0xAA);
    add("error: oversize frame (jabber)", jabber, 400);

    // Runts: collision fragments and an unpadded ARP from a broken driver.
    Bytes fragment(32);
    for (size_t i = 0; i < fragment.size(); ++i)
        fragment[i] = uint8_t(0x55 ^ (i * 7));
    add("runt: collision fragment (32 bytes)", fragment, 3000);
    add("runt: unpadded ARP (42 bytes)", arp(1, kMac, kClientIp, none, kRouterIp, kBroadcast), 500);
    // Ends where the type field would begin.
    Bytes tiny(12);
    std::copy(kBroadcast.begin(), kBroadcast.end(), tiny.begin());
    std::copy(kClient.begin(), kClient.end(), tiny.begin() + 6);
    add("runt: addresses only (12 bytes)", tiny, 500);

    add("ARP request (again)", padded(arp(1, kClient, kClientIp, none, kRouterIp, kBroadcast)),
        5000);
    return frames;
}

bool WriteSampleTrace(const std::string& path, int64_t startSeconds, std::string& error) {
    // Mode wb empties an existing file at once, before any frame is built.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    Bytes out;
    auto le16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto le32 = [&](uint32_t v) {
        le16(uint16_t(v));
        le16(uint16_t(v >> 16));
    };
    // Written low byte first; readers recognise the byte order as well as the stamp unit from this
    // value.
    le32(0xA1B2C3D4); // microsecond stamps
    le16(2);
    le16(4);
    le32(0);     // time zone
    le32(0);     // accuracy
    le32(65535); // snapshot length
    le32(1);     // Ethernet
    for (const SampleFrame& f : BuildSampleFrames()) {
        // Adding in microseconds carries long offsets into the seconds: start 10 and offset
        // 1200300 give 11 and 200300. The start must not be negative, as both fields are unsigned.
        const int64_t us = startSeconds * 1000000 + f.microseconds;
        le32(uint32_t(us / 1000000));
        le32(uint32_t(us % 1000000));
        le32(uint32_t(f.bytes.size()));
        // Captured and original length agree even for damaged frames, so readers see them as short
        // on the wire and not as cut by the capture.
        le32(uint32_t(f.bytes.size()));
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    }
    // Drops any error left by earlier calls; if the write or close fails without setting a reason,
    // EIO is reported.
    errno = 0;
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    // Buffered bytes may reach the disk only on closing, so the result of fclose counts too. The
    // release keeps the unique_ptr from closing the file a second time.
    FILE* raw = file.release();
    const bool closed = std::fclose(raw) == 0;
    if (!written || !closed) {
        error = path + ": " + std::strerror(errno ? errno : EIO);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            std::remove(path.c_str()); // never a device the user named
        return false;
    }
    return true;
}
