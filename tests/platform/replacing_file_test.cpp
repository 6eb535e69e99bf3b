#include "platform/replacing_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A fresh folder per test, removed afterwards.
class ReplacingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::current_path() /
              ("replace-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // Nothing but the named files is left in the folder (no temporary file lingers).
    void expectOnly(std::initializer_list<const char*> names) {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            ++count;
            bool known = false;
            for (const char* name : names)
                known = known || entry.path().filename() == name;
            EXPECT_TRUE(known) << "left behind: " << entry.path();
        }
        EXPECT_EQ(count, names.size());
    }
    fs::path dir;
};

TEST_F(ReplacingFileTest, ReplacesContentsAndKeepsOrMakesPrivateTheMode) {
    const fs::path file = dir / "TL.flt";
    // A new file follows the umask.
    ASSERT_TRUE(replaceFileContents(file, "one\r\n"));
    EXPECT_EQ(readAll(file), "one\r\n");
    EXPECT_EQ(modeOf(file), 0666 & ~currentUmask());

    // An existing file keeps its mode, whatever the umask says.
    fs::permissions(file, fs::perms(0640));
    ASSERT_TRUE(replaceFileContents(file, "two"));
    EXPECT_EQ(readAll(file), "two");
    EXPECT_EQ(modeOf(file), 0640u);

    // Private files are 0600, new or replacing a readable one.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(replaceFileContents(file, "three", FileMode::Private));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(replaceFileContents(dir / "new.pkt", "x", FileMode::Private));
    EXPECT_EQ(modeOf(dir / "new.pkt"), 0600u);
    expectOnly({"TL.flt", "new.pkt"});
}

TEST_F(ReplacingFileTest, EarlierFileSurvivesEveryKindOfFailure) {
    const fs::path file = dir / "settings.ini";
    writeAll(file, "earlier");

    { // A failure reported by a writer that used the descriptor itself.
        ReplacingFile out(file);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("half of the new"));
        out.fail(ENOSPC);
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(out.error(), file.string() + ": No space left on device");
    }
    { // Destroyed without a commit (an early return, an exception).
        ReplacingFile out(file);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("abandoned"));
        EXPECT_TRUE(fs::exists(out.temporaryPath()));
    }
    { // A real write failure: the file size limit stops the write half-way.
        struct rlimit kept {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
        struct rlimit small = kept;
        small.rlim_cur = 4096;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        const bool written =
            replaceFileContents(file, std::string(10000, 'n'), FileMode::Keep, &error);
        ::setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, file.string() + ": File too large");
    }
    EXPECT_EQ(readAll(file), "earlier");
    expectOnly({"settings.ini"});

    if (::geteuid() != 0) {
        // A folder the user may not write in: the message names the file and the reason.
        fs::permissions(dir, fs::perms(0500));
        std::string error;
        EXPECT_FALSE(replaceFileContents(file, "new", FileMode::Keep, &error));
        EXPECT_EQ(error, file.string() + ": Permission denied");
        fs::permissions(dir, fs::perms(0700));
        EXPECT_EQ(readAll(file), "earlier");
    }
}

TEST_F(ReplacingFileTest, SymbolicLinkIsFollowedAndStaysALink) {
    fs::create_directories(dir / "real");
    writeAll(dir / "real" / "case.flt", "old");
    fs::permissions(dir / "real" / "case.flt", fs::perms(0640));
    // A relative link, resolved from the link's own folder, through a second link.
    fs::create_symlink("real/case.flt", dir / "hop");
    fs::create_symlink("hop", dir / "TL.flt");

    ReplacingFile out((dir / "TL.flt").string());
    ASSERT_TRUE(out.open());
    EXPECT_EQ(out.target(), (dir / "real/case.flt").string());
    ASSERT_TRUE(out.write("new"));
    ASSERT_TRUE(out.commit());

    EXPECT_TRUE(fs::is_symlink(dir / "TL.flt"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(readAll(dir / "real" / "case.flt"), "new");
    EXPECT_EQ(modeOf(dir / "real" / "case.flt"), 0640u);
    EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "case.flt");

    // A dangling link creates the file it points at.
    fs::create_symlink("made.ini", dir / "link.ini");
    ASSERT_TRUE(replaceFileContents(dir / "link.ini", "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readAll(dir / "made.ini"), "made");
}

TEST_F(ReplacingFileTest, RefusedLinksFoldersAndDevicesAreLeftAlone) {
    writeAll(dir / "victim", "keep");
    fs::create_symlink("victim", dir / "TLTemp.flt");
    ReplacingFile refused((dir / "TLTemp.flt").string(), FileMode::Keep, LinkPolicy::Refuse);
    EXPECT_FALSE(refused.open());
    EXPECT_NE(refused.error().find("symbolic link"), std::string::npos) << refused.error();
    EXPECT_EQ(readAll(dir / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "TLTemp.flt"));

    std::string error;
    EXPECT_FALSE(replaceFileContents(dir.string(), "x", FileMode::Keep, &error));
    EXPECT_EQ(error, dir.string() + ": Is a directory");
    EXPECT_FALSE(replaceFileContents("/dev/null", "x", FileMode::Keep, &error));
    EXPECT_EQ(error, "/dev/null: not a regular file");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), kept whether or not
// the machine has it on: in a sticky folder everyone may write (/tmp), a link is followed only
// when it is the writer's own or the folder owner's. Links were followed by hand before, so
// another account's "/tmp/x/out.pkt -> /root/f" had root's file replaced by a packet file.
TEST_F(ReplacingFileTest, ALinkAnotherUserMadeInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another account";
    constexpr uid_t kOther = 65534; // nobody: an account that is neither the writer nor root
    const fs::path shared = dir / "shared", mine = dir / "mine";
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms(0700));
    struct Case {
        const char* name;
        const char* write; // the name written, in the shared folder
        const char* link;  // the link's name there (to "mine" or to "mine/f")
        uid_t linkOwner;
        uid_t folderOwner;
        mode_t folderMode;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link", "out.pkt", "out.pkt", kOther, 0, 01777, false},
        {"another user's link on the way", "sub/f", "sub", kOther, 0, 01777, false},
        {"the writer's own link", "out.pkt", "out.pkt", 0, 0, 01777, true},
        {"the folder owner's link", "out.pkt", "out.pkt", kOther, kOther, 01777, true},
        {"a folder that is not sticky", "out.pkt", "out.pkt", kOther, 0, 0777, true},
        {"a sticky folder others cannot write", "out.pkt", "out.pkt", kOther, 0, 01775, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared);
        fs::create_directories(shared);
        writeAll(mine / "f", "precious");
        const bool toFolder = std::string(c.write) != c.link;
        const fs::path link = shared / c.link;
        fs::create_symlink(toFolder ? mine : mine / "f", link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);

        ReplacingFile out((shared / c.write).string(), FileMode::Private);
        const bool opened = out.open();
        EXPECT_EQ(opened, c.followed) << out.error();
        if (opened) {
            EXPECT_EQ(out.target(), (mine / "f").string());
            ASSERT_TRUE(out.write("new") && out.commit()) << out.error();
            EXPECT_EQ(readAll(mine / "f"), "new");
        } else {
            EXPECT_EQ(out.errorNumber(), EACCES);
            EXPECT_NE(out.error().find(link.string() + " is a symbolic link made by another user "
                                                       "in a shared folder"),
                      std::string::npos)
                << out.error();
            EXPECT_EQ(readAll(mine / "f"), "precious");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(mine), {}), 1) << "a temporary file stayed";
    }
    fs::remove_all(shared);
}

TEST_F(ReplacingFileTest, TwoWritersAtOnceGetTheirOwnTemporaryFiles) {
    const fs::path file = dir / "TL.flt";
    ReplacingFile first(file.string());
    ReplacingFile second(file.string());
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    ASSERT_TRUE(first.write("first") && second.write("second"));
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(readAll(file), "first");
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(readAll(file), "second");
    expectOnly({"TL.flt"});
}

} // namespace
