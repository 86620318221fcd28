#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the shell needs.
# Idempotent: packages already present are left alone, and apt is asked nothing then.
# usage: scripts/install-deps.sh
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the version check's HTTP client (WebKitGTK's own libsoup 3)
  libsoup-3.0-dev
  # splash and icon artwork is drawn from SVG at build time
  librsvg2-bin
  # the Unicode character database: the init script's quoting table is generated from it
  unicode-data
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  # page-facing tests: a virtual display, a window manager, input and screenshots
  xvfb openbox xdotool wmctrl x11-utils imagemagick
  # a window manager that frames windows and never clamps them (the small-screen test)
  twm
  # a headless Wayland compositor, its screenshooter and scene graph (the Wayland suite)
  weston
  dbus-x11 at-spi2-core
  # the notification service's recorder on a test's private session bus (GLib's D-Bus)
  python3-gi
  # each test run's own network namespace (unshare, ip) and its build lock (flock)
  util-linux iproute2
  # the recovery test makes a throwaway TLS certificate; the release signs with
  # Authenticode and its test with a throwaway code-signing certificate
  openssl osslsigncode
  # the Windows installer: wixl builds it, msitools (msiinfo, msidump) reads it back,
  # and libmsi's introspection data sets the fields wixl would fill with the build's time
  wixl msitools gir1.2-libmsi-1.0
  # the Linux package: its dependencies, its build and the checks of what it holds
  dpkg-dev lintian desktop-file-utils appstream
  # the benchmarks' competing load on two cores (bench/run.py)
  stress-ng
  # fuzzing and sanitizers for the core
  clang libclang-rt-14-dev
  # formatting and linting (scripts/format.sh, scripts/lint.sh)
  clang-format clang-tidy
  # the stand-in web application and the JS read-back test
  python3 nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
