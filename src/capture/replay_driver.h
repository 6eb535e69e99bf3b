#pragma once
// The replay driver: plays a pcap file as if its frames arrived on an adapter, at the file's own
// pace or as fast as receives are queued, never dropping a frame. Used to try the program
// without capture privileges, and by tests and benchmarks.

#include "capture/capture_driver.h"

#include <memory>
#include <string>

enum class ReplaySpeed { Max, Real };

/// The file to replay and its pace, as the user named them.
struct ReplaySource {
    std::string path; // empty: no replay adapter
    ReplaySpeed speed = ReplaySpeed::Real;
};

/// The source TRACELET_REPLAY (a pcap file) and TRACELET_REPLAY_SPEED ("max" or "real", default
/// real) name; an empty path when the first is not set.
ReplaySource replaySourceFromEnvironment();
/// "max" and "real" (any case); false for anything else.
bool parseReplaySpeed(const std::string& text, ReplaySpeed& speed);

/// The number of records in a capture file, read through to its end or its first damage.
uint64_t CountReplayRecords(const std::string& path);

class ReplayDriver : public CaptureDriver {
  public:
    explicit ReplayDriver(ReplaySpeed speed) : m_speed(speed) {}
    /// Opens the pcap file named by the device name.
    std::unique_ptr<DriverHandle> open(const std::string& deviceName, DriverError& error) override;

  private:
    ReplaySpeed m_speed;
};
