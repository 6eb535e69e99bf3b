#include "session/capture_settings.h"

#include "platform/memory_room.h"
#include "platform/preferences.h"

#include <algorithm>

std::string bufferSizeProblem(int32_t kilobytes) {
    if (kilobytes >= kMinBufferKilobytes && kilobytes <= kMaxBufferKilobytes)
        return {};
    return "\"BufferSize\" is " + std::to_string(kilobytes) +
           "; it must be a number of kilobytes from " + std::to_string(kMinBufferKilobytes) +
           " to " + std::to_string(kMaxBufferKilobytes) + " (below 4 GiB).";
}

std::string bufferMemoryProblem(int32_t kilobytes) {
    const std::string problem = memoryRoomProblem(uint64_t(std::max(kilobytes, 0)) * 1024);
    return problem.empty() ? problem
                           : "\"BufferSize\" is " + std::to_string(kilobytes) + ": " + problem;
}

std::string captureSettingsProblem() {
    // The same defaults the capture document and the capture thread read with.
    std::string problem =
        bufferSizeProblem(GetPrefInt("Capture", "BufferSize", kDefaultBufferKilobytes));
    const int32_t count = GetPrefInt("Capture", "CaptureBufferCount", 64);
    if (problem.empty() && count < 1)
        problem = "\"CaptureBufferCount\" is " + std::to_string(count) + "; it must be at least 1.";
    return problem;
}
