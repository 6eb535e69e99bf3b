#pragma once
// The command line of tracelet-capture.

#include "session/capture_settings.h"

#include <optional>
#include <string>

struct HeadlessOptions {
    bool help = false;
    bool version = false;
    bool list = false;
    std::string makeSample; // --make-sample FILE: write the sample trace and end
    std::string adapter;
    std::string replay;
    /// --replay-speed real: the trace is fed at its recorded pace; max (default): at once.
    bool replayRealSpeed = false;
    std::string settings;
    std::string filters;
    std::optional<int> mode;
    std::optional<FullBufferPolicy> policy;
    std::optional<double> seconds;
    std::string out;
};

/// Parses argv; false with a one-line `error` on a usage error. Options take their value as the
/// next argument or after "=" (--seconds=5).
bool ParseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& options,
                          std::string& error);

/// The usage text printed by --help and after a usage error.
const char* HeadlessUsage();
