#!/usr/bin/env bash
# Writes a new version into every file that holds it: the top CMakeLists.txt's project()
# (the one source, from which the Windows version block and the package names follow)
# and the files the build checks against it: a new entry on top of the Debian changelog,
# a new release on top of the AppStream metainfo, the manual page's header and the
# Windows manifest's identity. Dated DATE (default: today, UTC). Review the changelog
# entry's text before committing.
#
#   packaging/set-version.sh VERSION [YYYY-MM-DD]
set -euo pipefail

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  [ "$#" -ge 1 ] && [[ "$1" =~ ^(-h|--help)$ ]] && exit 0
  exit 2
fi
version=$1
date=${2:-$(date -u +%F)}
# Three numbers, each within what the Windows version block and Windows Installer hold
# (the installer compares the first three fields, the first two up to 255).
[[ "$version" =~ ^(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,4})$ ]] &&
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] && [ "${BASH_REMATCH[3]}" -le 65535 ] ||
  { echo "set-version: $version is not MAJOR.MINOR.PATCH (at most 255.255.65535)" >&2; exit 1; }
[[ "$date" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -u -d "$date" >/dev/null 2>&1 ||
  { echo "set-version: $date is not a date (YYYY-MM-DD)" >&2; exit 1; }
cd "$(dirname "$0")/.."

sed -i -E "s/^project\(larkspan VERSION [0-9.]+ /project(larkspan VERSION $version /" CMakeLists.txt
sed -i -E "1s/^\.TH LARKSPAN 1 [^ ]+ \"Larkspan [^\"]*\"/.TH LARKSPAN 1 $date \"Larkspan $version\"/" packaging/linux/larkspan.1
sed -i -E "s/(<assemblyIdentity type=\"win32\" name=\"Larkspan\" version=\")[^\"]*\"/\1$version.0\"/" \
  src/resources/larkspan.manifest
metainfo=packaging/linux/com.larkspan.Larkspan.metainfo.xml
if ! grep -q "<release version=\"$version\"" "$metainfo"; then
  sed -i -E "0,/^( *)<release /s//\1<release version=\"$version\" date=\"$date\"\/>\n\1<release /" "$metainfo"
fi
changelog=packaging/debian/changelog
if ! head -1 "$changelog" | grep -q "^larkspan ($version) "; then
  {
    printf 'larkspan (%s) stable; urgency=medium\n\n  * Release %s.\n\n' "$version" "$version"
    printf ' -- Larkspan Trading Technologies <releases@larkspan.example>  %s\n\n' \
      "$(LC_ALL=C date -u -d "$date 12:00" -R)"
    cat "$changelog"
  } >"$changelog.new"
  mv "$changelog.new" "$changelog"
fi
echo "set-version: $version ($date); the changelog entry of $changelog says only \"Release $version.\""
