/*
 * Supplies hand-built network frames, each paired with the protocol id a classifier must return
 * for it. Small builders return one layer as a byte vector, and a frame is composed from the
 * inside out: the payload goes into a transport builder, that result into a network builder, and
 * the whole into ethernet2() or ieee8023(). The builders keep no state, so they can be combined
 * freely. The finished frames sit in one table that is built on first use and then shared by its
 * callers.
 */
#pragma once
// Real frames, built byte by byte, and the protocol each must be classified as: shared by the
// classification tests and the classifier's equivalence test.

#include "taxode_frames.h"

#include "protocols/taxode.h"

#include <initializer_list>
#include <vector>

namespace frames {

// Passed as the optional destination address of a frame; inline gives all source files that
// include this header one shared object.
inline const Bytes kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The parentheses matter: Bytes{n, value} would be a list of two bytes, not n copies.
inline Bytes repeat(size_t n, uint8_t value) {
    return Bytes(n, value);
}

// Taking a list of Bytes lets literal bytes in braces and the results of other builders stand side
// by side in one call.
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts)
        append(b, p);
    return b;
}

// Forms a 28-byte body for Ethernet and IPv4 (address sizes 6 and 4). Operation 1 is a request and
// 2 a reply; the table also uses 3 for a RARP request, which differs in its Ethernet type as well.
// The target hardware address stays zero, being the unknown in a request.
inline Bytes arp(unsigned operation) {
    Bytes b{0x00, 0x01, 0x08, 0x00, 6, 4};
    put16(b, operation);
    append(b, {0x02, 0, 0, 0, 0, 1, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 127, 0, 0, 2});
    return b;
}

inline Bytes dnsQuery() {
    // A 12-byte header with one question comes first. Each label follows its length, so {7} is one
    // byte of value 7 and not seven bytes; a zero ends the name, then come type 1 and class 1.
    return concat({{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0},
                   {7},
                   text("example"),
                   {3},
                   text("com"),
                   {0, 0, 1, 0, 1}});
}

// BOOTP request of 236 bytes, then (for DHCP) the magic cookie and a DHCPDISCOVER option.
inline Bytes bootp(bool dhcp) {
    Bytes b{1, 1, 6, 0, 0x39, 0x03, 0xF3, 0x26};
    // Zero padding fixes the header at 236 bytes, so the cookie starts at 236 and the first option
    // at 240. The two variants share all bytes before that point, and the table uses the same
    // ports for both, so just the tail separates id 1525 from 1514.
    b.resize(236, 0);
    b[28] = 0x02; // client hardware address
    if (dhcp)
        append(b, {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 0xFF});
    else
        b.resize(300, 0); // vendor area without the cookie
    return b;
}

// Gives a TCP header that is longer than the usual 20 bytes, so that a payload is found by the
// header's own length field and not at a fixed offset.
inline Bytes tcpWithTimestamps(unsigned sourcePort, unsigned destinationPort,
                               const Bytes& payload) {
    Bytes b;
    put16(b, sourcePort);
    put16(b, destinationPort);
    put32(b, 1000);
    put32(b, 2000);
    // The upper half of 0x80 is the header length in 4-byte words: 8 * 4 = 32. That is the 20
    // fixed bytes plus the 12 option bytes appended next; changing the options means changing this
    // byte.
    append(b, {0x80, 0x18, 0x01, 0xF5, 0, 0, 0, 0});
    append(b, {0x01, 0x01, 0x08, 0x0A, 0, 0, 0, 1, 0, 0, 0, 2});
    append(b, payload);
    return b;
}

// 34 bytes: the length 0x20, 32 letters and a closing zero. The encoding spends two letters on one
// name byte and "AA" stands for 0, so this is a name of 16 zero bytes. Two of them make the 68
// given as the length in the session request.
inline Bytes netbiosName() {
    Bytes b{0x20};
    append(b, repeat(32, 'A'));
    b.push_back(0);
    return b;
}

// An SMB header with the given command, and a word count of 0.
inline Bytes smb(uint8_t command) {
    // The command is byte 4 of a 32-byte header (5 + 27), and the word count brings the total to
    // 33.
    Bytes b{0xFF, 'S', 'M', 'B', command};
    append(b, repeat(27, 0));
    b.push_back(0);
    return b;
}

// A 4-byte header whose length field counts the payload alone: 33 for a bare smb() message. That
// field has 16 bits here, so the payload must stay below 65536 bytes.
inline Bytes sessionMessage(const Bytes& payload) {
    Bytes b{0x00, 0x00};
    put16(b, static_cast<unsigned>(payload.size()));
    append(b, payload);
    return b;
}

// NetBIOS Frames header: 44 bytes in a UI frame, 14 in an I frame.
inline Bytes nbfUi(uint8_t command) {
    // 0x2C is the header length, 44, low byte first: 12 bytes here plus two names of 16. The
    // blanks inside the name strings are part of that count and must be kept.
    Bytes b{0x2C, 0x00, 0xFF, 0xEF, command, 0, 0, 0, 0, 0, 0x12, 0x34};
    append(b, text("WORKGROUP       "));
    append(b, text("STATION1        "));
    return b;
}

inline Bytes nbfSession(uint8_t command, const Bytes& payload) {
    // 0x0E counts these 14 bytes and not the payload, which therefore begins at offset 14.
    Bytes b{0x0E, 0x00, 0xFF, 0xEF, command, 0x01, 0, 0, 0x01, 0x00, 0x02, 0x00, 0x05, 0x07};
    append(b, payload);
    return b;
}

// AppleTalk data uses its own organization code 0x080007 in the SNAP header, whereas the AARP
// frame in the table uses code 0.
inline Bytes atalkSnap(const Bytes& ddp) {
    return ieee8023(snap(0x080007, 0x809B, ddp), kBroadcast);
}

inline Bytes nbpLookup() {
    // The first byte packs two values: function 2, a lookup, in the upper half and a tuple count
    // of 1 in the lower.
    Bytes b{0x21, 0x07, 0x00, 0x00, 0xFF, 0x02, 0x00};
    b.push_back(1);
    b.push_back('=');
    b.push_back(10);
    append(b, text("LaserWriter"));
    b.push_back(1);
    b.push_back('*');
    return b;
}

// CLNP data PDU with two 20-byte NSAP addresses (header length 51), then a transport PDU.
inline Bytes clnpData(const Bytes& tpdu) {
    // 51 is the sum of 10 leading bytes, the 20-byte destination, one length byte and the 20-byte
    // source. The type byte 0x1C has no segmentation flag, so no further part follows and the
    // transport PDU starts at 51.
    Bytes b{0x81, 51, 0x01, 0x20, 0x1C};
    // The total covers header and payload: a 7-byte PDU gives 58.
    put16(b, 51 + static_cast<unsigned>(tpdu.size()));
    append(b, {0, 0, 20});
    append(b, repeat(20, 0x49));
    b.push_back(20);
    append(b, repeat(20, 0x39));
    append(b, tpdu);
    return b;
}

inline Bytes aurp(unsigned command) {
    // Two 8-byte domain identifiers come first, where the leading 7 counts the bytes after it,
    // then version 1, a reserved field and packet type 3. With the connection id and sequence
    // number below, the command lands at offset 26.
    Bytes b{7, 1, 0, 0, 127, 0, 0, 2, 7, 1, 0, 0, 127, 0, 0, 1, 0, 1, 0, 0, 0, 3};
    append(b, {0x00, 0x05, 0x00, 0x01});
    put16(b, command);
    put16(b, 0);
    return b;
}

// The text names the frame in a failure message, and the id is the most specific one the tree
// should reach. The frame is held by value, so a case does not depend on the builders'
// temporaries.
struct Case {
    const char* what;
    Bytes frame;
    TaxodeId expected;
};

// The table is a function-local static: it is built on the first call, when kBroadcast already
// exists for a caller inside a test, and the returned reference stays valid afterwards.
inline const std::vector<Case>& realFrameCases() {
    // The id depends on the carrier as well as the protocol, so one payload appears under several:
    // the same NBP lookup is 7106 over phase 2, 7306 over phase 1 and 11206 inside UDP, and HTTP
    // is 1418 over IPv4 but 6418 over IPv6. The last two frames match nothing below the top level
    // and must stop at the roots: 2 for an Ethernet type, 1 for an 802.3 length.
    static const std::vector<Case> cases = {
        {"ARP request", ethernet2(0x0806, arp(1), kBroadcast), 501},
        {"ARP reply", ethernet2(0x0806, arp(2)), 502},
        {"RARP request", ethernet2(0x8035, arp(3), kBroadcast), 513},
        {"ARP request in SNAP", ieee8023(snap(0, 0x0806, arp(1)), kBroadcast), 521},
        {"DNS query", ethernet2(0x0800, ipv4(17, udp(40000, 53, dnsQuery()))), 1513},
        {"HTTP GET", ethernet2(0x0800, ipv4(6, tcp(40000, 80, text("GET / HTTP/1.0\r\n\r\n")))),
         1418},
        {"HTTP proxy", ethernet2(0x0800, ipv4(6, tcp(8080, 40000, text("HTTP/1.0 200 OK")))), 1427},
        {"DHCP discover", ethernet2(0x0800, ipv4(17, udp(68, 67, bootp(true))), kBroadcast), 1525},
        {"BOOTP request", ethernet2(0x0800, ipv4(17, udp(68, 67, bootp(false))), kBroadcast), 1514},
        {"TELNET", ethernet2(0x0800, ipv4(6, tcp(23, 40000, text("login: ")))), 1401},
        {"FTP over SNAP", ieee8023(snap(0, 0x0800, ipv4(6, tcp(40000, 21, text("USER x\r\n"))))),
         2407},
        {"SNMP get", ethernet2(0x0800, ipv4(17, udp(40000, 161, {0x30, 0x26, 0x02, 0x01, 0x00}))),
         1519},
        {"SNMP trap", ethernet2(0x0800, ipv4(17, udp(40000, 162, {0x30, 0x26}))), 1520},
        {"ICMP echo request", ethernet2(0x0800, ipv4(1, {8, 0, 0xF7, 0xFF, 0, 1, 0, 1})), 1101},
        {"OSPF hello", ethernet2(0x0800, ipv4(89, {2, 1, 0, 44, 127, 0, 0, 1})), 1201},
        {"NetBIOS name query",
         ethernet2(0x0800, ipv4(17, udp(137, 137,
                                        concat({{0x81, 0x0A, 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0},
                                                netbiosName(),
                                                {0, 0x20, 0, 1}})))),
         1530},
        {"NetBIOS datagram with an SMB transaction (browser)",
         ethernet2(
             0x0800,
             ipv4(17, udp(138, 138,
                          concat({{0x11, 0x02, 0x81, 0x0C, 127, 0, 0, 1, 0, 138, 0, 120, 0, 0},
                                  netbiosName(),
                                  netbiosName(),
                                  smb(0x25)}))),
             kBroadcast),
         9632},
        {"NetBIOS session request",
         ethernet2(0x0800, ipv4(6, tcp(40000, 139,
                                       concat({{0x81, 0, 0, 68}, netbiosName(), netbiosName()})))),
         1439},
        {"SMB negotiate over TCP",
         ethernet2(0x0800, ipv4(6, tcp(40000, 139, sessionMessage(smb(0x72))))), 9449},
        {"SMB read over TCP with timestamps",
         ethernet2(0x0800, ipv4(6, tcpWithTimestamps(40000, 445, sessionMessage(smb(0x2E))))),
         9541},
        {"IPv6 neighbor solicitation",
         ethernet2(0x86DD, ipv6(58, {0x87, 0, 0x12, 0x34, 0, 0, 0, 0})), 8328},
        {"HTTP over IPv6", ethernet2(0x86DD, ipv6(6, tcp(40000, 80, text("GET / HTTP/1.1\r\n")))),
         6418},
        {"IPv6 TCP", ethernet2(0x86DD, ipv6(6, tcp(40000, 40001))), 8340},
        {"IPv6 in IPv4", ethernet2(0x0800, ipv4(41, ipv6(58, {0x80, 0, 0, 0}))), 8920},
        {"IPX SAP query", ethernet2(0x8137, ipx(0x04, 0x0452, 0x4001, {0, 1, 0, 4}), kBroadcast),
         3282},
        {"IPX SAP on raw 802.3", ieee8023(ipx(0x00, 0x0452, 0x0452, {0, 2}), kBroadcast), 3012},
        {"IPX NCP over 802.2",
         ieee8023(llc(0xE0, 0xE0, 0x03, ipx(0x11, 0x0451, 0x4003, {0x22, 0x22}))), 3507},
        {"IPX RIP over SNAP",
         ieee8023(snap(0, 0x8137, ipx(0x01, 0x0453, 0x0453, {0, 1})), kBroadcast), 3752},
        {"AppleTalk NBP lookup over phase 2", atalkSnap(ddpLong(2, 2, 2, nbpLookup())), 7106},
        {"AppleTalk ZIP GetNetInfo over phase 2",
         atalkSnap(ddpLong(6, 6, 6, {5, 0, 0, 0, 0, 0, 0})), 7143},
        {"AppleTalk AEP request over phase 2",
         atalkSnap(ddpLong(4, 0x80, 4, {1, 'p', 'i', 'n', 'g'})), 7137},
        {"AppleTalk ATP GetZoneList over phase 2",
         atalkSnap(ddpLong(6, 0xFD, 3, {0x40, 0x01, 0x12, 0x34, 8, 0, 0, 1})), 7132},
        {"AppleTalk NBP lookup over phase 1",
         ethernet2(0x809B, concat({{0xFF, 0x2A, 0x01}, ddpShort(2, 2, 2, nbpLookup())}),
                   {0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF}),
         7306},
        {"ASP command over phase 1 long DDP",
         ethernet2(0x809B, concat({{0x2B, 0x2A, 0x02},
                                   ddpLong(0x81, 0xFD, 3,
                                           {0x40, 0x01, 0x00, 0x07, 0x02, 0x01, 0x00, 0x05})})),
         7525},
        {"AARP probe over phase 2",
         ieee8023(snap(0, 0x80F3, {0, 1, 0x80, 0x9B, 6, 4, 0, 3, 2, 0, 0, 0, 0, 1, 0, 0xFF, 0, 42}),
                  kBroadcast),
         403},
        {"AppleTalk NBP tunnelled in UDP",
         ethernet2(
             0x0800,
             ipv4(17, udp(202, 202, concat({{0xFF, 0x2A, 0x01}, ddpShort(2, 2, 2, nbpLookup())})))),
         11206},
        {"AURP open request", ethernet2(0x0800, ipv4(17, udp(387, 387, aurp(8)))), 7781},
        {"DECnet endnode hello", ethernet2(0x6003, {0x22, 0x00, 0x0D, 0x02, 0x00, 0x00}), 5037},
        {"DECnet router hello behind a pad byte",
         ethernet2(0x6003, {0x22, 0x00, 0x81, 0x0B, 0x02, 0x00}), 5036},
        {"DECnet NSP connect initiate",
         ethernet2(0x6003,
                   concat({{0x40, 0x00, 0x81, 0x26}, repeat(20, 0x01), {0x18, 0x00, 0x00}})),
         5044},
        {"LAT service announcement", ethernet2(0x6004, {0x28, 0x00, 0x01}), 5074},
        {"MOP remote console", ethernet2(0x6002, {0x0A, 0x00, 0x07}), 5020},
        {"Spanning-tree BPDU",
         ieee8023(llc(0x42, 0x42, 0x03, concat({{0, 0, 0, 0, 0}, repeat(30, 0)})),
                  {0x01, 0x80, 0xC2, 0, 0, 0}),
         12},
        {"Cisco Discovery",
         ieee8023(snap(0x00000C, 0x2000, {2, 180, 0, 0}), {0x01, 0x00, 0x0C, 0xCC, 0xCC, 0xCC}),
         13},
        {"NetBEUI name query",
         ieee8023(llc(0xF0, 0xF0, 0x03, nbfUi(0x0A)), {0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), 6008},
        {"NetBEUI session alive",
         ieee8023(concat({{0xF0, 0xF0, 0x04, 0x06}, nbfSession(0x1F, {})})), 6022},
        {"SMB read and X over NetBEUI",
         ieee8023(concat({{0xF0, 0xF0, 0x04, 0x06}, nbfSession(0x16, smb(0x2E))})), 6141},
        {"IS-IS level 1 LAN hello",
         ieee8023(llc(0xFE, 0xFE, 0x03, {0x83, 0x1B, 0x01, 0x00, 0x0F, 0x01, 0x00, 0x00}),
                  {0x01, 0x80, 0xC2, 0, 0, 0x14}),
         8201},
        {"ES-IS end system hello",
         ieee8023(llc(0xFE, 0xFE, 0x03, {0x82, 0x0E, 0x01, 0x00, 0x02, 0x00})), 8151},
        {"ISO transport connection request over CLNP",
         ieee8023(llc(0xFE, 0xFE, 0x03, clnpData({0x06, 0xE0, 0, 0, 0, 1, 0}))), 8109},
        {"VINES IPC", ethernet2(0x0BAD, {0xFF, 0xFF, 0, 40, 0x00, 0x01}), 4502},
        {"VINES over SNAP", ieee8023(snap(0, 0x0BAD, {0xFF, 0xFF, 0, 40, 0x00, 0x05})), 4705},
        {"XNS echo", ethernet2(0x0600, {0xFF, 0xFF, 0, 40, 0x00, 0x02}), 4002},
        {"Ethernet loopback", ethernet2(0x9000, {0, 0, 2, 0}), 11},
        {"Unknown Ethernet type", ethernet2(0x88B5, text("local experiment")), 2},
        {"Unknown LLC", ieee8023(llc(0x06, 0x06, 0x03, text("x"))), 1},
    };
    return cases;
}

} // namespace frames
