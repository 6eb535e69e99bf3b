#pragma once
// Best-effort scheduling priorities for a capture: the high priority class of the process while
// capturing and the capture thread's own priority. Failing to change them never fails a capture.

/// Raises (true) or restores (false) the priority of the process's main thread.
void setHighPriorityClass(bool on);
/// Gives the calling thread a priority from -2 (lowest) to 2 (highest) above the process's;
/// 15 (time critical) and -15 (idle) are the extremes.
void setCurrentThreadPriority(int priority);
