/*
 * Turns the settings table into code: each macro expansion makes one read, write or key string per
 * row, and the member's type selects the matching helper overload. Loading starts from the
 * defaults, and storing compares with a fresh load. The other functions derive byte counts and
 * limits or explain why a value cannot be used.
 */
#include "session/capture_settings.h"

#include "platform/memory_room.h"
#include "platform/preferences.h"

#include <algorithm>
#include <cstring>

namespace {

// One reader and one writer per kind of value the table holds.
void read(const char* key, int32_t& value) {
    // The value passed in is the fallback, so a member must hold its default before it is read.
    value = GetPrefInt(CaptureSettings::kSection, key, value);
}
void read(const char* key, bool& value) {
    value = GetPrefInt(CaptureSettings::kSection, key, value ? 1 : 0) != 0;
}
void read(const char* key, std::string& value) {
    value = GetPrefString(CaptureSettings::kSection, key, value);
}

void store(const char* key, int32_t value, int32_t was) {
    if (value != was)
        SetPrefInt(CaptureSettings::kSection, key, value);
}
// The comparison is between booleans, so a stored 5 reads as true and is not rewritten as 1 when
// true is stored.
void store(const char* key, bool value, bool was) {
    if (value != was)
        SetPrefInt(CaptureSettings::kSection, key, value ? 1 : 0);
}
void store(const char* key, const std::string& value, const std::string& was) {
    if (value != was)
        SetPrefString(CaptureSettings::kSection, key, value);
}

} // namespace

CaptureSettings CaptureSettings::Load() {
    CaptureSettings settings; // the defaults, replaced by what is stored
#define TRACELET_CAPTURE_READ(type, member, key, value) read(key, settings.member);
    TRACELET_CAPTURE_SETTINGS(TRACELET_CAPTURE_READ)
#undef TRACELET_CAPTURE_READ
    return settings;
}

void CaptureSettings::Store() const {
    // Only real changes are written: every write tells the listeners, and a written "BufferSize"
    // is checked against the buffer at once.
    const CaptureSettings stored = Load();
#define TRACELET_CAPTURE_WRITE(type, member, key, value) store(key, member, stored.member);
    TRACELET_CAPTURE_SETTINGS(TRACELET_CAPTURE_WRITE)
#undef TRACELET_CAPTURE_WRITE
}

bool CaptureSettings::IsKey(const char* key) {
    static constexpr const char* kKeys[] = {
#define TRACELET_CAPTURE_KEY(type, member, key, value) key,
        TRACELET_CAPTURE_SETTINGS(TRACELET_CAPTURE_KEY)
#undef TRACELET_CAPTURE_KEY
    };
    // A null key matches nothing; the comparison is exact, including case.
    return key && std::any_of(std::begin(kKeys), std::end(kKeys),
                              [key](const char* k) { return std::strcmp(k, key) == 0; });
}

uint64_t CaptureSettings::bufferBytes() const {
    // Widened before multiplying: the largest allowed size, 4194303 kilobytes, gives 4294966272
    // bytes, which does not fit a signed 32-bit value.
    return bufferKilobytes > 0 ? uint64_t(bufferKilobytes) * 1024 : 0;
}

uint16_t CaptureSettings::sliceLimit() const {
    // Clamping keeps the cast from wrapping: 70000 becomes 65535 rather than 4464, and a negative
    // length becomes 0, which means whole frames.
    return slicingOn ? uint16_t(std::clamp<int32_t>(sliceLength, 0, 65535)) : 0;
}

void CaptureSettings::setFullBufferPolicy(FullBufferPolicy policy) {
    stopWhenFull = policy == FullBufferPolicy::Stop;
    if (stopWhenFull)
        return; // the continuous choices below stay as they were, as the dialog keeps them
    // Overwriting keeps "DiscardWhenFull" 1 for readers that do not know it.
    discardWhenFull = policy != FullBufferPolicy::Store;
    // Assigned for Discard and Store too, which clears an earlier Overwrite that would otherwise
    // take precedence.
    overwriteWhenFull = policy == FullBufferPolicy::Overwrite;
}

uint64_t CaptureSettings::maxFileBytes() const {
    return maxFileMegabytes > 0 ? uint64_t(maxFileMegabytes) << 20 : 0;
}

std::string bufferSizeProblem(int32_t kilobytes) {
    if (kilobytes >= kMinBufferKilobytes && kilobytes <= kMaxBufferKilobytes)
        return {};
    return "\"BufferSize\" is " + std::to_string(kilobytes) +
           "; it must be a number of kilobytes from " + std::to_string(kMinBufferKilobytes) +
           " to " + std::to_string(kMaxBufferKilobytes) + " (below 4 GiB).";
}

std::string bufferMemoryProblem(int32_t kilobytes) {
    // A negative size counts as 0 here, since converting it to unsigned would ask for an enormous
    // amount of memory.
    const std::string problem = memoryRoomProblem(uint64_t(std::max(kilobytes, 0)) * 1024);
    return problem.empty() ? problem
                           : "\"BufferSize\" is " + std::to_string(kilobytes) + ": " + problem;
}

std::string captureSettingsProblem() {
    const CaptureSettings settings = CaptureSettings::Load();
    std::string problem = bufferSizeProblem(settings.bufferKilobytes);
    // One problem is reported at a time, the buffer size first.
    if (problem.empty() && settings.captureBufferCount < 1)
        problem = "\"CaptureBufferCount\" is " + std::to_string(settings.captureBufferCount) +
                  "; it must be at least 1.";
    return problem;
}
