#!/usr/bin/env bash
# Builds the release from a clean tree and writes dist/ (VERSION: the top CMakeLists.txt's):
#   Larkspan-vVERSION.exe       the Windows program, signed when given a certificate and key
#   Larkspan-vVERSION.msi       the per-user installer of that same program, signed alike
#   larkspan_VERSION_amd64.deb  the Linux package
#   SHA256SUMS                  for `sha256sum -c SHA256SUMS`
#
#   scripts/release.sh [--out DIR] [--work DIR] [--jobs N] [--allow-dirty]
#                      [--origin URL] [--version-code N] [signing options]
#   scripts/release.sh --sign-only [--out DIR] signing options
#   scripts/release.sh --help
#
# What the programs are built for (both programs alike; the defaults are CMake's):
#   --origin URL              the web application's origin, https://HOST or https://HOST:PORT
#   --version-code N          this desktop build's version code (a whole number from 1), the
#                             number the version record's exeVersionCode and
#                             minExeVersionCode are compared with
#
# The committed tree is exported into a fresh folder (--work, default build/release)
# and both release presets are built there, so nothing of the checkout's own build
# folders or untracked files reaches the release. A checkout with uncommitted changes
# is refused unless --allow-dirty (then its tracked changes are built, for tests).
# Two runs of the same commit give the same bytes (SOURCE_DATE_EPOCH is the commit's
# time). --sign-only signs the executable and the installer already in DIR and rewrites SHA256SUMS, for a
# machine that holds the key but does not build (the installer is packed again around
# the signed program there, as a build would have packed it).
#
# Signing is Authenticode with SHA-256 through osslsigncode; each option may come from
# the environment instead. Key material is read by osslsigncode from its file and never
# printed, copied or written to DIR.
#   --cert FILE               LARKSPAN_SIGN_CERT                the certificate chain, PEM or DER
#   --key FILE                LARKSPAN_SIGN_KEY                 its private key, PEM or DER
#   --key-password-file FILE  LARKSPAN_SIGN_KEY_PASSWORD_FILE   the passphrase of an encrypted key
#   --timestamp URL           LARKSPAN_SIGN_TIMESTAMP_URL       an RFC 3161 time-stamp server
#   --ca FILE                 LARKSPAN_SIGN_CA_FILE             roots to verify the signature
#                                                               against (default: the system's)
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 0
fi
cd "$(dirname "$0")/.."
source_dir=$PWD

die() {
  echo "release: $*" >&2
  exit 1
}

out=dist
work=build/release
jobs=$(nproc)
allow_dirty=0
sign_only=0
cert=${LARKSPAN_SIGN_CERT:-}
key=${LARKSPAN_SIGN_KEY:-}
key_password_file=${LARKSPAN_SIGN_KEY_PASSWORD_FILE:-}
timestamp_url=${LARKSPAN_SIGN_TIMESTAMP_URL:-}
ca_file=${LARKSPAN_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}
origin=
version_code=
while [ "$#" -gt 0 ]; do
  case "$1" in
    --out | --work | --jobs | --cert | --key | --key-password-file | --timestamp | --ca | --origin | --version-code)
      [ "$#" -ge 2 ] || die "$1 needs a value"
      case "$1" in
        --out) out=$2 ;;
        --work) work=$2 ;;
        --jobs) jobs=$2 ;;
        --cert) cert=$2 ;;
        --key) key=$2 ;;
        --key-password-file) key_password_file=$2 ;;
        --timestamp) timestamp_url=$2 ;;
        --ca) ca_file=$2 ;;
        --origin) origin=$2 ;;
        --version-code) version_code=$2 ;;
      esac
      shift 2
      ;;
    --allow-dirty) allow_dirty=1 && shift ;;
    --sign-only) sign_only=1 && shift ;;
    *) die "unknown option $1 (scripts/release.sh --help)" ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs takes a number of jobs"
# The program takes any text for these and falls back to its defaults on a bad one, so a
# slip here would ship quietly: a release takes only what the program reads as given.
# The origin is the page's whole trust: https, a host, perhaps a port, nothing more.
if [ -n "$origin" ]; then
  origin=${origin%/}
  [[ "$origin" =~ ^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[1-9][0-9]{0,4})?$ ]] ||
    die "--origin takes https://HOST or https://HOST:PORT (no path, query, user or plain http), not $origin"
fi
if [ -n "$version_code" ]; then
  [[ "$version_code" =~ ^[1-9][0-9]{0,17}$ ]] || die "--version-code takes a whole number from 1, not $version_code"
fi
for tool in wixl msidump; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh)"
done
mkdir -p "$out"
out=$(realpath "$out")
# dist/ holds one release and nothing else: an earlier release's files are replaced at
# the end, anything else there stops the run before it starts.
others=$(find "$out" -mindepth 1 -maxdepth 1 ! \( -name '*.exe' -o -name '*.msi' -o -name '*.deb' -o -name SHA256SUMS \))
[ -z "$others" ] || die "$out holds other files than a release's; give an empty or new --out folder"

# The executable's name, as its version block gives it for OriginalFilename (the release
# test checks that the two agree).
version=$(sed -n 's/^project(larkspan VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no version in CMakeLists.txt"
exe_name=Larkspan-v$version.exe
msi_name=Larkspan-v$version.msi

# Signing: both halves of the pair or neither; files outside the checkout and dist, so
# that the key is never committed nor shipped.
signing=0
if [ -n "$cert$key" ]; then
  if [ -z "$cert" ] || [ -z "$key" ]; then
    die "signing needs both a certificate (--cert) and its key (--key)"
  fi
  for file in "$cert" "$key" ${key_password_file:+"$key_password_file"}; do
    [ -r "$file" ] || die "cannot read $file"
    case "$(realpath "$file")/" in
      "$source_dir"/* | "$out"/*) die "keep the certificate, key and passphrase outside the checkout and $out" ;;
    esac
  done
  command -v osslsigncode >/dev/null || die "osslsigncode is missing (scripts/install-deps.sh)"
  signing=1
elif [ "$sign_only" -eq 1 ]; then
  die "--sign-only needs a certificate and key (--cert, --key)"
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-release.XXXXXX")
trap 'rm -rf "$stage"' EXIT

if [ "$sign_only" -eq 1 ]; then
  for name in "$exe_name" "$msi_name"; do
    [ -f "$out/$name" ] || die "no $name in $out"
  done
  cp "$out"/*.deb "$out/$exe_name" "$out/$msi_name" "$stage/"
  # The unsigned installer gives what packing it again needs: its icon and its time.
  mkdir "$stage/unpacked"
  msidump -s -d "$stage/unpacked" "$stage/$msi_name" >/dev/null 2>&1 || die "cannot read $msi_name"
  icon=$stage/unpacked/_Streams/Icon.Larkspan.ico
  [ -f "$icon" ] || die "$msi_name holds no icon Larkspan.ico"
  SOURCE_DATE_EPOCH=$(/usr/bin/python3 -B packaging/windows/msi-summary.py time "$stage/$msi_name")
  export SOURCE_DATE_EPOCH
else
  if [ -n "$(git status --porcelain)" ]; then
    [ "$allow_dirty" -eq 1 ] || die "the checkout has uncommitted changes; commit them, or --allow-dirty for a test build"
    echo "release: building the checkout's tracked changes (--allow-dirty): not a release of a commit"
  fi
  # A stash commit holds the tracked changes without touching the checkout; without
  # changes it is empty and HEAD is built. It is never stored, so its author is a
  # stand-in (a fresh clone may have none configured).
  tree=$(git -c user.name=release -c user.email=release@localhost stash create)
  tree=${tree:-HEAD}
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
  export SOURCE_DATE_EPOCH
  # The work folder is emptied: only a new one, an empty one or an earlier run's.
  if [ -n "$(ls -A "$work" 2>/dev/null)" ] && [ ! -e "$work/.release-work" ]; then
    die "$work holds files of something else than a release build; give an empty or new --work folder"
  fi
  rm -rf "$work"
  mkdir -p "$work/source"
  touch "$work/.release-work"
  work=$(realpath "$work")
  git archive --format=tar "$tree" | tar -x -C "$work/source"
  echo "release: building $(git rev-parse --short HEAD) in $work"
  settings=()
  [ -z "$origin" ] || settings+=("-DLARKSPAN_APP_ORIGIN=$origin")
  [ -z "$version_code" ] || settings+=("-DLARKSPAN_APP_VERSION_CODE=$version_code")
  (
    cd "$work/source"
    for preset in windows-release linux-release; do
      # A configure error (the version files disagreeing) is shown; the build's chatter is not.
      cmake --preset "$preset" ${settings[@]+"${settings[@]}"} >"$stage/configure.log" 2>&1 ||
        { cat "$stage/configure.log" >&2; exit 1; }
      cmake --build --preset "$preset" -j "$jobs" >/dev/null
    done
    cmake --install build/windows-release --prefix "$stage" >/dev/null
    packaging/make-deb.sh build/linux-release "$stage" >/dev/null
  )
  [ -f "$stage/$exe_name" ] || die "the Windows build installed no $exe_name"
  icon=$work/source/build/windows-release/src/resources/larkspan.ico
  built_origin=$(sed -n 's/^LARKSPAN_APP_ORIGIN:STRING=//p' "$work/source/build/windows-release/CMakeCache.txt")
  built_code=$(sed -n 's/^LARKSPAN_APP_VERSION_CODE:STRING=//p' "$work/source/build/windows-release/CMakeCache.txt")
  echo "release: $version for the origin $built_origin, version code $built_code"
  # A package with an error in lintian's eyes is no release; its warnings are shown.
  lintian --fail-on error "$stage"/*.deb >"$stage/lintian.log" 2>&1 || lintian_failed=1
  grep -v "^running with root privileges" "$stage/lintian.log" || true
  [ -z "${lintian_failed:-}" ] || die "lintian found errors in the package"
fi

# Signs $stage/$1 in place, or stops with $out as it was. An installer's signature also
# covers the package's own metadata (MsiDigitalSignatureEx), as Windows' signtool writes it.
sign() {
  local extra=()
  [[ "$1" != *.msi ]] || extra=(-add-msi-dse)
  osslsigncode sign "${sign_args[@]}" "${extra[@]}" -in "$stage/$1" -out "$stage/signed" >"$stage/sign.log" 2>&1 ||
    { cat "$stage/sign.log" >&2; die "signing failed on $1; $out is unchanged"; }
  osslsigncode verify "${verify_args[@]}" -in "$stage/signed" >"$stage/verify.log" 2>&1 ||
    { cat "$stage/verify.log" >&2; die "the signature of $1 does not verify against $ca_file; $out is unchanged"; }
  mv "$stage/signed" "$stage/$1"
}

if [ "$signing" -eq 1 ]; then
  sign_args=(-h sha256 -certs "$cert" -key "$key" -n Larkspan -i https://larkspan.example/)
  [ -z "$key_password_file" ] || sign_args+=(-readpass "$key_password_file")
  [ -z "$timestamp_url" ] || sign_args+=(-ts "$timestamp_url")
  verify_args=(-CAfile "$ca_file")
  [ -z "$timestamp_url" ] || verify_args+=(-TSA-CAfile "$ca_file")
  sign "$exe_name"
fi
# The installer holds the program as shipped: the signed one when it is signed.
rm -f "$stage/$msi_name"
packaging/windows/make-msi.sh "$stage/$exe_name" "$icon" "$version" "$stage/packed" >/dev/null
mv "$stage/packed/$msi_name" "$stage/$msi_name"
rm -rf "$stage/packed" "$stage/unpacked"
if [ "$signing" -eq 1 ]; then
  sign "$msi_name"
  for name in "$exe_name" "$msi_name"; do
    echo "release: $name signed (SHA-256${timestamp_url:+, time-stamped}) and verified"
  done
else
  for name in "$exe_name" "$msi_name"; do
    echo "release: $name is NOT signed (no --cert/--key, LARKSPAN_SIGN_CERT/LARKSPAN_SIGN_KEY): SmartScreen warns on every download of it"
  done
fi

rm -f "$stage"/*.log
(cd "$stage" && LC_ALL=C sha256sum -- *.deb "$exe_name" "$msi_name" | LC_ALL=C sort -k2 >SHA256SUMS)
find "$out" -mindepth 1 -maxdepth 1 -delete
cp "$stage"/* "$out/"
echo "release: $out:"
(cd "$out" && ls -l -- *)
