// The files tracelet-capture writes: capture files for the user alone, its own files with the
// user's umask, outputs that are not regular files refused before the capture, and no file
// written through a link another account planted in the program's folder.

#include "app/settings_file.h"
#include "case_files.h"
#include "command_runner.h"
#include "headless/sample_trace.h"
#include "platform/preferences.h"
#include "triggers/trigger.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>

namespace {

constexpr int64_t kTraceStart = 1700000000;

std::string here() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}
std::string absolute(const std::string& name) {
    return here() + "/" + name;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

class HeadlessFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(WriteSampleTrace(absolute("sample.pcap"), kTraceStart, error)) << error;
    }
    void SetUp() override {
        savedMask = umask(022);
        setCaseDefaults();
    }
    void TearDown() override { umask(savedMask); }
    std::string saveSettings(const std::string& name) {
        EXPECT_TRUE(SaveSettingsFile(absolute(name)));
        return absolute(name);
    }
    const std::string sample = absolute("sample.pcap");
    mode_t savedMask = 022;
};

TEST_F(HeadlessFiles, CaptureFilesAreTheUsersAloneAndItsOwnFilesKeepTheUmask) {
    // A 1 KB buffer stored to disk whenever it fills: stored files beside the packet file.
    SetPrefInt("Capture", "BufferSize", 1);
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 0);
    const std::string settings = saveSettings("store.ini");
    CommandRunner runner(absolute("modes"));
    const std::string out = runner.folder() + "/out.pkt";
    const CommandResult r = runner.run({"--replay", sample, "--settings", settings, "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    EXPECT_EQ(modeOf(out), 0600u);
    int stored = 0;
    for (const std::string& name : namesIn(runner.folder() + "/home")) {
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".PKT")) {
            ++stored;
            EXPECT_EQ(modeOf(runner.folder() + "/home/" + name), 0600u) << name;
        }
    }
    EXPECT_GE(stored, 1) << "continuous capture stored no buffer";
    EXPECT_EQ(modeOf(runner.folder() + "/home/TL.flt"), 0644u) << "the filter file keeps the umask";
    EXPECT_EQ(modeOf(settings), 0644u) << "a settings file keeps the umask";
}

TEST_F(HeadlessFiles, AnOutputThatIsNotARegularFileIsRefusedBeforeTheCapture) {
    CommandRunner runner(absolute("special"));
    const std::string fifo = runner.folder() + "/fifo.pkt";
    const std::string link = runner.folder() + "/link.pkt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string& out : {fifo, link, std::string("/dev/null")}) {
        // Opening the FIFO to check it would wait for a reader for ever.
        const CommandResult r =
            runner.run({"--replay", sample, "--out", out}, std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, 1) << out << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write the packet file " + out + ": not a regular file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("capturing"), std::string::npos) << "no capture was started";
    }
}

// Another account may write into a world-writable or group-writable folder holding the program,
// and plant there "TL.flt" or "TLTemp.flt" as links to the user's files; the program then keeps
// its files in the user's data folder instead and never touches the links' targets.
TEST_F(HeadlessFiles, LinksPlantedInASharedProgramFolderAreNeverFollowed) {
    CommandRunner runner(absolute("shared-run"));
    const std::string shared = absolute("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string copy = shared + "/tracelet-capture";
    std::filesystem::copy_file(TRACELET_CAPTURE_PROGRAM, copy);
    runner.program = copy;
    runner.programHome = false;

    const std::string precious = absolute("precious.txt"), absent = absolute("absent.txt");
    std::ofstream(precious) << "the user's own file";
    ASSERT_EQ(symlink(precious.c_str(), (shared + "/TLTemp.flt").c_str()), 0);
    ASSERT_EQ(symlink(absent.c_str(), (shared + "/TL.flt").c_str()), 0);

    const std::string settings = saveSettings("shared.ini");
    const CommandResult r = runner.run(
        {"--replay", sample, "--settings", settings, "--out", runner.folder() + "/out.pkt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CommandRunner::read(precious), "the user's own file");
    EXPECT_NE(::access(absent.c_str(), F_OK), 0) << "a file was made through the planted link";
    EXPECT_EQ(::access((runner.folder() + "/home/Orvendel/Tracelet/TL.flt").c_str(), F_OK), 0)
        << "the program keeps its files in the user's data folder";
}

// An installed program (share/tracelet beside its bin folder) never writes beside itself, even
// where it may (root may write into /usr/bin): its files go to the user's data folder.
TEST_F(HeadlessFiles, AnInstalledProgramKeepsItsFilesInTheUsersDataFolder) {
    CommandRunner runner(absolute("installed-run"));
    const std::string prefix = absolute("installed");
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(prefix + "/share/tracelet");
    const std::string copy = prefix + "/bin/tracelet-capture";
    std::filesystem::copy_file(TRACELET_CAPTURE_PROGRAM, copy);
    runner.program = copy;
    runner.programHome = false;

    const std::string settings = saveSettings("installed.ini");
    const CommandResult r = runner.run(
        {"--replay", sample, "--settings", settings, "--out", runner.folder() + "/out.pkt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesIn(prefix + "/bin"), std::vector<std::string>{"tracelet-capture"});
    EXPECT_TRUE(namesIn(prefix + "/share/tracelet").empty());
    EXPECT_EQ(::access((runner.folder() + "/home/Orvendel/Tracelet/TL.flt").c_str(), F_OK), 0)
        << "the program keeps its files in the user's data folder";

    // The same copy without the share folder is a build tree's or an unpacked copy's: its own
    // folder is its program folder.
    std::filesystem::remove_all(prefix + "/share");
    EXPECT_EQ(runner
                  .run({"--replay", sample, "--settings", settings, "--out",
                        runner.folder() + "/out2.pkt"})
                  .exitCode,
              0);
    EXPECT_EQ(::access((prefix + "/bin/TL.flt").c_str(), F_OK), 0);
}

// In the user's own folder the same names are still never written through a link.
TEST_F(HeadlessFiles, TheProgramsOwnFilesAreNeverMadeThroughALink) {
    CommandRunner runner(absolute("own-run"));
    const std::string home = runner.folder() + "/home";
    const std::string precious = absolute("precious2.txt"), absent = absolute("absent2.txt");
    std::ofstream(precious) << "the user's own file";
    ASSERT_EQ(symlink(precious.c_str(), (home + "/TLTemp.flt").c_str()), 0);
    ASSERT_EQ(symlink(absent.c_str(), (home + "/TL.flt").c_str()), 0);

    const std::string settings = saveSettings("own.ini");
    const CommandResult r = runner.run(
        {"--replay", sample, "--settings", settings, "--out", runner.folder() + "/out.pkt"});
    EXPECT_EQ(CommandRunner::read(precious), "the user's own file") << r.err;
    EXPECT_NE(::access(absent.c_str(), F_OK), 0) << "a file was made through the link";
}

} // namespace
