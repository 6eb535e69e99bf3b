#pragma once
// The live capture driver over libpcap: one handle per open interface, on the kernel's block
// ring, promiscuous only while the packet filter asks for it.

#include "capture/capture_driver.h"

#include <memory>
#include <string>

class LiveDriver : public CaptureDriver {
public:
    /// Snapshot length: the longest frame kept, with room for a VLAN tag.
    static constexpr int kSnapLength = 1518;
    /// Kernel ring size: enough to ride out a scheduling hiccup at full veth rate.
    static constexpr int kRingBytes = 128 << 20;
    /// The ring hands a block over at the latest after this (the read time-out).
    static constexpr int kBlockTimeoutMs = 50;

    std::unique_ptr<DriverHandle> open(const std::string& deviceName, DriverError& error) override;
};
