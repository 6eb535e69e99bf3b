#pragma once
// The files the program ships (readme.txt, the trigger sounds, the help pages). A program run from
// a build tree or an unpacked copy keeps them in its program directory; an installed program
// reads them from the read-only share folder of its installation, and its program directory (the
// per-user folder) holds only the user's own files.

#include <string>

/// The installed share folder, <prefix>/share/tracelet beside the executable's bin folder, when
/// it exists; empty for a build tree or an unpacked copy.
std::string InstalledShareFolder();

/// Where the shipped file with this relative name is read from: the program directory's copy (the
/// current directory once start-up ran) when there is one (the user's own, or one an earlier
/// version wrote there), else the installed share folder's when there is one, else the name in
/// the program directory. An absolute name is itself.
std::string ShippedFile(const std::string& name);
