#include "protocols/protocol_spec.h"

#include "protocols/hex_digit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Drops a leading "$" or "0x"/"0X"; anything else leaves the stream as it was.
void skipPrefix(std::istream& in) {
    const int c = in.peek();
    if (c == '$') {
        in.get();
    } else if (c == '0') {
        in.get();
        const int next = in.peek(); // once: a second peek at the end would fail the stream
        if (next == 'x' || next == 'X') {
            in.get();
        } else {
            in.clear(in.rdstate() & ~std::ios::eofbit);
            in.unget();
        }
    }
}

template <size_t N>
void readHexParts(MediaSpec& spec, std::istream& in, std::array<uint8_t, N>& bytes) {
    spec.setMask(0);
    for (size_t i = 0; i < N; ++i) {
        const int v = readHexComponent(in);
        bytes[i] = v >= 0 ? uint8_t(v) : 0;
        if (v >= 0)
            spec.setBit(int(i));
    }
}

void writeHexParts(std::ostream& out, const MediaSpec& spec) {
    for (int i = 0; i < spec.partCount(); ++i) {
        if (i)
            out << '-';
        if (spec.testBit(i)) {
            char text[4];
            std::snprintf(text, sizeof text, "%02x", unsigned(spec.part(i)) & 0xFF);
            out << text;
        } else {
            out << '*';
        }
    }
}

} // namespace

EtherProto::EtherProto(const uint8_t* bytes, uint8_t mask) : ProtocolSpec(mask) {
    setFromBytes(bytes);
}

void EtherProto::setFromBytes(const uint8_t* bytes) {
    if (bytes)
        std::memcpy(m_bytes.data(), bytes, m_bytes.size());
    else
        m_bytes.fill(0);
}

uint32_t EtherProto::part(int i) const {
    return i >= 0 && i < 2 ? m_bytes[size_t(i)] : 0;
}

void EtherProto::read(std::istream& in) {
    skipPrefix(in);
    // The validator takes a lone token of three or four digits as one 16-bit value ("800" is
    // 08-00, the type of IP); reading it in groups of two would give 80-00 and a filter that
    // matches nothing. One or two digits stay the high byte, with the low byte given after "-"
    // or left open.
    unsigned value = 0;
    int digits = 0;
    for (int d; (d = hexDigitValue(in.peek())) >= 0; ++digits) {
        in.get();
        value = std::min(value * 16 + unsigned(d), 0x10000u); // longer runs stay out of range
    }
    if (digits == 0) {
        readHexParts(*this, in, m_bytes);
        return;
    }
    setMask(0);
    m_bytes.fill(0);
    if (digits > 2) {
        // Malformed text stays open, as elsewhere: more than 16 bits name no type.
        if (value <= 0xFFFF) {
            m_bytes = {uint8_t(value >> 8), uint8_t(value)};
            setMask(0x03);
        }
        return;
    }
    m_bytes[0] = uint8_t(value);
    setBit(0);
    const int low = readHexComponent(in);
    if (low >= 0) {
        m_bytes[1] = uint8_t(low);
        setBit(1);
    }
}

void EtherProto::write(std::ostream& out) const {
    writeHexParts(out, *this);
}

LsapProto::LsapProto(const uint8_t* bytes, uint8_t mask) : ProtocolSpec(mask) {
    setFromBytes(bytes);
}

void LsapProto::setFromBytes(const uint8_t* bytes) {
    m_sap = bytes ? bytes[0] : 0;
}

void LsapProto::read(std::istream& in) {
    skipPrefix(in);
    setMask(0);
    const int v = readHexComponent(in);
    m_sap = v >= 0 ? uint8_t(v) : 0;
    if (v >= 0)
        setBit(0);
}

void LsapProto::write(std::ostream& out) const {
    if (!testBit(0)) {
        out << '*';
        return;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned(m_sap));
    out << text;
}

SnapProto::SnapProto(const uint8_t* bytes, uint8_t mask) : ProtocolSpec(mask) {
    setFromBytes(bytes);
}

void SnapProto::setFromBytes(const uint8_t* bytes) {
    if (bytes)
        std::memcpy(m_bytes.data(), bytes, m_bytes.size());
    else
        m_bytes.fill(0);
}

uint32_t SnapProto::part(int i) const {
    return i >= 0 && i < 5 ? m_bytes[size_t(i)] : 0;
}

void SnapProto::read(std::istream& in) {
    readHexParts(*this, in, m_bytes);
}

void SnapProto::write(std::ostream& out) const {
    writeHexParts(out, *this);
}

TaxodeProto::TaxodeProto(const uint8_t* bytes, uint8_t mask) : ProtocolSpec(mask) {
    setFromBytes(bytes);
}

TaxodeProto TaxodeProto::fromId(uint16_t id, uint8_t mask) {
    TaxodeProto spec(nullptr, mask);
    spec.setId(id);
    return spec;
}

void TaxodeProto::setFromBytes(const uint8_t* bytes) {
    m_id = bytes ? uint16_t(bytes[0] | bytes[1] << 8) : 0;
}

uint8_t TaxodeProto::byteAt(int i) const {
    return i <= 0 ? uint8_t(m_id) : uint8_t(m_id >> 8);
}

void TaxodeProto::read(std::istream& in) {
    for (int c = in.peek(); c == ' ' || c == '\t'; c = in.peek())
        in.get();
    unsigned value = 0;
    bool any = false;
    while (in.peek() >= '0' && in.peek() <= '9') {
        value = value * 10 + unsigned(in.get() - '0');
        if (value > 0xFFFF)
            value = 0xFFFF;
        any = true;
    }
    if (any)
        m_id = uint16_t(value);
}

void TaxodeProto::write(std::ostream& out) const {
    out << unsigned(m_id);
}
