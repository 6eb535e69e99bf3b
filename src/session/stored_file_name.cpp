#include "session/stored_file_name.h"

#include "session/capture_settings.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// Where the extension starts in `name` (its last "." after the last "/"), or npos.
size_t extensionStart(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

// The name split around its extension; ".pkt" is supplied when there is none.
void splitName(const std::string& name, std::string& stem, std::string& extension) {
    const size_t dot = extensionStart(name);
    if (dot == std::string::npos) {
        stem = name;
        extension = ".pkt";
    } else {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

std::string timeTag(const std::tm& t) {
    const int hour = t.tm_hour > 12 ? t.tm_hour - 12 : t.tm_hour;
    char tag[32];
    std::snprintf(tag, sizeof tag, "_%d-%02d-%02d-%s", hour, t.tm_min, t.tm_sec,
                  t.tm_hour >= 12 ? "pm" : "am");
    return tag;
}

} // namespace

std::string StoredFileName(const std::string& quickSaveName, const std::tm& localTime) {
    std::string stem, extension;
    splitName(quickSaveName, stem, extension);
    return stem + timeTag(localTime) + extension;
}

std::string UniqueStoredFileName(const std::string& quickSaveName, const std::tm& localTime,
                                 const std::function<bool(const std::string&)>& exists) {
    std::string stem, extension;
    splitName(quickSaveName, stem, extension);
    stem += timeTag(localTime);
    std::string name = stem + extension;
    // Bounded: a directory holding this many buffers stored in the same second is not plausible.
    for (int counter = 2; exists(name); ++counter) {
        if (counter > 100000)
            return {};
        name = stem + "_" + std::to_string(counter) + extension;
    }
    return name;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string QuickSaveFileName() {
    return CaptureSettings::Load().quickSaveFileName;
}
