#pragma once
// Lost frames as the capture panel shows them: frames the system dropped before the capture saw
// them, and frames lost while the buffer was full. Nothing shows when nothing was lost.

#include <QString>

#include <cstdint>

class psCapDoc;

struct CaptureLosses {
    uint64_t bySystem = 0;
    uint64_t whileFull = 0;
    uint64_t total() const { return bySystem + whileFull; }
};

/// What the document has counted since the last start or clear: the system's drops in the
/// capture, less the `dropsAtClear` it had counted when the user last cleared the packets (the
/// system counts a whole capture), and the frames refused while the buffer was full.
CaptureLosses readCaptureLosses(const psCapDoc& document, uint64_t dropsAtClear = 0);

/// "N packets lost" (grouped), or "" when nothing was lost.
QString lossLine(const CaptureLosses& losses);
/// How many by the system and how many while the buffer was full.
QString lossToolTip(const CaptureLosses& losses);
