/*
 * The set-up is done by running `ip` commands through the shell and judging them by exit status.
 * create() makes the namespaces first, then the pair across them, then brings both ends up,
 * stopping at the first failure. The destructor deletes both namespaces even after a partial
 * create(), as a failed deletion is ignored.
 */
#include "support/veth_pair.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
            text.append(chunk, n);
        pclose(pipe);
    }
    return text;
}

bool namespacesAvailable() {
    const std::string probe = "tlprobe" + std::to_string(getpid());
    return runQuietly("ip netns add " + probe) && runQuietly("ip netns del " + probe);
}

// Linux allows 15 characters in an interface name, so only two of the tag are used there: with a
// seven-digit process id that makes 11.
VethPair::VethPair(const std::string& tag)
    : captureNs("tl" + tag + std::to_string(getpid()) + "a"),
      senderNs("tl" + tag + std::to_string(getpid()) + "b"),
      captureIf("t" + tag.substr(0, 2) + std::to_string(getpid()) + "a"),
      senderIf("t" + tag.substr(0, 2) + std::to_string(getpid()) + "b") {}

VethPair::~VethPair() {
    runQuietly("ip netns del " + captureNs);
    runQuietly("ip netns del " + senderNs);
}

bool VethPair::create() {
    // IPv6 goes off before the links exist; the `default` setting is what interfaces added later
    // inherit.
    for (const std::string& ns : {captureNs, senderNs}) {
        if (!runQuietly("ip netns add " + ns) ||
            !runQuietly("ip netns exec " + ns +
                        " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                        "net.ipv6.conf.default.disable_ipv6=1"))
            return false;
    }
    return runQuietly("ip link add " + captureIf + " netns " + captureNs + " type veth peer name " +
                      senderIf + " netns " + senderNs) &&
           runQuietly("ip -n " + captureNs + " link set " + captureIf + " up") &&
           runQuietly("ip -n " + senderNs + " link set " + senderIf + " up");
}

bool VethPair::promiscuous() const {
    const std::string text = commandOutput("ip -d -n " + captureNs + " link show " + captureIf);
    const size_t at = text.find("promiscuity ");
    // Thirteen characters take in the count's first digit, so 1 and 10 both differ from
    // "promiscuity 0".
    return at != std::string::npos && text.compare(at, 13, "promiscuity 0") != 0;
}
