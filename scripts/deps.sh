#!/usr/bin/env bash
# Installs the Debian packages a task needs, but only those that are missing,
# so a second run is quick and works offline.
#   scripts/deps.sh build|run|test|bench|fuzz|package|package-check|windows|roots|cross-arm64 ...
set -euo pipefail

# Debian 12 and 13 name a few packages differently.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")

build=(g++ cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgif-dev dpkg-dev libxcb1-dev libsqlite3-dev libpq-dev libssl-dev)
# Qt's own dialogs (print, save) in Chinese come from Qt's translations.
run=(fonts-wqy-microhei qt6-translations-l10n)
test=(xvfb xauth xdotool x11-utils imagemagick desktop-file-utils appstream librsvg2-bin python3-pyatspi at-spi2-core dbus-daemon x11-xserver-utils python3-gi gir1.2-ibus-1.0 ibus ibus-libpinyin weston xwayland openbox xfwm4 mutter wmctrl
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng gsettings-desktop-schemas libglib2.0-bin valgrind
  kwin-x11 kwin-style-breeze xtrace
  cups printer-driver-cups-pdf poppler-utils sqlite3
  postgresql openssl iproute2)
bench=(libbenchmark-dev libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev tuxmath)
# libFuzzer ships with the runtime of the release's default clang.
case "$release" in
  12) fuzz=(clang libclang-rt-14-dev) ;;
  *) fuzz=(clang libclang-rt-19-dev) ;;
esac
package=(build-essential debhelper)
# the checks on the Debian package (hardening-check is in devscripts)
package_check=(lintian devscripts mmdebstrap xvfb xdotool x11-utils)
# the Windows build: MinGW (posix threads), NSIS, Wine for its tests; Qt for
# Windows is built from Debian's qt6-base source (see scripts/qt-windows.sh)
windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools nsis wine64
  dpkg-dev xz-utils zip unzip googletest xvfb xauth xdotool x11-utils xclip imagemagick fonts-wqy-microhei
  tcl poppler-utils)
# a UI Automation client of the tests' own, built with MinGW and run under Wine
# (Debian 13's Wine 10 has the COM client; Debian 12's Wine 8 has none)
uia=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth xdotool x11-utils)
# clean roots of other releases and of arm64 (tests/package/roots.sh)
roots=(mmdebstrap qemu-user-static binfmt-support arch-test)
# cross-building for arm64: the cross toolchain and the arm64 libraries
# (needs arm64 as a foreign architecture, which this script adds)
cross_arm64=(crossbuild-essential-arm64 pkgconf:arm64 qt6-base-dev:arm64 libgtest-dev:arm64 libxcb1-dev:arm64 libsqlite3-dev:arm64
  libpq-dev:arm64 libssl-dev:arm64
  qt6-base-dev:amd64 qt6-base-dev-tools qt6-qpa-plugins:arm64 xvfb xauth)

want=()
src=0
for group in "$@"; do
  case "$group" in
    build) want+=("${build[@]}") ;;
    run) want+=("${build[@]}" "${run[@]}") ;;
    test) want+=("${build[@]}" "${run[@]}" "${test[@]}") ;;
    bench) want+=("${build[@]}" "${run[@]}" "${test[@]}" "${bench[@]}") ;;
    fuzz) want+=("${build[@]}" "${fuzz[@]}") ;;
    package) want+=("${build[@]}" "${package[@]}") ;;
    package-check) want+=("${build[@]}" "${package[@]}" "${package_check[@]}") ;;
    windows) want+=("${build[@]}" "${windows[@]}"); src=1 ;;
    roots) want+=("${roots[@]}") ;;
    cross-arm64) want+=("${package[@]}" "${cross_arm64[@]}") ;;
    uia) want+=("${uia[@]}") ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    # A Debian installed with a root password has no sudo.
    echo "deps.sh: not root and no sudo here; install what is missing as root, then run this again:" >&2
    echo "  su -c 'sh $(cd "$(dirname "$0")" && pwd)/deps.sh $*'" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg may be running: wait for its lock rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
updated=0

# Source packages (`apt-get source`) need a deb-src entry beside each deb
# entry of Debian's archive; added once, in a file of its own.
if [ "$src" = 1 ]; then
  srcfile=/etc/apt/sources.list.d/kousuan-src.sources
  if [ ! -e "$srcfile" ] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    debsources=/etc/apt/sources.list.d/debian.sources
    if [ -r "$debsources" ]; then
      echo "deps.sh: adding $srcfile (deb-src entries for 'apt-get source'; remove the file to undo)" >&2
      sed -e 's/^Types:.*/Types: deb-src/' "$debsources" | "${sudo[@]}" tee "$srcfile" >/dev/null
    elif [ -r /etc/apt/sources.list ]; then
      echo "deps.sh: adding /etc/apt/sources.list.d/kousuan-src.list (deb-src entries for 'apt-get source'; remove the file to undo)" >&2
      sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
        "${sudo[@]}" tee /etc/apt/sources.list.d/kousuan-src.list >/dev/null
    fi
    "${sudo[@]}" apt-get "${lock[@]}" update -qq
    updated=1
  fi
fi

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# libpq-dev is one architecture's at a time: a cross build takes the arm64 one.
if printf '%s\n' "${missing[@]}" | grep -qx 'libpq-dev:arm64'; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -vx 'libpq-dev')
fi
# de-duplicate while keeping order
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
echo "deps.sh: installing ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "deps.sh: adding arm64 as a foreign architecture (undo: dpkg --remove-architecture arm64, once no arm64 package is installed)" >&2
  "${sudo[@]}" dpkg --add-architecture arm64
  updated=0
fi
[ "$updated" = 1 ] || "${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
