// How tracelet-capture ends on signals: HUP (a dropped ssh connection) ends the capture as TERM
// does and the buffer is still written; a second signal while the file is written ends it at
// once without leaving the half-written temporary file; and a start removes what a killed run
// left.

#include "command_runner.h"
#include "headless/sample_trace.h"
#include "platform/temporary_files.h"
#include "support/packet_file_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>

namespace {

std::string absolute(const std::string& name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".") + "/" + name;
}

std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (isTemporaryFileName(e->d_name))
                found.emplace_back(e->d_name);
        closedir(dir);
    }
    return found;
}

// Waits (bounded) until the child's status line says it captures: its signal handlers are set.
bool waitUntilCapturing(const CommandRunner& runner) {
    for (int i = 0; i < 400; ++i) {
        if (CommandRunner::read(runner.folder() + "/stderr").find("capturing") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void putLe32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

// A classic pcap file: `burst` frames of 1,514 bytes at once, then `tail` frames two seconds
// apart, so that a real-pace replay holds a large buffer and runs on until it is told to end.
void writeLongTrace(const std::string& path, int burst, int tail) {
    std::ofstream out(path, std::ios::binary);
    for (uint32_t v : {0xa1b2c3d4u, 0x00040002u, 0u, 0u, 65535u, 1u})
        putLe32(out, v);
    std::string frame(1514, '\x5a');
    frame.replace(0, 14, std::string("\x02\0\0\0\0\x01\x02\0\0\0\0\x02\x88\xb5", 14));
    for (int i = 0; i < burst + tail; ++i) {
        const uint32_t seconds = 1700000000u + (i < burst ? 0u : uint32_t(2 * (i - burst + 1)));
        for (uint32_t v : {seconds, uint32_t(i % 1000), 1514u, 1514u})
            putLe32(out, v);
        out.write(frame.data(), std::streamsize(frame.size()));
    }
}

TEST(HeadlessSignals, HangUpEndsTheCaptureAsTermDoesAndTheFileIsWritten) {
    // A minute of frames two seconds apart: the capture runs until it is told to end.
    const std::string trace = absolute("hup.pcap");
    writeLongTrace(trace, 10, 30);
    CommandRunner runner(absolute("hangup"));
    const std::string out = runner.folder() + "/out.pkt";
    const pid_t pid = runner.start({"--replay", trace, "--replay-speed", "real", "--out", out});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilCapturing(runner));
    kill(pid, SIGHUP);
    const CommandResult r = runner.finish(pid);
    ASSERT_EQ(r.exitCode, 0) << "ended by the signal itself (exit 129 before)\n" << r.err;
    EXPECT_NE(r.out.find("Capture ended (interrupted)"), std::string::npos) << r.out;
    const PacketFileContents file = ReadPacketFile(out);
    EXPECT_EQ(file.fault, "");
    EXPECT_FALSE(file.records.empty());
}

// The first HUP ends the capture; the second comes while the 40 MB buffer is written. Whether it
// lands in the write or just after the rename is the scheduler's choice: either way no temporary
// file may stay, and the packet file is there exactly when the program ended by itself.
TEST(HeadlessSignals, ASecondSignalDuringTheFinalWriteLeavesNoTemporaryFile) {
    const std::string trace = absolute("long.pcap");
    writeLongTrace(trace, 26000, 30);
    const std::string settings = absolute("large-buffer.ini");
    std::ofstream(settings, std::ios::binary)
        << "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nBufferSize=65536\r\n";
    CommandRunner runner(absolute("second-signal"));
    const std::string out = runner.folder() + "/out.pkt";
    const pid_t pid = runner.start(
        {"--replay", trace, "--replay-speed", "real", "--settings", settings, "--out", out});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilCapturing(runner)) << CommandRunner::read(runner.folder() + "/stderr");
    kill(pid, SIGHUP);
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        seen = !temporariesIn(runner.folder()).empty();
        if (!seen) {
            siginfo_t ended{};
            if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    kill(pid, SIGHUP);
    const CommandResult r = runner.finish(pid);
    EXPECT_TRUE(seen) << "the final write was never seen";
    EXPECT_EQ(temporariesIn(runner.folder()), std::vector<std::string>{}) << r.err;
    EXPECT_EQ(r.exitCode == 0, ::access(out.c_str(), F_OK) == 0) << r.err;
}

// A kill leaves the temporary file; the next start removes it, beside the output and in the
// program's folder, but not one a running writer holds.
TEST(HeadlessSignals, AStartRemovesTheTemporaryFilesAKilledRunLeft) {
    std::string error;
    const std::string sample = absolute("stale-sample.pcap");
    ASSERT_TRUE(WriteSampleTrace(sample, 1700000000, error)) << error;
    CommandRunner runner(absolute("stale"));
    const std::string left = "/.out.pkt.tracelet-0123456789ab.tmp";
    const std::string held = "/.out.pkt.tracelet-ba9876543210.tmp";
    const std::string stored = "/home/.PS_1-02-03-pm.PKT.tracelet-00000000abcd.tmp";
    for (const std::string& name : {left, held, stored})
        std::ofstream(runner.folder() + name) << std::string(4096, 'x');
    const int writer = ::open((runner.folder() + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);

    const CommandResult r = runner.run({"--replay", sample, "--out", runner.folder() + "/out.pkt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(::access((runner.folder() + left).c_str(), F_OK), 0);
    EXPECT_NE(::access((runner.folder() + stored).c_str(), F_OK), 0);
    EXPECT_EQ(::access((runner.folder() + held).c_str(), F_OK), 0) << "a held file was removed";
    ::close(writer);
}

} // namespace
