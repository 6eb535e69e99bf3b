/*
 * Works out the least amount of memory still open to the process and turns it into a yes or a
 * worded refusal for a block of a given size. Each source, the cgroups, the system's available
 * memory and the address-space limit, passes its figure to consider(), which keeps the smallest in
 * one MemoryRoom. A source that cannot be read adds no limit. Nothing is cached, so each question
 * reads the current state again.
 */
#include "platform/memory_room.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// cgroup v1 says "no limit" with a value near 2^63.
constexpr uint64_t kNoLimit = uint64_t(1) << 62;

// The first number in a file, or false ("max" or unreadable).
bool readNumber(const std::string& path, uint64_t& value) {
    // "max" fails the extraction just as a missing file does, so such a level sets no limit.
    std::ifstream in(path);
    unsigned long long n = 0;
    if (!(in >> n))
        return false;
    value = n;
    return true;
}

// Rounded down to whole KB, with commas set from the right: 1234567 becomes "1234,567", then
// "1,234,567".
std::string kilobytes(uint64_t bytes) {
    std::string digits = std::to_string(bytes / 1024);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits + " KB";
}

// Strictly less, so on a tie the source asked first keeps its wording.
void consider(MemoryRoom& room, uint64_t bytes, std::string limit) {
    if (bytes < room.bytes) {
        room.bytes = bytes;
        room.limit = std::move(limit);
    }
}

// The memory cgroup's limits, from the process's own cgroup up to the root: a parent's limit
// holds for every cgroup below it.
void considerCgroups(MemoryRoom& room) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "ID:CONTROLLERS:PATH"; v2 has no controllers, v1 lists "memory" among them.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string base, limitFile, usageFile;
        if (controllers.empty()) {
            base = "/sys/fs/cgroup";
            limitFile = "memory.max";
            usageFile = "memory.current";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            base = "/sys/fs/cgroup/memory";
            limitFile = "memory.limit_in_bytes";
            usageFile = "memory.usage_in_bytes";
        } else {
            continue;
        }
        // A path of "/a/b" is tried as "/a/b", "/a" and "/". A level without a readable limit is
        // passed over, and the walk goes on to its parent.
        for (;;) {
            const std::string folder = base + (path == "/" ? "" : path);
            uint64_t limit = 0, used = 0;
            // Usage above the limit counts as no room, since the unsigned difference would wrap to
            // a huge value.
            if (readNumber(folder + "/" + limitFile, limit) && limit < kNoLimit &&
                readNumber(folder + "/" + usageFile, used))
                consider(room, limit > used ? limit - used : 0,
                         "the memory limit of its cgroup (" + folder + "/" + limitFile + ": " +
                             kilobytes(limit) + ", " + kilobytes(used) + " in use)");
            if (path.empty() || path == "/")
                break;
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
}

void considerAvailable(MemoryRoom& room) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            consider(room, uint64_t(kb) * 1024,
                     "the memory the system has available (MemAvailable in /proc/meminfo)");
            return;
        }
    }
}

void considerAddressSpace(MemoryRoom& room) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    uint64_t pages = 0;
    if (!readNumber("/proc/self/statm", pages))
        return;
    const uint64_t mapped = pages * uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t cap = limit.rlim_cur;
    // Told apart from the others: the kernel refuses the mapping itself, so no headroom is kept.
    consider(room, (cap > mapped ? cap - mapped : 0) + kMemoryHeadroom,
             "the address-space limit of the process (RLIMIT_AS, ulimit -v: " + kilobytes(cap) +
                 ", " + kilobytes(mapped) + " mapped)");
}

} // namespace

MemoryRoom memoryRoom() {
    MemoryRoom room;
    considerCgroups(room);
    considerAvailable(room);
    considerAddressSpace(room);
    return room;
}

// With a room of 100 MB, a block of 80 MB needs 112 MB and is refused, and the text says 69,632 KB
// (68 MB) are left. A room smaller than the headroom is reported as 0 KB.
std::string memoryRoomProblem(uint64_t bytes) {
    const MemoryRoom room = memoryRoom();
    if (room.bytes == UINT64_MAX || bytes + kMemoryHeadroom <= room.bytes)
        return {};
    const uint64_t left = room.bytes > kMemoryHeadroom ? room.bytes - kMemoryHeadroom : 0;
    return "a buffer of " + kilobytes(bytes) +
           " does not fit in the memory this process may use: " + room.limit + " leaves room for " +
           kilobytes(left) + ".";
}
