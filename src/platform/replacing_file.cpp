#include "platform/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;
// Leaves room for the temporary name's dot, suffix and extension within NAME_MAX.
constexpr size_t kMaxBaseInTemporary = 200;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// Follows the links one by one (a dangling link leads to the file it would create) so that the
// temporary file lands beside the real file and the rename replaces that file, not the link.
bool ReplacingFile::resolveTarget() {
    std::string p = m_path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return setError(errno);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            // Renaming over a device or a folder would replace it: only regular files are replaced.
            if (S_ISDIR(st.st_mode))
                return setError(EISDIR);
            if (!S_ISREG(st.st_mode))
                return setError(EINVAL, "not a regular file");
            break;
        }
        if (m_links == LinkPolicy::Refuse)
            return setError(ELOOP, "is a symbolic link, which is not written through");
        if (hops >= kMaxLinks)
            return setError(ELOOP);
        char link[4096];
        const ssize_t n = ::readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0)
            return setError(errno);
        link[n] = '\0';
        p = link[0] == '/' ? std::string(link) : folderOf(p) + "/" + link;
    }
    m_target = p;
    return true;
}

bool ReplacingFile::open() {
    discard();
    m_errno = 0;
    m_error.clear();
    if (!resolveTarget())
        return false;

    const std::string folder = folderOf(m_target);
    std::string base = baseOf(m_target);
    if (base.size() > kMaxBaseInTemporary)
        base.resize(kMaxBaseInTemporary);
    const mode_t createMode = m_mode == FileMode::Private ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(randomBits() & 0xFFFFFFFFFFFFull));
        std::string name = folder + "/." + base + suffix;
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = std::move(name);
            break;
        }
        if (errno != EEXIST)
            return setError(errno);
    }
    if (m_fd < 0)
        return setError(EEXIST, "no unique temporary file name could be made");

    struct stat st;
    if (m_mode == FileMode::Private) {
        // Created 0600 already unless the umask took more; the owner must be able to read it.
        if (::fchmod(m_fd, 0600) != 0)
            return setError(errno);
    } else if (::stat(m_target.c_str(), &st) == 0) {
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
    if (m_fd >= 0) {
        // The close reports delayed write errors (network file systems, quotas).
        if (::close(m_fd) != 0)
            setError(errno);
        m_fd = -1;
    }
    if (ok() && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        setError(errno);
    if (!ok()) {
        discard();
        return false;
    }
    m_temporary.clear();
    // The rename itself reaches the disk with the folder; a folder that cannot be synced (some
    // network file systems) still holds the complete new file.
    const int folder = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplacingFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool replaceFileContents(const std::string& path, std::string_view contents, FileMode mode,
                         std::string* error) {
    ReplacingFile file(path, mode);
    const bool ok = file.open() && file.write(contents) && file.commit();
    if (error)
        *error = file.error();
    return ok;
}
