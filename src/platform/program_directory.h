#pragma once
// Where the program keeps its own files (filter file, sounds, stored packet files). Every relative
// file name refers to it once start-up has made it the current directory.

#include <string>

/// TRACELET_HOME when set; else the executable's folder when writable; else the per-user data
/// folder (XDG data home/Orvendel/Tracelet), created and seeded from the installed share folder.
std::string findProgramDirectory();

/// Makes the directory the current one (creating it when missing); false when that fails.
bool enterProgramDirectory(const std::string& directory);
