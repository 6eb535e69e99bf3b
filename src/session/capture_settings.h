#pragma once
// The "Capture" settings as one value: every key with its type and its default in one table,
// loaded from and stored to the preference store here and nowhere else. The capture document
// keeps a loaded copy and hands the board and the capture thread their values.
// Also the ranges outside which the stored settings leave a capture with no buffer or no receive
// calls: the windows keep the dialog's narrower ranges; settings files and the headless command
// are checked against these.

#include <cstdint>
#include <string>

// Every key of the "Capture" section the capture uses: type, member, key, default. Adding a
// setting is one row here ("FilterMode" belongs to the filter set, which keeps it itself).
#define TRACELET_CAPTURE_SETTINGS(ROW)                                                             \
    ROW(int32_t, bufferKilobytes, "BufferSize", 2048)                                              \
    ROW(bool, slicingOn, "SlicingOn", false)                                                       \
    ROW(int32_t, sliceLength, "SliceLength", 64)                                                   \
    ROW(bool, stopWhenFull, "StopWhenFull", true)                                                  \
    ROW(bool, discardWhenFull, "DiscardWhenFull", true)                                            \
    ROW(bool, overwriteWhenFull, "OverwriteWhenFull", false)                                       \
    ROW(int32_t, maxFileMegabytes, "MaxFileSize", 10)                                              \
    ROW(std::string, quickSaveFileName, "QuickSaveFileName", "PS.PKT")                             \
    ROW(int32_t, captureBufferCount, "CaptureBufferCount", 64)                                     \
    ROW(int32_t, captureThreadPriority, "CaptureThreadPriority", 2)                                \
    ROW(int32_t, linkSpeedKBits, "LinkSpeedKBits", 0)

/// What a full buffer does: the four choices of the options dialog.
enum class FullBufferPolicy { Stop, Discard, Store, Overwrite };

struct CaptureSettings {
#define TRACELET_CAPTURE_MEMBER(type, member, key, value) type member = value;
    TRACELET_CAPTURE_SETTINGS(TRACELET_CAPTURE_MEMBER)
#undef TRACELET_CAPTURE_MEMBER

    /// The section every key lives in.
    static constexpr const char* kSection = "Capture";

    /// Reads every key; a missing one is written back with its default, as the store does.
    static CaptureSettings Load();
    /// Writes the keys whose value differs from the stored one (each write is broadcast).
    void Store() const;
    /// Whether `key` is one of the table's.
    static bool IsKey(const char* key);

    /// The buffer's size in bytes (0 for a size of 0 or less).
    uint64_t bufferBytes() const;
    /// The board's slice limit: the slice length when slicing is on, else 0 (whole frames).
    uint16_t sliceLimit() const;
    /// "Overwrite oldest packets": continuous capture whose buffer drops its oldest packets to
    /// make room. It takes precedence over "DiscardWhenFull", which it keeps at 1 for readers
    /// that do not know it.
    bool overwrites() const {
        return !stopWhenFull && overwriteWhenFull;
    }
    /// Sets the three keys that make up the policy.
    void setFullBufferPolicy(FullBufferPolicy policy);
    /// The most the stored files of continuous capture may hold together, in bytes.
    uint64_t maxFileBytes() const;

    bool operator==(const CaptureSettings&) const = default;
};

/// Kilobytes of "BufferSize": at least one, and below 4 GiB, which the buffer's 32-bit index
/// offsets cannot address.
inline constexpr int32_t kMinBufferKilobytes = 1;
inline constexpr int32_t kMaxBufferKilobytes = 4 * 1024 * 1024 - 1;

/// "BufferSize" when the store lacks it.
inline constexpr int32_t kDefaultBufferKilobytes = 2048;

/// Why a "BufferSize" cannot be used; empty when it can.
std::string bufferSizeProblem(int32_t kilobytes);
/// Why a buffer of that many kilobytes would not fit in the memory this process may use (the
/// limit named); empty when it fits.
std::string bufferMemoryProblem(int32_t kilobytes);
/// Why the stored "BufferSize" and "CaptureBufferCount" cannot capture; empty when they can.
std::string captureSettingsProblem();
