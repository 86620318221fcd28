#!/usr/bin/env bash
# Builds the release from a clean tree and writes dist/:
#   Larkspan-v1.0.0.exe         the Windows program, signed when given a certificate and key
#   larkspan_1.0.0_amd64.deb    the Linux package
#   SHA256SUMS                  for `sha256sum -c SHA256SUMS`
#
#   scripts/release.sh [--out DIR] [--work DIR] [--jobs N] [--allow-dirty] [signing options]
#   scripts/release.sh --sign-only [--out DIR] signing options
#
# The committed tree is exported into a fresh folder (--work, default build/release)
# and both release presets are built there, so nothing of the checkout's own build
# folders or untracked files reaches the release. A checkout with uncommitted changes
# is refused unless --allow-dirty (then its tracked changes are built, for tests).
# Two runs of the same commit give the same bytes (SOURCE_DATE_EPOCH is the commit's
# time). --sign-only signs the executable already in DIR and rewrites SHA256SUMS, for a
# machine that holds the key but does not build.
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
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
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
while [ "$#" -gt 0 ]; do
  case "$1" in
    --out | --work | --jobs | --cert | --key | --key-password-file | --timestamp | --ca)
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
      esac
      shift 2
      ;;
    --allow-dirty) allow_dirty=1 && shift ;;
    --sign-only) sign_only=1 && shift ;;
    *) die "unknown option $1 (see the head of $0)" ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs takes a number of jobs"
mkdir -p "$out"
out=$(realpath "$out")
# dist/ holds one release and nothing else: an earlier release's files are replaced at
# the end, anything else there stops the run before it starts.
others=$(find "$out" -mindepth 1 -maxdepth 1 ! \( -name '*.exe' -o -name '*.deb' -o -name SHA256SUMS \))
[ -z "$others" ] || die "$out holds other files than a release's; give an empty or new --out folder"

# The executable's name, as its version block gives it for OriginalFilename (the release
# test checks that the two agree).
version=$(sed -n 's/^project(larkspan VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no version in CMakeLists.txt"
exe_name=Larkspan-v$version.exe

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
  [ -f "$out/$exe_name" ] || die "no $exe_name in $out"
  cp "$out"/*.deb "$out/$exe_name" "$stage/"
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
  (
    cd "$work/source"
    for preset in windows-release linux-release; do
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" -j "$jobs" >/dev/null
    done
    cmake --install build/windows-release --prefix "$stage" >/dev/null
    packaging/make-deb.sh build/linux-release "$stage" >/dev/null
  )
  [ -f "$stage/$exe_name" ] || die "the Windows build installed no $exe_name"
  # A package with an error in lintian's eyes is no release; its warnings are shown.
  lintian --fail-on error "$stage"/*.deb >"$stage/lintian.log" 2>&1 || lintian_failed=1
  grep -v "^running with root privileges" "$stage/lintian.log" || true
  [ -z "${lintian_failed:-}" ] || die "lintian found errors in the package"
fi

if [ "$signing" -eq 1 ]; then
  sign_args=(-h sha256 -certs "$cert" -key "$key" -n Larkspan -i https://larkspan.example/)
  [ -z "$key_password_file" ] || sign_args+=(-readpass "$key_password_file")
  [ -z "$timestamp_url" ] || sign_args+=(-ts "$timestamp_url")
  osslsigncode sign "${sign_args[@]}" -in "$stage/$exe_name" -out "$stage/signed.exe" >"$stage/sign.log" 2>&1 ||
    { cat "$stage/sign.log" >&2; die "signing failed; $out is unchanged"; }
  verify_args=(-CAfile "$ca_file")
  [ -z "$timestamp_url" ] || verify_args+=(-TSA-CAfile "$ca_file")
  osslsigncode verify "${verify_args[@]}" -in "$stage/signed.exe" >"$stage/verify.log" 2>&1 ||
    { cat "$stage/verify.log" >&2; die "the signature does not verify against $ca_file; $out is unchanged"; }
  mv "$stage/signed.exe" "$stage/$exe_name"
  echo "release: $exe_name signed (SHA-256${timestamp_url:+, time-stamped}) and verified"
else
  echo "release: $exe_name is NOT signed (no --cert/--key, LARKSPAN_SIGN_CERT/LARKSPAN_SIGN_KEY): SmartScreen warns on every download of it"
fi

rm -f "$stage"/*.log
(cd "$stage" && LC_ALL=C sha256sum -- *.deb "$exe_name" | LC_ALL=C sort -k2 >SHA256SUMS)
find "$out" -mindepth 1 -maxdepth 1 -delete
cp "$stage"/* "$out/"
echo "release: $out:"
(cd "$out" && ls -l -- *)
