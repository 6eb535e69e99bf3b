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
    /// Kernel ring sizes: at least enough to ride out a scheduling hiccup at full veth rate, at
    /// most what a capture of the largest buffers needs (see ringBytesFor).
    static constexpr uint64_t kMinRingBytes = 32 << 20;
    static constexpr uint64_t kMaxRingBytes = 256 << 20;
    /// The rate a full buffer is stored at: written beside the target, synced and renamed (100 MB
    /// in 149-179 ms measured).
    static constexpr uint64_t kStoreBytesPerSecond = 600000000;
    /// The ring holds the frames that arrive while a full buffer of `bufferBytes` is stored:
    /// storing takes bufferBytes / kStoreBytesPerSecond, during which the link brings
    /// `linkBitsPerSecond` / 8 bytes a second (10 Gbit/s when unknown).
    static uint64_t ringBytesFor(uint64_t bufferBytes, uint64_t linkBitsPerSecond);
    /// The ring hands a block over at the latest after this (the read time-out).
    static constexpr int kBlockTimeoutMs = 50;

    std::unique_ptr<DriverHandle> open(const std::string& deviceName, DriverError& error) override;
};
