#pragma once
// One snapshot of a capture's figures, taken by the capture document at every tick under the
// board's lock. The capture panel and the headless command's status line show it as it is: the
// shells format figures, they never work them out.

#include <cstdint>

/// Kilobits per second of `packets` frames of `bytes` in all over `microseconds`. Each frame
/// counts its length and 8 bytes of preamble, as the capture panel always has; 0 over no time.
double UtilizationKbits(uint64_t bytes, uint64_t packets, uint64_t microseconds);

struct CaptureStatistics {
    int state = 0; // the board's state (BoardState); 0 without a board
    bool hasBoard = false;
    bool running = false; // a capture thread runs: waiting, capturing, stopping or suspended
    bool stopArmed = false;

    // The run: since the user's last start or clear, over every buffer continuous capture went
    // through.
    uint64_t runSeenPackets = 0;
    uint64_t runSeenBytes = 0;
    uint64_t runStoredPackets = 0;
    uint64_t runStoredBytes = 0;
    // The buffer in use (continuous capture starts them again with every buffer).
    uint32_t seenPackets = 0;
    uint32_t storedPackets = 0;
    uint64_t bytesUsed = 0;
    uint64_t bytesAvailable = 0;
    double usage = 0; // bytes used / (used + available), 0 to 1

    uint64_t elapsed = 0;         // microseconds of the run so far, or of the last one
    double kbitsOverCapture = 0;  // the run's average
    double kbitsLastInterval = 0; // over the last second (or the run's first moments)

    uint64_t kernelDrops = 0;   // dropped by the system since the start or the last clear
    uint64_t lostWhileFull = 0; // refused because the buffer was full
    uint64_t notStored = 0;     // packets of full buffers that were to be stored, discarded
    uint64_t discarded = 0;     // packets of full buffers discarded as "DiscardWhenFull" asks
    uint64_t overwritten = 0;   // packets an overwriting buffer dropped to make room
    uint64_t filed = 0;         // packets of full buffers continuous capture stored to files
    uint64_t longFrames = 0;    // kept frames longer than 65,531 bytes (their records say 65,535)
    uint64_t bytesWritten = 0;  // file bytes continuous capture stored in this run

    /// The packets lost in all: what the capture panel shows as "N packets lost".
    uint64_t lost() const { return kernelDrops + lostWhileFull; }
    /// The utilization worth showing: while a capture runs, the rate of the last second (it
    /// falls to 0 when the traffic stops); afterwards the run's average, the same at every look.
    double utilization() const { return running ? kbitsLastInterval : kbitsOverCapture; }

    bool operator==(const CaptureStatistics&) const = default;
};
