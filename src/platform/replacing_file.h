#pragma once
// Replacing a file safely: the new contents go to a temporary file created exclusively beside the
// target, are flushed to the disk, and only then renamed over the target. A crash, a full disk or
// a failed write leaves the earlier file as it was, never a part of a new one.

#include "platform/path_walk.h"

#include <cstddef>
#include <string>
#include <string_view>

/// The mode a replaced file gets.
enum class FileMode {
    /// The existing file's mode (and, for root, its owner); a new file follows the umask. For
    /// files the user keeps and shares: filter files, settings files.
    Keep,
    /// 0600 whatever the file had: captured packets may hold passwords.
    Private,
};

/// What happens when the target is a symbolic link. A link another user made in a shared sticky
/// folder (/tmp) is never followed, wherever it lies on the way: the write fails (EACCES).
enum class LinkPolicy {
    /// The file the link points at is replaced and the link stays a link.
    Follow,
    /// The write fails: for folders others may plant links in.
    Refuse,
};

/// One replacement of one file. Open it, write (or write through fd()), then commit. Without a
/// commit (a failure, an exception, an early return) the destructor removes the temporary file
/// and the target stays untouched.
class ReplacingFile {
  public:
    explicit ReplacingFile(std::string path, FileMode mode = FileMode::Keep,
                           LinkPolicy links = LinkPolicy::Follow);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Creates the temporary file; false (with error()) when it cannot.
    bool open();
    /// Writes all bytes (retrying short writes); false after this or an earlier failure.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    /// The temporary file's descriptor, for writers that position themselves (pwrite); -1 when
    /// not open. Such writers report their failures with fail().
    int fd() const { return m_fd; }
    /// Records a failure (an errno value) of a write made through fd(); the commit then fails.
    void fail(int errorNumber);
    /// Flushes, closes and renames the temporary file over the target; false (with error()) on
    /// any failure, which leaves the target as it was.
    bool commit();
    /// Gives up: the temporary file is removed, the target stays as it was.
    void discard();

    bool ok() const { return m_errno == 0; }
    /// "FILE: reason" for the first failure, FILE being the name given; empty while all is well.
    const std::string& error() const { return m_error; }
    int errorNumber() const { return m_errno; }
    /// The name given.
    const std::string& path() const { return m_path; }
    /// The file that is replaced: the name given, or where its links lead (absolute).
    const std::string& target() const { return m_target; }
    /// The temporary file's name while it exists.
    const std::string& temporaryPath() const { return m_temporary; }

  private:
    bool setError(int errorNumber, std::string_view reason = {});
    bool resolveTarget();
    bool createTemporary();

    std::string m_path;
    WalkedPath m_walked; // the target's folder, held open from open() to the rename
    std::string m_target;
    std::string m_temporary;
    std::string m_temporaryName; // in the target's folder
    int m_slot = -1;             // of the temporary file, for removal on a signal
    FileMode m_mode;
    LinkPolicy m_links;
    int m_fd = -1;
    int m_errno = 0;
    std::string m_error;
};

/// Replaces the file's whole contents in one go; false with *error ("FILE: reason") set on failure.
bool replaceFileContents(const std::string& path, std::string_view contents,
                         FileMode mode = FileMode::Keep, std::string* error = nullptr);
