// The build-time compiler of the protocol database: exact output for a small source, template
// expansion, and the errors it must give with their line numbers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
    // Stays -1 until the compiler has run, a value that no exit code can equal.
    int status = -1;
    std::string errors;
};

// Runs the real compiler as a child process and looks at its exit code, its error text and the
// files it leaves. compile() must come before read(), since both work in the same directory.
class TaxodeCompiler : public ::testing::Test {
  protected:
    // The directory carries the test's name, so tests running side by side do not overwrite each
    // other's files. Nothing is deleted here; output of an earlier run can remain, which is why
    // tests check the status before they read.
    void SetUp() override {
        m_dir = fs::current_path() /
                ("compiler-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(m_dir);
    }

    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the compiler opens the file.
    void write(const std::string& file, const std::string& text) {
        std::ofstream(m_dir / file) << text;
    }

    // Names every source below uses, then the given lines.
    Result compile(const std::string& body) {
        write("main.txd", "name 1 802.3 | IEEE 802.3 | IEEE 802.3 CSMA/CD Ethernet\n"
                          "name 2 EType2 | Ethernet Type 2 | Ethernet Type 2\n"
                          "name 10 Ten | Ten | Ten full\n" +
                              body);
        // The shell sends standard error to a file, which is read back once the command has ended.
        const std::string command = std::string(TAXODE_COMPILER) + " compile " +
                                    (m_dir / "main.txd").string() + " " + m_dir.string() + " 2>" +
                                    (m_dir / "errors").string();
        Result r;
        // system() returns a wait status, not the exit code itself; the macro extracts the code.
        r.status = WEXITSTATUS(std::system(command.c_str()));
        std::ifstream in(m_dir / "errors");
        r.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }

    // Binary mode keeps the bytes unchanged. A missing file gives an empty vector, so the
    // comparison in the test fails.
    Bytes read(const std::string& file) {
        std::ifstream in(m_dir / file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
};

// The source covers defaults and overrides together: name and description numbers fall back to the
// node's own id, while node 10 names description 7. Description lines lose their indentation and
// are joined by one blank.
TEST_F(TaxodeCompiler, WritesTheThreeResourcesByteForByte) {
    const Result r = compile("desc 2\n    Type two\n    frames.\n"
                             "node 1 0\nnode 2 0 cat=1\n"
                             "node 10 2 desc=7 : 12=0800 and 23:0F=06 or 1100:FF=01\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // Numbers are stored low byte first. A record's length counts what follows the length and id
    // fields, so 12 means a record of 16 bytes. "12=0800" becomes two one-byte tests, at 12 and
    // 13. An offset above 255 keeps its bits 8 to 10 in the top of the test's first byte: 1100 is
    // 0x44C, stored as 0x80, 0x4C.
    EXPECT_EQ(read("TXDC"), (Bytes{1, 6, 0, 1, 3, 0,
                                   // id 1: len 12, parent 0, name 1, description 1, no rules
                                   12, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 12, 0, 2, 0, 0,
                                   0, 2, 0, 2, 0, 1, 0, 0, 0, 0, 0,
                                   // id 10: category inherited from 2, two alternatives
                                   36, 0, 10, 0, 2, 0, 10, 0, 7, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0,
                                   12, 0xFF, 0x08, 0, 13, 0xFF, 0x00, 0, 23, 0x0F, 0x06, 0, 0, 0, 1,
                                   0x80, 0x4C, 0xFF, 0x01}));
    const Bytes names = read("TXDN");
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(Bytes(names.begin(), names.begin() + 6), (Bytes{1, 6, 0, 1, 3, 0}));
    // A name record is id, text length, text; the first one is id 1 with five characters.
    EXPECT_EQ(Bytes(names.begin() + 6, names.begin() + 15),
              (Bytes{1, 0, 5, 0, '8', '0', '2', '.', '3'}));
    const std::string text = "Type two frames.";
    Bytes descriptions{1, 6, 0, 1, 1, 0, 2, 0, uint8_t(text.size()), 0};
    descriptions.insert(descriptions.end(), text.begin(), text.end());
    EXPECT_EQ(read("TXDD"), descriptions);
}

// The parent number in a template's heading is a placeholder that "under" replaces. The second
// expansion shifts the nested template too: 21 at offset 30 becomes 121 at 38, and 51 at offset 40
// becomes 151 at 48, still below its shifted parent.
TEST_F(TaxodeCompiler, ExpandsTemplatesWithIdOffsetsAndByteShifts) {
    const Result r = compile("node 1 0\nnode 2 0\n"
                             "template inner 50\nnode 51 50 name=10 : 40:FF=01\nend\n"
                             "template outer 20\n"
                             "node 21 20 name=10 : 30=AB\n"
                             "expand inner under 21 ids+0\n"
                             "end\n"
                             "node 20 2 name=10 : 12=0800\n"
                             "expand outer under 20\n"
                             "node 120 1 name=10 : 14=AAAA\n"
                             "expand outer under 120 ids+100 bytes+8\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const Bytes txdc = read("TXDC");
    // Records of fixed shape after the first three: walk them for (id, parent, first offset).
    std::vector<std::vector<unsigned>> seen;
    for (size_t at = 6; at + 4 <= txdc.size();) {
        const unsigned len = txdc[at] | (txdc[at + 1] << 8);
        const unsigned id = txdc[at + 2] | (txdc[at + 3] << 8);
        const unsigned parent = txdc[at + 4] | (txdc[at + 5] << 8);
        // A length of 12 means no rules, so there is no test to look at. Otherwise 12 bytes of
        // fixed fields and two 4-byte rule headers precede the first test, which puts it at 20.
        const unsigned offset = len > 12 ? ((txdc[at + 20] & 0xE0u) << 3 | txdc[at + 21]) : 0;
        seen.push_back({id, parent, offset});
        at += 4 + len;
    }
    // Templates write no records where they are defined. Expanded nodes appear at the place of the
    // expand line, with the nested one directly after its parent.
    EXPECT_EQ(seen, (std::vector<std::vector<unsigned>>{{1, 0, 0},
                                                        {2, 0, 0},
                                                        {20, 2, 12},
                                                        {21, 20, 30},
                                                        {51, 21, 40},
                                                        {120, 1, 14},
                                                        {121, 120, 38},
                                                        {151, 121, 48}}));
}

TEST_F(TaxodeCompiler, RejectsFaultsWithTheLineNumber) {
    const std::string roots = "node 1 0\nnode 2 0\n"; // lines 4 and 5
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {roots + "node 10 2\nnode 10 1\n", "main.txd:7: duplicate id 10"},
        {roots + "node 10 9\n", "main.txd:6: unknown parent 9"},
        {roots + "node 10 11\nnode 11 2 name=10\n", "main.txd:6: parent 11 is defined later"},
        {roots + "name 11 ShortNameTooLong | x | y\n", "main.txd:6: short name 'ShortNameTooLong'"},
        {roots + "name 11 s | " + std::string(28, 'n') + " | y\n", "main.txd:6: name '"},
        {roots + "name 11 s | n | " + std::string(64, 'f') + "\n", "main.txd:6: full name '"},
        {roots + "node 10 2 : 2048:FF=01\n", "main.txd:6: test offset 2048 is over 2047"},
        {roots + "node 10 2 : 2047=0102\n", "main.txd:6: test offset 2048 is over 2047"},
        {roots +
             "template t 10\nnode 11 10 : 2000:FF=01\nend\nnode 10 2\nexpand t under 10 bytes+48\n",
         "main.txd:10): test offset 2048 is over 2047"},
        {roots + "node 10 2 name=99\n", "main.txd:6: unknown name id 99"},
        {roots + "node 10 2 : 12:0F=10\n", "main.txd:6: test '12:0F=10' can never pass"},
        {roots + "node 10 2 : 12:FF=01 and\n", "main.txd:6: the rule ends with a joining word"},
        {roots + "node 10 2 : 12:FF=1\n", "main.txd:6: bad test '12:FF=1'"},
        {roots + "frobnicate\n", "main.txd:6: unknown line kind 'frobnicate'"},
        {"node 2 0\nnode 1 0\n", "the first definition must be the top-level 802.3 root, id 1"},
    };
    for (const auto& c : cases) {
        const Result r = compile(c.body);
        // Exactly 1 is required: a shell that cannot find the program returns 127, which must not
        // pass as a reported fault.
        EXPECT_EQ(r.status, 1) << c.body;
        // A search for part of the message leaves the path before it and the wording after it
        // free.
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.body << "\n" << r.errors;
    }
}

} // namespace
