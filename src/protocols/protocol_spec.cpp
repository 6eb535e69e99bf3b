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
    // A lone token is one 16-bit value, as the validator takes it: "800" is 08-00 (IP) and "80"
    // is 00-80; read in groups of two they would be 80-00 and 80-*, a filter for other types
    // (or for 256 of them). Only before "-" is a token the high byte, with the low byte after
    // it, given or typed open as "*".
    unsigned value = 0;
    int digits = 0;
    int next = in.peek(); // once at the end: a second peek there would fail the stream
    for (int d; (d = hexDigitValue(next)) >= 0; ++digits, next = in.peek()) {
        in.get();
        value = std::min(value * 16 + unsigned(d), 0x10000u); // longer runs stay out of range
    }
    if (digits == 0) {
        readHexParts(*this, in, m_bytes);
        return;
    }
    setMask(0);
    m_bytes.fill(0);
    if (digits <= 2 && next == '-') {
        m_bytes[0] = uint8_t(value);
        setBit(0);
        const int low = readHexComponent(in);
        if (low >= 0) {
            m_bytes[1] = uint8_t(low);
            setBit(1);
        }
        return;
    }
    // Malformed text stays open, as elsewhere: more than 16 bits name no type.
    if (value <= 0xFFFF) {
        m_bytes = {uint8_t(value >> 8), uint8_t(value)};
        setMask(0x03);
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
