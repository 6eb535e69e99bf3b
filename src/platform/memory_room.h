#pragma once
// How much more memory this process may take and touch before the system refuses it or kills
// the process: the memory cgroup's limit (v2 "memory.max", v1 "memory.limit_in_bytes", over the
// cgroup and its parents) less what the cgroup uses, the machine's "MemAvailable", and the
// address-space limit (RLIMIT_AS) less what the process has mapped. A block that is touched page
// by page as soon as it is taken (the packet buffer) must fit in the least of them: past a
// cgroup's limit the kernel kills the process without a word.

#include <cstdint>
#include <string>

/// Room kept free beside a large block: the kernel's capture ring, the program's own growth.
inline constexpr uint64_t kMemoryHeadroom = uint64_t(32) << 20;

struct MemoryRoom {
    uint64_t bytes = UINT64_MAX; // UINT64_MAX: no limit found
    std::string limit;           // which limit leaves the least, for the user
};

/// The tightest of the limits above.
MemoryRoom memoryRoom();

/// Why a block of `bytes` should not be taken, naming the limit and what it leaves; empty when
/// it fits (with kMemoryHeadroom to spare under the cgroup and "MemAvailable").
std::string memoryRoomProblem(uint64_t bytes);
