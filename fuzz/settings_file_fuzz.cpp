// Feeds any bytes to the settings-file reader: the line splitter that finds the marker and the
// embedded filter block, and the initialization-file reader with every key a load asks for.
#include "app/ini_file.h"
#include "app/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr const char* kSections[] = {"Capture", "Start Trigger", "Stop Trigger", "Filters", ""};
constexpr const char* kKeys[] = {"StopWhenFull", "DiscardWhenFull",  "MaxFileSize", "SlicingOn",
                                 "SliceLength",  "BufferSize",       "TimeTrigger", "FilterTrigger",
                                 "TriggerTime",  "StartStopCapture", "Notify",      "PlaySound",
                                 "Sound",        "ShowMessage",      "Message"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const SettingsFileParts parts = SplitSettingsFile(content);
    // The block never grows beyond the input plus one CR per line.
    if (parts.filterLines.size() > 2 * size + 2)
        __builtin_trap();

    const IniFile ini(content);
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            if (ini.getInt(section, key, 7) < 0)
                __builtin_trap();
            if (ini.getString(section, key, "").size() > IniFile::kMaxText)
                __builtin_trap();
        }
    }
    return 0;
}
