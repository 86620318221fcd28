#!/usr/bin/env bash
# Packs a linux-release build into a Debian package: the tree `cmake --install` lays out
# under /usr, its dependencies computed from the binary by dpkg-shlibdeps, the control
# file written by dpkg-gencontrol from packaging/debian/ (version from the changelog).
#
#   packaging/make-deb.sh BUILD_DIR OUT_DIR      prints the package's path
#
# The package's times are SOURCE_DATE_EPOCH's (by default the changelog's date), so
# two builds of the same commit give the same package.
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
out=$(realpath "$2")
debian=$(realpath "$(dirname "$0")/debian")

work=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Folders the install creates take their mode from the umask; Debian wants 0755.
umask 022
# dpkg-shlibdeps and dpkg-gencontrol work in debian/ below the current folder, the
# package's tree in debian/PACKAGE.
mkdir "$work/debian"
cp "$debian/control" "$debian/changelog" "$work/debian/"
root=$work/debian/larkspan
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null

cd "$work"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -S Timestamp)}
# The package's root is the folder that holds DEBIAN/, as dpkg-shlibdeps finds it.
mkdir "$root/DEBIAN"
dpkg-shlibdeps -Tdebian/substvars debian/larkspan/usr/bin/larkspan debian/larkspan/usr/lib/larkspan/larkspan-page.so
dpkg-gencontrol -plarkspan -P"$root" -Tdebian/substvars -fdebian/files
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

name=$(dpkg-parsechangelog -S Source)_$(dpkg-parsechangelog -S Version)_$(dpkg-architecture -qDEB_HOST_ARCH).deb
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$name" >/dev/null
echo "$out/$name"
