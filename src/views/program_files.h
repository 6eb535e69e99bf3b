#pragma once
// The files the program ships beside itself (readme.txt, the trigger sounds, the help pages),
// written into the program directory from the program's resources when they are missing there;
// an installed program reads them from its share folder instead (platform/shipped_files.h).

/// Writes every missing shipped file into the current directory (the program directory).
void SeedProgramFiles();
