#pragma once
// A small sample trace built by our own code, so a new user can see a capture work without
// capture rights: ARP, DNS, an HTTP exchange, DHCP, IPX (Ethernet II, raw 802.3 and 802.2),
// AppleTalk (AARP and DDP over SNAP), frames from a trunk port behind one and two VLAN tags with
// the switch's per-VLAN Spanning Tree BPDUs, some damaged frames and runts. Addresses come from the
// documentation ranges (192.0.2.0/24, 198.51.100.0/24) and locally administered MACs.

#include <cstdint>
#include <string>
#include <vector>

struct SampleFrame {
    std::string what;           // a short description, for the tests and for --make-sample
    std::vector<uint8_t> bytes; // the Ethernet frame without its check sequence
    int64_t microseconds = 0;   // offset from the start of the trace
};

/// The frames of the sample trace, in order.
std::vector<SampleFrame> BuildSampleFrames();

/// Writes the frames as a classic pcap file (microsecond stamps, link type Ethernet) starting at
/// `startSeconds` (calendar seconds). False, with `error` naming the file and the reason, on
/// failure.
bool WriteSampleTrace(const std::string& path, int64_t startSeconds, std::string& error);

/// The internet checksum over `n` bytes, folded, starting from `sum`.
uint16_t InternetChecksum(const uint8_t* bytes, size_t n, uint32_t sum = 0);
