#include "platform/replacing_file.h"

#include "platform/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Leaves room for the temporary name's dot, suffix and extension within NAME_MAX.
constexpr size_t kMaxBaseInTemporary = 200;

uint64_t randomBits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == ssize_t(sizeof bits))
        return bits;
    // Without entropy a counter, the process and the clock still differ between two writers;
    // the exclusive creation catches any clash.
    static std::atomic<uint64_t> counter{0};
    const auto now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ (uint64_t(getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
}

} // namespace

ReplacingFile::ReplacingFile(std::string path, FileMode mode, LinkPolicy links)
    : m_path(std::move(path)), m_mode(mode), m_links(links) {}

ReplacingFile::~ReplacingFile() {
    discard();
}

bool ReplacingFile::setError(int errorNumber, std::string_view reason) {
    if (m_errno != 0)
        return false;
    m_errno = errorNumber != 0 ? errorNumber : EIO;
    m_error = m_path + ": " + (reason.empty() ? std::strerror(m_errno) : std::string(reason));
    return false;
}

void ReplacingFile::fail(int errorNumber) {
    setError(errorNumber);
}

// Finds the real file, so that the temporary file lands beside it and the rename replaces that
// file, not a link to it (a dangling link leads to the file it would create). The folder stays
// open: the temporary file is made and renamed in it, whatever happens to the way there.
bool ReplacingFile::resolveTarget() {
    int number = 0;
    std::string reason;
    if (!walkPath(m_path, m_links == LinkPolicy::Follow, m_walked, number, reason))
        return setError(number, reason);
    m_target = m_walked.path();
    return true;
}

// Creates the temporary file exclusively and locks it, which tells a later start that its
// writer is still at work. A starting run may remove an unlocked one in the moment between the
// creation and the lock: a file found unlinked once locked is given up for another name.
bool ReplacingFile::createTemporary() {
    std::string base = m_walked.name;
    if (base.size() > kMaxBaseInTemporary)
        base.resize(kMaxBaseInTemporary);
    const mode_t createMode = m_mode == FileMode::Private ? 0600 : 0666;
    const int folder = m_walked.folder.get();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[kTemporaryDigits + 1];
        std::snprintf(digits, sizeof digits, "%012llx",
                      static_cast<unsigned long long>(randomBits() & 0xFFFFFFFFFFFFull));
        std::string name =
            "." + base + std::string(kTemporaryMark) + digits + std::string(kTemporaryEnd);
        // Registered before it exists: a second stop signal that lands between the creation
        // and the registration would otherwise leave the file behind.
        std::string path = (m_walked.folderPath == "/" ? "" : m_walked.folderPath) + "/" + name;
        const int slot = registerTemporaryFile(path);
        UniqueFd fd(::openat(folder, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        if (!fd) {
            unregisterTemporaryFile(slot);
            if (errno != EEXIST)
                return setError(errno);
            continue;
        }
        // Held by a starting run, which removes it: take another name. A file system without
        // locks (ENOLCK) still gets the file, unlocked: a start cannot lock it either, so it
        // leaves it alone.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            unregisterTemporaryFile(slot);
            continue;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            const int reason = errno;
            ::unlinkat(folder, name.c_str(), 0);
            unregisterTemporaryFile(slot);
            return setError(reason);
        }
        if (st.st_nlink == 0) {
            unregisterTemporaryFile(slot);
            continue;
        }
        m_fd = fd.release();
        m_temporaryName = std::move(name);
        m_temporary = std::move(path);
        m_slot = slot;
        return true;
    }
    return setError(EEXIST, "no unique temporary file name could be made");
}

bool ReplacingFile::open() {
    discard();
    m_errno = 0;
    m_error.clear();
    if (!resolveTarget() || !createTemporary())
        return false;

    struct stat st;
    if (m_mode == FileMode::Private) {
        // Created 0600 already unless the umask took more; the owner must be able to read it.
        if (::fchmod(m_fd, 0600) != 0)
            return setError(errno);
    } else if (::fstatat(m_walked.folder.get(), m_walked.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
                   0 &&
               S_ISREG(st.st_mode)) {
        // The owner first: changing it clears set-id bits, which the mode then restores.
        if (::geteuid() == 0)
            (void)::fchown(m_fd, st.st_uid, st.st_gid);
        if (::fchmod(m_fd, st.st_mode & 07777) != 0)
            return setError(errno);
    }
    return true;
}

bool ReplacingFile::write(const void* data, size_t size) {
    if (!ok())
        return false;
    if (m_fd < 0)
        return setError(EBADF);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            // A write that takes nothing is a full device, even when errno says nothing.
            return setError(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool ReplacingFile::commit() {
    if (m_fd < 0 && ok())
        setError(EBADF);
    if (ok() && ::fsync(m_fd) != 0)
        setError(errno);
    // The lock lives as long as one descriptor of the file: a copy keeps it up to the rename,
    // so that a starting run never takes the finished file for a left-over one.
    UniqueFd lockHolder(m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (m_fd >= 0) {
        // The close reports delayed write errors (network file systems, quotas).
        if (::close(m_fd) != 0)
            setError(errno);
        m_fd = -1;
    }
    const int folder = m_walked.folder.get();
    if (ok() && ::renameat(folder, m_temporaryName.c_str(), folder, m_walked.name.c_str()) != 0)
        setError(errno);
    if (!ok()) {
        discard();
        return false;
    }
    unregisterTemporaryFile(m_slot);
    m_slot = -1;
    m_temporary.clear();
    m_temporaryName.clear();
    // The rename itself reaches the disk with the folder; a folder that cannot be synced (some
    // network file systems) still holds the complete new file.
    const UniqueFd synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced)
        (void)::fsync(synced.get());
    return true;
}

void ReplacingFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryName.empty()) {
        ::unlinkat(m_walked.folder.get(), m_temporaryName.c_str(), 0);
        m_temporaryName.clear();
        m_temporary.clear();
    }
    unregisterTemporaryFile(m_slot);
    m_slot = -1;
}

bool replaceFileContents(const std::string& path, std::string_view contents, FileMode mode,
                         std::string* error) {
    ReplacingFile file(path, mode);
    const bool ok = file.open() && file.write(contents) && file.commit();
    if (error)
        *error = file.error();
    return ok;
}
