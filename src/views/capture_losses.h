#pragma once
// Lost frames as the capture panel shows them: frames the system dropped before the capture saw
// them, frames lost while the buffer was full, the packets of full buffers that continuous
// capture was to store but could not, and those it discarded as the user asked. Nothing shows
// when there is nothing to say.

#include <QString>

#include <cstdint>

struct CaptureStatistics;

struct CaptureLosses {
    uint64_t bySystem = 0;
    uint64_t whileFull = 0;
    uint64_t notStored = 0;   // packets of full buffers discarded unstored
    uint64_t discarded = 0;   // packets of full buffers discarded by "DiscardWhenFull"
    uint64_t overwritten = 0; // the oldest packets dropped by "Overwrite oldest packets"
    uint64_t total() const { return bySystem + whileFull; }
};

/// The losses of the document's statistics (counted since the last start or clear).
CaptureLosses lossesOf(const CaptureStatistics& figures);

/// "N packets lost", followed by ", M not stored", ", K discarded" and ", J overwritten" when
/// there are any (the
/// first part present names the packets), grouped; "" when there is nothing to say.
QString lossLine(const CaptureLosses& losses);
/// How many by the system and how many while the buffer was full (and how many not stored or
/// discarded).
QString lossToolTip(const CaptureLosses& losses);
