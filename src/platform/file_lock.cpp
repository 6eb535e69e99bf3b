#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::FileLock(const std::string& path) {
    // Bounded: each round means another run replaced the file while this one waited.
    for (int round = 0; round < 100; ++round) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            break;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = fd;
            return;
        }
        const int reason = errno;
        ::close(fd);
        if (locked != 0) {
            errno = reason;
            break;
        }
    }
    m_error = path + ": " + std::strerror(errno ? errno : EAGAIN);
}

FileLock::~FileLock() {
    // Closing the last descriptor releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}
