/*
 * Turns capture counters into one line of text and prints it. On a terminal, update rewrites the
 * same line and remembers its width, until finish ends it; otherwise each update prints a line of
 * its own.
 */
#include "headless/status_line.h"

#include <algorithm>

std::string StatusLine::grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that earlier positions stay valid: 1234567 gets commas at 4 and then
    // 1. The signed index lets short numbers skip the loop.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

std::string StatusLine::format(const CaptureStatus& s) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "  %.1f kbit/s  buffer %.1f %%",
                  std::max(0.0, s.kbitPerSecond), std::clamp(s.bufferUsage, 0.0, 1.0) * 100.0);
    std::string line =
        s.state + "  received " + grouped(s.received) + "  filtered " + grouped(s.filtered) + tail;
    if (s.kernelDrops || s.lostWhileFull)
        line += "  kernel drops " + grouped(s.kernelDrops) + "  lost while full " +
                grouped(s.lostWhileFull);
    return line;
}

void StatusLine::update(const CaptureStatus& status) {
    const std::string line = format(status);
    if (m_terminal) {
        // Spaces wipe what a longer previous line left behind.
        const size_t pad = m_lastWidth > line.size() ? m_lastWidth - line.size() : 0;
        // Prints an empty string padded to the given width: after 60 bytes, a 52-byte line gets 8
        // spaces.
        std::fprintf(m_out, "\r%s%*s", line.c_str(), int(pad), "");
        m_lastWidth = line.size();
        m_open = true;
    } else {
        std::fprintf(m_out, "%s\n", line.c_str());
    }
    std::fflush(m_out);
}

void StatusLine::finish() {
    if (m_open) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_open = false;
    }
}
