/*
 * Resolves a file name by hand, keeping a queue of components still to walk, a descriptor of the
 * folder reached and the list of names leading there. A folder moves the descriptor on, while a
 * link puts its target's components at the front of the queue. For "/home/u/log" with log linking
 * to "../v/x", the walk steps back to /home, enters v and ends with folder "/home/v" and name "x".
 * The descriptor and the name list must change together, or the reported path would no longer
 * match the open folder.
 */
#include "platform/path_walk.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The most links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;

// Empty components are dropped, so "a//b/" gives a and b. Parts put at the front keep their own
// order: "c/d" before a waiting e gives c, d, e.
void splitInto(const std::string& text, std::deque<std::string>& parts, bool atFront) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t slash = text.find('/', start);
        const size_t end = slash == std::string::npos ? text.size() : slash;
        if (end > start)
            found.push_back(text.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), found.begin(), found.end());
    else
        parts.insert(parts.end(), found.begin(), found.end());
}

std::string joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& f : folders)
        text += "/" + f;
    return text.empty() ? "/" : text;
}

} // namespace

// The folder is examined through its open descriptor, and one that cannot be examined counts as a
// refusal. In a root-owned /tmp of mode 1777, user 1000 may follow links of user 1000 or root, but
// not those of user 1001.
std::string sharedFolderLinkProblem(int folderFd, unsigned linkOwner, const std::string& linkPath) {
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0)
        return linkPath + " is a link in a folder that cannot be looked at";
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || linkOwner == ::geteuid() || linkOwner == folder.st_uid)
        return {};
    return linkPath +
           " is a symbolic link made by another user in a shared folder (sticky and writable by "
           "everyone), which is not followed";
}

bool walkPath(const std::string& path, bool followLast, WalkedPath& out, int& errorNumber,
              std::string& reason) {
    reason.clear();
    errorNumber = 0;
    // An empty reason leaves the error number to speak for itself.
    auto failed = [&](int number, std::string why = {}) {
        errorNumber = number;
        reason = std::move(why);
        return false;
    };
    if (path.empty())
        return failed(ENOENT);

    std::deque<std::string> rest;
    std::vector<std::string> folders; // the way from "/" so far
    // A relative name is walked from "/" too, behind the current folder's components, so
    // folderPath comes out absolute.
    if (path[0] != '/') {
        char here[4096];
        if (!::getcwd(here, sizeof here))
            return failed(errno);
        splitInto(here, rest, false);
    }
    splitInto(path, rest, false);
    // A name ending in "/" names a folder, which is never a file to replace.
    if (path.back() == '/' || rest.empty())
        return failed(EISDIR);

    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return failed(errno);
    int links = 0;
    std::string name;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        const bool last = rest.empty();
        if (part == ".") {
            if (last)
                return failed(EISDIR);
            continue;
        }
        if (part == "..") {
            if (last)
                return failed(EISDIR);
            // At "/" the parent is "/" itself, so an empty name list stays empty.
            UniqueFd up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up)
                return failed(errno);
            folder = std::move(up);
            if (!folders.empty())
                folders.pop_back();
            continue;
        }
        struct stat st {};
        if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the last component may be missing; a missing folder on the way is an error.
            if (errno == ENOENT && last) {
                name = part; // a new file
                break;
            }
            return failed(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            const std::string linkPath = joined(folders) + (folders.empty() ? "" : "/") + part;
            if (last && !followLast)
                return failed(ELOOP, "is a symbolic link, which is not written through");
            // Counted over the whole walk, which ends link loops: the 41st link fails.
            if (++links > kMaxLinks)
                return failed(ELOOP);
            // Checked before the target is read, for links in the middle of the way as well as the
            // last one.
            if (std::string problem = sharedFolderLinkProblem(folder.get(), st.st_uid, linkPath);
                !problem.empty())
                return failed(EACCES, std::move(problem));
            char target[4096];
            // readlinkat() adds no terminator, so one byte is kept back for it.
            const ssize_t n = ::readlinkat(folder.get(), part.c_str(), target, sizeof target - 1);
            if (n < 0)
                return failed(errno);
            target[n] = '\0';
            const std::string text(target, size_t(n));
            // `last` still describes the queue before the target is added: a final link to "dir/"
            // names a folder.
            if (!text.empty() && text.back() == '/' && last)
                return failed(EISDIR);
            splitInto(text, rest, true);
            // An absolute target starts again at "/". A relative one goes on from the folder
            // holding the link, which is still open.
            if (text[0] == '/') {
                UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!root)
                    return failed(errno);
                folder = std::move(root);
                folders.clear();
            }
            if (rest.empty())
                return failed(EISDIR); // a link to "/"
            continue;
        }
        if (last) {
            // Renaming over a device or a folder would replace it: only regular files are.
            if (S_ISDIR(st.st_mode))
                return failed(EISDIR);
            if (!S_ISREG(st.st_mode))
                return failed(EINVAL, "not a regular file");
            name = part;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return failed(ENOTDIR);
        // The entry may have changed since it was looked at. If a link has taken its place,
        // O_NOFOLLOW with O_DIRECTORY makes the open fail instead of following it unchecked.
        UniqueFd next(
            ::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return failed(errno);
        folder = std::move(next);
        folders.push_back(part);
    }
    if (name.empty())
        return failed(EISDIR);
    // The result is filled in only on success, so a failed walk leaves `out` as it was.
    out.folder = std::move(folder);
    out.folderPath = joined(folders);
    out.name = std::move(name);
    return true;
}
