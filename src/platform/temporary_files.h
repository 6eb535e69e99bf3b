#pragma once
// The temporary files a replaced file is written to (".NAME.tracelet-<12 hex digits>.tmp",
// beside it): a run that is told to end while it writes one removes it at once, and a run that
// was killed leaves one that the next start removes. The writer holds an exclusive lock on its
// temporary file for as long as it writes it, so only files whose writer is gone are removed.

#include <string>
#include <string_view>

/// The part of a temporary file's name after ".NAME": ".tracelet-" + 12 hex digits + ".tmp".
inline constexpr std::string_view kTemporaryMark = ".tracelet-";
inline constexpr std::string_view kTemporaryEnd = ".tmp";
inline constexpr size_t kTemporaryDigits = 12;

/// Whether `name` (no folder) is a temporary file name of ours.
bool isTemporaryFileName(std::string_view name);

/// Notes a temporary file being written, for removeTemporaryFilesNow; returns its slot, -1
/// when all are taken (the file is then only removed at a later start).
int registerTemporaryFile(const std::string& path);
void unregisterTemporaryFile(int slot);
/// Removes every noted temporary file. Safe in a signal handler.
void removeTemporaryFilesNow();

/// Removes from `folder` the temporary files of ours a killed run left: named as ours, regular
/// files owned by this user, and not locked by a writer. Returns how many it removed.
int removeStaleTemporaryFiles(const std::string& folder);
