/*
 * Bounded reads and seeks share one cursor that never passes m_size.
 */
#include "storage/packet.h"

#include <algorithm>
#include <cstring>

size_t Packet::read(void* out, size_t n) {
    const size_t count = std::min(n, m_size - m_position);
    // A null record has size 0, so it is never dereferenced.
    if (count) {
        std::memcpy(out, m_record->data() + m_position, count);
        m_position += count;
    }
    return count;
}

bool Packet::seek(size_t position) {
    // Seeking exactly to the end is allowed.
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}
