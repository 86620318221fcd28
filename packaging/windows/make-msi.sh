#!/usr/bin/env bash
# Packs the Windows program into the per-user Windows Installer package with wixl: the
# program, its Start-menu shortcut, the larkspan: scheme and the removal entry
# (packaging/windows/larkspan.wxs).
#
#   packaging/windows/make-msi.sh EXE ICON VERSION OUT_DIR     prints the package's path
#
# EXE is the program as shipped (signed already, when it is), ICON its .ico (the build's
# src/resources/larkspan.ico), VERSION the project's. Two builds of the same inputs give
# the same bytes: the product code is derived from the version, the package code from
# everything packed, and the packed files' times and the package's own are
# SOURCE_DATE_EPOCH's (by default the Debian changelog's date), since wixl writes a
# random package code and the moment of the build otherwise.
set -euo pipefail

die() {
  echo "make-msi: $*" >&2
  exit 1
}
if [ "$#" -ne 4 ]; then
  echo "usage: $0 EXE ICON VERSION OUT_DIR" >&2
  exit 2
fi
exe=$1
icon=$2
version=$3
here=$(realpath "$(dirname "$0")")
for file in "$exe" "$icon"; do
  [ -f "$file" ] || die "$file is missing"
done
# Windows Installer compares three numbers, the first two up to 255.
[[ "$version" =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ ]] && [ "${BASH_REMATCH[1]}" -le 255 ] &&
  [ "${BASH_REMATCH[2]}" -le 255 ] && [ "${BASH_REMATCH[3]}" -le 65535 ] ||
  die "$version is not a version Windows Installer can compare (MAJOR.MINOR.PATCH, at most 255.255.65535)"
command -v wixl >/dev/null || die "wixl is missing (scripts/install-deps.sh)"
mkdir -p "$4"
out=$(realpath "$4")
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$here/../debian/changelog" -S Timestamp)}

work=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The cabinet keeps each file's time: the copies carry the release's.
cp "$exe" "$work/Larkspan.exe"
cp "$icon" "$work/larkspan.ico"
touch -d "@$SOURCE_DATE_EPOCH" "$work/Larkspan.exe" "$work/larkspan.ico"

# Name-based (version 5) UUIDs under a namespace of the project's own. The upgrade code
# is fixed in larkspan.wxs; the product code changes with each version, as an upgrade in
# place needs; the package code with any byte packed.
namespace=0f6e2c1a-9d4b-5a7e-8c3f-2b1d6e9a4c70
contents=$(cat "$work/Larkspan.exe" "$work/larkspan.ico" "$here/larkspan.wxs" | sha256sum | cut -d' ' -f1)
name_uuid() {
  /usr/bin/python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$namespace" "$1"
}
product_code=$(name_uuid "product $version")
package_code=$(name_uuid "package $version $contents")

msi=$out/Larkspan-v$version.msi
(
  cd "$work"
  wixl --arch x64 -D Version="$version" -D ProductCode="$product_code" -D Exe=Larkspan.exe -D Icon=larkspan.ico \
    -o "$work/larkspan.msi" "$here/larkspan.wxs"
) >"$work/wixl.log" 2>&1 || { cat "$work/wixl.log" >&2; die "wixl failed"; }
# wixl warns of an attribute it does not know and goes on: none may be left unread.
if grep -q "WARNING\|CRITICAL" "$work/wixl.log"; then
  cat "$work/wixl.log" >&2
  die "wixl ignored part of larkspan.wxs"
fi
/usr/bin/python3 -B "$here/msi-summary.py" set "$work/larkspan.msi" "$package_code" "$SOURCE_DATE_EPOCH"
mv "$work/larkspan.msi" "$msi"
echo "$msi"
