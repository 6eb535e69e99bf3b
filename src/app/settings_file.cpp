#include "app/settings_file.h"

#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/ini_file.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/replacing_file.h"
#include "triggers/trigger.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kMarker = "TraceletSettings";
constexpr const char* kFiltersSection = "Filters";
constexpr const char* kCaptureSection = "Capture";
constexpr const char* kFilterFile = "TL.flt";

struct CaptureValue {
    const char* key;
    int32_t storeDefault; // when saving from a store that lacks the value
    int32_t fileDefault;  // when loading a file that lacks the line
};

// The six capture lines in file order. "DiscardWhenFull" defaults differently on the two sides:
// a file without the line means storing to disk.
constexpr CaptureValue kCaptureValues[] = {
    {"StopWhenFull", 1, 1}, {"DiscardWhenFull", 1, 0}, {"MaxFileSize", 10, 10},
    {"SlicingOn", 0, 0},    {"SliceLength", 64, 64},   {"BufferSize", 4096, 4096},
};

enum class TriggerValueKind { Integer, Time, Sound, Message };

struct TriggerValue {
    const char* key;
    TriggerValueKind kind;
};

// The nine trigger lines in file order.
constexpr TriggerValue kTriggerValues[] = {
    {"TimeTrigger", TriggerValueKind::Integer}, {"FilterTrigger", TriggerValueKind::Integer},
    {"TriggerTime", TriggerValueKind::Time},    {"StartStopCapture", TriggerValueKind::Integer},
    {"Notify", TriggerValueKind::Integer},      {"PlaySound", TriggerValueKind::Integer},
    {"Sound", TriggerValueKind::Sound},         {"ShowMessage", TriggerValueKind::Integer},
    {"Message", TriggerValueKind::Message},
};

constexpr const char* kTriggerSections[] = {Trigger::kStartName, Trigger::kStopName};

void warn(const std::string& text, const char* caption) {
    notifier().showMessage(text, caption, NotifyIcon::Warning);
}

// Appends text with every line end made CR LF, as a text-mode write would give it. A text that
// already holds CR LF keeps one CR, not two.
void appendWithCrLf(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            out.append(text);
            return;
        }
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.append(line);
        out.append("\r\n");
        text.remove_prefix(end + 1);
    }
}

void appendSection(std::string& out, const char* name, bool afterBlankLine) {
    if (afterBlankLine)
        out.append("\r\n");
    out.append("[").append(name).append("]\r\n");
}

void appendValue(std::string& out, const char* key, std::string_view value) {
    out.append(key).append("=");
    appendWithCrLf(out, value);
    out.append("\r\n");
}

void appendTriggerSection(std::string& out, const char* section, int32_t timeOfSaving) {
    appendSection(out, section, true);
    for (const TriggerValue& v : kTriggerValues) {
        switch (v.kind) {
        case TriggerValueKind::Integer:
            appendValue(out, v.key, std::to_string(GetPrefInt(section, v.key, 0)));
            break;
        case TriggerValueKind::Time:
            appendValue(out, v.key, std::to_string(GetPrefInt(section, v.key, timeOfSaving)));
            break;
        case TriggerValueKind::Sound: {
            const std::string sound = GetPrefString(section, v.key, "");
            appendValue(out, v.key, sound.empty() ? "Ding.wav" : sound);
            break;
        }
        case TriggerValueKind::Message: {
            const std::string message = GetPrefString(section, v.key, "");
            appendValue(out, v.key,
                        message.empty() ? std::string(section) + " was activated" : message);
            break;
        }
        }
    }
}

// The filter file whose lines the settings file carries: the one the main filter set uses, saved
// first when it has unsaved changes, so the copy holds the filters as they stand. False when that
// save failed: the file on disk is stale and must not be passed off as the current filters.
bool filterFileForSave(std::string& file) {
    FiltDoc* set = mainFilterSet();
    if (!set || set->path().empty()) {
        file = kFilterFile;
        return true;
    }
    file = set->path();
    return !set->isDirty() || set->save(false);
}

// A loaded trigger takes effect at once, as after an edit: the stop trigger's filter code follows
// its start/stop capture, and the capture document rebuilds both trigger programs of the board.
void rearmTriggers() {
    UpdateStopTriggerCode();
    if (FiltDoc* filters = mainFilterSet()) {
        filters->stopTriggerChanged();
        filters->startTriggerChanged();
    }
}

// Deletes the temporary filter file when the load ends, whichever way it ends.
struct TempFileRemover {
    ~TempFileRemover() { std::remove(kSettingsTempFilterFile); }
};

} // namespace

SettingsFileParts SplitSettingsFile(std::string_view content) {
    // Whole lines are read, whatever their length: a long filter line is copied in one piece and
    // only a "[" at the start of a line ends the filter block.
    enum class State { ExpectMarker, SkipOne, Copy } state = State::ExpectMarker;
    SettingsFileParts parts;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const bool hasLineEnd = end != std::string_view::npos;
        std::string_view line = content.substr(0, end);
        content.remove_prefix(hasLineEnd ? end + 1 : content.size());
        if (hasLineEnd && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        switch (state) {
        case State::ExpectMarker:
            if (line.find(kMarker) == std::string_view::npos) {
                parts.accepted = false;
                parts.filterLines.clear();
                return parts;
            }
            state = State::SkipOne;
            break;
        case State::SkipOne:
            state = State::Copy;
            break;
        case State::Copy:
            if (!line.empty() && line.front() == '[') {
                parts.filtersComplete = true;
                return parts;
            }
            parts.filterLines.append(line);
            if (hasLineEnd)
                parts.filterLines.append("\r\n");
            break;
        }
    }
    return parts;
}

bool SaveSettingsFile(const std::string& path) {
    ReplacingFile file(path);
    if (!file.open()) {
        warn("Failed to save settings file", "Application Error");
        return false;
    }
    std::string filterFile;
    std::string filters;
    if (!filterFileForSave(filterFile) || !ReadWholeFile(filterFile, filters)) {
        file.discard();
        warn("Failed to open filters file " + filterFile, "Installation Error");
        return false;
    }

    std::string out;
    appendSection(out, kMarker, false);
    appendSection(out, kFiltersSection, false);
    appendWithCrLf(out, filters);
    appendSection(out, kCaptureSection, true);
    for (const CaptureValue& v : kCaptureValues)
        appendValue(out, v.key, std::to_string(GetPrefInt(kCaptureSection, v.key, v.storeDefault)));
    const int32_t timeOfSaving = CurrentTriggerTime();
    for (const char* section : kTriggerSections)
        appendTriggerSection(out, section, timeOfSaving);

    if (!file.write(out) || !file.commit()) {
        warn("Failed to save settings file", "Application Error");
        return false;
    }
    return true;
}

bool LoadSettingsFile(const std::string& path) {
    std::string content;
    if (!ReadWholeFile(path, content)) {
        warn("Failed to load settings file", "Application Error");
        return false;
    }
    // Never written through a link left under that name: the program writes its own file or
    // none.
    const int fd = ::open(kSettingsTempFilterFile,
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::FILE* temp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!temp) {
        if (fd >= 0)
            ::close(fd);
        warn("Failed to load settings file", "Application Error");
        return false;
    }
    TempFileRemover remover;

    const SettingsFileParts parts = SplitSettingsFile(content);
    if (!parts.accepted) {
        std::fclose(temp);
        warn(path + " is an anvalid Tracelet settings file", "Usage Error");
        return false;
    }
    // A filter block that did not reach the disk whole must not be merged in part; nothing has
    // changed yet, so the load ends here.
    const bool written = std::fwrite(parts.filterLines.data(), 1, parts.filterLines.size(), temp) ==
                         parts.filterLines.size();
    if (std::fclose(temp) != 0 || !written) {
        warn("Failed to load settings file", "Application Error");
        return false;
    }

    const IniFile ini(content);
    for (const CaptureValue& v : kCaptureValues)
        SetPrefInt(kCaptureSection, v.key, ini.getInt(kCaptureSection, v.key, v.fileDefault));
    for (const char* section : kTriggerSections) {
        for (const TriggerValue& v : kTriggerValues) {
            if (v.kind == TriggerValueKind::Sound || v.kind == TriggerValueKind::Message)
                SetPrefString(section, v.key, ini.getString(section, v.key, ""));
            else
                SetPrefInt(section, v.key, ini.getInt(section, v.key, 0));
        }
    }

    if (Trigger* stop = stopTrigger())
        stop->LoadFromPreferences();
    if (Trigger* start = startTrigger())
        start->LoadFromPreferences();

    if (parts.filtersComplete)
        importFilters(kSettingsTempFilterFile);
    rearmTriggers();
    return true;
}
