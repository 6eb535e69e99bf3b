#include "session/capture_statistics.h"

double UtilizationKbits(uint64_t bytes, uint64_t packets, uint64_t microseconds) {
    if (microseconds == 0)
        return 0;
    // Bits per microsecond are megabits per second: times 1000 for kilobits.
    const double bits = (double(bytes) + 8.0 * double(packets)) * 8.0;
    return bits / double(microseconds) * 1000.0;
}
