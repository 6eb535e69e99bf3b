#pragma once
// Settings files: one text file carrying the filters, the capture-buffer options and both
// triggers, in the layout of an initialization file with the filter file embedded as its first
// section. Saving reads the values from the preference store; loading writes them back into it,
// reloads the triggers and merges the embedded filters into the filter set.

#include <cstdint>
#include <string>
#include <string_view>

/// Writes a settings file from the current values. The file is written beside the target and
/// renamed over it, so a failed save leaves any earlier file untouched. False after a failure,
/// which has been reported to the user.
bool SaveSettingsFile(const std::string& path);

/// Applies a settings file: capture and trigger values to the store, triggers reloaded and
/// re-armed, embedded filters merged. False after a failure that changed nothing (reported);
/// `refused` then tells whether the file's content was refused (no marker, a value that is no
/// number, a buffer size no buffer can be made of: "Usage Error") rather than unreadable.
bool LoadSettingsFile(const std::string& path, bool* refused = nullptr);

/// The buffer size (kilobytes) loading the file would set; -1 when the file would not load.
/// The windows ask before a load that empties a buffer of unsaved packets.
int32_t SettingsFileBufferSize(const std::string& path);

/// What the loader takes from the file's lines before it reads any value.
struct SettingsFileParts {
    /// False when the first line lacks the "TraceletSettings" marker.
    bool accepted = true;
    /// True when a section line followed the filter lines, so the filter block is whole.
    bool filtersComplete = false;
    /// The embedded filter lines, each ending in CR LF as the filter file has them.
    std::string filterLines;
    /// The file's lines for the value reader, less the filter lines that begin with "[" (which
    /// it would take for sections).
    std::string valueText;
    /// The line of the settings file that is the filter block's first.
    static constexpr int kFirstFilterLine = 3;
};

/// Splits a settings file's bytes into the parts above (no file access, no store access).
SettingsFileParts SplitSettingsFile(std::string_view content);

/// Loading writes the embedded filters to a temporary filter file in the current directory named
/// "TLTemp-XXXXXX.flt" (unique to the load, created exclusively, removed afterwards), so two runs
/// sharing a program directory never read or delete each other's.
