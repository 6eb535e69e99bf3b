#pragma once
// Where the program keeps its own files (filter file, sounds, stored packet files). Every relative
// file name refers to it once start-up has made it the current directory.

#include <string>

/// TRACELET_HOME when set; else the executable's folder when it is a safe home (below) and the
/// program is not installed (no share folder beside it); else the per-user data folder (XDG data
/// home/Orvendel/Tracelet), created when missing.
std::string findProgramDirectory();

/// The folder of the running executable; empty when it cannot be read.
std::string executableFolder();

/// Whether a folder may hold the program's own files: owned by this user or by root, writable by
/// this user, writable by nobody else (no group or other write bit) and not sticky. Anywhere else
/// another account could plant "TL.flt" or "TLTemp.flt" as a link to one of the user's files and
/// have the program overwrite it.
bool isSafeProgramFolder(const std::string& folder);

/// Makes the directory the current one (creating it when missing); false when that fails.
bool enterProgramDirectory(const std::string& directory);
