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

/// Reads what the document and its board can tell now; false when they tell nothing (no open
/// capture), leaving `losses` as it was.
bool readCaptureLosses(psCapDoc& document, CaptureLosses& losses);

/// "N packets lost" (grouped), or "" when nothing was lost.
QString lossLine(const CaptureLosses& losses);
/// How many by the system and how many while the buffer was full.
QString lossToolTip(const CaptureLosses& losses);
