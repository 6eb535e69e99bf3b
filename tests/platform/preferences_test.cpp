#include "platform/broadcaster.h"
#include "platform/preferences.h"
#include "support/key_recorder.h"
#include "testing/recording_notifier.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What is on disk, read past the store through a separate settings object.
QVariant storedValue(const QString& path) {
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    disk.setFallbacksEnabled(false);
    return disk.value("3.0/" + path);
}

void storeRaw(const QString& path, const QVariant& value) {
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    disk.setValue("3.0/" + path, value);
    disk.sync();
}

TEST(Preferences, SettingsLiveUnderTheTestsConfigFolder) {
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    EXPECT_TRUE(disk.fileName().startsWith(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"))))
        << disk.fileName().toStdString();
}

TEST(Preferences, MissingIntegerIsWrittenBackWithItsDefault) {
    EXPECT_FALSE(storedValue("Capture/BufferSize").isValid());
    EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 2048), 2048);
    EXPECT_EQ(storedValue("Capture/BufferSize").toInt(), 2048);
    EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 99), 2048);
}

TEST(Preferences, IntegersKeepTheirBitsIncludingNegativeAndColours) {
    SetPrefInt("T", "Negative", -5);
    EXPECT_EQ(GetPrefInt("T", "Negative", 0), -5);
    EXPECT_EQ(GetPrefColor("T", "Unset", 0xC0C0C0), 0xC0C0C0u);
    EXPECT_EQ(GetPrefColor("T", "Unset", 1), 0xC0C0C0u);
    storeRaw("T/NotANumber", "twelve");
    EXPECT_EQ(GetPrefInt("T", "NotANumber", 12), 12);
    EXPECT_EQ(storedValue("T/NotANumber").toInt(), 12);
}

// Texts are counted in characters, not UTF-8 bytes; a longer one than the store keeps is cut to
// what it keeps, written back so, and said once, never silently replaced by the default.
TEST(Preferences, TextsRoundTripAndOverlongTextIsCutWithAWord) {
    RecordingNotifier notes;
    SetPrefString("T", "Name", "PS.PKT");
    EXPECT_EQ(GetPrefString("T", "Name", "x"), "PS.PKT");
    SetPrefString("T", "Empty", "");
    EXPECT_EQ(GetPrefString("T", "Empty", "default"), "");

    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9"; // 150 "é", 300 bytes
    SetPrefString("T", "Accents", accents);
    EXPECT_EQ(GetPrefString("T", "Accents", "short"), accents);
    storeRaw("T/Edge", QString(255, 'b'));
    EXPECT_EQ(GetPrefString("T", "Edge", "short"), std::string(255, 'b'));
    EXPECT_TRUE(notes.messages().empty());

    storeRaw("T/Long", QString(200, QChar(0xE9)) + QString(100, 'a'));
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "\xc3\xa9";
    expected += std::string(55, 'a');
    EXPECT_EQ(GetPrefString("T", "Long", "short"), expected);
    EXPECT_EQ(storedValue("T/Long").toString().toStdString(), expected);
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].text,
              "The setting \"Long\" of \"T\" held 300 characters; a text setting keeps at most "
              "255, so only its first 255 are kept.");
    EXPECT_EQ(GetPrefString("T", "Long", "short"), expected);
    EXPECT_EQ(notes.messages().size(), 1u); // said once: what is stored now is kept whole

    SetPrefString("T", "Comma", "a, b");
    EXPECT_EQ(GetPrefString("T", "Comma", ""), "a, b");
}

TEST(Preferences, EveryWriteBroadcastsTheKeyEvenWhenUnchanged) {
    KeyRecorder recorder;
    RegisterPreferenceListener(&recorder);
    RegisterPreferenceListener(&recorder);
    SetPrefInt("Capture", "SliceLength", 64);
    SetPrefInt("Capture", "SliceLength", 64);
    SetPrefString("Capture", "QuickSaveFileName", "PS.PKT");
    GetPrefInt("Capture", "NeverWritten", 1); // a read writes back silently
    EXPECT_EQ(recorder.keys,
              (std::vector<std::string>{"SliceLength", "SliceLength", "QuickSaveFileName"}));
}

TEST(Preferences, ListenerLeavesThePreferenceBroadcasterWhenDestroyed) {
    {
        KeyRecorder temporary;
        RegisterPreferenceListener(&temporary);
    }
    SetPrefInt("T", "AfterListenerGone", 1); // must not reach the destroyed listener
    for (TListener* l : PreferenceBroadcaster().listeners())
        EXPECT_NE(l, nullptr);
}

TEST(Preferences, MachineWideStoreIsReadButNeverWritten) {
    QSettings system(QSettings::NativeFormat, QSettings::SystemScope, "Orvendel", "Tracelet");
    const std::string systemFile = system.fileName().toStdString();
    ASSERT_FALSE(QFileInfo::exists(system.fileName()));

    // A missing value gives the default and is not written back: no run writes /etc/xdg.
    EXPECT_EQ(GetMachinePrefString("ConfigFiles", "FiltersFile", "TL.flt"), "TL.flt");
    EXPECT_FALSE(QFileInfo::exists(system.fileName())) << systemFile;
    EXPECT_FALSE(storedValue("ConfigFiles/FiltersFile").isValid());

    // The administrator's value is used, and a per-user value of the same name does not count.
    system.setValue("3.0/ConfigFiles/FiltersFile", "site.flt");
    system.sync();
    SetPrefString("ConfigFiles", "FiltersFile", "mine.flt");
    EXPECT_EQ(GetMachinePrefString("ConfigFiles", "FiltersFile", "TL.flt"), "site.flt");
    QFile(system.fileName()).remove();
}

TEST(Preferences, FilterColourTableDefaultsAndBounds) {
    EXPECT_EQ(FilterColor(0), 0x804000u);
    EXPECT_EQ(FilterColor(6), 0x0000FFu);
    EXPECT_EQ(FilterColor(15), 0x808000u);
    EXPECT_EQ(FilterColor(16), 0u);
    EXPECT_EQ(FilterColor(-1), 0u);
    EXPECT_EQ(CustomColorTable()[3], 0xFFFFFFu);
}

TEST(Preferences, ColourTablesLoadOnlyWhenExactly64BytesAndSaveAtExit) {
    ASSERT_EQ(FilterColorTable(), DefaultFilterColorTable());
    storeRaw("Colors/ColorTable", QByteArray(60, '\x11'));
    ASSERT_TRUE(InitializePreferences());
    EXPECT_EQ(FilterColorTable(), DefaultFilterColorTable());

    SaveColorTables();
    const QByteArray saved = storedValue("Colors/ColorTable").toByteArray();
    ASSERT_EQ(saved.size(), 64);
    EXPECT_EQ(saved.left(4), QByteArray("\x00\x40\x80\x00", 4)); // 0x804000, low byte first

    QByteArray table(64, '\0');
    table[4 * 2] = '\x12';
    table[4 * 2 + 1] = '\x34';
    storeRaw("Colors/ColorTable", table);
    ASSERT_TRUE(InitializePreferences());
    EXPECT_EQ(FilterColor(2), 0x3412u);
    EXPECT_EQ(FilterColor(0), 0u);
    FilterColorTable() = DefaultFilterColorTable();
}

TEST(Preferences, InitializeReadsFontAndProgramDirectory) {
    ASSERT_TRUE(InitializePreferences());
    EXPECT_EQ(FixedFontName(), "Courier New");
    EXPECT_EQ(FixedFontSize(), 12);
    EXPECT_EQ(storedValue("Display/FixedFontSize").toInt(), 12);
    EXPECT_EQ(ProgramDirectory(), std::string(std::getenv("TRACELET_HOME")));
}

} // namespace

namespace {

std::string configFileBytes() {
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    std::ifstream in(disk.fileName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A read once parsed the whole settings file again (a 10 MB file made a run take 31 s): reads
// come from memory now, and every write is in the file itself when the call returns.
TEST(Preferences, ReadsComeFromMemoryAndWritesReachTheFileAtOnce) {
    SetPrefInt("Capture", "SliceLength", 96);
    EXPECT_NE(configFileBytes().find("SliceLength=96"), std::string::npos) << configFileBytes();
    SetPrefString("Start Trigger", "Message", "written through");
    EXPECT_NE(configFileBytes().find("Message=written through"), std::string::npos);

    // The file changed behind the store's back, bytes only: a read does not parse it again.
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    std::string bytes = configFileBytes();
    bytes.replace(bytes.find("SliceLength=96"), 14, "SliceLength=1234");
    std::ofstream(disk.fileName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(GetPrefInt("Capture", "SliceLength", 64), 96);
}

} // namespace
