#pragma once
// A reader for initialization files ("[section]" lines and "key=value" lines), the layout settings
// files use. It answers as the classic profile readers do: section and key names match without
// regard to case, integers are the number formed by the value's leading decimal digits, missing
// keys give the caller's default, and texts are cut to the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// A text value as a settings file line carries it. A value that would not read back as it is
/// (it holds a line break, has blanks at either end, or is itself in double quotes) is written
/// in double quotes with its backslashes, CRs and LFs escaped as \\, \r and \n; any other
/// value is written as it is, so files stay as readable and as old readers expect them.
std::string iniTextValue(std::string_view value);

/// Reads the whole file at path as bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

/// One initialization file held in memory, read once and then queried.
class IniFile {
  public:
    /// The longest text value handed out: a 254-character buffer less its terminator.
    static constexpr size_t kMaxText = 253;

    IniFile() = default;
    /// Parses the text of a file; CR LF and LF line ends both end a line.
    explicit IniFile(std::string_view text);

    /// Reads and parses the file at path; false (and an empty file) when it cannot be read.
    bool load(const std::string& path);

    /// The value's leading decimal digits, 0 when it begins with none (a sign is no digit);
    /// the default when the key or its value is missing. Numbers past INT32_MAX read as INT32_MAX.
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
    enum class IntValue { Missing, Number, NotANumber };
    /// The value read strictly as a whole number: an optional sign and decimal digits, nothing
    /// else ("1e3", "512abc" and "-" are no numbers), held at the 32-bit limits. An empty value
    /// is missing, as for getInt; `value` is set only for a number.
    IntValue readInt(std::string_view section, std::string_view key, int32_t& value) const;
    /// The value with its surrounding blanks removed, cut to maxLength characters; the default
    /// (cut the same way) when the key is missing. A value in double quotes is the text
    /// iniTextValue wrote: its escapes are undone (a backslash before any other character stays).
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t maxLength = kMaxText) const;

    /// The value as written, or nullptr when the section or the key is missing.
    const std::string* find(std::string_view section, std::string_view key) const;

  private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    void parse(std::string_view text);

    std::vector<Section> m_sections;
};
