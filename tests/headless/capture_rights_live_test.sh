#!/usr/bin/env bash
# Who may capture, with real accounts: a program given to the group "tracelet" by
# tools/grant-capture.sh runs for the group's members only; an account outside the group cannot
# capture and is told what is missing and the command that fixes it. Makes and removes its own
# account, network namespace and veth pair; needs root and skips otherwise.
#   capture_rights_live_test.sh PROGRAM GRANT-SCRIPT
set -uo pipefail
program=$1
grant=$2

skip() {
    echo "SKIP: $1"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root to make a test account"
for tool in useradd userdel usermod groupdel setpriv setcap getcap ip timeout; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done

source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_checks.sh"

work=$(mktemp -d /tmp/tracelet-rights-XXXXXX)
chmod 0755 "$work"
user="tlrights$$"
ns="tlrights$$"
had_group=0
getent group tracelet >/dev/null && had_group=1
cleanup() {
    ip netns del "$ns" 2>/dev/null
    userdel "$user" 2>/dev/null
    [ "$had_group" = 1 ] || groupdel tracelet 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns" || skip "network namespaces cannot be made here"
ip -n "$ns" link add tlra type veth peer name tlrb || skip "veth pairs cannot be made here"
ip -n "$ns" link set tlra up
ip -n "$ns" link set tlrb up
useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$user" ||
    skip "the test account cannot be made"
home="$work/home"
mkdir -p "$home" "$work/granted" "$work/plain" "$work/tools"
chown "$user:" "$home"
cp "$program" "$work/granted/tracelet-capture"
cp "$program" "$work/plain/tracelet-capture" # as a fresh build: no rights, mode 0755
chmod 0755 "$work/plain/tracelet-capture"
cp "$grant" "$work/tools/grant-capture.sh"

# Runs a command as the test account inside the namespace. $1: --init-groups (a session started
# now) or --clear-groups (a session started before the account joined the group).
as_user() {
    local groups=$1
    shift
    timeout 60 ip netns exec "$ns" setpriv --reuid="$user" --regid="$user" "$groups" -- \
        env -i PATH=/usr/bin:/bin:/usr/sbin HOME="$home" XDG_CONFIG_HOME="$home/config" \
        XDG_DATA_HOME="$home/data" TRACELET_HOME="$home/tracelet" LANG=C "$@" 2>&1
}

# The capabilities the script grants; the program's own advice must name the same.
capabilities=$(sed -n 's/^capabilities="\(.*\)"$/\1/p' "$grant")
granted="$work/granted/tracelet-capture"
plain="$work/plain/tracelet-capture"
grant_output=$("$grant" "$granted" 2>&1)
check "the grant says how to add a user" contains "$grant_output" "sudo usermod -aG tracelet NAME"
check "the granted program is root:tracelet, mode 0750" \
    test "$(stat -c '%U:%G %a' "$granted")" = "root:tracelet 750"
check "the granted program carries both capabilities" \
    contains "$(getcap "$granted")" "cap_net_admin,cap_net_raw"
out=$(bash "$work/tools/grant-capture.sh" --check "$granted")
rc=$?
check "root's check finds nothing missing (exit 0)" test "$rc" = 0 || echo "$out"
check "and does not send root into the group" lacks "$out" "not in the group"

# An account outside the group.
out=$(as_user --init-groups "$granted" --list)
check "an outsider cannot run the granted program" contains "$out" "Permission denied"
out=$(as_user --init-groups "$plain" --list)
rc=$?
check "an outsider's own copy cannot capture (exit 1)" test "$rc" = 1
check "and is told it is not in the group" contains "$out" "The account $user is not in the group \"tracelet\"."
check "with the command that adds it" contains "$out" "sudo usermod -aG tracelet $user, then log in again."
check "and that the copy lacks the capabilities" contains "$out" "does not carry the capture capabilities"
check "with the command that grants them" \
    contains "$out" "sudo setcap $capabilities $plain"
out=$(as_user --init-groups bash "$work/tools/grant-capture.sh" --check "$granted")
check "the check tells the outsider the same" \
    contains "$out" "fix: sudo usermod -aG tracelet $user, then log in again"

# A member whose session started before joining.
usermod -aG tracelet "$user"
out=$(as_user --clear-groups "$granted" --list)
check "a session from before joining cannot run it" contains "$out" "Permission denied"
out=$(as_user --clear-groups "$plain" --list)
check "and is told to log in again" contains "$out" "This session started before $user joined the group"
out=$(as_user --clear-groups bash "$work/tools/grant-capture.sh" --check "$granted")
check "the check says so too" contains "$out" "log out and in again"

# A member in a new session captures.
out=$(as_user --init-groups "$granted" --list)
rc=$?
check "a member lists the adapters (exit 0)" test "$rc" = 0
check "among them the namespace's veth" contains "$out" "tlra"
out=$(as_user --init-groups "$granted" --adapter tlra --seconds 1 --out "$home/live.pkt")
rc=$?
check "a member captures (exit 0)" test "$rc" = 0 || echo "$out"
check "the packet file is the member's alone" test "$(stat -c '%U %a' "$home/live.pkt")" = "$user 600"
out=$(as_user --init-groups bash "$work/tools/grant-capture.sh" --check "$granted")
check "the check finds nothing missing" contains "$out" "$user may capture"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
