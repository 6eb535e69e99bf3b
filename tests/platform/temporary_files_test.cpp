/*
 * Checks how temporary files left by interrupted writes are recognised by name and removed, both
 * at a start and at once from a dying process. ReplacingFile supplies the live files, so its
 * naming and the name check must agree or left-overs would never be found. Tests share a fixture
 * that gives each one an empty folder named after it, and the final checks look at what remains
 * there.
 */
#include "platform/replacing_file.h"
#include "platform/temporary_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TemporaryFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::current_path() /
              ("temporaries-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void make(const std::string& name) { std::ofstream(dir / name) << "left over"; }
    // symlink_status looks at the link itself. exists(dir / name) would follow it and report a
    // dangling link as missing.
    bool has(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }
    fs::path dir;
};

TEST_F(TemporaryFilesTest, OnlyOurOwnNamesAreTakenForOurs) {
    for (const char* ours : {".out.pkt.tracelet-0123456789ab.tmp", ".x.tracelet-ffffffffffff.tmp"})
        EXPECT_TRUE(isTemporaryFileName(ours)) << ours;
    // Near misses, in order: no leading dot, no file name before the marker, capital hex digits,
    // eleven digits instead of twelve, no marker, text after the ending, and a different ending
    // altogether.
    for (const char* other :
         {"out.pkt.tracelet-0123456789ab.tmp", ".tracelet-0123456789ab.tmp",
          ".out.pkt.tracelet-0123456789AB.tmp", ".out.pkt.tracelet-0123456789a.tmp",
          ".out.pkt.0123456789ab.tmp", ".out.pkt.tracelet-0123456789ab.tmpx", ".out.pkt.swp"})
        EXPECT_FALSE(isTemporaryFileName(other)) << other;

    // The replacement names its temporary file so.
    ReplacingFile file((dir / "out.pkt").string());
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(isTemporaryFileName(fs::path(file.temporaryPath()).filename().string()))
        << file.temporaryPath();
}

// A run that was killed while it wrote leaves its temporary file; the next start removes it,
// but never one a running writer still holds, one named otherwise, or another account's.
TEST_F(TemporaryFilesTest, AStartRemovesOnlyTheLeftOversOfOurOwnDeadWriters) {
    const std::string dead = ".out.pkt.tracelet-0123456789ab.tmp";
    make(dead);
    make(".out.pkt.tmp");
    make("out.pkt.tracelet-0123456789ab.tmp");
    // The link's name fits the pattern but its target does not exist, so it is kept for being a
    // link, not for its name.
    fs::create_symlink(dir / "out.pkt.tmp", dir / ".link.tracelet-0123456789ab.tmp");
    ReplacingFile running((dir / "out.pkt").string());
    ASSERT_TRUE(running.open());
    ASSERT_TRUE(running.write("still being written"));
    const std::string theirs = ".theirs.tracelet-0123456789ab.tmp";
    make(theirs);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / theirs).c_str(), 65534, 65534), 0);
    }

    // Without root the chown above is skipped and "theirs" is our own file too, so two go: dead
    // and theirs. As root only dead goes.
    EXPECT_EQ(removeStaleTemporaryFiles(dir.string()), root ? 1 : 2);
    EXPECT_FALSE(has(dead));
    EXPECT_TRUE(fs::exists(running.temporaryPath())) << "a running writer's file was removed";
    for (const char* kept :
         {".out.pkt.tmp", "out.pkt.tracelet-0123456789ab.tmp", ".link.tracelet-0123456789ab.tmp"})
        EXPECT_TRUE(has(kept)) << kept;
    EXPECT_EQ(has(theirs), root);
    ASSERT_TRUE(running.commit()) << running.error();
    EXPECT_TRUE(has("out.pkt"));
}

// What a signal handler does when the program must end at once: the files being written go.
TEST_F(TemporaryFilesTest, TheFilesBeingWrittenCanBeRemovedAtOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplacingFile file((dir / "out.pkt").string());
        if (!file.open() || !file.write("half"))
            _exit(2);
        removeTemporaryFilesNow();
        // _exit runs no destructors, so ReplacingFile cannot tidy up by itself and an empty folder
        // proves that the call removed the file. Status 2 means the setup failed, 3 that the file
        // survived.
        _exit(fs::exists(file.temporaryPath()) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
