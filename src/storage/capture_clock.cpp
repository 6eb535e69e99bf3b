/*
 * Converts system time to local microseconds since 1904 and to driver stamps; now() looks up the
 * local offset on each call, while start() fixes it for later stamps.
 */
#include "storage/capture_clock.h"

#include <ctime>

namespace {
constexpr int64_t kSeconds1601To1970 = 11644473600LL;
constexpr int64_t kSeconds1904To1970 = 2082844800LL;

int64_t localOffsetSeconds(time_t at) {
    struct tm local;
    if (!localtime_r(&at, &local))
        return 0;
    return local.tm_gmtoff;
}
} // namespace

int64_t CaptureClock::now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t localSeconds = ts.tv_sec + localOffsetSeconds(ts.tv_sec) + kSeconds1904To1970;
    return localSeconds * 1000000 + ts.tv_nsec / 1000;
}

void CaptureClock::start() {
    // At UTC+1 this adds 3600000000 microseconds; with the initial base, stamps stay in universal
    // time.
    m_base = -kEpoch1601To1904 + localOffsetSeconds(time(nullptr)) * 1000000;
}

uint64_t driverStampNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec + kSeconds1601To1970) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec / 100);
}
