#!/usr/bin/env bash
# The Debian package on this machine: made from the programs of the test build
# (tools/package.sh --from BUILD), installed, checked (the group, owner, mode and capabilities of
# both programs, a member lists the adapters and an outsider cannot run the program, the programs
# write nothing into their installation, a postinst whose setcap fails still installs and the
# program then says which right is missing, the metadata passes its validators), then purged:
# nothing of it is left but the users' own files. Makes and removes its own accounts, network
# namespace and veth pair; needs root and skips otherwise.
#   package_live_test.sh SOURCE-TREE BUILD-FOLDER
set -uo pipefail
source=$1
build=$2

skip() {
    echo "SKIP: $1"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root to install the package"
for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol apt-get useradd userdel usermod setpriv getcap ip timeout; do
    command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup.sh installs it)"
done
if dpkg-query -W -f='${Status}' tracelet 2>/dev/null | grep -q installed; then
    skip "the package tracelet is installed on this machine; the test would replace it"
fi
for f in /usr/bin/tracelet /usr/bin/tracelet-capture /usr/share/tracelet; do
    [ -e "$f" ] && skip "$f exists outside the package; the test would replace it"
done

source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_checks.sh"

work=$(mktemp -d /tmp/tracelet-package-XXXXXX)
chmod 0755 "$work"
member="tlpkgm$$"
outsider="tlpkgo$$"
ns="tlpkg$$"
had_group=0
getent group tracelet >/dev/null && had_group=1
apt_quiet=(-q -y -o DPkg::Lock::Timeout=300)
cleanup() {
    if dpkg-query -W -f='${Status}' tracelet 2>/dev/null | grep -q installed; then
        DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_quiet[@]}" tracelet >/dev/null 2>&1
    fi
    ip netns del "$ns" 2>/dev/null
    userdel "$member" 2>/dev/null
    userdel "$outsider" 2>/dev/null
    [ "$had_group" = 1 ] || groupdel tracelet 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Everything of the package's kind on the machine, before and after.
leftovers() {
    find /usr /etc /var/lib /var/cache/apt/archives -xdev \( -iname '*tracelet*' -o -path /var/lib/tracelet \) \
        2>/dev/null | sort
}
before=$(leftovers)

started=$(date +%s%N)
deb=$(bash "$source/tools/package.sh" --from "$build" --out "$work/deb" 2>"$work/package.log")
rc=$?
made=$(date +%s%N)
check "tools/package.sh makes the package (exit 0)" test "$rc" = 0 || cat "$work/package.log"
[ -f "$deb" ] || { echo "no package made"; exit 1; }
echo "package made in $(((made - started) / 1000000)) ms: $deb"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
check "its dependencies come from what the programs link" contains "$depends" "libpcap0.8"
check "and name the Qt libraries" contains "$depends" "libqt6widgets6"

if command -v lintian >/dev/null; then
    out=$(lintian --fail-on error "$deb" 2>&1)
    rc=$?
    check "lintian finds no errors" test "$rc" = 0 || echo "$out"
fi

ip netns add "$ns" || skip "network namespaces cannot be made here"
ip -n "$ns" link add tlpa type veth peer name tlpb || skip "veth pairs cannot be made here"
ip -n "$ns" link set tlpa up
ip -n "$ns" link set tlpb up

out=$(DEBIAN_FRONTEND=noninteractive apt-get install "${apt_quiet[@]}" --no-install-recommends "$deb" 2>&1)
rc=$?
check "the package installs (exit 0)" test "$rc" = 0 || echo "$out"
check "and says how to add a user" contains "$out" "sudo usermod -aG tracelet NAME"

gid=$(getent group tracelet | cut -d: -f3)
check "the group \"tracelet\" is a system group" test -n "$gid" -a "${gid:-1000}" -lt 1000
for program in /usr/bin/tracelet-capture /usr/bin/tracelet; do
    check "$program is root:tracelet, mode 0750" test "$(stat -c '%U:%G %a' "$program")" = "root:tracelet 750"
    check "$program carries both capabilities, permitted only" \
        test "$(getcap "$program" | cut -d' ' -f2)" = "cap_net_admin,cap_net_raw=p"
done
check "tracelet-capture --version is the package's version" \
    test "$(/usr/bin/tracelet-capture --version)" = "tracelet-capture $version"
check "tracelet --version too" test "$(/usr/bin/tracelet --version)" = "tracelet $version"

# The metadata and the man pages.
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate /usr/share/applications/tracelet.desktop 2>&1)
    check "the desktop entry is valid" test -z "$out" || echo "$out"
fi
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml 2>&1)
    check "the AppStream metadata is valid" test "$?" = 0 || echo "$out"
fi
for page in tracelet tracelet-capture; do
    out=$(zcat "/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    check "man page $page(1) renders without warnings" test -z "$out" || echo "$out"
    out=$(MANWIDTH=80 man -l "/usr/share/man/man1/$page.1.gz" 2>/dev/null)
    check "and has its exit status, files and capture rights" \
        bash -c '[[ $1 == *"EXIT STATUS"* && $1 == *FILES* && $1 == *"CAPTURE RIGHTS"* ]]' - "$out"
done

# The accounts: one member of the group, one outsider, each with a home of its own.
for account in "$member" "$outsider"; do
    useradd --system --no-create-home --user-group --shell /usr/sbin/nologin \
        --home-dir "$work/$account" "$account" || skip "the test accounts cannot be made"
    mkdir -p "$work/$account"
    chown "$account:" "$work/$account"
done
usermod -aG tracelet "$member"
# A command as an account in a session started now, inside the namespace, with nothing of the
# test's environment (no TRACELET_HOME: the installed program chooses its own folders).
as() {
    local account=$1
    shift
    (cd "$work/$account" && timeout 60 ip netns exec "$ns" setpriv --reuid="$account" \
        --regid="$account" --init-groups -- env -i PATH=/usr/bin:/bin HOME="$work/$account" \
        LANG=C "$@" 2>&1)
}

out=$(as "$member" /usr/bin/tracelet-capture --list)
rc=$?
check "a member lists the adapters (exit 0)" test "$rc" = 0 || echo "$out"
check "among them the namespace's veth" contains "$out" "tlpa"
out=$(as "$outsider" /usr/bin/tracelet-capture --list)
rc=$?
check "an outsider cannot run it" test "$rc" = 126
check "and is told so by the system" contains "$out" "Permission denied"

# The installed program keeps the user's files in the per-user folder, never beside itself.
sample="$work/$member/sample.pcap"
as "$member" /usr/bin/tracelet-capture --make-sample "$sample" >/dev/null
out=$(as "$member" /usr/bin/tracelet-capture --replay "$sample" --out "$work/$member/case.pkt")
check "a member replays into a packet file" test -s "$work/$member/case.pkt" || echo "$out"
check "its program folder is the per-user one" test -d "$work/$member/.local/share/Orvendel/Tracelet"
mkdir -p "$work/root"
out=$(cd "$work/root" && HOME="$work/root" XDG_DATA_HOME= XDG_CONFIG_HOME="$work/root/config" \
    TRACELET_HOME= /usr/bin/tracelet-capture --replay "$sample" --out "$work/root/case.pkt" 2>&1)
check "root, who may write into /usr/bin, gets a per-user folder too" \
    test -d "$work/root/.local/share/Orvendel/Tracelet"
out=$(dpkg --verify tracelet 2>&1)
check "the installed files are unchanged (dpkg --verify)" test -z "$out" || echo "$out"
# Only what this run made counts: a file left in /usr/bin by some earlier program is no news.
added=$(find /usr/share/tracelet -type f -newer "$deb"
    find /usr/bin -maxdepth 1 -newer "$deb" \( -name 'TL*.flt' -o -name readme.txt -o -name help \))
check "and nothing was added beside them" test -z "$added" || echo "$added"

# The maintainer script again: nothing changes. With a setcap that fails: still exit 0, a
# message, and the program tells the member what is missing.
postinst=/var/lib/dpkg/info/tracelet.postinst
out=$("$postinst" configure 2>&1)
rc=$?
check "postinst runs again (exit 0)" test "$rc" = 0 || echo "$out"
check "and leaves the same rights" \
    test "$(stat -c '%U:%G %a' /usr/bin/tracelet-capture) $(getcap /usr/bin/tracelet-capture | cut -d' ' -f2)" = \
    "root:tracelet 750 cap_net_admin,cap_net_raw=p"
mkdir -p "$work/fake"
printf '#!/bin/sh\necho "setcap: failed to set capabilities on file" >&2\nexit 1\n' >"$work/fake/setcap"
chmod 0755 "$work/fake/setcap"
out=$(PATH="$work/fake:$PATH" "$postinst" configure 2>&1)
rc=$?
check "a postinst whose setcap fails still succeeds" test "$rc" = 0
check "and says the rights are not given in full" contains "$out" "could not be given in full"
out=$(as "$member" /usr/bin/tracelet-capture --list)
rc=$?
check "the member then cannot capture (exit 1)" test "$rc" = 1
check "and is told the program lacks its capabilities" contains "$out" "does not carry the capture capabilities"
"$postinst" configure >/dev/null 2>&1
check "postinst gives them back" contains "$(getcap /usr/bin/tracelet-capture)" "cap_net_admin,cap_net_raw=p"

# Purged: nothing left but the users' own files.
cp /var/lib/dpkg/info/tracelet.postrm "$work/postrm"
out=$(DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_quiet[@]}" tracelet 2>&1)
rc=$?
check "the package purges (exit 0)" test "$rc" = 0 || echo "$out"
if [ "$had_group" = 0 ]; then
    check "the group it made is gone" bash -c '! getent group tracelet'
else
    check "the group that was there before stays" getent group tracelet
fi
out=$(leftovers)
check "nothing of the package is left" test "$out" = "$before" || diff <(echo "$before") <(echo "$out")
check "the member's own files stay" test -s "$work/$member/case.pkt" -a -d "$work/$member/.local/share/Orvendel/Tracelet"
out=$("$work/postrm" purge 2>&1)
check "postrm purge runs again (exit 0)" test "$?" = 0 || echo "$out"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
