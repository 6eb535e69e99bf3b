#pragma once
// Runs tracelet-capture as a child process with its own settings and program folders, bounded in
// time, and collects its exit code and output. Shared by the replay tests and the live test.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct CommandResult {
    int exitCode = -1; // -1 when it did not end by itself in time
    std::string out;
    std::string err;
};

class CommandRunner {
  public:
    /// `folder` receives the child's settings (config/), program directory (home/) and output.
    explicit CommandRunner(std::string folder) : m_folder(std::move(folder)) {
        mkdir(m_folder.c_str(), 0755);
        mkdir((m_folder + "/config").c_str(), 0755);
        mkdir((m_folder + "/home").c_str(), 0755);
    }

    /// Starts `prefix` (e.g. "ip netns exec NS") followed by the program and its arguments.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_folder + "/config",
                                        "XDG_DATA_HOME=" + m_folder + "/home", "LANG=C"};
        if (programHome)
            env.push_back("TRACELET_HOME=" + m_folder + "/home");
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        if (const char* tz = std::getenv("TZ"))
            env.push_back(std::string("TZ=") + tz);
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_folder + "/stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_folder + "/stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    /// Waits at most `limit` for the child; kills it when it overruns.
    CommandResult finish(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        CommandResult result;
        if (pid > 0) {
            const auto end = std::chrono::steady_clock::now() + limit;
            int status = 0;
            pid_t done = 0;
            while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (done == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            } else if (done == pid && WIFEXITED(status)) {
                result.exitCode = WEXITSTATUS(status);
            }
        }
        result.out = read(m_folder + "/stdout");
        result.err = read(m_folder + "/stderr");
        return result;
    }

    CommandResult run(const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return finish(start(args), limit);
    }

    const std::string& folder() const { return m_folder; }
    /// The program to run: the built one, or a copy placed where a test needs it.
    std::string program = TRACELET_CAPTURE_PROGRAM;
    /// False: no TRACELET_HOME, so the program chooses its own directory.
    bool programHome = true;
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string m_folder;
};
