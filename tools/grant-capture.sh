#!/usr/bin/env bash
# Gives the capture programs to the people who may capture: the system group "tracelet" is made
# when missing, each program becomes root:tracelet with mode 0750 (members of the group run it,
# nobody else can) and carries CAP_NET_RAW (packet sockets) and CAP_NET_ADMIN (promiscuous mode)
# in its file capabilities. Nothing runs setuid root.
#   tools/grant-capture.sh [build-folder | program...]   as root, or with sudo available
#   tools/grant-capture.sh --check [build-folder | program...]   any user: what is missing
# The programs: build-folder/src/headless/tracelet-capture and, once it is built, the windowed
# program "tracelet". Every rebuild that relinks a program drops its rights: grant again.
set -euo pipefail
# In a source tree it works on the programs of a build folder; installed (the package ships it as
# /usr/libexec/tracelet/grant-capture and its postinst runs it), on the installed programs.
here=$(cd "$(dirname "$0")" && pwd)
installed=1
if [ -f "$here/../CMakeLists.txt" ]; then
    installed=0
    cd "$here/.."
fi
self=tools/grant-capture.sh
[ "$installed" = 1 ] && self="$here/$(basename "$0")"
# getcap, setcap and groupadd live in sbin, which a normal user's PATH often leaves out.
PATH="$PATH:/usr/sbin:/sbin"

group=tracelet
# The capabilities the programs carry: permitted only ("+p"). The live driver raises them into
# the effective set only while it opens a capture and lowers them right after
# (src/capture/process_capabilities.h). src/capture/capture_rights.h names the same value in the
# commands it tells the user.
capabilities="cap_net_raw,cap_net_admin+p"

check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi

programs=()
if [ $# -gt 0 ] && [ -f "$1" ]; then
    programs=("$@")
elif [ "$installed" = 1 ]; then
    bin=$(cd "$here/../../bin" && pwd)
    programs=("$bin/tracelet-capture")
    [ -e "$bin/tracelet" ] && programs+=("$bin/tracelet")
else
    build="${1:-build}"
    programs=("$build/src/headless/tracelet-capture")
    while IFS= read -r windowed; do
        programs+=("$windowed")
    done < <(find "$build/src" -maxdepth 3 -type f -name tracelet -perm -u+x 2>/dev/null | sort)
fi

# --check: says which of the three rights is missing for the calling account, and the command.
if [ "$check" = 1 ]; then
    user=$(id -un)
    missing=0
    # Root captures without the group or the programs' rights: what is missing is the members'.
    whom=""
    [ "$(id -u)" -eq 0 ] && whom=" for the group's members (root captures without it)"
    say() { echo "missing$whom: $1"; echo "  fix: $2"; missing=1; }
    if ! getent group "$group" >/dev/null; then
        say "the group \"$group\" does not exist" "sudo $self (makes it and gives it the programs)"
    elif [ "$(id -u)" -eq 0 ]; then
        : # root runs the programs and captures without the group
    elif ! id -nG "$user" | tr ' ' '\n' | grep -qx "$group"; then
        say "the account $user is not in the group \"$group\"" "sudo usermod -aG $group $user, then log in again"
    elif ! id -nG | tr ' ' '\n' | grep -qx "$group"; then
        say "this session started before $user joined the group \"$group\"" "log out and in again (or: newgrp $group)"
    fi
    for program in "${programs[@]}"; do
        if [ ! -e "$program" ]; then
            say "$program is missing" "tools/build.sh (or install the package), then sudo $self"
            continue
        fi
        owner=$(stat -c %U:%G "$program")
        mode=$(stat -c %a "$program")
        caps=$(getcap "$program" 2>/dev/null || true)
        if [ "$owner" != "root:$group" ] || [ "$mode" != 750 ] ||
            ! [[ $caps == *cap_net_admin* && $caps == *cap_net_raw* ]]; then
            say "$program is not given to the group (it is $owner, mode $mode${caps:+, ${caps#* }})" \
                "sudo chown root:$group $program && sudo chmod 0750 $program && sudo setcap $capabilities $program"
        fi
    done
    if [ "$missing" = 0 ]; then
        echo "grant-capture: $user may capture with ${programs[*]}"
        [ "$(id -u)" -eq 0 ] && echo "  (root needs no group; members of \"$group\" may capture too)"
    fi
    exit "$missing"
fi

for program in "${programs[@]}"; do
    [ -f "$program" ] || { echo "grant-capture: $program is not built (run tools/build.sh first)" >&2; exit 1; }
done
command -v setcap >/dev/null || { echo "grant-capture: setcap is missing (tools/setup.sh installs libcap2-bin)" >&2; exit 1; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if [ "${GRANT_CAPTURE_NONINTERACTIVE:-0}" = 1 ]; then
        sudo -n true 2>/dev/null || { echo "grant-capture: not root and sudo asks for a password" >&2; exit 1; }
    fi
    command -v sudo >/dev/null || { echo "grant-capture: run as root" >&2; exit 1; }
    as_root=(sudo)
fi

if ! getent group "$group" >/dev/null; then
    "${as_root[@]}" groupadd --system "$group"
    echo "grant-capture: made the system group \"$group\""
fi
# A file system that keeps no capabilities (no extended attributes) fails setcap: the other
# programs still get theirs, the group may run them, and a capture says which right is missing.
uncapped=()
for program in "${programs[@]}"; do
    # An owner and mode the admin chose with dpkg-statoverride (dpkg applies it on every
    # installation) stay; the program still gets its capabilities.
    if command -v dpkg-statoverride >/dev/null && dpkg-statoverride --list "$program" >/dev/null; then
        echo "grant-capture: $program keeps the owner and mode of its dpkg-statoverride"
    else
        # chown clears file capabilities, so they are set last.
        "${as_root[@]}" chown "root:$group" "$program"
        "${as_root[@]}" chmod 0750 "$program"
    fi
    if ! "${as_root[@]}" setcap "$capabilities" "$program"; then
        uncapped+=("$program")
    fi
    echo "grant-capture: $(stat -c '%U:%G %A' "$program") $(getcap "$program")"
done

echo "grant-capture: members of the group \"$group\" may capture; nobody else can run the programs."
echo "  Add a user:  sudo usermod -aG $group NAME   (the user logs in again afterwards)"
user="${SUDO_USER:-}"
if [ -n "$user" ] && [ "$user" != root ] && ! id -nG "$user" | tr ' ' '\n' | grep -qx "$group"; then
    echo "  You ($user) are not in the group yet: sudo usermod -aG $group $user, then log in again."
fi
if [ ${#uncapped[@]} -gt 0 ]; then
    echo "grant-capture: setcap failed for ${uncapped[*]} (does the file system keep extended attributes?):" >&2
    echo "  members of the group can run it, but it cannot capture until it carries the capabilities" >&2
    exit 3
fi
