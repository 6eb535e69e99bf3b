#pragma once
// The rate of a growing total over the last second, from the samples the capture document's
// ticks give it. A few samples a second are kept, so the rate slides with every tick and reaches
// 0 one second after the total stops growing.

#include <array>
#include <cstddef>
#include <cstdint>

class RateMeter {
  public:
    static constexpr int64_t kWindowMicroseconds = 1000000;

    /// Starts again at `total` (the run was cleared or started).
    void restart(int64_t now, uint64_t total);
    /// The total at `now` (microseconds of a steady clock). A total or a time that went back
    /// starts again.
    void add(int64_t now, uint64_t total);
    /// Growth per second over the last window; over the time since the restart while that is
    /// shorter. 0 before any time has passed.
    double perSecond() const;

  private:
    struct Sample {
        int64_t at = 0;
        uint64_t total = 0;
    };
    // Kept no closer than this: the ring then always reaches a whole window back.
    static constexpr int64_t kSpacing = kWindowMicroseconds / 8;
    static constexpr size_t kKept = 16;

    std::array<Sample, kKept> m_kept{};
    size_t m_first = 0; // oldest kept sample
    size_t m_count = 0;
    Sample m_latest;
};
