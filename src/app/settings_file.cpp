#include "app/settings_file.h"

#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/foreign_text.h"
#include "platform/ini_file.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/replacing_file.h"
#include "platform/unique_fd.h"
#include "session/capture_settings.h"
#include "triggers/trigger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The capture lines in file order. "DiscardWhenFull" defaults differently on the two sides: a
// file without the line means storing to disk. "OverwriteWhenFull" comes last, after the six
// lines every reader knows; a file without it reads as before it existed.
constexpr CaptureValue kCaptureValues[] = {
    {"StopWhenFull", 1, 1},      {"DiscardWhenFull", 1, 0}, {"MaxFileSize", 10, 10},
    {"SlicingOn", 0, 0},         {"SliceLength", 64, 64},   {"BufferSize", 4096, 4096},
    {"OverwriteWhenFull", 0, 0},
};

enum class TriggerValueKind { Integer, Time, Sound, Message };

struct TriggerValue {
    const char* key;
    TriggerValueKind kind;
    bool stopOnly = false;
};

// The nine trigger lines in file order.
constexpr TriggerValue kTriggerValues[] = {
    {"TimeTrigger", TriggerValueKind::Integer}, {"FilterTrigger", TriggerValueKind::Integer},
    {"TriggerTime", TriggerValueKind::Time},    {"StartStopCapture", TriggerValueKind::Integer},
    {"Notify", TriggerValueKind::Integer},      {"PlaySound", TriggerValueKind::Integer},
    {"Sound", TriggerValueKind::Sound},         {"ShowMessage", TriggerValueKind::Integer},
    {"Message", TriggerValueKind::Message},     {"StopDelay", TriggerValueKind::Integer, true},
};

bool inSection(const TriggerValue& v, const char* section) {
    return !v.stopOnly || std::string_view(section) == Trigger::kStopName;
}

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

// Texts leave the program on one line: a message of several lines is escaped, so none of its
// lines can be read back as a section or a setting.
void appendValue(std::string& out, const char* key, std::string_view value) {
    out.append(key).append("=").append(iniTextValue(value)).append("\r\n");
}

void appendTriggerSection(std::string& out, const char* section, int32_t timeOfSaving) {
    appendSection(out, section, true);
    for (const TriggerValue& v : kTriggerValues) {
        if (!inSection(v, section))
            continue;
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

// Mended: the classic reader's leading digits took "1e3" as 1, "512abc" as 512 and "-1" as 0, and
// so stored values nobody wrote. Every number the file holds must be one.
std::string numberProblem(const IniFile& ini) {
    auto check = [&](const char* section, const char* key) -> std::string {
        int32_t value = 0;
        if (ini.readInt(section, key, value) != IniFile::IntValue::NotANumber)
            return {};
        std::string text = *ini.find(section, key);
        if (text.size() > 40)
            text = text.substr(0, 40) + "...";
        return "\"" + std::string(key) + "\" in [" + section + "] is \"" + text +
               "\", which is not a whole number.";
    };
    for (const CaptureValue& v : kCaptureValues)
        if (std::string problem = check(kCaptureSection, v.key); !problem.empty())
            return problem;
    for (const char* section : kTriggerSections)
        for (const TriggerValue& v : kTriggerValues)
            if (v.kind != TriggerValueKind::Sound && v.kind != TriggerValueKind::Message)
                if (std::string problem = check(section, v.key); !problem.empty())
                    return problem;
    return {};
}

// A number of the file (checked by numberProblem), or the default when the file lacks it.
int32_t fileInt(const IniFile& ini, const char* section, const char* key, int32_t defaultValue) {
    int32_t value = defaultValue;
    return ini.readInt(section, key, value) == IniFile::IntValue::Number ? value : defaultValue;
}

// A text value as the program keeps it: the file's 8-bit text (written elsewhere) made UTF-8, at
// most as many characters as the store keeps. The whole value is read, so that a text the store
// keeps whole (255 characters) comes back whole, and what is cut is named in `cut`.
std::string fileText(const IniFile& ini, const char* section, const char* key, std::string& cut) {
    const std::string text =
        textFromForeignBytes(ini.getString(section, key, "", std::string::npos));
    if (utf8Characters(text) <= kMaxPrefTextCharacters)
        return text;
    cut += std::string(cut.empty() ? "" : ", ") + "\"" + key + "\" of [" + section + "]";
    return std::string(utf8Prefix(text, kMaxPrefTextCharacters));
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

} // namespace

// A section line holds no TAB; the first line of a filter record always does. So a line of the
// filter block that begins with "[" and holds a TAB is a filter whose name begins with "[" (the
// filter reader refuses it), not the end of the block.
static bool isFilterRecordLine(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line.find('\t') != std::string_view::npos;
}

SettingsFileParts SplitSettingsFile(std::string_view content) {
    // Whole lines are read, whatever their length: a long filter line is copied in one piece and
    // only a "[" at the start of a line ends the filter block.
    enum class State { ExpectMarker, SkipOne, Copy } state = State::ExpectMarker;
    SettingsFileParts parts;
    parts.valueText.reserve(content.size());
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const bool hasLineEnd = end != std::string_view::npos;
        const std::string_view raw = content.substr(0, hasLineEnd ? end + 1 : content.size());
        std::string_view line = content.substr(0, end);
        content.remove_prefix(raw.size());
        if (hasLineEnd && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        switch (state) {
        case State::ExpectMarker:
            if (line.find(kMarker) == std::string_view::npos) {
                parts.accepted = false;
                parts.filterLines.clear();
                parts.valueText.clear();
                return parts;
            }
            state = State::SkipOne;
            break;
        case State::SkipOne:
            state = State::Copy;
            break;
        case State::Copy:
            if (!line.empty() && line.front() == '[') {
                if (!isFilterRecordLine(line)) {
                    parts.filtersComplete = true;
                    parts.valueText.append(raw);
                    parts.valueText.append(content);
                    return parts;
                }
                // Kept from the values: the reader would take it for a section.
                parts.filterLines.append(line);
                if (hasLineEnd)
                    parts.filterLines.append("\r\n");
                parts.valueText.append("\n");
                continue;
            }
            parts.filterLines.append(line);
            if (hasLineEnd)
                parts.filterLines.append("\r\n");
            break;
        }
        parts.valueText.append(raw);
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
    // Overwriting is continuous capture to a reader that does not know it: the nearest of the
    // policies it knows is discarding, which also keeps no packet file.
    const bool overwrite = GetPrefInt(kCaptureSection, "StopWhenFull", 1) == 0 &&
                           GetPrefInt(kCaptureSection, "OverwriteWhenFull", 0) != 0;
    for (const CaptureValue& v : kCaptureValues) {
        const int32_t value = overwrite && std::string_view(v.key) == "DiscardWhenFull"
                                  ? 1
                                  : GetPrefInt(kCaptureSection, v.key, v.storeDefault);
        appendValue(out, v.key, std::to_string(value));
    }
    const int32_t timeOfSaving = CurrentTriggerTime();
    for (const char* section : kTriggerSections)
        appendTriggerSection(out, section, timeOfSaving);

    if (!file.write(out) || !file.commit()) {
        warn("Failed to save settings file", "Application Error");
        return false;
    }
    return true;
}

// Creates the temporary filter file under a name of its own, exclusively (never through a link
// or over another run's file); -1 when it cannot.
static UniqueFd createTemporaryFilterFile(std::string& name) {
    char pattern[] = "TLTemp-XXXXXX.flt";
    UniqueFd fd(::mkstemps(pattern, 4));
    if (fd)
        name = pattern;
    return fd;
}

int32_t SettingsFileBufferSize(const std::string& path) {
    std::string content;
    if (!ReadWholeFile(path, content))
        return -1;
    const SettingsFileParts parts = SplitSettingsFile(content);
    if (!parts.accepted)
        return -1;
    const IniFile ini(parts.valueText);
    for (const CaptureValue& v : kCaptureValues)
        if (std::string_view(v.key) == "BufferSize")
            return ini.getInt(kCaptureSection, v.key, v.fileDefault);
    return -1;
}

bool LoadSettingsFile(const std::string& path, bool* refused) {
    if (refused)
        *refused = false;
    // What is wrong with the file itself (not with reading or the disk) is the user's to mend.
    auto refuse = [&](const std::string& text) {
        if (refused)
            *refused = true;
        warn(text, "Usage Error");
        return false;
    };
    std::string content;
    if (!ReadWholeFile(path, content)) {
        warn("Failed to load settings file", "Application Error");
        return false;
    }
    const SettingsFileParts parts = SplitSettingsFile(content);
    if (!parts.accepted)
        return refuse(path + " is not a valid Tracelet settings file");
    // Values that are no numbers, and a buffer size no buffer can be made of, are refused
    // before anything changes.
    const IniFile ini(parts.valueText);
    if (const std::string problem = numberProblem(ini); !problem.empty())
        return refuse(path + ": " + problem);
    {
        const int32_t kilobytes = fileInt(ini, kCaptureSection, "BufferSize", 4096);
        // A buffer larger than the memory the process may use is not stored either: touched
        // whole at set-up, it got the process killed at every start.
        std::string problem = bufferSizeProblem(kilobytes);
        if (problem.empty())
            problem = bufferMemoryProblem(kilobytes);
        if (!problem.empty())
            return refuse(path + ": " + problem);
    }

    std::string tempName;
    UniqueFd temp = createTemporaryFilterFile(tempName);
    if (!temp) {
        warn("Failed to load settings file", "Application Error");
        return false;
    }
    struct TempFileRemover {
        const std::string& name;
        ~TempFileRemover() { ::unlink(name.c_str()); }
    } remover{tempName};
    // A filter block that did not reach the disk whole must not be merged in part; nothing has
    // changed yet, so the load ends here.
    bool written = true;
    for (size_t done = 0; written && done < parts.filterLines.size();) {
        const ssize_t n =
            ::write(temp.get(), parts.filterLines.data() + done, parts.filterLines.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? size_t(n) : 0;
    }
    if (!temp.close() || !written) {
        warn("Failed to load settings file", "Application Error");
        return false;
    }

    for (const CaptureValue& v : kCaptureValues)
        SetPrefInt(kCaptureSection, v.key, fileInt(ini, kCaptureSection, v.key, v.fileDefault));
    std::string cutTexts;
    for (const char* section : kTriggerSections) {
        for (const TriggerValue& v : kTriggerValues) {
            if (!inSection(v, section))
                continue;
            if (std::string_view(v.key) == "StopDelay")
                SetPrefInt(section, v.key,
                           std::clamp(ini.getInt(section, v.key, 0), 0, Trigger::kMaxStopDelay));
            else if (v.kind == TriggerValueKind::Sound || v.kind == TriggerValueKind::Message)
                SetPrefString(section, v.key, fileText(ini, section, v.key, cutTexts));
            else
                SetPrefInt(section, v.key, fileInt(ini, section, v.key, 0));
        }
    }
    if (!cutTexts.empty())
        warn(path + ": a text setting keeps at most " + std::to_string(kMaxPrefTextCharacters) +
                 " characters; only the first " + std::to_string(kMaxPrefTextCharacters) + " of " +
                 cutTexts + " are kept.",
             "Error");

    if (Trigger* stop = stopTrigger())
        stop->LoadFromPreferences();
    if (Trigger* start = startTrigger())
        start->LoadFromPreferences();

    // Damage and refused names in the filter block are told with the settings file's own name
    // and line numbers.
    if (parts.filtersComplete)
        importFilters(tempName, FilterFileOrigin{path, SettingsFileParts::kFirstFilterLine});
    rearmTriggers();
    return true;
}
