#pragma once
// The signals that end a headless capture: Ctrl+C (INT), TERM, and HUP (the terminal or the ssh
// connection went away). The first asks the capture to end, after which the buffer is still
// written; a second ends the program at once and removes the temporary file being written, so a
// cut-off packet file never stays behind.

/// Installs the handlers; `onFirst` is called from the handler (it may only set a flag).
void installStopSignals(void (*onFirst)());
/// How many stop signals have arrived since the handlers were installed.
int stopSignalsReceived();
