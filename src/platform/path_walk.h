#pragma once
// Finding the folder a file name leads to, one component at a time, as the kernel does, but
// holding each folder open while the next is looked up and never following a link the kernel's
// rule for shared folders (fs.protected_symlinks) refuses, whether or not that rule is on: in a
// sticky folder everyone may write (/tmp), a link is followed only when it belongs to the
// follower or to the folder's owner. Another account's link there cannot lead a write of ours
// into a file of ours.

#include "platform/unique_fd.h"

#include <string>

/// Where a file name leads: the folder it lies in (held open, so that no one can swap a part of
/// the way afterwards) and its last name there, which is not a link.
struct WalkedPath {
    UniqueFd folder;        // opened O_PATH: for the *at calls
    std::string folderPath; // absolute, without links
    std::string name;
    std::string path() const { return (folderPath == "/" ? "" : folderPath) + "/" + name; }
};

/// Walks `path` (relative names start at the current folder). A link as the last component is
/// followed when `followLast`, else refused (ELOOP). False with `errorNumber` and `reason` (empty:
/// the system's text for the number) when a part of the way cannot be looked up or is a link
/// the rule above refuses (EACCES).
bool walkPath(const std::string& path, bool followLast, WalkedPath& out, int& errorNumber,
              std::string& reason);

/// Why the kernel's rule for shared folders refuses to follow a link owned by `linkOwner` that
/// lies in the folder open as `folderFd` (`linkPath` names it); empty when it may be followed.
std::string sharedFolderLinkProblem(int folderFd, unsigned linkOwner, const std::string& linkPath);
