/*
 * Gives a specifier's text and reads one text component per call. Both readers skip blanks, take
 * at most one separator, then return a value or a negative code. They stop at the first character
 * that does not belong, leaving the next separator for the following call.
 */
#include "protocols/media_spec.h"

#include "protocols/hex_digit.h"

#include <climits>
#include <sstream>

namespace {

bool isSeparator(int c) {
    return c == '$' || c == '-' || c == '.' || c == ':';
}
bool isSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

void skipSpace(std::istream& in) {
    while (isSpace(in.peek()))
        in.get();
}

} // namespace

std::string MediaSpec::text() const {
    std::ostringstream out;
    write(out);
    return out.str();
}

int readHexComponent(std::istream& in) {
    if (!in)
        return kComponentMissing;
    skipSpace(in);
    // "$" counts as a separator too, so the later "$" test serves texts such as "-$80".
    if (isSeparator(in.peek()))
        in.get();
    const int c = in.get();
    if (c == std::char_traits<char>::eof())
        return kComponentMissing;
    const int next = in.peek(); // once: a second peek at the end would fail the stream
    if (c == '0' && (next == 'x' || next == 'X')) {
        in.get();
    } else if (c != '$') {
        // After a lone final digit such as "5" the peek has set eofbit; it is cleared before the
        // digit goes back.
        in.clear(in.rdstate() & ~std::ios::eofbit);
        in.unget();
    }
    if (in.peek() == '*') {
        in.get();
        return kComponentWildcard;
    }
    int value = 0;
    int digits = 0;
    // Two digits make one byte: "809b" gives 0x80 and leaves "9b" for the next call.
    while (digits < 2) {
        const int d = hexDigitValue(in.peek());
        if (d < 0)
            break;
        in.get();
        value = value * 16 + d;
        ++digits;
    }
    return digits ? value : kComponentMissing;
}

int readDecimalComponent(std::istream& in) {
    if (!in)
        return kComponentMissing;
    skipSpace(in);
    if (isSeparator(in.peek()))
        in.get();
    if (in.peek() == '*') {
        in.get();
        return kComponentWildcard;
    }
    if (!isDigit(in.peek()))
        return kComponentMissing;
    // Wide enough for ten times INT_MAX plus a digit, so the cap acts before any overflow.
    long long value = 0;
    while (isDigit(in.peek())) {
        value = value * 10 + (in.get() - '0');
        if (value > INT_MAX)
            value = INT_MAX; // saturate; the validators reject such texts anyway
    }
    return int(value);
}
