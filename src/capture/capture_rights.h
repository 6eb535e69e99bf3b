#pragma once
// Who may capture: the capture programs belong to root and the group "tracelet" (mode 0750) and
// carry CAP_NET_RAW and CAP_NET_ADMIN in their file capabilities; members of the group capture,
// nobody else can run them. When capture is refused, these say which of the three rights is
// missing (membership of the group, the capabilities on the program, the rights in this session)
// and the exact command that gives it, for --list and for the windows.

#include <string>
#include <vector>

namespace capture_rights {
inline constexpr const char* kGroup = "tracelet";
/// What tools/grant-capture.sh puts on the programs (its `capabilities` variable): permitted
/// only, since the live driver raises them itself only while it opens a capture.
inline constexpr const char* kFileCapabilities = "cap_net_raw,cap_net_admin+p";
} // namespace capture_rights

/// What decides whether this process may capture, gathered from the system.
struct CaptureRightsFacts {
    bool capable = false;         // CAP_NET_RAW and CAP_NET_ADMIN are in the permitted set
    bool root = false;            // the real user is root
    std::string userName;         // the real user's account name
    bool groupExists = false;     // the group "tracelet" exists
    bool memberOfGroup = false;   // the account is in it (account database)
    bool groupInSession = false;  // the process runs with it (the session's groups)
    std::string program;          // this executable
    bool programCapable = false;  // its file capabilities permit both
    bool noSuidMount = false;     // its file system ignores file capabilities (nosuid)
    bool noNewPrivileges = false; // the process may gain no privileges (no_new_privs)
    /// The script that grants the rights where this program is installed (its package ships
    /// PREFIX/libexec/tracelet/grant-capture beside PREFIX/bin); empty for a build tree, whose
    /// script is tools/grant-capture.sh in the source tree.
    std::string grantTool;
};

/// One missing right and the command that gives it.
struct MissingCaptureRight {
    enum class Kind { Group, ProgramCapability, Session };
    Kind kind;
    std::string what;
    std::string fix;
};

/// The facts for this process and its executable.
CaptureRightsFacts CurrentCaptureRights();

/// What is missing, in the order to fix it; empty when the process may capture.
std::vector<MissingCaptureRight> MissingCaptureRights(const CaptureRightsFacts& facts);

/// The script that grants the rights, as a customer runs it: the installed one, or
/// tools/grant-capture.sh in a build tree.
std::string GrantCaptureCommand(const CaptureRightsFacts& facts);

/// The missing rights as one text for a message (lines end in CR LF); empty when none is missing.
std::string DescribeMissingCaptureRights(const CaptureRightsFacts& facts);
