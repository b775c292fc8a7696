#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (Core, Gui, Widgets, PrintSupport, Test, the windows and
# offscreen platform plugins, the Windows Vista style, the GIF plugin) from
# Debian's own qt6-base source, the same version as the host's Qt, with
# Debian's MinGW-w64. The installed tree is cached, keyed by the Qt and
# MinGW versions and the options, and reused: a later run only prints its path.
#   scripts/qt-windows.sh [build-folder]   (prints the Qt prefix on stdout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows/qt}
cache=${KOUSUAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kousuan}
jobs=${JOBS:-2}

qtver=$(dpkg-query -W -f='${Version}' qt6-base-dev)
gccver=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
toolchain=$root/cmake/mingw-w64.cmake

options=(
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # The switch the windows plugin honours; FEATURE_opengl=OFF breaks it in 6.4.
  -DINPUT_opengl=no
  # direct2d off needs directwrite3 off too, or qwindows.dll does not link;
  # Debian's source has no wintab, so no tablet events.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_gif=ON -DFEATURE_png=ON -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=ON
  -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
  -DFEATURE_fontconfig=OFF
  # the offscreen platform the window tests use is built only with FreeType
  -DFEATURE_freetype=ON
  -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF
  # the bundled third-party libraries, never the host's
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
  -DFEATURE_system_libb2=OFF -DFEATURE_system_textmarkdownreader=OFF
)

key=$( { echo "$qtver"; echo "$gccver"; printf '%s\n' "${options[@]}"; cat "$toolchain"; } |
  sha256sum | cut -c1-12)
prefix=$cache/qt-windows-${qtver//[^A-Za-z0-9.]/_}-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "qt-windows.sh: $*" >&2; }

# Qt's source as Debian ships it, patches applied.
upstream=${qtver%-*}; upstream=${upstream#*:}
src=$cache/src/qt6-base-$upstream
if [ ! -e "$src/.complete" ]; then
  log "fetching Debian's qt6-base $qtver source"
  rm -rf "$src"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source --download-only "qt6-base=$qtver" >&2 &&
    dpkg-source -x "qt6-base_${qtver#*:}.dsc" "$src" >&2)
  touch "$src/.complete"
fi
# Qt 6.4 builds its DirectWrite font engine only with Direct2D, which is off
# here, yet the Windows print engine calls it whenever DirectWrite is on and
# Qt6PrintSupport.dll does not link. Without Direct2D that engine is never
# made, so the print engine's branch for it goes (idempotent).
sed -i 's/^#if QT_CONFIG(directwrite)$/#if QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/' \
  "$src/src/printsupport/platform/windows/qprintengine_win.cpp"

# Qt remembers the toolchain file's path: give it one that stays with the tree.
rm -rf "$prefix" "$build"
mkdir -p "$prefix" "$build"
cp "$toolchain" "$prefix/mingw-w64.cmake"
start=$(date +%s)
log "configuring in $build (log: $build/configure.log)"
nice -n 19 cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$build/configure.log" 2>&1 ||
  { tail -40 "$build/configure.log" >&2; exit 1; }
log "building with $jobs jobs at low priority (log: $build/build.log); this takes 30-40 minutes"
nice -n 19 cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log" >&2; exit 1; }
cmake --install "$build" >"$build/install.log" 2>&1 ||
  { tail -40 "$build/install.log" >&2; exit 1; }
touch "$prefix/.complete"
# The build tree (about 700 MB) is not needed again; its logs stay.
find "$build" -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
log "Qt for Windows built in $(( ($(date +%s) - start) / 60 )) min: $prefix"
echo "$prefix"
