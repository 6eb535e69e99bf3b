#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

FileLock::FileLock(const std::string& path) {
    // Bounded: each round means another run replaced the file while this one waited.
    for (int round = 0; round < 100; ++round) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
        if (!fd)
            break;
        int locked;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (locked == 0 && ::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = std::move(fd);
            return;
        }
        const int reason = errno;
        fd.reset();
        if (locked != 0) {
            errno = reason;
            break;
        }
    }
    m_error = path + ": " + std::strerror(errno ? errno : EAGAIN);
}
