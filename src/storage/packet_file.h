#pragma once
// The packet file the support analyser reads: a 50-byte big-endian header followed by every
// stored record in capture order, each exactly as in the buffer but big-endian, data padded to an
// even length. Written in one pass through a buffered stream; length and count are patched last.

#include <cstdint>
#include <functional>
#include <string>

class PacketBuffer;

namespace packet_file {
inline constexpr uint8_t kVersion = 7;
inline constexpr uint32_t kHeaderSize = 50;
/// Seconds from 1904-01-01 to 1970-01-01.
inline constexpr int64_t kSeconds1904To1970 = 2082844800LL;
} // namespace packet_file

/// A calendar time (seconds since 1970-01-01 UTC) as the file's 32-bit seconds since 1904-01-01.
/// The epoch difference is added: the file's times then agree with the packets' 1904 stamps.
inline uint32_t PacketFileTime(int64_t unixSeconds) {
    return static_cast<uint32_t>(
        static_cast<uint64_t>(unixSeconds + packet_file::kSeconds1904To1970));
}

/// The three times in the file header, as calendar seconds since 1970-01-01 UTC.
struct PacketFileTimes {
    int64_t written = 0;
    int64_t started = 0;
    int64_t stopped = 0;
};

/// The reason given for an output that is not a regular file (a FIFO, device or terminal).
inline constexpr const char* kNotRegularFile =
    "not a regular file (a packet file is completed by going back to its header, so it cannot be "
    "written to a pipe, device or terminal)";

/// Whether a packet file could be written at `path` (after its links are followed): a regular
/// file the user may write or a new name in a folder the user may write. Otherwise false, with
/// `error` naming the path and the reason. Tries a temporary file beside the target and removes
/// it; never opens the target, so it never waits on a FIFO.
bool CheckPacketFileTarget(const std::string& path, std::string& error);

/// Writes records 0 .. count-1 of the buffer (count is clamped to what the buffer holds) to
/// `path`, creating or replacing it; a symbolic link is followed and keeps pointing at the new
/// file. The file is made beside its target under a temporary name (created exclusively, mode
/// 0600) and renamed over it only when complete, so an earlier file at that path survives any
/// failure. Returns the file length; 0 when the file could not be written completely, with
/// `error` naming the path and the system's reason (or kNotRegularFile).
/// `progress`, when given, is told (records written, records to write) every few thousand records
/// and at the end; when it returns false the write is given up: the temporary file is removed,
/// an earlier file stays as it was, and `error` is kSaveCancelled. The buffer is not read once the
/// end (count, count) has been told: the sync and the rename that follow need only the file.
using WriteProgress = std::function<bool(uint32_t written, uint32_t count)>;
inline constexpr const char* kSaveCancelled = "the save was cancelled";
uint64_t WritePacketFile(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error,
                         const WriteProgress& progress);
uint64_t WritePacketFile(const std::string& path, const PacketBuffer& buffer, uint32_t count,
                         const PacketFileTimes& times, std::string& error);
