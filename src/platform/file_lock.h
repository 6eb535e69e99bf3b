#pragma once
// An exclusive lock on a file shared by several runs of the program (the filter file in a shared
// program directory), held while one run reads, merges and writes it back.

#include "platform/unique_fd.h"

#include <string>

/// Locks the file (creating it empty when missing) until destroyed. Files are replaced by
/// renaming a new one over them, so the lock is taken on the file the name leads to once it is
/// locked: a run that waited for a file that was replaced meanwhile locks the new one.
class FileLock {
  public:
    explicit FileLock(const std::string& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// False when the file could not be opened or locked (see error()).
    bool locked() const { return m_fd.valid(); }
    /// "FILE: reason" when not locked.
    const std::string& error() const { return m_error; }

  private:
    UniqueFd m_fd; // closing the last descriptor releases the lock
    std::string m_error;
};
