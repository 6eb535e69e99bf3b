#include "platform/preferences.h"

#include "platform/broadcaster.h"
#include "platform/program_directory.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstring>
#include <mutex>

namespace {

constexpr const char* kOrganisation = "Orvendel";
constexpr const char* kApplication = "Tracelet";
constexpr const char* kVersionFolder = "3.0";
constexpr int kMaxTextBytes = 255;
constexpr int kColorTableBytes = 64;

constexpr ColorTable kDefaultFilterColors = {
    0x804000, 0xFF8000, 0x400040, 0x804040, 0x000080, 0x800080, 0x0000FF, 0x808080,
    0x808040, 0x800040, 0x004040, 0x400000, 0xFF0000, 0xFF0080, 0x008080, 0x808000,
};

ColorTable g_filterColors = kDefaultFilterColors;
ColorTable g_customColors = [] {
    ColorTable t;
    t.fill(0xFFFFFF);
    return t;
}();
std::string g_programDirectory;
std::string g_programDirectoryProblem; // why the program directory must not be used
std::string g_fixedFontName = "Courier New";
int32_t g_fixedFontSize = 12;

TBroadcaster& broadcaster() {
    static TBroadcaster instance;
    return instance;
}

QString valuePath(const char* section, const char* key) {
    return QStringLiteral("%1/%2/%3")
        .arg(QLatin1String(kVersionFolder), QString::fromUtf8(section), QString::fromUtf8(key));
}

// One settings object per scope for the whole run: it parses the file once and answers reads
// from memory (a new object per read parsed the whole file each time: a 10 MB file made a run
// take 31 s). Writes are synced at once, so they reach the file before the call returns; a sync
// also takes in what another process wrote to the file meanwhile. The capture thread reads too,
// so every use holds the lock.
class Store {
  public:
    static Store& of(QSettings::Scope scope) {
        static Store user(QSettings::UserScope);
        static Store system(QSettings::SystemScope);
        return scope == QSettings::SystemScope ? system : user;
    }
    QVariant value(const QString& path) {
        std::lock_guard lock(m_mutex);
        return m_settings.value(path);
    }
    void setValue(const QString& path, const QVariant& value) {
        std::lock_guard lock(m_mutex);
        m_settings.setValue(path, value);
        m_settings.sync();
    }

  private:
    explicit Store(QSettings::Scope scope)
        : m_settings(QSettings::NativeFormat, scope, QLatin1String(kOrganisation),
                     QLatin1String(kApplication)) {
        // Per-user reads must not fall through to the machine-wide values.
        m_settings.setFallbacksEnabled(false);
    }
    std::mutex m_mutex;
    QSettings m_settings;
};

// Each write reaches the file before the call returns, as a registry write would.
void writeValue(QSettings::Scope scope, const char* section, const char* key,
                const QVariant& value) {
    Store::of(scope).setValue(valuePath(section, key), value);
}

// A 32-bit value as the registry keeps it: the bits matter, not whether it was signed.
bool readDword(const char* section, const char* key, uint32_t& out) {
    const QVariant value = Store::of(QSettings::UserScope).value(valuePath(section, key));
    if (!value.isValid())
        return false;
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < INT32_MIN || number > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(number);
    return true;
}

bool readText(QSettings::Scope scope, const char* section, const char* key, std::string& out) {
    const QVariant value = Store::of(scope).value(valuePath(section, key));
    if (!value.isValid())
        return false;
    // A hand-edited text holding commas comes back from the INI file as a list.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QStringLiteral(", "))
                             : value.toString();
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxTextBytes)
        return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

std::string textPref(QSettings::Scope scope, const char* section, const char* key,
                     const std::string& defaultValue) {
    std::string text;
    if (readText(scope, section, key, text))
        return text;
    writeValue(scope, section, key, QString::fromStdString(defaultValue));
    return defaultValue;
}

void readColorTable(const char* key, ColorTable& table) {
    const QVariant value = Store::of(QSettings::UserScope).value(valuePath("Colors", key));
    if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
        return;
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() != kColorTableBytes)
        return;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 * i;
        table[i] =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

void writeColorTable(const char* key, const ColorTable& table) {
    QByteArray bytes(kColorTableBytes, '\0');
    for (size_t i = 0; i < table.size(); ++i) {
        for (int b = 0; b < 4; ++b)
            bytes[int(4 * i) + b] = char((table[i] >> (8 * b)) & 0xFF);
    }
    writeValue(QSettings::UserScope, "Colors", key, bytes);
}

} // namespace

int32_t GetPrefInt(const char* section, const char* key, int32_t defaultValue) {
    uint32_t bits = 0;
    if (readDword(section, key, bits))
        return static_cast<int32_t>(bits);
    writeValue(QSettings::UserScope, section, key, defaultValue);
    return defaultValue;
}

void SetPrefInt(const char* section, const char* key, int32_t value) {
    writeValue(QSettings::UserScope, section, key, value);
    broadcaster().broadcast(PreferenceChanged, const_cast<char*>(key));
}

std::string GetPrefString(const char* section, const char* key, const std::string& defaultValue) {
    return textPref(QSettings::UserScope, section, key, defaultValue);
}

void SetPrefString(const char* section, const char* key, const std::string& value) {
    writeValue(QSettings::UserScope, section, key, QString::fromStdString(value));
    broadcaster().broadcast(PreferenceChanged, const_cast<char*>(key));
}

ColorRef GetPrefColor(const char* section, const char* key, ColorRef defaultValue) {
    uint32_t bits = 0;
    if (readDword(section, key, bits))
        return bits;
    writeValue(QSettings::UserScope, section, key, defaultValue);
    return defaultValue;
}

std::string GetMachinePrefString(const char* section, const char* key,
                                 const std::string& defaultValue) {
    // The machine-wide store belongs to the administrator: it is only read, and a missing value
    // gives the default without being written back, so no run (not even one as root) writes to
    // the system's configuration folder.
    std::string text;
    return readText(QSettings::SystemScope, section, key, text) ? text : defaultValue;
}

void RegisterPreferenceListener(TListener* listener) {
    broadcaster().subscribe(listener);
}
TBroadcaster& PreferenceBroadcaster() {
    return broadcaster();
}

ColorRef FilterColor(int index) {
    if (index < 0 || index >= static_cast<int>(g_filterColors.size()))
        return 0;
    return g_filterColors[static_cast<size_t>(index)];
}

ColorTable& FilterColorTable() {
    return g_filterColors;
}
ColorTable& CustomColorTable() {
    return g_customColors;
}
const ColorTable& DefaultFilterColorTable() {
    return kDefaultFilterColors;
}

bool InitializePreferences() {
    g_programDirectory = findProgramDirectory(&g_programDirectoryProblem);
    g_fixedFontName = GetPrefString("Display", "FixedFontName", "Courier New");
    g_fixedFontSize = GetPrefInt("Display", "FixedFontSize", 12);
    readColorTable("ColorTable", g_filterColors);
    readColorTable("CustomColors", g_customColors);
    return true;
}

void SaveColorTables() {
    writeColorTable("ColorTable", g_filterColors);
    writeColorTable("CustomColors", g_customColors);
}

const std::string& ProgramDirectory() {
    return g_programDirectory;
}
const std::string& ProgramDirectoryProblem() {
    return g_programDirectoryProblem;
}
const std::string& FixedFontName() {
    return g_fixedFontName;
}
int32_t FixedFontSize() {
    return g_fixedFontSize;
}
