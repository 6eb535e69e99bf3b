#pragma once
// Lowers this process's address-space limit (RLIMIT_AS) to what it has mapped now plus `room`,
// and puts the limit back when it goes: the smallest stand-in for a machine or a cgroup with
// little memory.

#include <cstdint>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

class ScopedAddressSpaceLimit {
  public:
    explicit ScopedAddressSpaceLimit(uint64_t room) {
        ::getrlimit(RLIMIT_AS, &m_saved);
        uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(pages * uint64_t(::sysconf(_SC_PAGESIZE)) + room);
        m_set = ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~ScopedAddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_saved); }
    ScopedAddressSpaceLimit(const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator=(const ScopedAddressSpaceLimit&) = delete;
    bool set() const { return m_set; }

  private:
    struct rlimit m_saved {};
    bool m_set = false;
};
