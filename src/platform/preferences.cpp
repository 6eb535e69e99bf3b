#include "platform/preferences.h"

#include "platform/broadcaster.h"
#include "platform/foreign_text.h"
#include "platform/notifier.h"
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

enum class TextRead { Missing, Whole, Cut };

// A text of more than kMaxPrefTextCharacters comes back cut to them. Characters are counted, not
// bytes: counting UTF-8 bytes made a message of 150 "é" (300 bytes) read as missing.
TextRead readText(QSettings::Scope scope, const char* section, const char* key, std::string& out,
                  size_t* characters = nullptr) {
    const QVariant value = Store::of(scope).value(valuePath(section, key));
    if (!value.isValid())
        return TextRead::Missing;
    // A hand-edited text holding commas comes back from the INI file as a list.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QStringLiteral(", "))
                             : value.toString();
    const QByteArray bytes = text.toUtf8();
    const std::string_view whole(bytes.constData(), static_cast<size_t>(bytes.size()));
    const size_t count = utf8Characters(whole);
    if (characters)
        *characters = count;
    out = std::string(utf8Prefix(whole, kMaxPrefTextCharacters));
    return count > kMaxPrefTextCharacters ? TextRead::Cut : TextRead::Whole;
}

std::string textPref(QSettings::Scope scope, const char* section, const char* key,
                     const std::string& defaultValue) {
    std::string text;
    size_t characters = 0;
    switch (readText(scope, section, key, text, &characters)) {
    case TextRead::Whole:
        return text;
    case TextRead::Cut:
        // Mended: a longer text was taken as missing and silently replaced by the default at the
        // next start (a trigger message lost with no word). What can be kept is kept, and said.
        writeValue(scope, section, key, QString::fromStdString(text));
        notifier().showMessage("The setting \"" + std::string(key) + "\" of \"" + section +
                                   "\" held " + std::to_string(characters) +
                                   " characters; a text setting keeps at most " +
                                   std::to_string(kMaxPrefTextCharacters) + ", so only its first " +
                                   std::to_string(kMaxPrefTextCharacters) + " are kept.",
                               "", NotifyIcon::Warning);
        return text;
    case TextRead::Missing:
        break;
    }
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
    return readText(QSettings::SystemScope, section, key, text) == TextRead::Missing ? defaultValue
                                                                                     : text;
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
