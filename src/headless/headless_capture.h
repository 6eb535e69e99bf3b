#pragma once
// What tracelet-capture does once its options are read: list the adapters, or run one capture
// through the capture document and write the packet file.

#include "headless/headless_options.h"

namespace headless_exit {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1; // capture or file error
inline constexpr int kUsage = 2;
} // namespace headless_exit

/// Prints one line per offered adapter: interface name, description, address, link speed.
int ListAdapters();

/// Runs one capture as the start button does and writes the buffer as Save Packets does.
/// Returns one of headless_exit.
int RunHeadlessCapture(const HeadlessOptions& options);

/// Asks a running capture to end (from a signal handler: only sets a flag).
void RequestHeadlessStop();
