#!/usr/bin/env bash
# Makes the Debian package tracelet_<version>_<arch>.deb.
#   tools/package.sh                   Release build in build-release/ (Debian's hardening flags),
#                                      package in build-release/package/
#   tools/package.sh --from BUILD      packages the programs already built in BUILD (no build);
#                                      the package test does this with the test build
#   --out DIR                          where the .deb goes
# Needs dpkg-dev (dpkg-shlibdeps, dpkg-gencontrol); tools/setup.sh installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

build=""
out=""
while [ $# -gt 0 ]; do
    case $1 in
    --from) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: tools/package.sh [--from BUILD] [--out DIR]" >&2; exit 2 ;;
    esac
done

if [ -z "$build" ]; then
    build=build-release
    # Debian's own compiler and linker flags: fortified functions, stack protector, full RELRO.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DTRACELET_BENCH=OFF -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tracelet tracelet-capture
fi
build=$(cd "$build" && pwd)
out=${out:-$build/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)

umask 022
work=$(mktemp -d "$build/package-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/tracelet
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
# Stripped as Debian strips programs: no debug symbols, no compiler notes.
for program in "$stage"/usr/bin/*; do
    strip --remove-section=.comment --remove-section=.note "$program"
done

# Man pages and the changelog are kept compressed (and without time stamps: the same input gives
# the same package).
gzip -9n "$stage"/usr/share/man/man1/*.1 "$stage/usr/share/doc/tracelet/changelog"

mkdir -p "$work/debian" "$stage/DEBIAN"
cp "$build/packaging/debian/control" "$work/debian/control" # with the build's web address
zcat "$stage/usr/share/doc/tracelet/changelog.gz" >"$work/debian/changelog"
install -m 0755 packaging/debian/postinst packaging/debian/postrm "$stage/DEBIAN/"

# Dependencies from what the programs link; the control file with the installed size.
(
    cd "$work"
    dpkg-shlibdeps -Tdebian/substvars "$stage/usr/bin/tracelet-capture" \
        $([ -e "$stage/usr/bin/tracelet" ] && echo "$stage/usr/bin/tracelet")
    dpkg-gencontrol -ptracelet -P"$stage" -Tdebian/substvars
)
(cd "$stage" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' |
    xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/md5sums" "$stage/DEBIAN/control"

version=$(sed -n 's/^Version: //p' "$stage/DEBIAN/control")
arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
deb=$out/tracelet_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
