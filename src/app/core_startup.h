#pragma once
// What both programs do first: the preference store's set-up, then the program directory as the
// current directory, so every relative file name refers to it.

#include <string>

/// False, with a message in `error`, when the preferences or the directory cannot be set up.
bool StartCore(std::string& error);
