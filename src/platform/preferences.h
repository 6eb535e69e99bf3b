#pragma once
// The preference store: typed values in named sections of the per-user settings, read with a
// default that is written back when missing. Every write is broadcast to the registered listeners
// as PreferenceChanged with the key name (a const char*) as the argument.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TBroadcaster;
class TListener;

inline constexpr int32_t PreferenceChanged = 20480;

/// The most characters a text setting keeps (the registry's 256-byte buffer less its zero).
/// GetPrefString gives a longer stored text back cut to them, writes that back and says so.
inline constexpr size_t kMaxPrefTextCharacters = 255;

/// Colour values are 0x00BBGGRR.
using ColorRef = uint32_t;
using ColorTable = std::array<ColorRef, 16>;

int32_t GetPrefInt(const char* section, const char* key, int32_t defaultValue);
void SetPrefInt(const char* section, const char* key, int32_t value);
std::string GetPrefString(const char* section, const char* key, const std::string& defaultValue);
void SetPrefString(const char* section, const char* key, const std::string& value);
ColorRef GetPrefColor(const char* section, const char* key, ColorRef defaultValue);
/// Reads from the machine-wide settings (only "ConfigFiles"/"FiltersFile" lives there).
std::string GetMachinePrefString(const char* section, const char* key,
                                 const std::string& defaultValue);

/// Adds a listener to the preference broadcaster (once); it leaves by itself when destroyed.
void RegisterPreferenceListener(TListener* listener);
TBroadcaster& PreferenceBroadcaster();
/// The key name carried by a PreferenceChanged argument.
inline const char* PreferenceKey(void* argument) {
    return static_cast<const char*>(argument);
}

/// Entry 0..15 of the filter colour table; black for any other index.
ColorRef FilterColor(int index);
ColorTable& FilterColorTable();
ColorTable& CustomColorTable();
const ColorTable& DefaultFilterColorTable();

/// Start-up set-up: program directory, fixed font settings and the stored colour tables.
bool InitializePreferences();
/// Writes both colour tables to "Colors" (at exit).
void SaveColorTables();

const std::string& ProgramDirectory();
/// Why the program directory found at start-up must not be used (other users may write into
/// it); empty when it may.
const std::string& ProgramDirectoryProblem();
const std::string& FixedFontName();
int32_t FixedFontSize();
