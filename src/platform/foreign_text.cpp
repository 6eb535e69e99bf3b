/*
 * Makes UTF-8 out of bytes in an unknown encoding, and counts and cuts UTF-8 text by characters.
 * Valid UTF-8 is kept as it is; anything else is read byte by byte as Windows-1252. Counting and
 * cutting rely on continuation bytes being recognisable by their top two bits.
 */
#include "platform/foreign_text.h"

#include <cstdint>

namespace {

// Windows-1252 at 0x80-0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Covers values up to 0xFFFF, enough for the table and Latin-1. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        uint32_t value = 0;
        uint32_t least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, value = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, value = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, value = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Checked before the loop, so a sequence cut off at the end is never read past it.
        if (bytes.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!isContinuation(next))
                return false;
            value = value << 6 | (next & 0x3F);
        }
        // Rejects overlong forms, values beyond Unicode and surrogates. C0 80 decodes to 0, below
        // the 0x80 that two bytes must reach.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A single invalid byte switches the whole text to Windows-1252, including parts that would be
// valid UTF-8.
std::string textFromForeignBytes(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        appendUtf8(text, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return text;
}

size_t utf8Characters(std::string_view text) {
    size_t n = 0;
    for (const char c : text)
        n += !isContinuation(static_cast<unsigned char>(c));
    return n;
}

// Cuts before the first byte of the character after the wanted ones, so none is split: C3 A9 62
// with a limit of 1 gives C3 A9. The result points into text's storage and must not outlive it.
std::string_view utf8Prefix(std::string_view text, size_t characters) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i])) && seen++ == characters)
            return text.substr(0, i);
    }
    return text;
}
