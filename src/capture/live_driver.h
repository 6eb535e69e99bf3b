#pragma once
// The live capture driver over libpcap: one handle per open interface, on the kernel's block
// ring, promiscuous only while the packet filter asks for it.

#include "capture/capture_driver.h"

#include <cstdint>
#include <memory>
#include <string>

class LiveDriver : public CaptureDriver {
  public:
    /// Snapshot length: the longest frame kept, with room for a VLAN tag.
    static constexpr int kSnapLength = 1518;
    /// Kernel ring sizes (see ringBytesFor). The ceiling keeps a capture's memory within its
    /// buffer (two while buffers are stored) and 64 MiB.
    static constexpr uint64_t kMinRingBytes = 16 << 20;
    static constexpr uint64_t kMaxRingBytes = 48 << 20;
    /// The longest the capture thread is kept from the ring: the swap of a full buffer for the
    /// store's second block (the store itself is written on a thread of its own), the emptying
    /// of a discarded one, a scheduling hiccup.
    static constexpr uint64_t kLongestStallMs = 30;
    /// The ring holds what the link brings in kLongestStallMs, `linkBitsPerSecond` / 8 bytes a
    /// second (10 Gbit/s when unknown), twice over: a short frame takes about twice its wire
    /// bytes in the ring's slots.
    static uint64_t ringBytesFor(uint64_t linkBitsPerSecond);
    /// The ring hands a block over at the latest after this (the read time-out).
    static constexpr int kBlockTimeoutMs = 50;

    std::unique_ptr<DriverHandle> open(const std::string& deviceName, DriverError& error) override;
};
