/*
 * Makes real folders, gives them chosen modes or owners, and checks which ones isSafeProgramFolder
 * accepts; the last test compares findProgramDirectory with TRACELET_HOME. A folder's mode or
 * owner is settled before the verdict is asked for. Results depend on the account running the
 * tests, because root passes a read-only folder and the ownership test needs root.
 */
#include "platform/program_directory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The executable's folder holds the program's own files only where nobody else can put a file,
// and so a link, into it.
TEST(ProgramDirectory, OnlyAFolderNobodyElseCanWriteIsSafe) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    struct Case {
        mode_t mode;
        bool safe;
    };
    for (const Case& c :
         {Case{0755, true}, Case{0700, true}, Case{0775, false}, Case{0757, false},
          Case{0777, false}, Case{01755, false}, Case{01777, false}, Case{0555, false}}) {
        const std::string folder = root.path().toStdString() + "/f" + std::to_string(c.mode);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The umask trims mkdir's mode: under 022, a 0775 folder would come out as 0755 and pass.
        // chmod sets the exact bits.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        // Root writes anywhere, so a read-only folder is only refused to other accounts.
        const bool expected = c.mode == 0555 && geteuid() == 0 ? true : c.safe;
        EXPECT_EQ(isSafeProgramFolder(folder), expected) << std::oct << c.mode;
        chmod(folder.c_str(), 0700);
    }
    EXPECT_FALSE(isSafeProgramFolder(root.path().toStdString() + "/missing"));
    EXPECT_FALSE(isSafeProgramFolder(""));
}

TEST(ProgramDirectory, AFolderOfAnotherAccountIsNotSafe) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another account";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string folder = root.path().toStdString() + "/other";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(isSafeProgramFolder(folder));
    // The mode stays as it was, so only the owner can explain the changed verdict.
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    EXPECT_TRUE(isSafeProgramFolder(folder)) << "root's own folders are safe";
}

TEST(ProgramDirectory, TraceletHomeOverridesTheExecutablesFolder) {
    const char* home = std::getenv("TRACELET_HOME");
    ASSERT_NE(home, nullptr);
    // The answer is in cleaned form: "/a/b/../c/" would be expected as "/a/c".
    EXPECT_EQ(findProgramDirectory(), QDir::cleanPath(QString::fromLocal8Bit(home)).toStdString());
}

} // namespace
