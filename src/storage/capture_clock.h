#pragma once
// The microsecond clock that stamps every record: microseconds since 1904-01-01 00:00 local time.

#include <cstdint>

class CaptureClock {
  public:
    /// Microseconds from 1601-01-01 to 1904-01-01.
    static constexpr int64_t kEpoch1601To1904 = 9561628800000000LL;

    /// Local wall-clock time in microseconds since 1904-01-01.
    static int64_t now();
    /// Sets the base from the current offset of local time from universal time.
    void start();
    /// A driver stamp (100 ns units since 1601-01-01 UTC) as microseconds since 1904 local time.
    uint64_t stamp(uint64_t driverStamp) const {
        return driverStamp / 10 + static_cast<uint64_t>(m_base);
    }
    int64_t base() const { return m_base; }
    void setBase(int64_t base) { m_base = base; }

  private:
    int64_t m_base = -kEpoch1601To1904;
};

/// The current time as a driver stamp: 100 ns units since 1601-01-01 UTC.
uint64_t driverStampNow();
