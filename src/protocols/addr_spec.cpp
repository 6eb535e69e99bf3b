/*
 * Moves the four address families between their fields, serialized bytes and text. Text goes
 * through two shared helpers: readParts() clears the mask and sets a bit for each part that
 * parses, and writeParts() prints "*" where the bit is clear. The classes supply the part count,
 * component reader, separator and number format. setFromBytes() changes values only, so the mask
 * given to a constructor decides which parts count as specified.
 */
#include "protocols/addr_spec.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads the parts with the given component reader; open or unreadable parts stay 0 and open.
template <typename Store>
void readParts(MediaSpec& spec, std::istream& in, int count, int (*reader)(std::istream&),
               Store store) {
    // Cleared first, so a part counts only if this text supplies it. A missing part does not end
    // the loop: the IP text "10.1" gives mask 0x03 and prints as "10.1.*.*".
    spec.setMask(0);
    for (int i = 0; i < count; ++i) {
        const int v = reader(in);
        if (v >= 0) {
            store(i, uint32_t(v));
            spec.setBit(i);
        } else {
            // Zero replaces the earlier value, which part() would otherwise still return for an
            // open part.
            store(i, 0);
        }
    }
}

void writePart(std::ostream& out, const MediaSpec& spec, int i, const char* format) {
    if (!spec.testBit(i)) {
        out << '*';
        return;
    }
    // Sixteen bytes hold the longest "%u" result, ten digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, format, unsigned(spec.part(i)));
    out << text;
}

void writeParts(std::ostream& out, const MediaSpec& spec, const char* separator,
                const char* format) {
    for (int i = 0; i < spec.partCount(); ++i) {
        if (i)
            out << separator;
        writePart(out, spec, i, format);
    }
}

} // namespace

EtherAddr::EtherAddr(const uint8_t* bytes, uint8_t mask) : AddrSpec(mask) {
    setFromBytes(bytes);
}

void EtherAddr::setFromBytes(const uint8_t* bytes) {
    if (bytes)
        std::memcpy(m_bytes.data(), bytes, m_bytes.size());
    else
        m_bytes.fill(0);
}

uint32_t EtherAddr::part(int i) const {
    return i >= 0 && i < 6 ? m_bytes[size_t(i)] : 0;
}

void EtherAddr::read(std::istream& in) {
    readParts(*this, in, 6, readHexComponent,
              [this](int i, uint32_t v) { m_bytes[size_t(i)] = uint8_t(v); });
}

void EtherAddr::write(std::ostream& out) const {
    writeParts(out, *this, ":", "%02x");
}

IPAddr::IPAddr(const uint8_t* bytes, uint8_t mask) : AddrSpec(mask) {
    setFromBytes(bytes);
}

void IPAddr::setFromBytes(const uint8_t* bytes) {
    if (bytes)
        std::memcpy(m_bytes.data(), bytes, m_bytes.size());
    else
        m_bytes.fill(0);
}

uint32_t IPAddr::part(int i) const {
    return i >= 0 && i < 4 ? m_bytes[size_t(i)] : 0;
}

void IPAddr::read(std::istream& in) {
    readParts(*this, in, 4, readDecimalComponent,
              [this](int i, uint32_t v) { m_bytes[size_t(i)] = uint8_t(v); });
}

void IPAddr::write(std::ostream& out) const {
    writeParts(out, *this, ".", "%u");
}

ATAddr::ATAddr(const uint8_t* bytes, uint8_t mask) : AddrSpec(mask) {
    setFromBytes(bytes);
}

void ATAddr::setFromBytes(const uint8_t* bytes) {
    // Network high byte first: 03 E8 05 gives 1000.5.
    m_network = bytes ? uint16_t(bytes[0] << 8 | bytes[1]) : 0;
    m_node = bytes ? bytes[2] : 0;
}

uint32_t ATAddr::part(int i) const {
    return i == 0 ? m_network : i == 1 ? m_node : 0;
}

uint8_t ATAddr::byteAt(int i) const {
    switch (i) {
    case 0:
        return uint8_t(m_network >> 8);
    case 1:
        return uint8_t(m_network);
    case 2:
        return m_node;
    default:
        return 0;
    }
}

void ATAddr::read(std::istream& in) {
    readParts(*this, in, 2, readDecimalComponent, [this](int i, uint32_t v) {
        if (i == 0)
            m_network = uint16_t(v);
        else
            m_node = uint8_t(v);
    });
}

void ATAddr::write(std::ostream& out) const {
    writeParts(out, *this, ".", "%u");
}

DECAddr::DECAddr(const uint8_t* bytes, uint8_t mask) : AddrSpec(mask) {
    setFromBytes(bytes);
}

void DECAddr::setFromBytes(const uint8_t* bytes) {
    // Low byte first: 7D 45 makes 0x457D, or 17789, which splits into area 17 (17789 >> 10) and
    // node 381 (the low ten bits).
    const unsigned value = bytes ? unsigned(bytes[0] | bytes[1] << 8) : 0;
    m_area = uint16_t((value >> 10) & 0x3F);
    m_node = uint16_t(value & 0x3FF);
}

uint32_t DECAddr::part(int i) const {
    return i == 0 ? m_area : i == 1 ? m_node : 0;
}

uint8_t DECAddr::byteAt(int i) const {
    if (i == 0)
        return uint8_t(m_node & 0xFF);
    // The area's six bits sit above the node's top two: for 17.381 this is 68 | 1 = 0x45, after
    // 0x7D as byte 0.
    if (i == 1)
        return uint8_t((m_area << 2) | ((m_node >> 8) & 3));
    return 0;
}

void DECAddr::read(std::istream& in) {
    // Values are stored without masking to 6 and 10 bits; DECVal::fits() is where larger ones are
    // refused.
    readParts(*this, in, 2, readDecimalComponent, [this](int i, uint32_t v) {
        if (i == 0)
            m_area = uint16_t(v);
        else
            m_node = uint16_t(v);
    });
}

void DECAddr::write(std::ostream& out) const {
    writeParts(out, *this, ".", "%u");
}
