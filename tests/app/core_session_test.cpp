// The core session: start-up builds the program's parts in order and refuses wrong files before
// building anything; a replayed capture runs to its end and is written; shut-down remembers the
// adapter and saves the triggers and the colour tables.

#include "app/core_session.h"

#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "support/packet_file_reader.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes the low byte first whatever the host's byte order, so 0xA1B2C3D4 lands as D4 C3 B2 A1.
// The reader can tell the file's byte order from that.
void put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

// A pcap file (microsecond stamps, Ethernet) of `count` 60-byte frames; returns its absolute path.
std::string writeTrace(const std::string& name, uint32_t count) {
    // Made absolute against the current directory at the time of the call, because starting a
    // session moves the current directory.
    const std::string path = fs::absolute(name).string();
    std::ofstream out(path, std::ios::binary);
    put32(out, 0xA1B2C3D4);
    out.write("\x02\x00\x04\x00", 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 65535);
    put32(out, 1);
    for (uint32_t i = 0; i < count; ++i) {
        // Each record header holds seconds, microseconds, stored length and original length.
        // Frames are one second apart, and equal lengths mark them as not cut short.
        put32(out, 1700000000 + i);
        put32(out, 0);
        put32(out, 60);
        put32(out, 60);
        const uint8_t head[14] = {2, 0, 0, 0, 0, 9, 2, 0, 0, 0, 0, 8, 0x88, 0xB5};
        out.write(reinterpret_cast<const char*>(head), 14);
        // 14 header bytes and 46 payload bytes make the 60 announced above; the two must stay in
        // step or the next record is read from the wrong place. The payload repeats the frame's
        // index, so frames differ.
        out.write(std::string(46, char(i)).data(), 46);
    }
    return path;
}

// Reads the settings store directly rather than through the preference functions, so a test sees
// what was really written. A missing key gives an invalid value, which turns into an empty string
// or array.
QVariant stored(const QString& path) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    return s.value("3.0/" + path);
}

class CoreSessionTest : public ::testing::Test {
  protected:
    // Preferences and files outlive a single test, so what an earlier one left is reset here.
    // Without the removal, the checks that TL.flt gets created, or does not, would prove nothing.
    void SetUp() override {
        home = fs::current_path();
        fs::remove(home / "TL.flt");
        SetPrefString("Adapter", "AdapterName", "");
        SetPrefInt("Capture", "BufferSize", 2048);
    }
    // Runs after a failed ASSERT too, so neither the replay variable nor a moved current directory
    // reaches the next test, whose SetUp takes the current directory as home.
    void TearDown() override {
        unsetenv("TRACELET_REPLAY");
        fs::current_path(home);
    }
    fs::path home;
    // Sessions keep a pointer to this; as locals of the test body they are gone before the fixture
    // is.
    RecordingNotifier notes;
};

TEST_F(CoreSessionTest, StartBuildsTheProgramsPartsAndShutDownTakesThemApart) {
    // Starting from another folder makes the move to the program directory visible.
    fs::create_directories("elsewhere");
    fs::current_path("elsewhere");
    {
        CoreSession session(&notes);
        std::string error;
        ASSERT_TRUE(session.Start(error)) << error;
        EXPECT_EQ(fs::current_path(), fs::path(ProgramDirectory())) << "the program directory";
        EXPECT_TRUE(fs::exists(home / "TL.flt")) << "the missing filter file is created";
        EXPECT_TRUE(session.filterFileOpen());
        EXPECT_EQ(session.filterSet().count(), 0u);
        EXPECT_EQ(mainFilterSet(), &session.filterSet());
        EXPECT_EQ(startTrigger(), &session.startTrigger());
        EXPECT_EQ(stopTrigger(), &session.stopTrigger());
        EXPECT_FALSE(session.document().board());

        session.startTrigger().message().setText("saved at shut-down");
        FilterColorTable()[3] = 0x00123456;
        session.ShutDown();
        EXPECT_EQ(startTrigger(), nullptr);
        EXPECT_EQ(mainFilterSet(), nullptr);
        EXPECT_EQ(stored("Start Trigger/Message").toString(), "saved at shut-down");
        // Entries take four bytes, low byte first: 16 entries make 64 bytes, and entry 3 starts at
        // byte 12, where 0x00123456 has its 0x56.
        const QByteArray colours = stored("Colors/ColorTable").toByteArray();
        ASSERT_EQ(colours.size(), 64);
        EXPECT_EQ(uint8_t(colours[12]), 0x56);
        session.ShutDown(); // again: nothing left to do
    }
    EXPECT_TRUE(notes.messages().empty());
}

TEST_F(CoreSessionTest, AReplayedFileRunsToItsEndIsWrittenAndNotRemembered) {
    const std::string trace = writeTrace("five.pcap", 5);
    CoreSessionOptions options;
    options.replayFile = "five.pcap"; // relative to where the session is made
    options.filterMode = FiltDoc::kCaptureAll;
    CoreSession session(&notes, options);
    std::string error;
    ASSERT_TRUE(session.Start(error)) << error;
    const AdapterChoice choice = session.ChooseAdapter("");
    ASSERT_EQ(choice.result, AdapterChoice::Chosen);
    EXPECT_EQ(choice.adapter->description(), "Replay of " + trace);
    ASSERT_TRUE(session.OpenAdapter(*choice.adapter));
    ASSERT_TRUE(session.StartCapture());
    // Waits at least five seconds (500 rounds of 10 ms) before giving up, so a replay that never
    // ends fails the check below instead of hanging.
    for (int i = 0; i < 500 && session.captureEnd() == CoreSession::CaptureEnd::None; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        session.Tick();
    }
    EXPECT_EQ(session.captureEnd(), CoreSession::CaptureEnd::ReplayFinished);
    session.FinishCapture();
    EXPECT_FALSE(session.document().IsCapturing());
    // 50 bytes once and 80 for each 60-byte frame: 450 for five.
    EXPECT_EQ(session.WritePackets((home / "five.pkt").string()), 50u + 5 * 80);
    const PacketFileContents file = ReadPacketFile((home / "five.pkt").string());
    EXPECT_EQ(file.fault, "");
    EXPECT_EQ(file.records.size(), 5u);
    session.ShutDown();
    EXPECT_EQ(GetPrefString("Adapter", "AdapterName", ""), "") << "a replay is not remembered";
}

TEST_F(CoreSessionTest, TheEnvironmentsReplayAdapterIsOfferedAndRemembered) {
    const std::string trace = writeTrace("env.pcap", 1);
    // Set before the session is made. Unlike a replay file given in the options, this adapter's
    // name is kept after shut-down.
    setenv("TRACELET_REPLAY", trace.c_str(), 1);
    CoreSession session(&notes);
    std::string error;
    ASSERT_TRUE(session.Start(error)) << error;
    const AdapterChoice choice = session.ChooseAdapter(trace);
    ASSERT_EQ(choice.result, AdapterChoice::Chosen);
    EXPECT_EQ(session.ChooseAdapter("nosuch0").result, AdapterChoice::UnknownName);
    ASSERT_TRUE(session.OpenAdapter(*choice.adapter));
    session.ShutDown();
    EXPECT_EQ(GetPrefString("Adapter", "AdapterName", ""), "Replay of " + trace);
}

TEST_F(CoreSessionTest, WrongFilesAreRefusedWithTheirReason) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // session reads it.
    std::ofstream("text.pcap") << "not a capture\n";
    struct Case {
        CoreSessionOptions options;
        std::string message;
    };
    std::vector<Case> cases(4);
    cases[0].options.replayFile = "missing.pcap";
    cases[0].message = "cannot replay " + (home / "missing.pcap").string() + ": No such file";
    cases[1].options.replayFile = "text.pcap";
    cases[1].message = "Cannot replay";
    cases[2].options.settingsFile = "missing.ini";
    cases[2].message = "cannot use the settings file " + (home / "missing.ini").string();
    cases[3].options.filterFile = "missing.flt";
    cases[3].message = "cannot use the filter file " + (home / "missing.flt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The expected messages are built from home, so the relative names must resolve there in
        // each round.
        fs::current_path(home);
        CoreSession session(&notes, c.options);
        std::string error;
        EXPECT_FALSE(session.Start(error));
        // Searching backwards from position 0 can match only at the start, so the message is a
        // required prefix and any further detail may follow.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_FALSE(session.started());
    }
    EXPECT_EQ(startTrigger(), nullptr);
    EXPECT_FALSE(fs::exists(home / "TL.flt")) << "nothing is built before the files are checked";
}

} // namespace
