/*
 * Measures growth per second from a ring of spaced samples plus the latest one, which is refreshed
 * on every call even when the ring skips it.
 */
#include "session/rate_meter.h"

void RateMeter::restart(int64_t now, uint64_t total) {
    m_latest = {now, total};
    m_kept[0] = m_latest;
    m_first = 0;
    m_count = 1;
}

void RateMeter::add(int64_t now, uint64_t total) {
    // A smaller total would make the unsigned difference in perSecond() wrap, so the history is
    // dropped.
    if (m_count == 0 || total < m_latest.total || now < m_latest.at) {
        restart(now, total);
        return;
    }
    m_latest = {now, total};
    const Sample& newest = m_kept[(m_first + m_count - 1) % kKept];
    if (now - newest.at < kSpacing)
        return;
    // The oldest sample makes room; 16 samples at least 125 ms apart still span 1.875 seconds or
    // more.
    if (m_count == kKept) {
        m_first = (m_first + 1) % kKept;
        --m_count;
    }
    m_kept[(m_first + m_count) % kKept] = m_latest;
    ++m_count;
}

double RateMeter::perSecond() const {
    if (m_count == 0)
        return 0;
    // The newest kept sample a whole window old, else the oldest one.
    Sample base = m_kept[m_first];
    for (size_t i = 1; i < m_count; ++i) {
        const Sample& s = m_kept[(m_first + i) % kKept];
        if (m_latest.at - s.at < kWindowMicroseconds)
            break;
        base = s;
    }
    const int64_t span = m_latest.at - base.at;
    if (span <= 0)
        return 0;
    return double(m_latest.total - base.total) * 1e6 / double(span);
}
