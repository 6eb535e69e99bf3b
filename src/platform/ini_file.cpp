#include "platform/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool quoted(std::string_view s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

std::string unescaped(std::string_view s) {
    std::string text;
    text.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (s[i] == '\\' && (next == '\\' || next == 'n' || next == 'r')) {
            text.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : '\\');
            ++i;
        } else {
            text.push_back(s[i]);
        }
    }
    return text;
}

} // namespace

std::string iniTextValue(std::string_view value) {
    // The reader trims blanks and takes a quoted value as escaped: both must be protected.
    const bool plain = value.find_first_of("\r\n") == std::string_view::npos &&
                       (value.empty() || (!isBlank(value.front()) && !isBlank(value.back()))) &&
                       !quoted(value);
    if (plain)
        return std::string(value);
    std::string text = "\"";
    for (char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else
            text.push_back(c);
    }
    return text + "\"";
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file)
        return false;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        out.append(chunk, n);
    // A folder opens but cannot be read: that is a failure, not an empty file.
    if (std::ferror(file.get())) {
        out.clear();
        return false;
    }
    return true;
}

IniFile::IniFile(std::string_view text) {
    parse(text);
}

bool IniFile::load(const std::string& path) {
    m_sections.clear();
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    parse(text);
    return true;
}

void IniFile::parse(std::string_view text) {
    m_sections.clear();
    Section* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        line = trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // A section line without its closing bracket is read as an ordinary line, as the
            // classic readers do; the name runs to the last bracket.
            const size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                m_sections.push_back({std::string(trim(line.substr(1, close - 1))), {}});
                current = &m_sections.back();
                continue;
            }
        }
        const size_t equals = line.find('=');
        // Lines before the first section and lines without a value belong to no key.
        if (!current || equals == std::string_view::npos)
            continue;
        current->entries.push_back({std::string(trim(line.substr(0, equals))),
                                    std::string(trim(line.substr(equals + 1)))});
    }
}

const std::string* IniFile::find(std::string_view section, std::string_view key) const {
    // The first section of the name is the one read, even when the name comes again later,
    // and within it the first line of the key.
    for (const Section& s : m_sections) {
        if (!sameName(s.name, section))
            continue;
        for (const Entry& e : s.entries) {
            if (sameName(e.key, key))
                return &e.value;
        }
        return nullptr;
    }
    return nullptr;
}

int32_t IniFile::getInt(std::string_view section, std::string_view key,
                        int32_t defaultValue) const {
    const std::string* value = find(section, key);
    // An empty value counts as missing, as it does for the classic integer reader.
    if (!value || value->empty())
        return defaultValue;
    // A number too long for 32 bits is held at the largest value rather than wrapped into an
    // arbitrary one, so a value of thousands of digits reads as "very large", not as noise.
    int64_t number = 0;
    for (char c : *value) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        if (number > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(number);
}

IniFile::IntValue IniFile::readInt(std::string_view section, std::string_view key,
                                   int32_t& value) const {
    const std::string* text = find(section, key);
    if (!text || text->empty())
        return IntValue::Missing;
    std::string_view digits(*text);
    const bool negative = digits.front() == '-';
    if (negative || digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return IntValue::NotANumber;
    int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return IntValue::NotANumber;
        // Held at the limit rather than wrapped: thousands of digits read as "very large".
        number = std::min<int64_t>(number * 10 + (c - '0'), int64_t(1) << 32);
    }
    number = negative ? -number : number;
    value = int32_t(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
    return IntValue::Number;
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue, size_t maxLength) const {
    const std::string* value = find(section, key);
    if (value && quoted(*value))
        return unescaped(std::string_view(*value).substr(1, value->size() - 2))
            .substr(0, maxLength);
    const std::string_view text = value ? std::string_view(*value) : defaultValue;
    return std::string(text.substr(0, maxLength));
}
