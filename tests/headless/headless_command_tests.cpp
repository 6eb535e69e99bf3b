// tracelet-capture itself, run on replays of the sample trace: the packet file it writes, how
// settings, filters, triggers and the buffer shape it, how it ends, and its errors.

#include "app/settings_file.h"
#include "case_files.h"
#include "command_runner.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "headless/sample_trace.h"
#include "platform/preferences.h"
#include "support/packet_file_reader.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kTraceStart = 1700000000; // 2023-11-14 22:13:20 UTC

std::string here() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}
std::string absolute(const std::string& name) {
    return here() + "/" + name;
}

// The type or length field of a kept frame.
uint16_t etherType(const Bytes& data) {
    return data.size() >= 14 ? uint16_t(data[12] << 8 | data[13]) : 0;
}

// Reads a packet file back, checking its framing.
std::vector<PacketFileRecord> readPacketFile(const std::string& path) {
    PacketFileContents file = ReadPacketFile(path);
    EXPECT_EQ(file.fault, "") << path;
    return std::move(file.records);
}

// The sample frames the capture keeps whole: all of them, none is longer than 1,518 bytes (the
// 1,518-byte jabber frame is the size of a VLAN-tagged full-size frame).
std::vector<SampleFrame> keptSampleFrames() {
    std::vector<SampleFrame> kept;
    for (SampleFrame& f : BuildSampleFrames())
        if (f.bytes.size() <= 1518)
            kept.push_back(std::move(f));
    return kept;
}

class HeadlessCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(WriteSampleTrace(absolute("sample.pcap"), kTraceStart, error)) << error;
    }
    void SetUp() override { setCaseDefaults(); }
    std::string saveSettings(const std::string& name) {
        EXPECT_TRUE(SaveSettingsFile(absolute(name)));
        return absolute(name);
    }

    RecordingNotifier notes;
    const std::string sample = absolute("sample.pcap");
};

TEST_F(HeadlessCommand, ReplaysTheSampleTraceIntoAPacketFile) {
    CommandRunner runner(absolute("plain"));
    const std::string out = runner.folder() + "/out.pkt";
    const CommandResult r = runner.run({"--replay", sample, "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("end of the replayed file"), std::string::npos) << r.out;

    const auto frames = keptSampleFrames();
    const auto records = readPacketFile(out);
    ASSERT_EQ(records.size(), frames.size());
    std::tm local{};
    const time_t start = kTraceStart;
    localtime_r(&start, &local);
    const int64_t offset1904 = (2082844800LL + local.tm_gmtoff) * 1000000;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes& f = frames[i].bytes;
        const PacketFileRecord& rec = records[i];
        SCOPED_TRACE(frames[i].what);
        EXPECT_EQ(rec.length, f.size() + 4);
        EXPECT_EQ(rec.sliceLength, 0);
        EXPECT_EQ(rec.status, 0);
        EXPECT_EQ(rec.flags & 0x20, f.size() < 60 ? 0x20 : 0);
        // The type field is read from the kept bytes, which include the four check bytes.
        Bytes kept = f;
        kept.resize(f.size() + 4, 0);
        EXPECT_EQ(rec.flags & 0x80, (kept[12] << 8 | kept[13]) < 1500 ? 0x80 : 0);
        EXPECT_TRUE(std::equal(f.begin(), f.end(), rec.data.begin()));
        EXPECT_EQ(int64_t(rec.stamp), kTraceStart * 1000000 + frames[i].microseconds + offset1904);
        if (frames[i].what.rfind("runt", 0) != 0) {
            EXPECT_GE(rec.protocolId, 10) << "classified";
        }
    }
}

TEST_F(HeadlessCommand, SettingsFiltersAndModeShapeWhatIsKept) {
    SetPrefInt("Capture", "SlicingOn", 1);
    const std::string settings = saveSettings("slicing.ini");
    writeIpxFilterFile(absolute("ipx.flt"));

    CommandRunner only(absolute("only-ipx"));
    CommandResult r = only.run({"--replay", sample, "--settings", settings, "--filters",
                                absolute("ipx.flt"), "--mode", "1", "--out", "only.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto records = readPacketFile(absolute("only.pkt"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(etherType(records[0].data), 0x8137u);

    CommandRunner others(absolute("not-ipx"));
    r = others.run({"--replay", sample, "--settings", settings, "--filters", absolute("ipx.flt"),
                    "--mode", "2", "--out", "others.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    records = readPacketFile(absolute("others.pkt"));
    ASSERT_EQ(records.size(), keptSampleFrames().size() - 1);
    int sliced = 0;
    for (const PacketFileRecord& rec : records) {
        EXPECT_NE(etherType(rec.data), 0x8137u);
        // Slicing at 64 keeps a record of more than 64 bytes (the frame and its check sequence)
        // as 64: a tagged minimum frame (64 bytes, 68 with the check sequence) too.
        if (rec.length > 64) {
            ++sliced;
            EXPECT_EQ(rec.sliceLength, 64);
            EXPECT_EQ(rec.status & 0x20, 0x20);
        } else {
            EXPECT_EQ(rec.sliceLength, 0);
        }
    }
    EXPECT_GE(sliced, 5);
}

TEST_F(HeadlessCommand, AFullBufferOrTheStopTriggerEndsTheCapture) {
    SetPrefInt("Capture", "BufferSize", 1);
    const std::string small = saveSettings("small.ini");
    CommandRunner full(absolute("full"));
    CommandResult r = full.run({"--replay", sample, "--settings", small, "--out", "full.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(the buffer is full)"), std::string::npos) << r.out;
    const auto records = readPacketFile(absolute("full.pkt"));
    EXPECT_GT(records.size(), 2u);
    EXPECT_LT(records.size(), keptSampleFrames().size());

    // Continuous capture that discards: the summary said "N received, N kept" as if the file
    // held them all; it says how many were discarded and what the file holds.
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 1);
    SetPrefInt("Capture", "BufferSize", 4); // room for every frame of the sample, not for all
    const std::string discarding = saveSettings("discard.ini");
    CommandRunner discard(absolute("discard"));
    r = discard.run({"--replay", sample, "--settings", discarding, "--out", "discard.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t inFile = readPacketFile(absolute("discard.pkt")).size();
    const size_t frames = keptSampleFrames().size();
    const std::string received =
        std::to_string(frames) + " packets received, " + std::to_string(frames) + " kept";
    EXPECT_NE(r.out.find(received), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("Discarded: " + std::to_string(frames - inFile) + " packets of full buffers"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Wrote " + std::to_string(inFile) + " packets ("), std::string::npos)
        << r.out;
    EXPECT_LT(inFile, frames);

    // --policy overwrite on the same small buffer: the file holds the newest frames, and the
    // summary says how many older ones made room for them.
    CommandRunner overwrite(absolute("overwrite"));
    r = overwrite.run({"--replay", sample, "--settings", discarding, "--policy", "overwrite",
                       "--out", "overwrite.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t newest = readPacketFile(absolute("overwrite.pkt")).size();
    EXPECT_GT(newest, 2u);
    EXPECT_NE(r.out.find("Overwritten: " + std::to_string(frames - newest) + " of the oldest"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Discarded:"), std::string::npos) << r.out;
    SetPrefInt("Capture", "StopWhenFull", 1);

    SetPrefInt("Capture", "BufferSize", 2048);
    SetPrefInt(Trigger::kStopName, "TimeTrigger", 1);
    SetPrefInt(Trigger::kStopName, "TriggerTime", CurrentTriggerTime());
    SetPrefInt(Trigger::kStopName, "StartStopCapture", 1);
    SetPrefInt(Trigger::kStopName, "Notify", 1);
    SetPrefInt(Trigger::kStopName, "ShowMessage", 1);
    SetPrefString(Trigger::kStopName, "Message", "Time to stop");
    const std::string stopping = saveSettings("stop.ini");
    CommandRunner stop(absolute("stop"));
    r = stop.run({"--replay", sample, "--replay-speed", "real", "--settings", stopping, "--out",
                  "stop.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(stopped by the stop trigger)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Trigger: Time to stop"), std::string::npos) << r.err;
    EXPECT_LT(readPacketFile(absolute("stop.pkt")).size(), keptSampleFrames().size());
}

// A start trigger that never fires keeps the whole run waiting: the summary says so, instead of
// leaving "0 kept" unexplained.
TEST_F(HeadlessCommand, ACaptureThatEndsWaitingForItsStartTriggerSaysSo) {
    SetPrefInt(Trigger::kStartName, "FilterTrigger", 1); // no filter is marked for it
    SetPrefInt(Trigger::kStartName, "StartStopCapture", 1);
    const std::string waiting = saveSettings("waiting.ini");
    SetPrefInt(Trigger::kStartName, "FilterTrigger", 0);
    SetPrefInt(Trigger::kStartName, "StartStopCapture", 0);
    CommandRunner runner(absolute("waiting"));
    CommandResult r = runner.run({"--replay", sample, "--settings", waiting, "--out", "w.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(end of the replayed file) while still waiting for the start trigger"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The start trigger did not fire, so no packet was kept"),
              std::string::npos)
        << r.out;

    // Without the trigger nothing of it is said.
    CommandRunner plain(absolute("not-waiting"));
    r = plain.run({"--replay", sample, "--out", "w.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("start trigger"), std::string::npos) << r.out;
}

TEST_F(HeadlessCommand, SecondsAndSigtermEndARealTimeReplayAndTheFileIsStillWritten) {
    CommandRunner timed(absolute("timed"));
    CommandResult r = timed.run(
        {"--replay", sample, "--replay-speed", "real", "--seconds", "1", "--out", "timed.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(time is up)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("capturing  received"), std::string::npos) << r.err;
    const size_t timedCount = readPacketFile(absolute("timed.pkt")).size();
    EXPECT_LT(timedCount, keptSampleFrames().size());

    CommandRunner stopped(absolute("sigterm"));
    const pid_t pid = stopped.start(
        {"--replay", sample, "--replay-speed", "real", "--out", absolute("sigterm.pkt")});
    ASSERT_GT(pid, 0);
    // Once the status line shows the capture (a slow start, as under the sanitizers, took longer
    // than a fixed wait).
    for (int i = 0;
         i < 400 &&
         CommandRunner::read(stopped.folder() + "/stderr").find("capturing") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
    r = stopped.finish(pid);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;
    EXPECT_LT(readPacketFile(absolute("sigterm.pkt")).size(), keptSampleFrames().size());
}

// One pcap record after the sample trace: 16 bytes of header (time, captured and original
// length, little-endian), then `present` bytes of frame.
std::string pcapRecord(uint32_t captured, uint32_t length, size_t present) {
    std::string r;
    for (uint32_t v : {1u, 0u, captured, length})
        for (int b = 0; b < 4; ++b)
            r.push_back(char(v >> (8 * b)));
    return r + std::string(present, '\x55');
}

// A damaged record ends the replay with 1 after what was read has been saved. A frame length no
// record can hold is damage (0x7fffffff was kept as a 65,535-byte frame); a frame longer than its
// record can say (65,531 bytes with the check sequence) is kept and said in the summary.
TEST_F(HeadlessCommand, ADamagedReplayIsSavedAsFarAsReadAndEndsWithAnError) {
    const std::string record = std::to_string(BuildSampleFrames().size() + 1);
    const struct {
        const char* what;
        std::string tail;
        int exitCode;
        std::string err;
        size_t extraKept;
        std::string out;
    } rows[] = {
        {"a record cut off", pcapRecord(60, 60, 10), 1,
         ": damaged capture file at record " + record, 0, ""},
        {"an impossible frame length", pcapRecord(60, 0x7FFFFFFF, 60), 1,
         ": damaged capture file at record " + record +
             " (a frame of 2147483647 bytes, more than 65535)",
         0, ""},
        {"a frame longer than a record can say", pcapRecord(60, 65533, 60), 0, "", 1,
         "Too long: 1 frames longer than 65,531 bytes are kept with the length 65,535"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string damaged = absolute("damaged.pcap");
        std::ofstream(damaged, std::ios::binary) << CommandRunner::read(sample) + row.tail;
        CommandRunner runner(absolute(std::string("damaged-") + std::to_string(row.exitCode) +
                                      std::to_string(row.extraKept) + row.what[2]));
        const std::string out = runner.folder() + "/out.pkt";
        const CommandResult r = runner.run({"--replay", damaged, "--out", out});
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        if (!row.err.empty()) {
            EXPECT_NE(r.err.find(damaged + row.err), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
        EXPECT_EQ(readPacketFile(out).size(), keptSampleFrames().size() + row.extraKept)
            << "what was read is saved";
    }
}

TEST_F(HeadlessCommand, AReplayOfAnotherLinkTypeIsNamedAsSuch) {
    std::string bytes = CommandRunner::read(sample);
    bytes[20] = 101; // raw IP
    const std::string rawIp = absolute("rawip.pcap");
    std::ofstream(rawIp, std::ios::binary) << bytes;
    CommandRunner runner(absolute("rawip"));
    const CommandResult r = runner.run({"--replay", rawIp, "--out", runner.folder() + "/x.pkt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(rawIp + " is not an Ethernet capture (link type 101)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no adapters"), std::string::npos) << r.err;
}

TEST_F(HeadlessCommand, UsageErrorsAndBadFilesGetClearMessages) {
    std::ofstream(absolute("garbage.ini")) << "this is not a settings file\n";
    std::ofstream(absolute("text.pcap")) << "not a capture either\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string out = absolute("never.pkt");
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--replay", sample}, 2, "--out FILE.pkt is required"},
        {{"--replay", absolute("missing.pcap"), "--out", out}, 1, "cannot replay"},
        {{"--replay", absolute("text.pcap"), "--out", out}, 1, "Cannot replay"},
        {{"--replay", sample, "--out", "/nonexistent-folder/x.pkt"},
         1,
         "cannot write the packet file /nonexistent-folder/x.pkt: No such file or directory"},
        {{"--replay", sample, "--out", here()}, 1, "Is a directory"},
        {{"--replay", sample, "--settings", absolute("missing.ini"), "--out", out},
         1,
         "cannot use the settings file"},
        // A settings file refused for what it holds is a usage error, as its caption says.
        {{"--replay", sample, "--settings", absolute("garbage.ini"), "--out", out},
         2,
         "Usage Error: " + absolute("garbage.ini") + " is not a valid Tracelet settings file"},
        {{"--replay", sample, "--filters", absolute("missing.flt"), "--out", out},
         1,
         "cannot use the filter file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        CommandRunner runner(absolute("error" + std::to_string(n++)));
        const CommandResult r = runner.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no packet file after a failure";

    // An adapter that does not exist is a usage error when adapters are offered, a capture
    // error when none can be opened at all (no capture rights).
    CommandRunner runner(absolute("no-adapter"));
    const CommandResult r = runner.run({"--adapter", "nosuch0", "--out", out});
    if (r.exitCode == 2)
        EXPECT_NE(r.err.find("no adapter \"nosuch0\" can be captured from"), std::string::npos)
            << r.err;
    else
        EXPECT_NE(r.err.find("no adapters have been found"), std::string::npos) << r.err;
    EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file given with --filters was rewritten on every run (a comment and a clause this program
// does not know were lost), and the filters of a settings file were saved into the filter file.
TEST_F(HeadlessCommand, TheFilterFilesItReadsAreNeverWritten) {
    writeIpxFilterFile(absolute("ipx.flt"));
    const std::string given = "* the support case's filter\r\n" + fileBytes(absolute("ipx.flt")) +
                              "Other\t1\t0\tQ(a clause of another program)\r\n;\r\n";
    std::ofstream(absolute("case.flt"), std::ios::binary) << given;
    CommandRunner withFilters(absolute("given-filters"));
    CommandResult r = withFilters.run(
        {"--replay", sample, "--filters", absolute("case.flt"), "--mode", "1", "--out", "a.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPacketFile(absolute("a.pkt")).size(), 1u);
    EXPECT_EQ(fileBytes(absolute("case.flt")), given);

    // A settings file carrying the IPX filter: merged in memory (only IPX is kept in mode 1),
    // while the program's own filter file stays as it was.
    std::ofstream("TL.flt", std::ios::binary) << fileBytes(absolute("ipx.flt"));
    const std::string settings = saveSettings("ipx.ini");
    CommandRunner withSettings(absolute("settings-filters"));
    const std::string own = withSettings.folder() + "/home/TL.flt";
    std::ofstream(own, std::ios::binary) << "* mine\r\n";
    r = withSettings.run(
        {"--replay", sample, "--settings", settings, "--mode", "1", "--out", "b.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPacketFile(absolute("b.pkt")).size(), 1u);
    EXPECT_EQ(fileBytes(own), "* mine\r\n");
    r = withSettings.run({"--replay", sample, "--settings", settings, "--filters",
                          absolute("case.flt"), "--out", "c.pkt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fileBytes(absolute("case.flt")), given);
}

// Bad buffer settings captured nothing and ended with 0 (one of them after printing its error
// twice); they are refused with one message, and a bad value of a settings file is not stored.
// A settings file's bad value is a usage error (2; it said "Usage Error" and ended with 1), and
// a value that is no number is named as such ("-1" was "is 0", "1e3" was read as 1).
TEST_F(HeadlessCommand, BufferSettingsNoCaptureCanRunWithAreRefused) {
    struct Case {
        const char* name;
        std::string settingsValue; // "BufferSize" of a settings file, or
        const char* storeKey;      // a value in the store
        int storeValue;
        int exitCode;
        std::string message;
    };
    const std::string noNumber = "\", which is not a whole number.";
    const Case cases[] = {
        {"zero", "0", nullptr, 0, 2,
         "Usage Error: " + absolute("bad.ini") + ": \"BufferSize\" is 0;"},
        {"negative", "-1", nullptr, 0, 2, "\"BufferSize\" is -1;"},
        {"not a number", "big", nullptr, 0, 2, "\"BufferSize\" in [Capture] is \"big" + noNumber},
        {"exponent", "1e3", nullptr, 0, 2, "\"BufferSize\" in [Capture] is \"1e3" + noNumber},
        {"trailing letters", "512abc", nullptr, 0, 2,
         "\"BufferSize\" in [Capture] is \"512abc" + noNumber},
        {"4 GiB", "4194304", nullptr, 0, 2, "\"BufferSize\" is 4194304;"},
        {"huge", "99999999999999", nullptr, 0, 2, "\"BufferSize\" is 2147483647;"},
        {"stored zero", "", "BufferSize", 0, 1, "cannot capture: \"BufferSize\" is 0;"},
        {"stored 8 GiB", "", "BufferSize", 8 * 1024 * 1024, 1,
         "cannot capture: \"BufferSize\" is 8388608;"},
        {"no receive calls", "", "CaptureBufferCount", 0, 1,
         "cannot capture: \"CaptureBufferCount\" is 0; it must be at least 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRunner runner(absolute(std::string("buffer-") + c.name));
        std::vector<std::string> args = {"--replay", sample, "--out", "never.pkt"};
        if (!c.settingsValue.empty()) {
            std::ofstream(absolute("bad.ini"), std::ios::binary)
                << "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nBufferSize="
                << c.settingsValue << "\r\n";
            args.insert(args.end(), {"--settings", absolute("bad.ini")});
        }
        if (c.storeKey) {
            QSettings store(
                QString::fromStdString(runner.folder() + "/config/Orvendel/Tracelet.conf"),
                QSettings::IniFormat);
            store.setValue(QStringLiteral("3.0/Capture/") + c.storeKey, c.storeValue);
            store.sync();
        }
        const CommandResult r = runner.run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One message, and no capture was started.
        size_t mentions = 0;
        for (size_t at = 0; (at = r.err.find("BufferS", at)) != std::string::npos; ++at)
            ++mentions;
        for (size_t at = 0; (at = r.err.find("CaptureBufferCount", at)) != std::string::npos; ++at)
            ++mentions;
        EXPECT_EQ(mentions, 1u) << r.err;
        EXPECT_EQ(r.out.find("Capture ended"), std::string::npos) << r.out;
        EXPECT_NE(::access(absolute("never.pkt").c_str(), F_OK), 0);
        if (!c.settingsValue.empty()) {
            QSettings store(
                QString::fromStdString(runner.folder() + "/config/Orvendel/Tracelet.conf"),
                QSettings::IniFormat);
            const QVariant stored = store.value("3.0/Capture/BufferSize");
            EXPECT_TRUE(!stored.isValid() || stored.toInt() == 2048) << stored.toInt();
        }
    }
}

} // namespace
