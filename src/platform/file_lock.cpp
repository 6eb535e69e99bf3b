#include "platform/file_lock.h"

#include "platform/path_walk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

FileLock::FileLock(const std::string& path) {
    // The file is found as a replacement finds it: a link another user made in a shared folder
    // is not followed (and so no file is made where it leads).
    WalkedPath walked;
    int number = 0;
    std::string reason;
    if (!walkPath(path, true, walked, number, reason)) {
        m_error = path + ": " + (reason.empty() ? std::strerror(number) : reason);
        return;
    }
    // Bounded: each round means another run replaced the file while this one waited.
    for (int round = 0; round < 100; ++round) {
        UniqueFd fd(::openat(walked.folder.get(), walked.name.c_str(),
                             O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd)
            break;
        int locked;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (locked == 0 && ::fstat(fd.get(), &held) == 0 &&
            ::fstatat(walked.folder.get(), walked.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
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
