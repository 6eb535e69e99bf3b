#pragma once
// The one-line live status tracelet-capture keeps on stderr while it captures.

#include <cstdint>
#include <cstdio>
#include <string>

/// What the status line shows, as the capture document's statistics give it.
struct CaptureStatus {
    std::string state;          // "capturing", "waiting for the start trigger", ...
    uint64_t received = 0;      // packets that reached the filter decision, in the run
    uint64_t filtered = 0;      // packets kept, in the run
    double kbitPerSecond = 0;   // over the last second, preamble counted
    double bufferUsage = 0;     // 0.0 to 1.0
    uint64_t kernelDrops = 0;   // dropped by the kernel for lack of room in its ring
    uint64_t lostWhileFull = 0; // refused because the buffer was full
};

/// Formats and prints the status line: rewritten in place on a terminal, one line per refresh
/// otherwise (a log file then shows the run's progress).
class StatusLine {
  public:
    StatusLine(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

    void update(const CaptureStatus& status);
    /// Ends the line on a terminal so what follows starts on a fresh one.
    void finish();

    /// "capturing  received 1,234  filtered 1,200  312.4 kbit/s  buffer 12.3 %", followed by
    /// "  kernel drops 5  lost while full 7" once anything was lost.
    static std::string format(const CaptureStatus& status);
    /// 1234567 as "1,234,567".
    static std::string grouped(uint64_t value);

  private:
    std::FILE* m_out;
    bool m_terminal;
    bool m_open = false;
    size_t m_lastWidth = 0;
};
