#pragma once
// Two network namespaces of the test's own joined by a veth pair, for live-capture tests. Both
// namespaces go (with the pair) however the test ends. Needs root.

#include <string>

/// Runs a shell command quietly; true when it exits with 0.
bool runQuietly(const std::string& command);
/// What a shell command prints on stdout.
std::string commandOutput(const std::string& command);

/// Whether this machine lets the test make network namespaces at all (a container may not).
bool namespacesAvailable();

class VethPair {
  public:
    /// Names carry the process id, so parallel test programs never collide; `tag` tells whose.
    explicit VethPair(const std::string& tag);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    /// Creates both namespaces (IPv6 off, so nothing but the test's frames crosses the pair)
    /// and the pair, both ends up.
    bool create();
    /// A packet socket's promiscuous mode shows in the capture end's promiscuity count.
    bool promiscuous() const;

    const std::string captureNs, senderNs, captureIf, senderIf;
};
