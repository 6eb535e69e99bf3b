#include "platform/temporary_files.h"

#include "platform/unique_fd.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A few files are written at once at most (the packet file, a stored buffer, a filter file).
constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;

enum SlotState : int { kFree, kFilling, kSet };

char g_paths[kSlots][kPathMax];
std::atomic<int> g_states[kSlots];

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isTemporaryFileName(std::string_view name) {
    const size_t tail = kTemporaryMark.size() + kTemporaryDigits + kTemporaryEnd.size();
    // "." + at least one character of the replaced file's name + the tail.
    if (name.size() < 2 + tail || name[0] != '.')
        return false;
    const std::string_view end = name.substr(name.size() - tail);
    if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark ||
        end.substr(end.size() - kTemporaryEnd.size()) != kTemporaryEnd)
        return false;
    for (char c : end.substr(kTemporaryMark.size(), kTemporaryDigits))
        if (!isHex(c))
            return false;
    return true;
}

int registerTemporaryFile(const std::string& path) {
    if (path.size() >= kPathMax)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_states[i].compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
        g_states[i].store(kSet);
        return i;
    }
    return -1;
}

void unregisterTemporaryFile(int slot) {
    if (slot >= 0 && slot < kSlots)
        g_states[slot].store(kFree);
}

void removeTemporaryFilesNow() {
    for (int i = 0; i < kSlots; ++i)
        if (g_states[i].load() == kSet)
            ::unlink(g_paths[i]);
}

int removeStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryFileName(entry->d_name))
            continue;
        UniqueFd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_uid != ::geteuid())
            continue;
        // A writer holds its lock from the creation to the rename: a file nobody holds was left
        // by a run that ended without finishing it. The writer checks after locking that its
        // file is still there, so removing one it has just created cannot go unnoticed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
