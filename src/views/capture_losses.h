#pragma once
// Lost frames as the capture panel shows them: frames the system dropped before the capture saw
// them, frames lost while the buffer was full, and the packets of full buffers that continuous
// capture was to store but discarded. Nothing shows when nothing was lost.

#include <QString>

#include <cstdint>

class psCapDoc;

struct CaptureLosses {
    uint64_t bySystem = 0;
    uint64_t whileFull = 0;
    uint64_t notStored = 0; // packets of full buffers discarded unstored
    uint64_t total() const { return bySystem + whileFull; }
};

/// What the document has counted since the last start or clear: the system's drops in the
/// capture, less the `dropsAtClear` it had counted when the user last cleared the packets (the
/// system counts a whole capture), the frames refused while the buffer was full, and the packets
/// of full buffers discarded unstored (the stored files reached "MaxFileSize", or a store failed).
CaptureLosses readCaptureLosses(const psCapDoc& document, uint64_t dropsAtClear = 0);

/// "N packets lost", "M packets not stored" or "N packets lost, M not stored" (grouped), or ""
/// when nothing was lost.
QString lossLine(const CaptureLosses& losses);
/// How many by the system and how many while the buffer was full (and how many not stored).
QString lossToolTip(const CaptureLosses& losses);
