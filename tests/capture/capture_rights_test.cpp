// Which capture right is missing, and the command that gives it, from the facts of a session.

#include "capture/capture_rights.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Kind = MissingCaptureRight::Kind;

// A user for whom everything is set up, except that capable stays unset. Unchanged, these facts
// therefore mean that the session itself is at fault, which is what the "traced" case expects; the
// other cases change one or more facts from here.
CaptureRightsFacts member() {
    CaptureRightsFacts f;
    f.userName = "ann";
    f.groupExists = f.memberOfGroup = f.groupInSession = true;
    f.program = "/opt/tracelet/tracelet-capture";
    f.programCapable = true;
    return f;
}

// Keeps the order of the rights, so the comparisons also fix which one is named first.
std::vector<Kind> kinds(const CaptureRightsFacts& f) {
    std::vector<Kind> out;
    for (const MissingCaptureRight& m : MissingCaptureRights(f))
        out.push_back(m.kind);
    return out;
}

TEST(CaptureRights, EachMissingRightIsNamedWithItsFix) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(CaptureRightsFacts&);
        std::vector<Kind> missing;
        const char* fix; // part of the first fix
    };
    // The cases show which fact wins. A capable session lacks nothing, whatever the group says. A
    // missing group or program capability hides the session kind, since setting it right comes
    // first; an outsider with a fresh build is told of both, the group before the program. The
    // session is named when group and program are in order, or when root has no capabilities.
    const Case cases[] = {
        {"capable", [](CaptureRightsFacts& f) { f.capable = true; }, {}, ""},
        {"capable outsider with an old grant",
         [](CaptureRightsFacts& f) { f.capable = true, f.memberOfGroup = false; },
         {},
         ""},
        {"not in the group",
         [](CaptureRightsFacts& f) { f.memberOfGroup = f.groupInSession = false; },
         {Kind::Group},
         "sudo usermod -aG tracelet ann, then log in again"},
        {"no group",
         [](CaptureRightsFacts& f) { f.groupExists = f.memberOfGroup = false; },
         {Kind::Group},
         "sudo groupadd --system tracelet"},
        {"fresh build",
         [](CaptureRightsFacts& f) { f.programCapable = false; },
         {Kind::ProgramCapability},
         "sudo chown root:tracelet /opt/tracelet/tracelet-capture && sudo chmod 0750 "
         "/opt/tracelet/tracelet-capture && sudo setcap "},
        {"joined after logging in",
         [](CaptureRightsFacts& f) { f.groupInSession = false; },
         {Kind::Session},
         "log out and in again (or start a shell in the group: newgrp tracelet)"},
        {"outsider with a fresh build",
         [](CaptureRightsFacts& f) {
             f.memberOfGroup = f.groupInSession = false;
             f.programCapable = false;
         },
         {Kind::Group, Kind::ProgramCapability},
         "sudo usermod -aG tracelet ann"},
        {"traced", [](CaptureRightsFacts&) {}, {Kind::Session}, "start the program directly"},
        {"nosuid",
         [](CaptureRightsFacts& f) { f.noSuidMount = true; },
         {Kind::Session},
         "without nosuid"},
        {"no new privileges",
         [](CaptureRightsFacts& f) { f.noNewPrivileges = true; },
         {Kind::Session},
         "outside that sandbox"},
        {"root without capabilities",
         [](CaptureRightsFacts& f) { f.root = true; },
         {Kind::Session},
         "--cap-add NET_RAW --cap-add NET_ADMIN"},
    };
    for (const Case& c : cases) {
        // Starts from fresh facts, so no case sees another's changes.
        CaptureRightsFacts f = member();
        c.change(f);
        EXPECT_EQ(kinds(f), c.missing) << c.name;
        const auto missing = MissingCaptureRights(f);
        // A capable case has no first fix to look at, and its empty text is not used.
        if (!missing.empty()) {
            EXPECT_NE(missing[0].fix.find(c.fix), std::string::npos)
                << c.name << ": " << missing[0].fix;
        }
        // The text must be empty exactly when nothing is missing, so a caller can tell from it
        // alone whether there is anything to report.
        EXPECT_EQ(DescribeMissingCaptureRights(f).empty(), c.missing.empty()) << c.name;
    }
}

TEST(CaptureRights, TheProgramsFixUsesTheGrantedCapabilitiesAndQuotesThePath) {
    CaptureRightsFacts f = member();
    f.programCapable = false;
    // The blank in the path is the point: unquoted, the shell would pass setcap two names instead
    // of one.
    f.program = "/home/ann/my build/tracelet-capture";
    const std::string text = DescribeMissingCaptureRights(f);
    // Built from the program's own constant, so the command shown can't drift away from the
    // capabilities it is meant to grant.
    EXPECT_NE(text.find(std::string("sudo setcap ") + capture_rights::kFileCapabilities +
                        " '/home/ann/my build/tracelet-capture'"),
              std::string::npos)
        << text;
    // Position 0 means the text begins with this heading, directly followed by the first missing
    // right on a line of its own.
    EXPECT_EQ(text.find("Capturing needs rights this session does not have:\r\n- The program "), 0u)
        << text;
}

// An installed program's message names the script its package installed, which a customer has;
// a build tree's names the source tree's. Root is told no group or script.
TEST(CaptureRights, TheFixNamesTheGrantScriptTheCustomerHas) {
    CaptureRightsFacts f = member();
    f.programCapable = false;
    // A path here puts the message in its installed form; the empty one further down turns it back
    // to the source tree's script.
    f.grantTool = "/usr/libexec/tracelet/grant-capture";
    std::string text = DescribeMissingCaptureRights(f);
    EXPECT_NE(text.find("(sudo /usr/libexec/tracelet/grant-capture does all three)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nTo see what is still missing: /usr/libexec/tracelet/grant-capture "
                        "--check"),
              std::string::npos)
        << text;
    // The source tree's script must not show up beside the installed one.
    EXPECT_EQ(text.find("tools/"), std::string::npos) << text;

    f.grantTool.clear();
    text = DescribeMissingCaptureRights(f);
    EXPECT_NE(text.find("To see what is still missing: tools/grant-capture.sh --check"),
              std::string::npos)
        << text;

    // The program still lacks its capabilities here, so being root is what takes the hint about
    // the script away.
    f.root = true;
    EXPECT_EQ(DescribeMissingCaptureRights(f).find("--check"), std::string::npos);
}

TEST(CaptureRights, TheFactsOfThisProcess) {
    // Reads the real process, so just what holds on any machine is checked, whoever runs the test.
    const CaptureRightsFacts f = CurrentCaptureRights();
    EXPECT_EQ(f.root, getuid() == 0);
    EXPECT_FALSE(f.userName.empty());
    EXPECT_NE(f.program.find("capture_rights_test"), std::string::npos) << f.program;
    EXPECT_FALSE(f.programCapable) << "a test program carries no file capabilities";
    // Root alone is not enough: in a container root may lack the capabilities, and then a missing
    // right is the correct answer.
    if (f.root && f.capable) {
        EXPECT_TRUE(MissingCaptureRights(f).empty());
    }
}

} // namespace
