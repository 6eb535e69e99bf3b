/*
 * Saves and loads settings files against a real preference store and real files in the working
 * directory, and checks the bytes written, the values stored, the live triggers and the messages
 * shown. A typical test fills the store, saves, clears the store, loads, and then compares, so
 * that a value can come back only by way of the file. Expected values are read from the store with
 * plain QSettings instead of the preference functions under test. The store, the filter file, the
 * triggers and the main filter set are shared by the whole process, so the fixture resets the
 * store and filter file before each test and destroys the triggers after it. Tests that look at
 * live triggers create them before they load.
 */
#include "app/settings_file.h"

#include "filters/filter.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "platform/broadcaster.h"
#include "platform/ini_file.h"
#include "platform/preferences.h"
#include "session/capture_settings.h"
#include "support/address_space_limit.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The filter file each fixture test starts with. Its lines already end in CR LF, so a save has to
// embed it byte for byte, and its one filter, "Web", is the first entry in the tests that merge
// filters into TL.flt.
constexpr const char* kFilters = "Web\t3\t8000e013\tP(1 08/c0)\r\n"
                                 "\tA(21 c0d87c01/f0)\r\n"
                                 ";\r\n";

// Binary mode keeps line ends as given, since many tests depend on the difference between LF and
// CR LF. An existing file is replaced, which lets one test write "in.ini" several times.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The result of the read is not checked here; a file that could not be read shows up as a mismatch
// in the caller's comparison.
std::string readFile(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// Builds the text of enabled filters with the program's own record writer, so expected blocks and
// input files follow the real format without spelling it out. The records are joined with nothing
// between them and no section line after them.
std::string filterRecords(std::initializer_list<const char*> names) {
    std::ostringstream out;
    for (const char* name : names) {
        Filter f(name);
        f.flags.enabled = 1;
        writeFilterRecord(out, f);
    }
    return out.str();
}

// Looks a value up without going through GetPrefInt or GetPrefString, because reading a missing
// value through the preferences can store its default and so hide that it was missing. A key that
// does not exist gives an invalid QVariant, which one test relies on.
QVariant stored(const QString& path) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    // Without this, QSettings would answer for a missing key from the organisation-wide or
    // system-wide settings.
    s.setFallbacksEnabled(false);
    return s.value("3.0/" + path);
}

// Removes all the keys of this user and application, not just those below "3.0/". The sync writes
// the removal out at once, so that other QSettings objects start from the empty store.
void clearStore() {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    s.clear();
    s.sync();
}

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clearStore();
        writeFile("TL.flt", kFilters);
    }
    void TearDown() override {
        // Triggers made by CreateTriggers outlive the test body; without this the next test would
        // begin with the values loaded here.
        DestroyTriggers();
        // With an error code remove_all does not throw, and a name that does not exist is no
        // error. It also removes directories, which matters because one test makes "TLTemp.flt" a
        // directory.
        std::error_code ec;
        for (const char* name : {"TL.flt", "TLTemp.flt", "saved.ini", "in.ini", "other.flt"})
            fs::remove_all(name, ec);
    }
    // Collects the messages that would otherwise be shown to the user. Where a test builds a
    // RecordingNotifier of its own, the messages are expected in that one for as long as it lives.
    RecordingNotifier recorder;
};

// The file an empty store gives when the start trigger read the time tStart and the stop trigger
// tStop (a save may cross a second boundary between the two).
std::string emptyStoreFile(const std::string& filters, int32_t tStart, int32_t tStop) {
    // The line break before "[Capture]" is added whatever the filter text ends with. After "a\r\n"
    // it makes a blank line, while after "a\r\nb" it only ends the line "b".
    std::string out = "[TraceletSettings]\r\n[Filters]\r\n" + filters +
                      "\r\n[Capture]\r\nStopWhenFull=1\r\nDiscardWhenFull=1\r\nMaxFileSize=10\r\n"
                      "SlicingOn=0\r\nSliceLength=64\r\nBufferSize=4096\r\nOverwriteWhenFull=0\r\n";
    const std::pair<const char*, int32_t> triggers[] = {{"Start Trigger", tStart},
                                                        {"Stop Trigger", tStop}};
    for (const auto& [name, t] : triggers) {
        out += std::string("\r\n[") + name + "]\r\nTimeTrigger=0\r\nFilterTrigger=0\r\n" +
               "TriggerTime=" + std::to_string(t) +
               "\r\nStartStopCapture=0\r\nNotify=0\r\nPlaySound=0\r\nSound=Ding.wav\r\n"
               "ShowMessage=0\r\nMessage=" +
               name + " was activated\r\n";
        // The stop delay belongs to the stop trigger alone and is the last line of its section.
        // The name is turned into a std::string because comparing two char pointers would compare
        // addresses.
        if (std::string(name) == "Stop Trigger")
            out += "StopDelay=0\r\n";
    }
    return out;
}

// Accepts the file if it matches for one possible pair of trigger times between the two clock
// readings. The start trigger is read first, so tStop never lies before tStart: with before = 100
// and after = 101 the pairs tried are (100, 100), (100, 101) and (101, 101). If the clock did not
// move, there is just one comparison.
void expectEmptyStoreFile(const std::string& filters, int32_t before, int32_t after) {
    const std::string written = readFile("saved.ini");
    for (int32_t tStart = before; tStart <= after; ++tStart) {
        for (int32_t tStop = tStart; tStop <= after; ++tStop) {
            if (written == emptyStoreFile(filters, tStart, tStop))
                return;
        }
    }
    ADD_FAILURE() << "unexpected file:\n" << written;
}

TEST_F(SettingsFileTest, SavingAnEmptyStoreGivesExactlyTheDefaultLines) {
    // Must be read before the save, and the upper bound after it, so that the times the save picks
    // up lie between the two.
    const int32_t before = CurrentTriggerTime();
    ASSERT_TRUE(SaveSettingsFile("saved.ini"));
    expectEmptyStoreFile(kFilters, before, CurrentTriggerTime());
    EXPECT_TRUE(recorder.calls().empty());
    // Reading the missing values stored their defaults.
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 4096);
    EXPECT_EQ(stored("Stop Trigger/Sound").toString(), "");
}

// A lone LF becomes CR LF, an existing CR LF is not doubled, a last line without a line end stays
// without one, and a line of 600 characters comes through as a single line.
TEST_F(SettingsFileTest, TheFilterFileIsCopiedWithCrLfLineEnds) {
    struct Case {
        std::string filterFile;
        std::string copied;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {std::string(600, 'x') + "\n", std::string(600, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        // The save of the previous case left defaults in the store, so it has to be emptied again
        // for the expected text of an empty store to hold.
        clearStore();
        writeFile("TL.flt", c.filterFile);
        const int32_t before = CurrentTriggerTime();
        ASSERT_TRUE(SaveSettingsFile("saved.ini"));
        expectEmptyStoreFile(c.copied, before, CurrentTriggerTime());
    }
}

// Fills the store with values that differ from those an empty store is saved with, so that a
// setting lost on the way shows up. The two arrays are matched by index: capture[2] = 25 goes to
// keys[2], "MaxFileSize".
void storeSampleValues() {
    const int32_t capture[] = {0, 0, 25, 1, 128, 8192};
    const char* keys[] = {"StopWhenFull", "DiscardWhenFull", "MaxFileSize",
                          "SlicingOn",    "SliceLength",     "BufferSize"};
    for (int i = 0; i < 6; ++i)
        SetPrefInt("Capture", keys[i], capture[i]);
    Trigger start(Trigger::kStartName);
    start.setTimeTrigger(true);
    // Two hours ahead, so the time is still to come when the file is loaded and the live trigger
    // keeps it. The stop trigger below gets 1000, long past, to cover the other case.
    start.setTriggerTime(CurrentTriggerTime() + 7200);
    start.setStartStopCapture(true);
    start.sound().setEnabled(true);
    start.sound().setText("Trigger.wav");
    start.SaveToPreferences();
    Trigger stop(Trigger::kStopName);
    stop.setFilterTrigger(true);
    stop.setTriggerTime(1000);
    stop.setNotify(true);
    stop.message().setEnabled(true);
    stop.message().setText("Stopped, look at the buffer");
    stop.SaveToPreferences();
}

TEST_F(SettingsFileTest, LoadingTheSavedFileGivesBackTheValues) {
    storeSampleValues();
    // Taken from the store instead of being worked out again, since the clock may have moved on
    // since storeSampleValues added 7200 to it.
    const int32_t startTime = stored("Start Trigger/TriggerTime").toInt();
    ASSERT_TRUE(SaveSettingsFile("saved.ini"));
    // From here on the values can come only from the file. The triggers are created after the
    // clearing, so they do not hold the sample values before the load either.
    clearStore();
    CreateTriggers();
    const int32_t before = CurrentTriggerTime();
    ASSERT_TRUE(LoadSettingsFile("saved.ini"));
    EXPECT_TRUE(recorder.calls().empty());

    EXPECT_EQ(stored("Capture/StopWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/DiscardWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/MaxFileSize").toInt(), 25);
    EXPECT_EQ(stored("Capture/SlicingOn").toInt(), 1);
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 128);
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 8192);
    EXPECT_EQ(stored("Start Trigger/TriggerTime").toInt(), startTime);
    // The store keeps the past time as the file gives it; only the live trigger is moved to the
    // time of loading, as checked further down.
    EXPECT_EQ(stored("Stop Trigger/TriggerTime").toInt(), 1000);
    // This text and the sound below were not set by storeSampleValues. The save wrote its defaults
    // for them, and the load then stored those as ordinary values.
    EXPECT_EQ(stored("Start Trigger/Message").toString(), "Start Trigger was activated");
    EXPECT_EQ(stored("Stop Trigger/Sound").toString(), "Ding.wav");

    // The load has to update the trigger objects already in use as well as the store, or the new
    // settings would have no effect in the running program.
    const Trigger& start = *startTrigger();
    EXPECT_TRUE(start.timeTrigger());
    EXPECT_FALSE(start.filterTrigger());
    EXPECT_EQ(start.triggerTime(), startTime);
    EXPECT_TRUE(start.startStopCapture());
    EXPECT_TRUE(start.sound().enabled());
    EXPECT_EQ(start.sound().text(), "Trigger.wav");
    const Trigger& stop = *stopTrigger();
    EXPECT_TRUE(stop.filterTrigger());
    EXPECT_TRUE(stop.notify());
    EXPECT_TRUE(stop.message().enabled());
    EXPECT_EQ(stop.message().text(), "Stopped, look at the buffer");
    // A trigger time already past becomes the time of loading.
    EXPECT_GE(stop.triggerTime(), before);
    EXPECT_LE(stop.triggerTime(), CurrentTriggerTime());
    EXPECT_FALSE(fs::exists("TLTemp.flt"));
}

// "Overwrite oldest packets" and the stop delay travel in the file; a file without them (one
// written before they existed) reads as it always did, and the file keeps the known keys
// meaning the nearest policy for a reader that does not know "OverwriteWhenFull".
TEST_F(SettingsFileTest, OverwriteAndTheStopDelayRoundTripAndOlderFilesReadAsBefore) {
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 0); // set by hand: overwriting still wins
    SetPrefInt("Capture", "OverwriteWhenFull", 1);
    Trigger stop(Trigger::kStopName);
    stop.setStartStopCapture(true);
    stop.setStopDelay(45);
    stop.SaveToPreferences();
    ASSERT_TRUE(SaveSettingsFile("saved.ini"));
    const std::string written = readFile("saved.ini");
    // The store holds 0 for "DiscardWhenFull", yet the file gets 1: with overwriting on, the save
    // derives this line from the policy and does not copy the stored number.
    EXPECT_NE(written.find("StopWhenFull=0\r\nDiscardWhenFull=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("BufferSize=4096\r\nOverwriteWhenFull=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("Message=Stop Trigger was activated\r\nStopDelay=45\r\n"),
              std::string::npos);
    // Searching from the start trigger's heading, the first "StopDelay" found must be the one with
    // 45. This works because the start trigger's section is written before the stop trigger's.
    EXPECT_EQ(written.find("StopDelay", written.find("[Start Trigger]")),
              written.find("StopDelay=45")); // the start trigger has none

    clearStore();
    CreateTriggers();
    ASSERT_TRUE(LoadSettingsFile("saved.ini"));
    EXPECT_EQ(stored("Capture/StopWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/OverwriteWhenFull").toInt(), 1);
    EXPECT_EQ(stored("Stop Trigger/StopDelay").toInt(), 45);
    EXPECT_EQ(stopTrigger()->stopDelay(), 45);
    // The key must not be created at all, which a comparison with 0 could not tell, as an invalid
    // QVariant converts to 0 too.
    EXPECT_FALSE(stored("Start Trigger/StopDelay").isValid());

    // A file of before: no new keys. A delay out of range is brought into it.
    writeFile("old.ini", "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nStopWhenFull=0\r\n"
                         "DiscardWhenFull=1\r\n");
    // The store still holds overwriting and a delay of 45 from the load before. Both must go back
    // to 0, because a line missing from the file means its default and not "leave as it is".
    ASSERT_TRUE(LoadSettingsFile("old.ini"));
    EXPECT_EQ(stored("Capture/OverwriteWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/DiscardWhenFull").toInt(), 1);
    EXPECT_EQ(stored("Stop Trigger/StopDelay").toInt(), 0);
    // The second line here is a section other than "[Filters]". It is passed over when the filter
    // block is looked for, but its settings are still read.
    writeFile("far.ini", "[TraceletSettings]\r\n[Stop Trigger]\r\nStopDelay=99999\r\n");
    ASSERT_TRUE(LoadSettingsFile("far.ini"));
    EXPECT_EQ(stored("Stop Trigger/StopDelay").toInt(), Trigger::kMaxStopDelay);
}

// An empty file is accepted, and each setting takes the value the load uses for a missing line.
// The values stored first differ from those defaults, so the test also shows that they are
// overwritten.
TEST_F(SettingsFileTest, AnEmptyFileSetsTheFileSideDefaults) {
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 1);
    SetPrefInt("Start Trigger", "Notify", 1);
    SetPrefString("Stop Trigger", "Sound", "old.wav");
    writeFile("in.ini", "");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/StopWhenFull").toInt(), 1);
    // The load's default for this key is 0, whereas saving an empty store writes 1. The two sets
    // of defaults are separate and must not be merged into one.
    EXPECT_EQ(stored("Capture/DiscardWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/MaxFileSize").toInt(), 10);
    EXPECT_EQ(stored("Capture/SlicingOn").toInt(), 0);
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 64);
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 4096);
    EXPECT_EQ(stored("Start Trigger/Notify").toInt(), 0);
    EXPECT_EQ(stored("Start Trigger/TriggerTime").toInt(), 0);
    EXPECT_EQ(stored("Stop Trigger/Sound").toString(), "");
    EXPECT_FALSE(fs::exists("TLTemp.flt"));
    EXPECT_EQ(stored("Capture/OverwriteWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Stop Trigger/StopDelay").toInt(), 0);
}

// The marker may stand anywhere in the first line, even behind a semicolon, but not on a later
// line. A refused file gives one warning and stores nothing.
TEST_F(SettingsFileTest, TheMarkerMustBeOnTheFirstLine) {
    writeFile("in.ini", "; [TraceletSettings]\r\n[Filters]\r\n[Capture]\r\nSliceLength=99\r\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 99);

    // Puts back a value other than the 99 in the file, so that the refusal can be seen to leave
    // the store alone.
    SetPrefInt("Capture", "SliceLength", 64);
    writeFile("in.ini", "\r\n[TraceletSettings]\r\n[Filters]\r\n[Capture]\r\nSliceLength=99\r\n");
    EXPECT_FALSE(LoadSettingsFile("in.ini"));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, "in.ini is not a valid Tracelet settings file");
    EXPECT_EQ(recorder.messages()[0].caption, "Usage Error");
    EXPECT_EQ(recorder.messages()[0].icon, NotifyIcon::Warning);
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 64);
    EXPECT_FALSE(fs::exists("TLTemp.flt"));
}

// Section and key names are matched without regard to case, and plain LF line ends are read like
// CR LF. "DiscardWhenFull" is stored as 1 and absent from the file, so it has to become 0.
TEST_F(SettingsFileTest, MissingLinesTakeTheFileSideDefaults) {
    SetPrefInt("Capture", "DiscardWhenFull", 1);
    writeFile("in.ini", "[TraceletSettings]\n[Filters]\n\n[capture]\nstopwhenfull=0\n"
                        "SLICELENGTH=200\nBufferSize=16\n[STOP TRIGGER]\nNotify=1\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/DiscardWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/StopWhenFull").toInt(), 0);
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 200);
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 16);
    EXPECT_EQ(stored("Stop Trigger/Notify").toInt(), 1);
    EXPECT_EQ(stored("Stop Trigger/ShowMessage").toInt(), 0);
}

// A message of several lines once went into the file raw, and its later lines were read as
// settings: "[Stop Trigger]" then "TimeTrigger=1" armed the stop trigger.
TEST_F(SettingsFileTest, AnyMessageSurvivesARoundTripOnOneLine) {
    // The first text would add a section if written raw. The second mixes a real line break with a
    // backslash followed by "n" and ends in a backslash, so the two must stay distinct. The others
    // hold outer blanks, quotes, and a path with "\n" inside it, each of which could be changed by
    // trimming, unquoting or unescaping.
    const std::string messages[] = {
        "Stopped\r\n[Stop Trigger]\r\nTimeTrigger=1",
        "First line\nSecond\\nnot a break\\",
        "  blanks around  ",
        "\"quoted\"",
        "C:\\sounds\\new.wav",
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        SetPrefString("Start Trigger", "Message", message);
        // Set to 0 so that a "TimeTrigger=1" escaping from the first message would be noticed
        // after the load.
        SetPrefInt("Stop Trigger", "TimeTrigger", 0);
        ASSERT_TRUE(SaveSettingsFile("saved.ini"));
        const std::string written = readFile("saved.ini");
        const size_t at = written.find("Message=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(written.substr(at, written.find("\r\n", at) - at).find('\n'), std::string::npos);
        // Emptied so that the message compared below must have come from the file.
        SetPrefString("Start Trigger", "Message", "");
        ASSERT_TRUE(LoadSettingsFile("saved.ini"));
        EXPECT_EQ(stored("Start Trigger/Message").toString().toStdString(), message);
        EXPECT_EQ(stored("Stop Trigger/TimeTrigger").toInt(), 0);
    }
    // Written as it is when it reads back as it is; a file without escapes reads as before.
    SetPrefString("Start Trigger", "Message", "C:\\sounds\\new.wav");
    ASSERT_TRUE(SaveSettingsFile("saved.ini"));
    EXPECT_NE(readFile("saved.ini").find("Message=C:\\sounds\\new.wav\r\n"), std::string::npos);
    // Neither value is in the escaped form: one has no quotes, the other an opening quote without
    // a closing one. Both must be read literally, with the backslash and "n" kept as two
    // characters and the lone quote kept too.
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n[Start Trigger]\r\n"
                        "Message=Line \\n one\r\nSound=\"C:\\new\\ding.wav\r\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Start Trigger/Message").toString().toStdString(), "Line \\n one");
    EXPECT_EQ(stored("Start Trigger/Sound").toString().toStdString(), "\"C:\\new\\ding.wav");
}

// A filter named "[Capture] web" ended the filter block and its line was read as the section
// "Capture", changing the loaded buffer size and policy.
TEST_F(SettingsFileTest, AFilterNameBeginningWithABracketTakesNoSectionsPlace) {
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n"
                        "[Capture] web\t3\t80000000\t\r\n;\r\n"
                        "Mail\t3\t80000000\t\r\n;\r\n"
                        "\r\n[Capture]\r\nStopWhenFull=1\r\nBufferSize=512\r\n");
    // The set is not passed to LoadSettingsFile; the load finds it as the program's main set. It
    // has only a path so far, and the filters of TL.flt are read during the load itself.
    FiltDoc filters;
    filters.setPath("TL.flt");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 512);
    EXPECT_EQ(stored("Capture/StopWhenFull").toInt(), 1);
    ASSERT_EQ(filters.count(), 2u); // "Web" of TL.flt, "Mail" of the settings file
    EXPECT_EQ(filters.filter(1)->name, "Mail");
    ASSERT_EQ(recorder.messages().size(), 1u);
    // The line number counts from the top of the settings file: the marker is 1, "[Filters]" is 2,
    // the filter is 3. Leaving out one filter does not fail the load, so the other filter and the
    // settings are still taken.
    EXPECT_EQ(recorder.messages()[0].text, "in.ini, line 3: the filter \"[Capture] web\" is left "
                                           "out: a filter name cannot begin with \"[\".");
}

// Bad buffer sizes once gave no buffer and a capture that kept nothing; they are refused, and
// nothing of the file is stored. So is any value that is no number: the leading digits made "1e3"
// 1, "512abc" 512 and "-1" 0.
TEST_F(SettingsFileTest, ABufferSizeNoBufferCanBeMadeOfIsRefused) {
    // The limit is the last whole kilobyte below 4 GiB: 4194303 * 1024 = 4294966272, which is 1024
    // less than 2^32.
    const std::string range = "; it must be a number of kilobytes from 1 to 4194303 (below 4 GiB).";
    // Two different refusals are covered. Text that is a number is checked against the range,
    // after being held at the largest int, which is why fourteen nines are reported as 2147483647.
    // Text that is not wholly a number is quoted as it stands. In the last case the buffer size is
    // good and the fault lies in a later section, so all values must be checked before the first
    // is stored.
    const std::pair<std::string, std::string> cases[] = {
        {"BufferSize=0", "\"BufferSize\" is 0" + range},
        {"BufferSize=-16", "\"BufferSize\" is -16" + range},
        {"BufferSize=4194304", "\"BufferSize\" is 4194304" + range},
        {"BufferSize=99999999999999", "\"BufferSize\" is 2147483647" + range},
        {"BufferSize=none",
         "\"BufferSize\" in [Capture] is \"none\", which is not a whole number."},
        {"BufferSize=1e3", "\"BufferSize\" in [Capture] is \"1e3\", which is not a whole number."},
        {"BufferSize=512abc",
         "\"BufferSize\" in [Capture] is \"512abc\", which is not a whole number."},
        {"MaxFileSize=-", "\"MaxFileSize\" in [Capture] is \"-\", which is not a whole number."},
        {"BufferSize=512\r\n[Stop Trigger]\r\nTriggerTime=12:00",
         "\"TriggerTime\" in [Stop Trigger] is \"12:00\", which is not a whole number."},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        clearStore();
        SetPrefInt("Capture", "BufferSize", 2048);
        SetPrefInt("Capture", "SliceLength", 64);
        // One for each case, so that exactly one message can be expected each time.
        RecordingNotifier notes;
        // The good "SliceLength" comes before the bad line; a load that stored values as it read
        // them would already have changed it to 99.
        writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\n"
                            "SliceLength=99\r\n" +
                                line + "\r\n");
        bool refused = false;
        EXPECT_FALSE(LoadSettingsFile("in.ini", &refused));
        EXPECT_TRUE(refused);
        EXPECT_EQ(stored("Capture/BufferSize").toInt(), 2048);
        EXPECT_EQ(stored("Capture/SliceLength").toInt(), 64);
        ASSERT_EQ(notes.messages().size(), 1u);
        EXPECT_EQ(notes.messages()[0].text, "in.ini: " + message);
        EXPECT_EQ(notes.messages()[0].caption, "Usage Error");
    }
    // Numbers with a sign, and blanks around them, are numbers.
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nBufferSize= +4194303 "
                        "\r\n[Stop Trigger]\r\nTriggerTime=-99\r\n");
    // Starts as true so that a successful load has to clear it; in the loop above it starts as
    // false for the opposite reason.
    bool refused = true;
    // The largest size the file may hold is taken where the memory is there for it.
    const bool fits = bufferMemoryProblem(4194303).empty();
    // Either outcome is right, depending on the memory of the machine running the test. What is
    // checked is that the load agrees with bufferMemoryProblem.
    EXPECT_EQ(LoadSettingsFile("in.ini", &refused), fits);
    EXPECT_EQ(refused, !fits);
    if (fits) {
        EXPECT_EQ(stored("Capture/BufferSize").toInt(), 4194303);
    }
}

// A buffer size larger than the memory the process may use was stored, and every later start
// of either program was killed setting it up: it is refused like any other bad size.
TEST_F(SettingsFileTest, ABufferSizeLargerThanTheProcessMayUseIsRefusedAndNotStored) {
    SetPrefInt("Capture", "BufferSize", 2048);
    RecordingNotifier notes;
    writeFile("in.ini",
              "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nBufferSize=1048576\r\n");
    {
        // The file asks for 1048576 KB, which is 1 GiB and within the allowed range, while the
        // process is held to 256 << 20 bytes, or 256 MiB. So only the memory check can refuse it.
        // The inner block lifts the limit again before the store and the messages are examined.
        ScopedAddressSpaceLimit limit(uint64_t(256) << 20);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(LoadSettingsFile("in.ini"));
    }
    EXPECT_EQ(stored("Capture/BufferSize").toInt(), 2048);
    ASSERT_EQ(notes.messages().size(), 1u);
    // rfind with position 0 tests for a prefix: only the start of the message is compared, and the
    // whole text is printed if it differs.
    EXPECT_EQ(notes.messages()[0].text.rfind(
                  "in.ini: \"BufferSize\" is 1048576: a buffer of 1,048,576 KB does not fit in "
                  "the memory this process may use: the address-space limit of the process "
                  "(RLIMIT_AS",
                  0),
              0u)
        << notes.messages()[0].text;
}

// Settings files written on other systems hold 8-bit text: it was decoded as UTF-8 and stored
// as U+FFFD for ever (a sound name then never played). Texts are kept as long as the store keeps
// them, counted in characters; a longer one is cut with a word.
TEST_F(SettingsFileTest, EightBitTextIsReadAsWindows1252AndLongTextIsCutWithAWord) {
    // The literal is split before "ber" because "b" and "e" are hex digits and would otherwise be
    // read as part of the escape "\xbc".
    const std::string cafe = "Caf\xc3\xa9 \xc3\xbc"
                             "ber \xe2\x82\xac"; // "Café über €" in UTF-8
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9"; // 150 "é": 300 bytes, 150 characters
    // The start trigger's texts are in Windows-1252, where 0xE9, 0xFC and 0x80 are "é", "ü" and
    // "€", and the stop trigger's are in UTF-8. Both must come out right from one file, so the
    // encoding cannot be decided once for the file as a whole.
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n\r\n"
                        "[Start Trigger]\r\nMessage=Caf\xe9 \xfc"
                        "ber \x80\r\nSound=Caf\xe9.wav\r\n"
                        "[Stop Trigger]\r\nMessage=" +
                            accents + "\r\nSound=" + cafe + ".wav\r\n");
    CreateTriggers();
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(GetPrefString("Start Trigger", "Message", ""), cafe);
    EXPECT_EQ(startTrigger()->message().text(), cafe);
    EXPECT_EQ(startTrigger()->sound().text(), "Caf\xc3\xa9.wav");
    EXPECT_EQ(stopTrigger()->message().text(), accents); // UTF-8 as it was, and whole
    EXPECT_EQ(stopTrigger()->sound().text(), cafe + ".wav");
    EXPECT_TRUE(recorder.messages().empty());

    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n\r\n[Stop Trigger]\r\nMessage=" +
                            std::string(200, 'a') + accents + "\r\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    std::string kept(200, 'a');
    // The message has 200 + 150 = 350 characters and 255 are kept, which leaves 255 - 200 = 55 of
    // the "é". Those take 110 bytes, so a limit counted in bytes would give a different text.
    for (int i = 0; i < 55; ++i)
        kept += "\xc3\xa9";
    EXPECT_EQ(stopTrigger()->message().text(), kept);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text,
              "in.ini: a text setting keeps at most 255 characters; only the first 255 of "
              "\"Message\" of [Stop Trigger] are kept.");
}

// Two runs sharing a program directory once shared "TLTemp.flt" too.
TEST_F(SettingsFileTest, TheTemporaryFilterFileIsTheLoadsOwn) {
    // Something of another run's (or planted) under the old fixed name is left alone.
    fs::create_directory("TLTemp.flt");
    writeFile("victim", "keep");
    // The link begins like the names of the load's own temporary files. Writing through it would
    // change "victim", whose content is checked after the load.
    fs::create_symlink("victim", "TLTemp-link.flt");
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n" + filterRecords({"Mine"}) +
                            "[Capture]\r\nSliceLength=99\r\n");
    FiltDoc filters;
    filters.setPath("TL.flt");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 99);
    ASSERT_EQ(filters.count(), 2u); // "Web" from TL.flt, taken in under the lock, and "Mine"
    EXPECT_EQ(filters.filter(1)->name, "Mine");
    EXPECT_TRUE(fs::is_directory("TLTemp.flt"));
    EXPECT_EQ(readFile("victim"), "keep");
    int temporaries = 0;
    // Adds 1 for each name beginning with "TLTemp-". The directory "TLTemp.flt" does not count, as
    // it has a dot in that place. A temporary file left behind by the load would make the sum 2.
    for (const auto& entry : fs::directory_iterator("."))
        temporaries += entry.path().filename().string().rfind("TLTemp-", 0) == 0;
    EXPECT_EQ(temporaries, 1); // the planted link only
    // TearDown does not know these two names. Removing a symbolic link leaves its target, so
    // "victim" needs a call of its own.
    fs::remove("TLTemp-link.flt");
    fs::remove("victim");
}

TEST_F(SettingsFileTest, FailuresAreReportedWithTheirTextsAndCaptions) {
    ASSERT_FALSE(SaveSettingsFile("no-such-folder/saved.ini"));
    ASSERT_FALSE(LoadSettingsFile("no-such-file.ini"));
    // A directory exists under its name but cannot be read as a file, so it must be reported just
    // like a missing one.
    fs::create_directory("folder.ini");
    ASSERT_FALSE(LoadSettingsFile("folder.ini"));
    fs::remove("folder.ini");

    const std::vector<std::string> expected = {
        "message:Application Error:Failed to save settings file",
        "message:Application Error:Failed to load settings file",
        "message:Application Error:Failed to load settings file",
    };
    // Comparing the full list also checks that each failure gives one message and no other call,
    // in the order of the attempts.
    EXPECT_EQ(recorder.calls(), expected);
    for (const auto& m : recorder.messages())
        EXPECT_EQ(m.icon, NotifyIcon::Warning);
}

// Removing TL.flt makes the save fail while it gathers the filters. The target must then still
// have its old content, so it may not be truncated before the new text is complete.
TEST_F(SettingsFileTest, AFailedSaveLeavesTheEarlierFileInPlace) {
    writeFile("saved.ini", "[TraceletSettings]\r\nthe good one\r\n");
    fs::remove("TL.flt");
    ASSERT_FALSE(SaveSettingsFile("saved.ini"));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, "Failed to open filters file TL.flt");
    EXPECT_EQ(recorder.messages()[0].caption, "Installation Error");
    EXPECT_EQ(readFile("saved.ini"), "[TraceletSettings]\r\nthe good one\r\n");
    // No temporary file is left beside the target.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        // Counts names that begin with "saved.ini", which includes the target itself; a temporary
        // file named after it with something added would raise the count above 1.
        if (entry.path().filename().string().rfind("saved.ini", 0) == 0)
            ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// Keeps the notice codes of a broadcaster in the order they arrive, so that a test can compare
// both which notices were sent and their sequence.
class CodeRecorder : public TListener {
  public:
    void notify(int32_t code, void*) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

TEST_F(SettingsFileTest, ALoadedTriggerTakesEffectAtOnceAndARefusedFileChangesNothing) {
    FiltDoc filters;
    // Hides the fixture's member of the same name: in this test "recorder" holds notice codes and
    // not messages.
    CodeRecorder recorder;
    filters.broadcaster().subscribe(&recorder);
    CreateTriggers();
    EXPECT_EQ(trigStopFlag().kindCode(), 0x2000);

    // The setting in this file is a proper one, but the first line lacks the marker. Neither the
    // trigger nor the listeners may see anything of it.
    writeFile("in.ini", "not a settings file\r\n[Stop Trigger]\r\nStartStopCapture=1\r\n");
    EXPECT_FALSE(LoadSettingsFile("in.ini"));
    EXPECT_TRUE(recorder.codes.empty());
    EXPECT_FALSE(stopTrigger()->startStopCapture());

    writeFile("in.ini", "[TraceletSettings]\r\n[Stop Trigger]\r\nStartStopCapture=1\r\n"
                        "FilterTrigger=1\r\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_TRUE(stopTrigger()->startStopCapture());
    EXPECT_EQ(trigStopFlag().kindCode(), 0x3000);
    // The capture document rebuilds the board's trigger programs on these two notices.
    const std::vector<int32_t> expected = {StopTriggerChanged, StartTriggerChanged};
    EXPECT_EQ(recorder.codes, expected);
}

// Marks removed filters in the text, because removing a filter keeps its entry in the set and
// count() still includes it.
std::vector<std::string> filterNames(const FiltDoc& set) {
    std::vector<std::string> names;
    for (size_t i = 0; i < set.count(); ++i)
        names.push_back(set.filter(i)->name + (set.filter(i)->flags.removed ? " (removed)" : ""));
    return names;
}

// Names are compared without regard to case. "web" meets a filter in use and is ignored as a
// duplicate; "OLD" meets a removed one, which comes back in its old place with its old spelling;
// "New" is appended. The message therefore counts 2 added and 1 duplicate.
TEST_F(SettingsFileTest, EmbeddedFiltersAreMergedByNameWhenTheBlockIsWhole) {
    writeFile("TL.flt", filterRecords({"Web", "Old"}));
    FiltDoc filters;
    ASSERT_TRUE(filters.open("TL.flt"));
    filters.removeFilter(1);
    filters.save(false);

    // Without a section line after the filter lines, nothing is merged.
    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n" + filterRecords({"New"}));
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(filterNames(filters), (std::vector<std::string>{"Web", "Old (removed)"}));

    writeFile("in.ini", "[TraceletSettings]\r\n[Filters]\r\n" +
                            filterRecords({"web", "OLD", "New"}) + "\r\n[Capture]\r\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(filterNames(filters), (std::vector<std::string>{"Web", "Old", "New"}));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, "2 Filters Added\r\n1 Duplicates Ignored");
    EXPECT_EQ(recorder.messages()[0].caption, "Duplicate Filters");
    EXPECT_FALSE(fs::exists("TLTemp.flt"));
    // The merged set was saved to its file.
    EXPECT_NE(readFile("TL.flt").find("New\t"), std::string::npos);
}

// With a main set open, the save takes the filters from that set and its own file, not from
// TL.flt. Unsaved changes are first written to the set's file, which clears its dirty mark, and
// the same records then go into the settings file.
TEST_F(SettingsFileTest, SavingCarriesTheFiltersTheMainSetHoldsNow) {
    writeFile("other.flt", filterRecords({"Saved"}));
    FiltDoc filters;
    ASSERT_TRUE(filters.open("other.flt"));
    // Starts from a clean mark, so that the check below proves it was addFilter that set it.
    filters.setDirty(false);
    auto unsaved = std::make_unique<Filter>("Unsaved");
    unsaved->flags.enabled = 1;
    filters.addFilter(std::move(unsaved));
    ASSERT_TRUE(filters.isDirty());

    ASSERT_TRUE(SaveSettingsFile("saved.ini"));
    const std::string expectedBlock = "[TraceletSettings]\r\n[Filters]\r\n" +
                                      filterRecords({"Saved", "Unsaved"}) + "\r\n[Capture]";
    EXPECT_EQ(readFile("saved.ini").substr(0, expectedBlock.size()), expectedBlock);
    EXPECT_FALSE(filters.isDirty());
    EXPECT_EQ(readFile("other.flt"), filterRecords({"Saved", "Unsaved"}));
    EXPECT_TRUE(recorder.calls().empty());

    // A filter file that cannot be written or read is named in the message.
    filters.setPath("no-such-folder/filters.flt");
    // Adding a filter makes the set dirty again, so the next save has to write to a folder that
    // does not exist. It must fail before saved.ini is touched: the block compared at the end is
    // still the one without "More".
    filters.addFilter(std::make_unique<Filter>("More"));
    EXPECT_FALSE(SaveSettingsFile("saved.ini"));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text,
              "Failed to open filters file no-such-folder/filters.flt");
    EXPECT_EQ(recorder.messages()[0].caption, "Installation Error");
    EXPECT_EQ(readFile("saved.ini").substr(0, expectedBlock.size()), expectedBlock);
}

// Needs no fixture, as the function works on text alone. Line ends in the filter lines come out as
// CR LF, and a last line without one stays so.
TEST(SplitSettingsFile, FindsTheFilterBlockAndWhetherItIsWhole) {
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
        bool complete;
        std::string filterLines;
    };
    // If lines were cut after 254 characters, the rest would begin with a bracket and be taken for
    // a section line that ends the block.
    const std::string longLine = std::string(254, 'n') + "[not a section]";
    // The block ends at a line whose first character is a bracket, even a bracket alone, but not
    // at a filter line such as "[x]" followed by tabs, nor at one with a blank before it. The
    // binary case gives its length because it contains zero bytes, at which a plain string literal
    // would end: 16 for the marker, 4 for two zeros with their line feeds, and 4 for the line
    // kept.
    const Case cases[] = {
        {"empty", "", true, false, ""},
        {"marker only", "[TraceletSettings]", true, false, ""},
        {"no section after the filters", "[TraceletSettings]\n[Filters]\na\nb", true, false,
         "a\r\nb"},
        {"whole block", "[TraceletSettings]\r\n[Filters]\r\na\r\n\r\n[Capture]\r\nx\r\n", true,
         true, "a\r\n\r\n"},
        {"second line is always skipped", "x TraceletSettings y\nnot filters\nkept\n[", true, true,
         "kept\r\n"},
        {"marker on line two", "\n[TraceletSettings]\n", false, false, ""},
        {"marker needs its case", "[tracelet settings]\n", false, false, ""},
        {"long line stays one line", "[TraceletSettings]\n[Filters]\n" + longLine + "\n[C]\n", true,
         true, longLine + "\r\n"},
        {"a filter named with a bracket", "[TraceletSettings]\n[Filters]\n[x]\t1\t0\t\n;\n[C]\n",
         true, true, "[x]\t1\t0\t\r\n;\r\n"},
        {"blank before the bracket", "[TraceletSettings]\n[Filters]\n [x\n", true, false,
         " [x\r\n"},
        {"binary", std::string("TraceletSettings\0\n\0\n\xff\xfe\r\n", 24), true, false,
         std::string("\xff\xfe\r\n", 4)},
    };
    for (const Case& c : cases) {
        const SettingsFileParts parts = SplitSettingsFile(c.content);
        EXPECT_EQ(parts.accepted, c.accepted) << c.name;
        EXPECT_EQ(parts.filtersComplete, c.complete) << c.name;
        EXPECT_EQ(parts.filterLines, c.filterLines) << c.name;
    }
}

TEST_F(SettingsFileTest, OddFilesLoadWithoutHarm) {
    const std::string cases[] = {
        std::string(200000, '\xff'),
        "TraceletSettings" + std::string(100000, 'x'),
        "[TraceletSettings]\n[Capture]\nBufferSize=" + std::string(10000, '7') + "\n",
        "[TraceletSettings]\n[Stop Trigger]\nTriggerTime=-99\n[Capture]\n[Start Trigger]\n",
        std::string("[TraceletSettings]\0\n[\0]\n=\n[Capture]\nSlicingOn=1\0\n", 40),
        "[TraceletSettings]\n[Start Trigger]\nMessage=" + std::string(5000, 'm') + "\n",
    };
    for (const std::string& content : cases) {
        writeFile("in.ini", content);
        // The result is ignored on purpose, since some of these files are refused and others
        // accepted; what counts is that each call returns and leaves no file under the fixed name.
        LoadSettingsFile("in.ini");
        EXPECT_FALSE(fs::exists("TLTemp.flt"));
    }
    // Comes from the last case, whose message of 5000 characters is cut to the 255 the store
    // keeps.
    EXPECT_EQ(stored("Start Trigger/Message").toString().size(), 255);
}

// "SliceLength" takes the largest int instead of overflowing, and the load succeeds. The same
// digits given as "BufferSize" would be held at that value too, but then fail its range check.
TEST_F(SettingsFileTest, HugeNumbersAreHeldAtTheLargestValue) {
    writeFile("in.ini",
              "[TraceletSettings]\n[Capture]\nSliceLength=" + std::string(10000, '7') + "\n");
    ASSERT_TRUE(LoadSettingsFile("in.ini"));
    EXPECT_EQ(stored("Capture/SliceLength").toInt(), 2147483647);
}

} // namespace
