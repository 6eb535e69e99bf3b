// Every family of rules against frames built for it, under each carrier it is copied to: the
// copies must tell the same things at their own offsets.

#include "protocols/taxode.h"
#include "taxode_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace frames;

namespace {

using Wrap = std::function<Bytes(const Bytes&)>;

// One way to pack a payload into a whole frame. The rules are copied for each carrier with ids at
// a fixed distance, so idDelta added to the base id gives the id expected under this carrier.
struct Carrier {
    const char* what;
    Wrap wrap;
    int idDelta;
};

class TaxodeRules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadTaxodes()); }

    // Pads the frame before classifying it, so a payload shorter than its real protocol header is
    // followed by zeros and the rules see those. The name lookup only serves the failure message.
    static void expectId(const Bytes& frame, int expected, const std::string& what) {
        const Bytes f = padded(frame);
        const TaxodeId id = classifyFrame(f.data(), f.size());
        std::string name;
        taxodeFullName(id, name);
        EXPECT_EQ(id, expected) << what << " (got " << name << ")";
    }
};

// Lets a frame be written as a list of pieces, where a braced byte list and the result of another
// builder can stand side by side.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts)
        append(b, p);
    return b;
}

// IP-level carriers: IPv4 in Ethernet Type 2 and in 802.3 SNAP (ids 1000 higher).
const Carrier kIpCarriers[] = {
    {"Ethernet Type 2", [](const Bytes& ip) { return ethernet2(0x0800, ip); }, 0},
    {"SNAP", [](const Bytes& ip) { return ieee8023(snap(0, 0x0800, ip)); }, 1000},
};

// An id of 0 in the table means that the port has no application over that transport, so the plain
// TCP or UDP node is expected. Port 40001 has none on either side and names those nodes, 1400 and
// 1500, directly.
TEST_F(TaxodeRules, TcpAndUdpApplicationsByEitherPort) {
    const struct {
        unsigned port;
        int tcpId;
        int udpId;
    } ports[] = {{23, 1401, 0},      {21, 1407, 0},      {20, 1408, 0},     {25, 1409, 0},
                 {80, 1418, 0},      {53, 1413, 1513},   {110, 1405, 0},    {109, 1422, 0},
                 {119, 1406, 0},     {105, 1410, 0},     {513, 1411, 0},    {514, 1412, 0},
                 {70, 1416, 0},      {79, 1417, 0},      {161, 1419, 1519}, {162, 1420, 1520},
                 {111, 1421, 1521},  {2049, 1421, 1521}, {8080, 1427, 0},   {548, 1428, 0},
                 {497, 1447, 1547},  {139, 1429, 0},     {445, 1429, 0},    {67, 0, 1514},
                 {68, 0, 1514},      {69, 0, 1515},      {123, 0, 1503},    {520, 0, 1504},
                 {7648, 0, 1524},    {7649, 0, 1524},    {137, 1430, 1530}, {138, 0, 1529},
                 {387, 0, 7773},     {201, 0, 7700},     {208, 0, 7700},    {770, 0, 7700},
                 {40001, 1400, 1500}};
    for (const auto& c : kIpCarriers) {
        for (const auto& p : ports) {
            const std::string what = std::string(c.what) + " port " + std::to_string(p.port);
            const int tcpId = p.tcpId ? p.tcpId : 1400;
            const int udpId = p.udpId ? p.udpId : 1500;
            // The other port is 40000, which has no application, so the match can come only from
            // the port under test. Both directions are tried because a server's answer carries its
            // port as the source. Port 53 over TCP gives 1413, and 2413 in SNAP.
            expectId(c.wrap(ipv4(6, tcp(40000, p.port))), tcpId + c.idDelta, what + " TCP dst");
            expectId(c.wrap(ipv4(6, tcp(p.port, 40000))), tcpId + c.idDelta, what + " TCP src");
            expectId(c.wrap(ipv4(17, udp(40000, p.port))), udpId + c.idDelta, what + " UDP dst");
            expectId(c.wrap(ipv4(17, udp(p.port, 40000))), udpId + c.idDelta, what + " UDP src");
        }
    }
    // Over IPv6 only the applications that run there: not NetBIOS, BOOTP, DHCP, RIP or the
    // AppleTalk tunnels.
    for (const auto& p : ports) {
        const std::string what = "IPv6 port " + std::to_string(p.port);
        // Ids 1429 and 1430 are the NetBIOS ports 137, 139 and 445, which stay plain TCP over
        // IPv6. The applications that do run there are 5000 higher: port 23 goes from 1401 to
        // 6401.
        const bool tcpOnV6 = p.tcpId != 0 && p.tcpId != 1429 && p.tcpId != 1430 && p.tcpId != 1400;
        // The range 1519 to 1524 takes in ports 161, 162, 111, 2049, 7648 and 7649. Ports outside
        // this list, such as 67 or 520, must end at 8350, the plain UDP node of IPv6.
        const bool udpOnV6 = p.udpId == 1513 || p.udpId == 1515 || p.udpId == 1503 ||
                             (p.udpId >= 1519 && p.udpId <= 1524) || p.udpId == 1547;
        expectId(ethernet2(0x86DD, ipv6(6, tcp(40000, p.port))), tcpOnV6 ? p.tcpId + 5000 : 8340,
                 what + " TCP dst");
        expectId(ethernet2(0x86DD, ipv6(6, tcp(p.port, 40000))), tcpOnV6 ? p.tcpId + 5000 : 8340,
                 what + " TCP src");
        expectId(ethernet2(0x86DD, ipv6(17, udp(40000, p.port))), udpOnV6 ? p.udpId + 5000 : 8350,
                 what + " UDP dst");
        expectId(ethernet2(0x86DD, ipv6(17, udp(p.port, 40000))), udpOnV6 ? p.udpId + 5000 : 8350,
                 what + " UDP src");
    }
}

TEST_F(TaxodeRules, IpProtocolsAndMessageTypes) {
    // Mostly the first payload byte is the message type; OSPF, protocol 89, has its version there
    // and the type second. Types without a node of their own stay at the protocol: ICMP 13 gives
    // 1100 and OSPF 6 gives 1200. Protocol 47 has no node here and stays at IPv4 itself, 1000.
    const struct {
        uint8_t protocol;
        Bytes payload;
        int id;
    } cases[] = {
        {1, {8, 0}, 1101},    {1, {0, 0}, 1102},    {1, {3, 1}, 1103},    {1, {11, 0}, 1104},
        {1, {5, 1}, 1105},    {1, {13, 0}, 1100},   {58, {133, 0}, 1126}, {58, {134, 0}, 1127},
        {58, {135, 0}, 1128}, {58, {136, 0}, 1129}, {58, {128, 0}, 1120}, {2, {0x11, 0}, 1150},
        {8, {2, 1}, 1300},    {9, {1, 1}, 1350},    {12, {0, 0}, 1250},   {89, {2, 1}, 1201},
        {89, {2, 2}, 1202},   {89, {2, 3}, 1203},   {89, {2, 4}, 1204},   {89, {2, 5}, 1205},
        {89, {2, 6}, 1200},   {47, {0, 0}, 1000}};
    for (const auto& c : kIpCarriers) {
        for (const auto& k : cases) {
            expectId(c.wrap(ipv4(k.protocol, k.payload)), k.id + c.idDelta,
                     std::string(c.what) + " protocol " + std::to_string(k.protocol));
        }
        // IPv6 in IPv4 and IPv6 itself carry the same message types.
        expectId(c.wrap(ipv4(41, ipv6(58, {135, 0}))), 8928 + c.idDelta, "IPv6 in IPv4 NS");
        // The copies inside IPv4 are 600 above those directly in Ethernet, 8950 against 8350.
        // Ports 1 and 2 belong to no application, so the UDP node is the answer.
        expectId(c.wrap(ipv4(41, ipv6(17, udp(1, 2)))), 8950 + c.idDelta, "IPv6 in IPv4 UDP");
    }
    // The four neighbor discovery types are numbered in a row: 133 gives 8326 and 136 gives 8329.
    // Another type, 1 below, stays at 8320.
    for (int type = 133; type <= 136; ++type)
        expectId(ethernet2(0x86DD, ipv6(58, {uint8_t(type), 0})), 8326 + type - 133, "ICMPv6");
    expectId(ethernet2(0x86DD, ipv6(58, {1, 0})), 8320, "ICMPv6 unreachable");
    expectId(ethernet2(0x86DD, ipv6(6, tcp(1, 2))), 8340, "IPv6 TCP");
    expectId(ethernet2(0x86DD, ipv6(17, udp(1, 2))), 8350, "IPv6 UDP");
    expectId(ethernet2(0x86DD, ipv6(59, {})), 8300, "IPv6 no next header");
}

TEST_F(TaxodeRules, DhcpNeedsTheMagicCookie) {
    // The first check sends the message with the cookie still zero, which must stop at BOOTP.
    Bytes bootp(300, 0);
    bootp[0] = 1;
    expectId(ethernet2(0x0800, ipv4(17, udp(68, 67, bootp))), 1514, "BOOTP");
    // The cookie sits at byte 236 of the message, after the fixed BOOTP fields. With 14, 20 and 8
    // bytes of headers in front that is frame offset 278, or 286 behind SNAP.
    bootp[236] = 0x63;
    bootp[237] = 0x82;
    bootp[238] = 0x53;
    bootp[239] = 0x63;
    for (const auto& c : kIpCarriers) {
        // The first byte of the message stays 1 in both directions, so the result rests on the
        // ports and the cookie.
        expectId(c.wrap(ipv4(17, udp(68, 67, bootp))), 1525 + c.idDelta, "DHCP to server");
        expectId(c.wrap(ipv4(17, udp(67, 68, bootp))), 1525 + c.idDelta, "DHCP to client");
    }
}

// A NetBIOS name as it is encoded on the wire: the length 0x20, 32 letters and a closing zero, 34
// bytes in all. The datagram carrier counts on that size to put the SMB header at its offset.
Bytes netbiosName() {
    Bytes b{0x20};
    b.resize(33, 'A');
    b.push_back(0);
    return b;
}

// The 32-byte SMB header with the command at byte 4, plus one zero byte after it. The session
// headers in the carriers state this length of 33, so the two have to change together.
Bytes smbHeader(uint8_t command) {
    Bytes b{0xFF, 'S', 'M', 'B', command};
    b.resize(33, 0);
    return b;
}

// The position in this list is part of the expected id, so a command has to be added or moved
// together with the numbering in the database. Values with no node, such as 0xA0, are absent.
const uint8_t kSmbCommands[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x32, 0x33, 0x34, 0x35, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x80, 0x81, 0x82, 0x83,
    0x84, 0xC0, 0xC1, 0xC2, 0xC3, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};

TEST_F(TaxodeRules, SmbCommandsUnderEveryCarrier) {
    static_assert(sizeof kSmbCommands == 69);
    // Two fillers of one byte and a timestamp option of ten make 12 bytes, so the TCP header grows
    // from 20 to 32.
    const Bytes tsOptions{0x01, 0x01, 0x08, 0x0A, 0, 0, 0, 1, 0, 0, 0, 2};
    const struct {
        const char* what;
        std::function<Bytes(const Bytes&)> wrap;
        int base;    // the SMB commands' ids less one
        int smbNode; // the SMB node above them
    } carriers[] = {
        {"NetBEUI",
         [](const Bytes& smb) {
             return ieee8023(concat({{0xF0, 0xF0, 0x04, 0x06},
                                     {0x0E, 0x00, 0xFF, 0xEF, 0x16, 0, 0, 0, 1, 0, 2, 0, 5, 7},
                                     smb}));
         },
         6100, 6100},
        {"TCP",
         [](const Bytes& smb) {
             // Four bytes of session header, type 0 and length 33, come before the SMB header,
             // which therefore starts at frame offset 58.
             return ethernet2(0x0800, ipv4(6, tcp(40000, 139, concat({{0, 0, 0, 33}, smb}))));
         },
         9400, 1444},
        {"TCP with timestamps",
         [&](const Bytes& smb) {
             Bytes t = tcp(445, 40000);
             // The upper four bits count the header in words of four bytes: 8 words are the 20
             // fixed bytes and the 12 of options. SMB then starts at offset 70 and not 58, so this
             // carrier has its own copy of the rules. The port 445 is the source here, to cover
             // that side as well.
             t[12] = 0x80;
             return ethernet2(0x0800, ipv4(6, concat({t, tsOptions, {0, 0, 0, 33}, smb})));
         },
         9500, 1445},
        {"UDP datagram",
         [](const Bytes& smb) {
             // The datagram header is 14 bytes and each name 34, so the SMB header starts 82 bytes
             // into the UDP payload, at frame offset 124.
             return ethernet2(
                 0x0800,
                 ipv4(17, udp(138, 138,
                              concat({{0x12, 0x02, 0, 1, 127, 0, 0, 1, 0, 138, 0, 100, 0, 0},
                                      netbiosName(),
                                      netbiosName(),
                                      smb}))));
         },
         9600, 1544},
        {"TCP over SNAP",
         [](const Bytes& smb) {
             // LLC and SNAP add 8 bytes to the TCP case, which moves the SMB header to offset 66.
             return ieee8023(
                 snap(0, 0x0800, ipv4(6, tcp(139, 40000, concat({{0, 0, 0, 33}, smb})))));
         },
         10400, 2444},
    };
    for (const auto& c : carriers) {
        for (size_t i = 0; i < sizeof kSmbCommands; ++i) {
            // Command 0x1A is at index 21 because 0x15 to 0x19 are not in the list, so it is 6122
            // under NetBEUI and 9422 under TCP.
            expectId(c.wrap(smbHeader(kSmbCommands[i])), c.base + 1 + static_cast<int>(i),
                     std::string(c.what) + " SMB command " + std::to_string(kSmbCommands[i]));
        }
        // A command without a node must stop at the SMB node above the commands, not at a
        // neighboring command.
        expectId(c.wrap(smbHeader(0xA0)), c.smbNode, std::string(c.what) + " unknown SMB command");
    }
}

TEST_F(TaxodeRules, NetbiosOverTcpAndUdp) {
    // Only the types from 0x81 are here; type 0, the session message, has id 1438 and is covered
    // by the checks below. The order gives the ids 1439 to 1443.
    const uint8_t sessionTypes[] = {0x81, 0x82, 0x83, 0x84, 0x85};
    for (size_t i = 0; i < sizeof sessionTypes; ++i) {
        expectId(ethernet2(0x0800, ipv4(6, tcp(139, 40000, {sessionTypes[i], 0, 0, 0}))),
                 1439 + static_cast<int>(i), "session packet type");
    }
    // A bare acknowledgement, padded with zeros, is no session message.
    expectId(ethernet2(0x0800, ipv4(6, tcp(139, 40000))), 1429, "padded acknowledgement");
    // The session header is valid, but the marker starts with 0xFE where SMB has 0xFF, so the
    // result must stay at the session message, 1438.
    expectId(ethernet2(0x0800, ipv4(6, tcp(445, 40000, {0, 0, 0, 4, 0xFE, 'S', 'M', 'B'}))), 1438,
             "SMB2 is not SMB");
    // Datagram types 0x10 to 0x16 map to 1531 to 1537 in order; type 0x12, which the SMB carrier
    // uses, is 1533.
    for (uint8_t type = 0x10; type <= 0x16; ++type) {
        expectId(ethernet2(0x0800, ipv4(17, udp(138, 138, {type, 0x02, 0, 1}))), 1531 + type - 0x10,
                 "datagram type " + std::to_string(type));
    }
}

TEST_F(TaxodeRules, NetbeuiCommandsInUiAndIFrames) {
    // As with the SMB commands, the index gives the id: the 22 commands take 6001 to 6022, and
    // unused codes such as 0x04 have no entry.
    const uint8_t commands[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x0F,
                                0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1F};
    for (size_t i = 0; i < sizeof commands; ++i) {
        const int id = 6001 + static_cast<int>(i);
        // The control field of a UI frame is one byte, so the NetBIOS header starts at byte 3 and
        // its command is at byte 7, frame offset 21. The length 0x2C is 44, and 3 and 44 give the
        // 47 bytes of the resize.
        Bytes ui{0xF0, 0xF0, 0x03, 0x2C, 0x00, 0xFF, 0xEF, commands[i]};
        ui.resize(47, 0x20);
        expectId(ieee8023(ui), id, "UI command " + std::to_string(commands[i]));
        Bytes i2{0xF0, 0xF1, 0x0A, 0x0C, 0x0E, 0x00, 0xFF, 0xEF, commands[i]};
        i2.resize(32, 0);
        expectId(ieee8023(i2), id, "I-frame command " + std::to_string(commands[i]));
    }
    // Bytes 5 and 6 hold something other than FF EF, so the command 0x0A after them must not be
    // read and the NetBEUI node is the answer.
    expectId(ieee8023({0xF0, 0xF0, 0x03, 0x2C, 0x00, 0x12, 0x34, 0x0A}), 6000, "no delimiter");
}

// AppleTalk carriers of a DDP packet (destination socket, source socket, type, data).
using DdpWrap = std::function<Bytes(uint8_t, uint8_t, uint8_t, const Bytes&)>;
// Works as Carrier does, but wrap takes the DDP fields because the short and the long header
// arrange them differently. Where hasAsp is false, the tree has no separate nodes for the ASP and
// PAP functions.
struct DdpCarrier {
    const char* what;
    DdpWrap wrap;
    int idDelta;
    bool hasAsp;
    int carrierId; // the node that carries DDP
};

const DdpCarrier kDdpCarriers[] = {
    {"phase 2",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         // LLC and SNAP take 8 bytes and the long DDP header 13, so the data starts at frame
         // offset 35.
         return ieee8023(snap(0x080007, 0x809B, ddpLong(d, s, t, data)));
     },
     0, true, 7100},
    {"phase 1 short",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         // The third byte of the LLAP header is 1 for a short DDP header, here 5 bytes; the data
         // starts at frame offset 22.
         return ethernet2(0x809B, concat({{0xFF, 0x2A, 0x01}, ddpShort(d, s, t, data)}));
     },
     200, true, 7300},
    {"phase 1 long",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         // LLAP type 2 announces the long header. The data moves to offset 30, so these rules are
         // a separate copy, 400 above phase 2.
         return ethernet2(0x809B, concat({{0x2B, 0x2A, 0x02}, ddpLong(d, s, t, data)}));
     },
     400, true, 7500},
    {"UDP tunnel short",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         // The LLAP header follows the UDP header at frame offset 42, so the short header's data
         // starts at 50; with the long header of the next carrier it starts at 58.
         return ethernet2(
             0x0800,
             ipv4(17, udp(201, 201, concat({{0xFF, 0x2A, 0x01}, ddpShort(d, s, t, data)}))));
     },
     4100, false, 7771},
    {"UDP tunnel long",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         return ethernet2(
             0x0800, ipv4(17, udp(770, 770, concat({{0xFF, 0x2A, 0x02}, ddpLong(d, s, t, data)}))));
     },
     4200, false, 7772},
    {"UDP tunnel over SNAP",
     [](uint8_t d, uint8_t s, uint8_t t, const Bytes& data) {
         // The SNAP copy is 1000 above the same tunnel in Ethernet Type 2, 5200 against 4200. Only
         // the source port is a tunnel port here.
         return ieee8023(
             snap(0, 0x0800,
                  ipv4(17, udp(204, 40000, concat({{0xFF, 0x2A, 0x02}, ddpLong(d, s, t, data)})))));
     },
     5200, false, 8772},
};

TEST_F(TaxodeRules, AppleTalkProtocolsUnderEveryCarrier) {
    // In the rows of type 3 the first data byte is the ATP control field and the user bytes start
    // at index 4. Function 8 there is a zone request at socket 6, 7132, while the same byte sent
    // to another socket means something else, as the ASP loop shows.
    const struct {
        uint8_t dst, src, type;
        Bytes data;
        int id;
    } cases[] = {
        {1, 1, 1, {0, 5, 8, 42}, 7102},
        {1, 0xFD, 5, {1}, 7103},
        {2, 2, 2, {0x11, 1}, 7105},
        {2, 2, 2, {0x21, 1}, 7106},
        {2, 2, 2, {0x31, 1}, 7107},
        {2, 2, 2, {0x41, 1}, 7108},
        {2, 2, 2, {0x51, 1}, 7104},
        {6, 0xFD, 3, {0x40, 1, 0, 1, 8, 0, 0, 1}, 7132},
        {6, 0xFD, 3, {0x40, 1, 0, 1, 9, 0, 0, 1}, 7133},
        {6, 0xFD, 3, {0x40, 1, 0, 1, 7, 0, 0, 0}, 7134},
        {0xFD, 6, 3, {0x90, 0, 0, 1, 0, 0, 0, 1}, 7135},
        {0x81, 0x80, 3, {0x90, 0, 0, 1, 0, 0, 0, 0}, 7111},
        {0x81, 0x80, 3, {0xC0, 0, 0, 1, 0, 0, 0, 0}, 7112},
        {4, 0x80, 4, {1, 'x'}, 7137},
        {0x80, 4, 4, {2, 'x'}, 7138},
        {4, 4, 4, {3}, 7136},
        {6, 6, 6, {1, 1}, 7140},
        {6, 6, 6, {2, 1}, 7141},
        {6, 6, 6, {8, 1}, 7142},
        {6, 6, 6, {5, 0}, 7143},
        {6, 6, 6, {6, 0}, 7144},
        {6, 6, 6, {7, 0}, 7145},
        {8, 8, 8, {0x30}, 7158},
        {0x48, 0x48, 22, {0x45}, 7160},
        {0x30, 0x30, 99, {0}, 7100},
    };
    for (const auto& c : kDdpCarriers) {
        for (const auto& k : cases) {
            // Id 7100 stands for DDP with an unknown type. Its place is the carrier's own node,
            // which does not follow the distance in the tunnels: 7100 and 4100 would give 11200,
            // but the node is 7771.
            const int base = k.id == 7100 ? c.carrierId : k.id + c.idDelta;
            expectId(c.wrap(k.dst, k.src, k.type, k.data), base,
                     std::string(c.what) + " expecting " + std::to_string(k.id));
        }
        // ADSP: the descriptor after a 12-byte header.
        const struct {
            uint8_t descriptor;
            int id;
        } adsp[] = {{0x80, 7149}, {0x81, 7150}, {0x82, 7151}, {0x83, 7152},
                    {0x84, 7153}, {0x85, 7154}, {0x86, 7155}, {0x88, 7157},
                    {0x87, 7147}, {0x00, 7148}, {0x20, 7148}, {0x10, 7146}};
        // The high bit marks a control packet. 0x87 has it but no node of its own and stays at
        // 7147; 0x00 and 0x20 are both 7148, so the bit 0x20 must not change the result. Sockets
        // 0x81 and 0x82 mean nothing here; DDP type 7 decides.
        for (const auto& a : adsp) {
            Bytes data(12, 0);
            data.push_back(a.descriptor);
            expectId(c.wrap(0x81, 0x82, 7, data), a.id + c.idDelta,
                     std::string(c.what) + " ADSP " + std::to_string(a.descriptor));
        }
        // PAP: responses by their function (user byte 1), SendStatus by connection id 0; its
        // functions where the tree is deep enough for them. ASP's results (00 or FF there) and
        // a PAP request of an open connection stay ATP responses and ASP.
        const struct {
            uint8_t control, connection, function;
            int id;
        } pap[] = {{0x90, 5, 2, 7115},      {0x90, 5, 4, 7117}, {0x90, 5, 7, 7120},
                   {0x90, 0, 9, 7122},      {0x40, 0, 8, 7121}, {0x90, 5, 0, 7111},
                   {0x90, 0xFF, 0xFF, 7111}};
        for (const auto& k : pap) {
            // Without the deep nodes a PAP packet stops at the PAP node, 7113, so the first row is
            // 11213 in the short tunnel. The rows with 7111 are no PAP at all and stay ATP
            // responses under each carrier.
            const int id = k.id == 7111 ? 7111 : c.hasAsp ? k.id : 7113;
            expectId(c.wrap(0x81, 0xFD, 3, {k.control, 1, 0, 1, k.connection, k.function, 0, 0}),
                     id + c.idDelta, std::string(c.what) + " PAP " + std::to_string(k.id));
        }
        // ATP requests: ASP by its function where the tree is deep enough for it.
        for (uint8_t function = 0; function <= 8; ++function) {
            // Function 0 has a node apart from the others, 7164; functions 1 to 8 run from 7124 to
            // 7131. Where the tree is not deep enough the ATP request node, 7110, is expected.
            const int id = !c.hasAsp ? 7110 : function == 0 ? 7164 : 7123 + function;
            // The function is the first user byte and the second is 1. With function 0 this
            // resembles the PAP status request above, whose first byte is also 0, and only the
            // second byte, 8 there, tells them apart.
            expectId(c.wrap(0x81, 0xFD, 3, {0x40, 1, 0, 1, function, 1, 0, 2}), id + c.idDelta,
                     std::string(c.what) + " ATP request " + std::to_string(function));
        }
    }
}

TEST_F(TaxodeRules, AarpArpAndRarpOperations) {
    // The operation is at bytes 6 and 7. The protocol type stays 0x809B even for the ARP and RARP
    // frames, so those results depend on the Ethernet type and the operation and not on this
    // field.
    auto body = [](unsigned op) {
        Bytes b{0, 1, 0x80, 0x9B, 6, 4};
        put16(b, op);
        b.resize(28, 0);
        return b;
    };
    for (unsigned op = 1; op <= 3; ++op) {
        expectId(ethernet2(0x80F3, body(op)), 450 + static_cast<int>(op), "AARP phase 1");
        expectId(ieee8023(snap(0, 0x80F3, body(op))), 400 + static_cast<int>(op), "AARP phase 2");
    }
    expectId(ethernet2(0x0806, body(1)), 501, "ARP request");
    expectId(ethernet2(0x0806, body(2)), 502, "ARP reply");
    // An operation without a node stays at ARP itself, 500.
    expectId(ethernet2(0x0806, body(9)), 500, "ARP other");
    // The ARP and RARP nodes in SNAP are 20 above those in Ethernet Type 2: 502 becomes 522 and
    // 514 becomes 534.
    expectId(ieee8023(snap(0, 0x0806, body(2))), 522, "ARP reply in SNAP");
    expectId(ethernet2(0x8035, body(3)), 513, "RARP request");
    expectId(ethernet2(0x8035, body(4)), 514, "RARP reply");
    expectId(ieee8023(snap(0, 0x8035, body(4))), 534, "RARP reply in SNAP");
}

TEST_F(TaxodeRules, IpxTypesAndSocketsUnderEveryCarrier) {
    // The IPX header starts at frame offset 14 for the first two, 17 behind LLC and 22 behind
    // SNAP. In raw 802.3 the checksum FFFF stands where an LLC header would be, so the frame
    // builder must keep that value.
    const Carrier carriers[] = {
        {"raw 802.3", [](const Bytes& ipx) { return ieee8023(ipx); }, 0},
        {"Ethernet Type 2", [](const Bytes& ipx) { return ethernet2(0x8137, ipx); }, 250},
        {"802.2", [](const Bytes& ipx) { return ieee8023(llc(0xE0, 0xE0, 0x03, ipx)); }, 500},
        {"SNAP", [](const Bytes& ipx) { return ieee8023(snap(0, 0x8137, ipx)); }, 750},
    };
    const struct {
        uint8_t type;
        int id;
    } types[] = {{0x00, 3001}, {0x01, 3002}, {0x02, 3003}, {0x03, 3004}, {0x04, 3005},
                 {0x05, 3006}, {0x11, 3007}, {0x14, 3008}, {0x1E, 3000}};
    const struct {
        unsigned socket;
        int id;
    } sockets[] = {{0x0451, 3011}, {0x0452, 3012}, {0x0453, 3014}, {0x0455, 3015}, {0x0456, 3017}};
    for (const auto& c : carriers) {
        for (const auto& t : types) {
            // Sockets 0x4001 and 0x4002 have no node, so the packet type alone decides; the
            // unknown type 0x1E stays at IPX, 3000.
            expectId(c.wrap(ipx(t.type, 0x4001, 0x4002)), t.id + c.idDelta,
                     std::string(c.what) + " type " + std::to_string(t.type));
        }
        for (const auto& s : sockets) {
            for (uint8_t type : {0x00, 0x04}) {
                // The socket nodes exist once under type 0 and again 20 higher under type 4.
                // Socket 0x0452 with type 4 is 3032, and 3782 in SNAP. A known socket has to win
                // over the plain type node, 3001 or 3005.
                const int id = s.id + (type == 4 ? 20 : 0) + c.idDelta;
                expectId(c.wrap(ipx(type, s.socket, 0x4002)), id,
                         std::string(c.what) + " dst socket");
                expectId(c.wrap(ipx(type, 0x4002, s.socket)), id,
                         std::string(c.what) + " src socket");
            }
        }
    }
}

TEST_F(TaxodeRules, XnsAndVinesUnderTheirCarriers) {
    // Only the first six bytes of the header are written, with the type in the last. VINES IP has
    // its protocol number in the same place, so the same helper serves both; padding supplies the
    // rest.
    auto idp = [](uint8_t type) { return Bytes{0xFF, 0xFF, 0, 30, 0, type}; };
    for (uint8_t type = 1; type <= 5; ++type) {
        expectId(ethernet2(0x0600, idp(type)), 4000 + type, "XNS");
        expectId(ieee8023(llc(0x80, 0x80, 0x03, idp(type))), 4250 + type, "XNS over 802.2");
    }
    expectId(ethernet2(0x0600, idp(9)), 4000, "XNS other");
    const struct {
        uint8_t protocol;
        int id;
    } vines[] = {{1, 4502}, {2, 4503}, {4, 4504}, {5, 4505}, {6, 4506}, {3, 4500}};
    for (const auto& v : vines) {
        // Protocol 3 has no node and stays at 4500. The copies over 802.2 and SNAP are 100 and 200
        // higher, so protocol 1 is 4502, 4602 and 4702.
        expectId(ethernet2(0x0BAD, idp(v.protocol)), v.id, "VINES");
        expectId(ieee8023(llc(0xBC, 0xBC, 0x03, idp(v.protocol))), v.id + 100, "VINES over 802.2");
        expectId(ieee8023(snap(0, 0x0BAD, idp(v.protocol))), v.id + 200, "VINES over SNAP");
    }
    // The echo has an Ethernet type of its own, so its payload does not matter.
    expectId(ethernet2(0x0BAF, {0}), 4501, "VINES echo");
    expectId(ieee8023(snap(0, 0x0BAF, {0})), 4701, "VINES echo over SNAP");
}

TEST_F(TaxodeRules, DecnetMessages) {
    for (uint8_t type = 1; type <= 7; ++type) {
        // The types start at 1, so the first element only fills index 0. The payload of FF bytes
        // matches no inner message, which keeps types 3 and 4 at 5030 and 5070 instead of a node
        // below them.
        const int ids[] = {0, 5010, 5020, 5030, 5070, 5080, 5085, 5088};
        expectId(ethernet2(0x6000 + type, {0xFF, 0xFF, 0xFF}), ids[type], "DEC type");
        expectId(ieee8023(snap(0x08002B, 0x6000 + type, {0xFF, 0xFF, 0xFF})), ids[type] + 200,
                 "DEC type over SNAP");
    }
    const uint8_t controls[] = {0x01, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D};
    for (size_t i = 0; i < sizeof controls; ++i) {
        const int id = 5031 + static_cast<int>(i);
        // The first two bytes are a length, low byte first, and the routing flags follow at byte
        // 2. Control messages have the low bit set, and the seven odd values take 5031 to 5037 in
        // order.
        expectId(ethernet2(0x6003, {0x10, 0x00, controls[i], 0x02}), id, "routing control");
        // A byte with the high bit set is padding that counts itself, so 0x81 is one byte of it.
        // The flags move to byte 3, and the rules need a second alternative at that offset for the
        // same id.
        expectId(ethernet2(0x6003, {0x10, 0x00, 0x81, controls[i], 0x02}), id, "padded control");
    }
    expectId(ethernet2(0x6003, {0x10, 0x00, 0x02, 0x00, 0x04}), 5038, "short data");
    // The flag 0x0A differs from 0x02 above only in the bit 0x08, which must not matter for short
    // data.
    expectId(ethernet2(0x6003, {0x10, 0x00, 0x81, 0x0A, 0x00, 0x04}), 5038, "padded short data");
    // Several flag values share a node: 0x00, 0x10, 0x30 and 0x60 are 5040, and 0x04, 0x14 and
    // 0x24 are 5041. 0x58 has the low four bits of the rows 0x08 to 0x68 but no node of its own
    // and gives 5042; 0x0C fits none of these groups and gives 5039.
    const struct {
        uint8_t flags;
        int id;
    } nsp[] = {{0x08, 5043}, {0x18, 5044}, {0x28, 5045}, {0x38, 5046}, {0x48, 5047},
               {0x68, 5048}, {0x04, 5041}, {0x14, 5041}, {0x24, 5041}, {0x00, 5040},
               {0x60, 5040}, {0x30, 5040}, {0x10, 5040}, {0x58, 5042}, {0x0C, 5039}};
    for (const auto& n : nsp) {
        Bytes longData{0x40, 0x00, 0x26};
        // The length field and the 21-byte long routing header end at byte 23, where the NSP flags
        // go, frame offset 37. The filler is 0x01, so the flag cannot be matched by accident at a
        // neighboring offset.
        longData.resize(23, 0x01);
        longData.push_back(n.flags);
        expectId(ethernet2(0x6003, longData), n.id, "NSP " + std::to_string(n.flags));
        Bytes padded{0x40, 0x00, 0x81, 0x26};
        // One byte of padding shifts the long header, so the NSP flags are at byte 24 and the same
        // ids must come out.
        padded.resize(24, 0x01);
        padded.push_back(n.flags);
        expectId(ethernet2(0x6003, padded), n.id, "padded NSP " + std::to_string(n.flags));
    }
    // The low two bits of the first byte are not part of the message type: 0x00 and 0x02 are both
    // 5071, and 0x04 and 0x05 are both 5072. Type bits without a node, as in 0x30, stay at LAT
    // itself, 5070.
    const struct {
        uint8_t first;
        int id;
    } lat[] = {{0x00, 5071}, {0x02, 5071}, {0x04, 5072}, {0x05, 5072},
               {0x08, 5073}, {0x28, 5074}, {0x30, 5070}};
    for (const auto& l : lat)
        expectId(ethernet2(0x6004, {l.first, 0x00}), l.id, "LAT " + std::to_string(l.first));
}

TEST_F(TaxodeRules, OsiPdus) {
    const uint8_t tpdus[] = {0x10, 0x20, 0x50, 0x60, 0x70, 0x80, 0xC0, 0xD0, 0xE0, 0xF0};
    for (size_t i = 0; i < sizeof tpdus; ++i) {
        for (bool segmented : {false, true}) {
            // The CLNP header is 9 fixed bytes and two addresses of 20 bytes with their lengths,
            // 51 in all. The segmentation part adds 6, so what follows moves and each form needs
            // its own alternative.
            const uint8_t length = segmented ? 57 : 51;
            // The bit 0x80 in the last byte tells the rules that the segmentation part is present;
            // the lower bits are the same in both forms.
            Bytes clnp{0x81, length, 0x01, 0x20, uint8_t(segmented ? 0x9C : 0x1C)};
            clnp.resize(length, 0x20);
            // The TPDU's own length comes first and its code second, at frame offset 69 or 75. The
            // low bit is set to show that only the upper four bits choose the id. The filler 0x20
            // in the address is not the selector AF, so these are not taken for TARP.
            append(clnp, {0x05, uint8_t(tpdus[i] | 0x01), 0, 1, 0x80});
            expectId(ieee8023(llc(0xFE, 0xFE, 0x03, clnp)), 8101 + static_cast<int>(i),
                     "TPDU " + std::to_string(tpdus[i]) + (segmented ? " segmented" : ""));
        }
    }
    expectId(ieee8023(llc(0xFE, 0xFE, 0x03, {0x81, 51, 1, 0x20, 0x01})), 8100, "CLNP error report");
    // TARP: a data PDU to the TARP selector (AF), its type in the low nibble after lifetime,
    // sequence and protocol address type; an unknown type is TARP itself.
    for (uint8_t type = 1; type <= 6; ++type) {
        for (bool segmented : {false, true}) {
            const uint8_t length = segmented ? 57 : 51;
            // The last byte written here, index 9, is the length of the destination address, so
            // the address covers bytes 10 to 29.
            Bytes clnp{0x81, length, 0x01, 0x20, uint8_t(segmented ? 0x9C : 0x1C), 0, 0, 0, 0, 20};
            clnp.resize(29, 0x39); // destination NSAP
            clnp.push_back(0xAF);  // its selector
            clnp.resize(length, 0x20);
            // The second byte, 0x20, stands where a TPDU has its code and would read as 8102. The
            // selector AF must therefore decide before the TPDU codes are tried. The type is the
            // sixth byte, frame offset 73 or 79, and its upper bits are set to show that they are
            // masked off.
            append(clnp, {0x00, 0x20, 0x00, 0x07, 0xFE, uint8_t(0x80 | type)});
            // Types 1 to 5 give 8112 to 8116.
            expectId(ieee8023(llc(0xFE, 0xFE, 0x03, clnp)), type <= 5 ? 8111 + type : 8111,
                     "TARP " + std::to_string(type) + (segmented ? " segmented" : ""));
        }
    }
    // The payload starts with 0x81 as a CLNP packet does, so the LLC control field has to be
    // looked at first. 0xBF and 0xAF differ only in the poll bit, and the response has the low bit
    // of the second address set; none of this may change the id.
    expectId(ieee8023(llc(0xFE, 0xFE, 0xBF, {0x81, 0x01, 0x00})), 8206, "XID");
    expectId(ieee8023(llc(0xFE, 0xFF, 0xAF, {0x81, 0x01, 0x00})), 8206, "XID response");
    for (uint8_t type : {2, 4, 6})
        expectId(ieee8023(llc(0xFE, 0xFE, 0x03, {0x82, 9, 1, 0, type})), 8150 + type / 2, "ES-IS");
    // The type is the fifth byte of the header. Type 30 has no node and stays at 8200.
    const struct {
        uint8_t type;
        int id;
    } isis[] = {{15, 8201}, {16, 8202}, {17, 8203}, {18, 8204}, {20, 8205},
                {24, 8207}, {25, 8208}, {26, 8209}, {27, 8210}, {30, 8200}};
    for (const auto& k : isis)
        expectId(ieee8023(llc(0xFE, 0xFE, 0x03, {0x83, 27, 1, 0, k.type})), k.id, "IS-IS");
}

TEST_F(TaxodeRules, AurpCommands) {
    const struct {
        unsigned command;
        int id;
    } commands[] = {{1, 7774}, {2, 7775}, {3, 7776}, {4, 7777},  {5, 7778},  {6, 7779},
                    {7, 7780}, {8, 7781}, {9, 7782}, {14, 7783}, {15, 7784}, {12, 7773}};
    for (const auto& c : commands) {
        // These 26 bytes are two domain identifiers of 8 bytes, then five fields of two bytes,
        // ending with the connection id and the sequence number. The command appended after them
        // is at frame offset 68, or 76 behind SNAP.
        Bytes aurp{7, 1, 0, 0, 127, 0, 0, 2, 7, 1, 0, 0, 127,
                   0, 0, 1, 0, 1,   0, 0, 0, 3, 0, 5, 0, 1};
        put16(aurp, c.command);
        put16(aurp, 0);
        // The first frame has port 387 only as its destination, the second on both sides. Command
        // 12 has no node and stays at 7773, the same id that the port table expects for 387.
        expectId(ethernet2(0x0800, ipv4(17, udp(40000, 387, aurp))), c.id, "AURP");
        expectId(ieee8023(snap(0, 0x0800, ipv4(17, udp(387, 387, aurp)))), c.id + 1000,
                 "AURP over SNAP");
    }
}

} // namespace
