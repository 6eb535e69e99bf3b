/*
 * Finds out why this process may not capture and words the remedy. CurrentCaptureRights reads the
 * facts from /proc, the account database, the executable's attributes and its mount, and changes
 * nothing. MissingCaptureRights decides from those facts alone, without asking the system again,
 * and DescribeMissingCaptureRights turns its list into one message. Failed lookups mostly leave a
 * fact false or empty, so they show up as a missing right rather than as an error.
 */
#include "capture/capture_rights.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Capability numbers are bit positions: 13 and 12 give the mask 0x3000.
constexpr uint64_t kCaptureCapabilities =
    (uint64_t(1) << CAP_NET_RAW) | (uint64_t(1) << CAP_NET_ADMIN);

// Returns what follows the colon, leading tab included, or an empty string when the field or the
// file cannot be read. The colon in the prefix keeps a longer field name from matching.
std::string statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return {};
}

bool processCapable() {
    const std::string permitted = statusField("CapPrm");
    // strtoull skips the leading tab. A missing field counts as no capabilities.
    const uint64_t bits = permitted.empty() ? 0 : std::strtoull(permitted.c_str(), nullptr, 16);
    // Both bits must be there: 0x2000 alone masks to 0x2000, not 0x3000, and fails.
    return (bits & kCaptureCapabilities) == kCaptureCapabilities;
}

// The file's permitted capabilities, read from its security.capability attribute (revision 1,
// 2 or 3 of the kernel's layout: a magic word, then permitted and inheritable words).
bool programCapable(const std::string& program) {
    // Six words hold the longest layout, revision 3 with its trailing root id (24 bytes); revision
    // 2 fills 20 and revision 1 fills 12. A result below 12 also covers the -1 for a file without
    // the attribute.
    uint32_t words[6] = {};
    const ssize_t n = ::getxattr(program.c_str(), "security.capability", words, sizeof words);
    if (n < 12)
        return false;
    // The magic word carries flags beside the revision, so it is masked before comparing.
    const uint32_t revision = words[0] & VFS_CAP_REVISION_MASK;
    if (revision != VFS_CAP_REVISION_1 && revision != VFS_CAP_REVISION_2 &&
        revision != VFS_CAP_REVISION_3)
        return false;
    // Words 1 and 3 are the low and high halves of the permitted set; word 2 is inheritable.
    // Revision 1 has no high half, and the length check keeps a short attribute from supplying
    // one.
    const uint64_t permitted =
        words[1] | (revision == VFS_CAP_REVISION_1 || n < 20 ? 0 : uint64_t(words[3]) << 32);
    return (permitted & kCaptureCapabilities) == kCaptureCapabilities;
}

std::string executablePath() {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length. Failure
    // gives an empty path, which the callers test for.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Program paths go into shell commands the user copies: quote what the shell would split.
std::string shellWord(const std::string& word) {
    // An empty word falls through to the quotes, since as a bare word it would vanish from the
    // command.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                                                "XYZ0123456789/._-+:,@") == std::string::npos)
        return word;
    // Inside single quotes only the quote itself needs care: it closes the string, adds an escaped
    // quote and reopens, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string installedGrantTool(const std::string& program) {
    const size_t slash = program.rfind('/');
    // For /usr/bin/x the last slash is at 8 and "/bin" starts at 4, leaving the prefix /usr. The
    // test for a slash below 4 comes first because the subtraction would wrap around.
    if (slash == std::string::npos || slash < 4 || program.compare(slash - 4, 4, "/bin") != 0)
        return {};
    const std::string tool = program.substr(0, slash - 4) + "/libexec/tracelet/grant-capture";
    return ::access(tool.c_str(), X_OK) == 0 ? tool : std::string();
}

} // namespace

CaptureRightsFacts CurrentCaptureRights() {
    CaptureRightsFacts f;
    f.capable = processCapable();
    const uid_t uid = ::getuid();
    f.root = uid == 0;
    gid_t primary = ::getgid();
    if (const passwd* pw = ::getpwuid(uid)) {
        // getpwuid may return static storage that a later lookup overwrites, so the values are
        // copied at once.
        f.userName = pw->pw_name;
        primary = pw->pw_gid;
    } else {
        // An account without an entry goes by its number, and primary stays the process's real
        // group.
        f.userName = std::to_string(uid);
    }
    if (const group* gr = ::getgrnam(capture_rights::kGroup)) {
        f.groupExists = true;
        const gid_t wanted = gr->gr_gid;
        // When 64 entries are too few, getgrouplist returns -1 and puts the needed number in
        // count: for 70 groups the vector grows to 70 and the second call fills it.
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgrouplist(f.userName.c_str(), primary, groups.data(), &count) < 0) {
            groups.resize(size_t(count));
            ::getgrouplist(f.userName.c_str(), primary, groups.data(), &count);
        }
        for (int i = 0; i < count && i < int(groups.size()); ++i)
            f.memberOfGroup = f.memberOfGroup || groups[size_t(i)] == wanted;
        // These are the groups the process actually holds. They are fixed at login, so they can
        // lack a membership the account database already shows.
        const int sessionCount = ::getgroups(0, nullptr);
        std::vector<gid_t> session(size_t(sessionCount > 0 ? sessionCount : 0));
        const int got = sessionCount > 0 ? ::getgroups(sessionCount, session.data()) : 0;
        // getgroups need not list the effective group, so the group ids are compared separately; a
        // shell started by newgrp is recognised this way.
        f.groupInSession = ::getegid() == wanted || ::getgid() == wanted;
        for (int i = 0; i < got; ++i)
            f.groupInSession = f.groupInSession || session[size_t(i)] == wanted;
    }
    f.program = executablePath();
    f.programCapable = !f.program.empty() && programCapable(f.program);
    struct statvfs fs {};
    // When statvfs fails, the mount is taken as not nosuid.
    f.noSuidMount = !f.program.empty() && ::statvfs(f.program.c_str(), &fs) == 0 &&
                    (fs.f_flag & ST_NOSUID) != 0;
    // The field's value is 0 or 1; a kernel without the field counts as 0.
    f.noNewPrivileges = statusField("NoNewPrivs").find('1') != std::string::npos;
    f.grantTool = installedGrantTool(f.program);
    return f;
}

std::string GrantCaptureCommand(const CaptureRightsFacts& f) {
    return f.grantTool.empty() ? std::string("tools/grant-capture.sh") : shellWord(f.grantTool);
}

std::vector<MissingCaptureRight> MissingCaptureRights(const CaptureRightsFacts& f) {
    using Kind = MissingCaptureRight::Kind;
    std::vector<MissingCaptureRight> missing;
    // Rights already held outweigh every other fact, such as a missing group.
    if (f.capable)
        return missing;
    const std::string group = capture_rights::kGroup;
    const std::string user = shellWord(f.userName);
    // PROGRAM stands in for an unknown path so that the command keeps its shape.
    const std::string program = shellWord(f.program.empty() ? "PROGRAM" : f.program);
    if (f.root) {
        // Root needs no group or file capability; only a session that took them away stops it.
        missing.push_back({Kind::Session,
                           "This session runs as root without CAP_NET_RAW and CAP_NET_ADMIN (a "
                           "container or sandbox has taken them away).",
                           "start the program where root keeps them, e.g. a container started "
                           "with --cap-add NET_RAW --cap-add NET_ADMIN"});
        return missing;
    }
    // At most one group entry is made, since the command that creates the group also adds the
    // user.
    if (!f.groupExists)
        missing.push_back({Kind::Group, "The group \"" + group + "\" does not exist.",
                           "sudo groupadd --system " + group + " && sudo usermod -aG " + group +
                               " " + user + ", then log in again"});
    else if (!f.memberOfGroup)
        missing.push_back({Kind::Group,
                           "The account " + f.userName + " is not in the group \"" + group + "\".",
                           "sudo usermod -aG " + group + " " + user + ", then log in again"});
    // setcap has to come last in this command: changing a file's owner clears its capabilities.
    if (!f.programCapable)
        missing.push_back({Kind::ProgramCapability,
                           "The program " + f.program +
                               " does not carry the capture capabilities (CAP_NET_RAW, "
                               "CAP_NET_ADMIN); a rebuild removes them.",
                           "sudo chown root:" + group + " " + program + " && sudo chmod 0750 " +
                               program + " && sudo setcap " + capture_rights::kFileCapabilities +
                               " " + program + " (sudo " + GrantCaptureCommand(f) +
                               " does all three)"});
    // At most one session entry is made, and the first match wins. It may join a program entry, as
    // when the user has not logged in again after a rebuild. The mount and privilege cases need a
    // program that carries the capabilities, because without them there is nothing to ignore. The
    // last case is left for when nothing else explains the refusal.
    if (f.memberOfGroup && !f.groupInSession)
        missing.push_back(
            {Kind::Session,
             "This session started before " + f.userName + " joined the group \"" + group + "\".",
             "log out and in again (or start a shell in the group: newgrp " + group + ")"});
    else if (f.programCapable && f.noSuidMount)
        missing.push_back({Kind::Session,
                           "The file system holding " + f.program +
                               " is mounted nosuid, which ignores the program's capabilities.",
                           "install and grant the program on a file system mounted without "
                           "nosuid"});
    else if (f.programCapable && f.noNewPrivileges)
        missing.push_back({Kind::Session,
                           "This session forbids new privileges (no_new_privs, set by a sandbox, "
                           "container or service manager), so the program's capabilities are "
                           "ignored.",
                           "start the program outside that sandbox (for a systemd service: "
                           "AmbientCapabilities=CAP_NET_RAW CAP_NET_ADMIN)"});
    else if (f.programCapable && missing.empty())
        missing.push_back({Kind::Session,
                           "The program carries the capabilities, but this session did not "
                           "grant them (it runs under a debugger or tracer).",
                           "start the program directly"});
    // Never empty here: with the group and program in order, one of the session cases above has
    // matched.
    return missing;
}

std::string DescribeMissingCaptureRights(const CaptureRightsFacts& facts) {
    const std::vector<MissingCaptureRight> missing = MissingCaptureRights(facts);
    if (missing.empty())
        return {};
    std::string text = "Capturing needs rights this session does not have:";
    for (const MissingCaptureRight& m : missing)
        text += "\r\n- " + m.what + "\r\n  Fix: " + m.fix + ".";
    // The root case concerns only the session, so it gets no hint to run the check.
    if (!facts.root)
        text += "\r\nTo see what is still missing: " + GrantCaptureCommand(facts) + " --check";
    return text;
}
