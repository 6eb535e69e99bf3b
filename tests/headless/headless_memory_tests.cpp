// tracelet-capture in a memory cgroup smaller than the buffer asked for. The buffer is touched
// whole when it is made, so past the cgroup's limit the kernel killed the program (exit 137,
// no word); and since a settings file's size was stored first, every later start died the same
// way. Now the size is refused naming the limit and never stored, and a stored size that does
// not fit gives way to the default, which is said.

#include "command_runner.h"
#include "headless/sample_trace.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <fstream>

namespace {

std::string absolute(const std::string& name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".") + "/" + name;
}

// A memory cgroup of its own below this process's, removed again when it goes (v1 where the
// memory controller has its own hierarchy, else v2).
class MemoryCgroup {
  public:
    explicit MemoryCgroup(uint64_t limit) {
        std::ifstream in("/proc/self/cgroup");
        std::string line, v1, v2;
        while (std::getline(in, line)) {
            const size_t a = line.find(':'), b = line.find(':', a + 1);
            const std::string controllers = line.substr(a + 1, b - a - 1);
            if (("," + controllers + ",").find(",memory,") != std::string::npos)
                v1 = "/sys/fs/cgroup/memory" + line.substr(b + 1);
            else if (controllers.empty())
                v2 = "/sys/fs/cgroup" + line.substr(b + 1);
        }
        const std::string name = "/tracelet-test-" + std::to_string(getpid());
        const bool isV1 = !v1.empty();
        m_folder = (isV1 ? v1 : v2) + name;
        if (::mkdir(m_folder.c_str(), 0755) != 0) {
            m_folder.clear();
            return;
        }
        std::ofstream(m_folder + (isV1 ? "/memory.limit_in_bytes" : "/memory.max")) << limit;
        std::ifstream check(m_folder + (isV1 ? "/memory.limit_in_bytes" : "/memory.max"));
        uint64_t set = 0;
        m_ok = bool(check >> set) && set <= limit;
    }
    ~MemoryCgroup() {
        // The children have ended; the kernel may take a moment to let the cgroup go.
        for (int i = 0; i < 100 && !m_folder.empty() && ::rmdir(m_folder.c_str()) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool ok() const { return m_ok; }
    /// The command prefix that runs a program inside the cgroup.
    std::vector<std::string> prefix() const {
        return {"sh", "-c", "echo $$ > " + m_folder + "/cgroup.procs && exec \"$0\" \"$@\""};
    }

  private:
    std::string m_folder;
    bool m_ok = false;
};

int storedBufferSize(const CommandRunner& runner) {
    QSettings store(QString::fromStdString(runner.folder() + "/config/Orvendel/Tracelet.conf"),
                    QSettings::IniFormat);
    return store.value("3.0/Capture/BufferSize", -1).toInt();
}

TEST(HeadlessMemory, ABufferLargerThanTheCgroupAllowsIsRefusedAndNeverStored) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a memory cgroup";
    MemoryCgroup cgroup(uint64_t(256) << 20);
    if (!cgroup.ok())
        GTEST_SKIP() << "no memory cgroup can be made here";
    std::string error;
    const std::string sample = absolute("memory-sample.pcap");
    ASSERT_TRUE(WriteSampleTrace(sample, 1700000000, error)) << error;
    const std::string settings = absolute("one-gib.ini");
    std::ofstream(settings, std::ios::binary)
        << "[TraceletSettings]\r\n[Filters]\r\n\r\n[Capture]\r\nBufferSize=1048576\r\n";
    CommandRunner runner(absolute("cgroup"));
    const std::string out = runner.folder() + "/out.pkt";

    CommandResult r = runner.finish(
        runner.start({"--replay", sample, "--settings", settings, "--out", out}, cgroup.prefix()));
    EXPECT_EQ(r.exitCode, 2)
        << "137: killed by the kernel; a settings file refused for what it holds is a usage error\n"
        << r.err;
    EXPECT_NE(r.err.find("\"BufferSize\" is 1048576: a buffer of 1,048,576 KB does not fit in "
                         "the memory this process may use: the memory limit of its cgroup"),
              std::string::npos)
        << r.err;
    EXPECT_NE(storedBufferSize(runner), 1048576) << "a size that failed was stored";

    // A size already in the store (from an earlier version, or another machine's store).
    {
        QSettings store(QString::fromStdString(runner.folder() + "/config/Orvendel/Tracelet.conf"),
                        QSettings::IniFormat);
        store.setValue("3.0/Capture/BufferSize", 1048576);
    }
    r = runner.finish(runner.start({"--replay", sample, "--out", out}, cgroup.prefix()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("The buffer size of 1048576 KB is not kept: the default of 2048 KB is "
                         "used."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(storedBufferSize(runner), 2048);
    EXPECT_EQ(::access(out.c_str(), F_OK), 0);
}

} // namespace
