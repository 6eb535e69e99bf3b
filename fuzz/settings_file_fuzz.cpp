// Feeds any bytes to the settings-file reader: the line splitter that finds the marker and the
// embedded filter block, the filter reader over that block (as the merge reads it), and the
// initialization-file reader with every key a load asks for.
#include "app/settings_file.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/ini_file.h"

#include <QSettings>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

constexpr const char* kSections[] = {"Capture", "Start Trigger", "Stop Trigger", "Filters", ""};
constexpr const char* kKeys[] = {"StopWhenFull", "DiscardWhenFull",  "MaxFileSize", "SlicingOn",
                                 "SliceLength",  "BufferSize",       "TimeTrigger", "FilterTrigger",
                                 "TriggerTime",  "StartStopCapture", "Notify",      "PlaySound",
                                 "Sound",        "ShowMessage",      "Message"};

} // namespace

// The filter set reads its mode from the preference store: keep that store in a folder of the
// fuzzer's own, never the user's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/tracelet-fuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(folder));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const SettingsFileParts parts = SplitSettingsFile(content);
    // The block never grows beyond the input plus one CR per line.
    if (parts.filterLines.size() > 2 * size + 2)
        __builtin_trap();
    if (parts.filtersComplete) {
        FiltDoc filters(false);
        std::istringstream block(parts.filterLines);
        readFilterFile(block, filters);
    }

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
