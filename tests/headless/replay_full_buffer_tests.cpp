// A replay into a buffer that fills: a file can wait, so in every full-buffer policy the result
// is the same on every run and no frame of the file is lost to the full buffer.

#include "app/settings_file.h"
#include "case_files.h"
#include "command_runner.h"
#include "platform/preferences.h"
#include "support/packet_file_reader.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr uint32_t kFrames = 6000;

std::string absolute(const std::string& name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".") + "/" + name;
}

void put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

/// A pcap file of `frames` 60-byte frames, each carrying its number (from 0) at bytes 14-17.
void writeNumberedTrace(const std::string& path, uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    for (uint32_t v : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65535u, 1u})
        put32(out, v);
    for (uint32_t n = 0; n < frames; ++n) {
        for (uint32_t v : {1700000000u + n / 1000, n % 1000 * 1000, 60u, 60u})
            put32(out, v);
        char frame[60] = {2, 0, 0, 0, 0, 9, 2, 0, 0, 0, 0, 8, char(0x88), char(0xB5)};
        for (int i = 0; i < 4; ++i)
            frame[14 + i] = char(n >> (24 - 8 * i));
        out.write(frame, sizeof frame);
    }
}

uint32_t numberOf(const PacketFileRecord& record) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n = n << 8 | record.data.at(14 + size_t(i));
    return n;
}

/// What one run left: its summary's counts and the frame numbers of every file it wrote.
struct Outcome {
    std::string ended;            // "Capture ... after": how it ended
    std::string counts;           // "N packets received, N kept (N bytes)" and the losses line
    std::vector<uint32_t> stored; // frame numbers over all files, each file in its own order
    size_t files = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.ended << " | " << o.counts << " | " << o.stored.size() << " frames in "
               << o.files << " files";
}

Outcome replay(const std::string& folder, const std::string& settings, const std::string& trace) {
    CommandRunner runner(folder);
    const CommandResult r =
        runner.run({"--replay", trace, "--settings", settings, "--out", folder + "/out.pkt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Outcome outcome;
    // "Capture ENDED after T s: COUNTS." and "Lost: ..."; plain string search (std::regex trips
    // a false warning of the sanitizer build inside the library).
    const auto line = [&](const std::string& start) {
        const size_t at = r.out.find(start);
        return at == std::string::npos ? std::string()
                                       : r.out.substr(at, r.out.find('\n', at) - at);
    };
    const std::string summary = line("Capture ");
    const size_t after = summary.find(" after ");
    const size_t colon = summary.find(" s: ", after == std::string::npos ? 0 : after);
    if (after != std::string::npos && colon != std::string::npos) {
        outcome.ended = summary.substr(8, after - 8);
        // The time is left out: it is the one thing that may differ between runs.
        std::string counts = summary.substr(colon + 4);
        counts = counts.substr(0, counts.find(';'));
        if (!counts.empty() && counts.back() == '.')
            counts.pop_back();
        outcome.counts = counts;
    }
    if (const std::string lost = line("Lost: "); !lost.empty())
        outcome.counts += " / " + lost;
    // The stored buffers (named by the time of day, so read in the order they were written),
    // then the last buffer in the --out file.
    std::vector<std::string> names;
    if (DIR* dir = opendir((folder + "/home").c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name).find(".PKT") != std::string::npos)
                names.push_back(folder + "/home/" + e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ReadPacketFile(a).records.at(0).stamp < ReadPacketFile(b).records.at(0).stamp;
    });
    names.push_back(folder + "/out.pkt");
    for (const std::string& name : names) {
        const PacketFileContents file = ReadPacketFile(name);
        EXPECT_EQ(file.fault, "") << name;
        for (const PacketFileRecord& record : file.records)
            outcome.stored.push_back(numberOf(record));
        ++outcome.files;
    }
    return outcome;
}

std::vector<uint32_t> framesFrom(uint32_t first, uint32_t count) {
    std::vector<uint32_t> numbers(count);
    for (uint32_t i = 0; i < count; ++i)
        numbers[i] = first + i;
    return numbers;
}

// At full speed, into a 32 KB buffer (372 of these frames): the capture used to refuse a varying
// number of frames ("lost while full") before the tick saw the full buffer, and to stop without
// reading the rest of the file.
TEST(ReplayIntoAFullBuffer, LosesNothingAndEndsTheSameOnEveryRun) {
    RecordingNotifier notes;
    const std::string trace = absolute("numbered.pcap");
    writeNumberedTrace(trace, kFrames);
    const uint32_t perBuffer = 32 * 1024 / (16 + 64 + 8);
    struct Policy {
        const char* name;
        int stopWhenFull, discardWhenFull;
    };
    for (const Policy p : {Policy{"stop", 1, 1}, Policy{"discard", 0, 1}, Policy{"store", 0, 0}}) {
        SCOPED_TRACE(p.name);
        setCaseDefaults();
        SetPrefInt("Capture", "BufferSize", 32);
        SetPrefInt("Capture", "StopWhenFull", p.stopWhenFull);
        SetPrefInt("Capture", "DiscardWhenFull", p.discardWhenFull);
        SetPrefInt("Capture", "MaxFileSize", 100);
        const std::string settings = absolute(std::string(p.name) + ".ini");
        ASSERT_TRUE(SaveSettingsFile(settings));

        const Outcome first = replay(absolute(std::string(p.name) + "-1"), settings, trace);
        const Outcome second = replay(absolute(std::string(p.name) + "-2"), settings, trace);
        EXPECT_EQ(first, second);
        EXPECT_NE(first.counts.find(" 0 lost while the buffer was full"), std::string::npos)
            << first;
        const std::string all = "6,000 packets received, 6,000 kept";
        if (p.stopWhenFull) {
            EXPECT_EQ(first.ended, "stopped at record " + std::to_string(perBuffer + 1) +
                                       " of 6,000 (the buffer is full)");
            EXPECT_EQ(first.stored, framesFrom(0, perBuffer));
        } else if (p.discardWhenFull) {
            EXPECT_EQ(first.ended, "ended (end of the replayed file)");
            EXPECT_NE(first.counts.find(all), std::string::npos) << first;
            // Only the last buffer is left, in the --out file.
            EXPECT_EQ(first.stored,
                      framesFrom(kFrames / perBuffer * perBuffer, kFrames % perBuffer));
        } else {
            EXPECT_EQ(first.ended, "ended (end of the replayed file)");
            EXPECT_NE(first.counts.find(all), std::string::npos) << first;
            // Every frame of the file in a file, once, in order.
            EXPECT_EQ(first.stored, framesFrom(0, kFrames));
            EXPECT_EQ(first.files, kFrames / perBuffer + 1);
        }
    }
}

} // namespace
