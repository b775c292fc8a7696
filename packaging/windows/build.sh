#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows with Debian's MinGW-w64, a Qt
# for Windows built by scripts/qt-windows.sh, SQLite built by
# scripts/sqlite-windows.sh and the school server's client library built by
# scripts/libpq-windows.sh with scripts/openssl-windows.sh (all cached),
# then packs it into
#   <out>/kousuan-<version>-windows-x64.zip   a folder to unzip and run
#   <out>/kousuan-<version>-setup.exe         an NSIS installer (per user)
# Both are reproducible: file times, zip order and PE time stamps come from
# SOURCE_DATE_EPOCH (the last commit's time unless set).
#   packaging/windows/build.sh [out]   (default build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build-windows}" && cd "${1:-$root/build-windows}" && pwd)
jobs=${JOBS:-2}
here=$root/packaging/windows
triple=x86_64-w64-mingw32

qt=$("$root/scripts/qt-windows.sh" "$out/qt")
sqlite=$("$root/scripts/sqlite-windows.sh")
openssl=$("$root/scripts/openssl-windows.sh")
libpq=$("$root/scripts/libpq-windows.sh")
version=$(sed -n 's/^project(kousuan VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CMakeLists.txt")}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
# Qt's resource compiler stamps each file with a time: this one.
export QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH

# The program and its tests. Paths of this folder stay out of the binaries.
app=$out/app
cmake -S "$root" -B "$app" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKOUSUAN_TOOLS=OFF -DKOUSUAN_BENCH=OFF \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" \
  -DKOUSUAN_WINDOWS_LIBPQ="$libpq" \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$root=. -ffile-prefix-map=$out=." \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=. -ffile-prefix-map=$out=." \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp" \
  -DCMAKE_MODULE_LINKER_FLAGS="-Wl,--no-insert-timestamp" >"$out/app-configure.log" ||
  { cat "$out/app-configure.log"; exit 1; }
# Resources compiled by an earlier build carry that build's time.
find "$app" -name 'qrc_*.cpp' -delete
nice -n 10 cmake --build "$app" -j "$jobs"

# Every program and DLL of the folder is hardened: ASLR with 64-bit
# addresses and no execution of data (DllCharacteristics HIGH_ENTROPY_VA,
# DYNAMIC_BASE, NX_COMPAT); what is built here (ours, libpq, OpenSSL) has no
# build time in its PE header (none, or SOURCE_DATE_EPOCH), so it builds the same twice.
check_pe() { # folder
  local f flags stamp bad=0
  while IFS= read -r f; do
    flags=$("$triple-objdump" -p "$f" | sed -n 's/^DllCharacteristics\s*\([0-9a-f]*\)$/\1/p')
    if [ $(( 0x${flags:-0} & 0x160 )) -ne $(( 0x160 )) ]; then
      echo "build.sh: ${f#"$1"/} is not hardened (DllCharacteristics ${flags:-none})" >&2
      bad=1
    fi
    case $(basename "$f") in
      kousuan*|libpq.dll|libssl-*|libcrypto-*)
        stamp=$(date -u -d "$("$triple-objdump" -p "$f" | sed -n 's/^Time\/Date\s*//p' | head -1)" +%s)
        if [ "$stamp" -ne 0 ] && [ "$stamp" -ne "$SOURCE_DATE_EPOCH" ]; then
          echo "build.sh: ${f#"$1"/} carries its build time (PE time stamp $(date -u -d "@$stamp"))" >&2
          bad=1
        fi ;;
    esac
  done < <(find "$1" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)
  return $bad
}

runtime() { "$triple-g++-posix" -print-file-name="$1"; }
copy() { # copy FILE... DIR, stripped
  local dir=${*: -1}
  mkdir -p "$dir"
  for f in "${@:1:$#-1}"; do
    cp "$f" "$dir/"
    "$triple-strip" --strip-unneeded "$dir/$(basename "$f")"
  done
}

# The Qt libraries that programs and modules load, directly or through each
# other (Qt6PrintSupport.dll through the print module), as paths in Qt's tree.
qt_imports() {
  local todo=("$@") seen=" " dll
  while [ ${#todo[@]} -gt 0 ]; do
    for dll in $("$triple-objdump" -p "${todo[0]}" | sed -n 's/^\s*DLL Name: \(Qt6.*\.dll\)$/\1/p'); do
      [[ "$seen" == *" $dll "* ]] && continue
      seen+="$dll "
      [ -f "$qt/bin/$dll" ] || { echo "build.sh: $dll, which ${todo[0]} loads, is not in $qt/bin" >&2; return 1; }
      echo "$qt/bin/$dll"
      todo+=("$qt/bin/$dll")
    done
    todo=("${todo[@]:1}")
  done
}

# The portable folder: the program and beside it the modules it loads after
# its first paint (the records' store, with SQLite linked in, printing, and
# the school server's client with libpq and OpenSSL's two libraries), the Qt
# libraries these load and the plugins (platform, style, GIF), MinGW's
# runtime, the licences and a Chinese read-me. Qt 6's printing on Windows
# lives in Qt6PrintSupport.dll itself, with no plugin.
name=kousuan-$version-windows-x64
dist=$out/$name
rm -rf "$dist"
modules=("$app/kousuan_store.dll" "$app/kousuan_print.dll" "$app/kousuan_room.dll")
school=("$libpq/bin/libpq.dll" "$openssl/bin/libssl-3-x64.dll" "$openssl/bin/libcrypto-3-x64.dll")
dlls=$(qt_imports "$app/kousuan.exe" "${modules[@]}")
mapfile -t qtdlls <<<"$dlls"
copy "$app/kousuan.exe" "${modules[@]}" "${school[@]}" "${qtdlls[@]}" \
  "$(runtime libstdc++-6.dll)" "$(runtime libgcc_s_seh-1.dll)" "$(runtime libwinpthread-1.dll)" "$dist"
copy "$qt/plugins/platforms/qwindows.dll" "$dist/platforms"
copy "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles"
copy "$qt/plugins/imageformats/qgif.dll" "$dist/imageformats"
cp "$root/LICENSE" "$dist/LICENSE"
cp "$openssl/LICENSE.txt" "$dist/LICENSE.OpenSSL.txt"
cp "$libpq/COPYRIGHT" "$dist/COPYRIGHT.PostgreSQL.txt"
check_pe "$dist"
sed "s/@VERSION@/$version/" "$here/readme-zh.txt.in" | sed 's/$/\r/' >"$dist/说明.txt"
find "$dist" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The test programs, with what they load, for the tests under Wine.
tests=$out/tests
rm -rf "$tests"
dlls=$(qt_imports "$app"/tests/{core_tests,kousuan_window_tests}.exe)
mapfile -t testdlls <<<"$dlls"
copy "$app"/tests/{core_tests,kousuan_window_tests,school_net_tests,school_tests,uia_probe,sqlite_probe}.exe "${testdlls[@]}" "$tests"
cp -n "$dist"/*.dll "$tests/"
copy "$qt/plugins/platforms/qoffscreen.dll" "$qt/plugins/platforms/qwindows.dll" "$tests/platforms"
cp -r "$dist/styles" "$dist/imageformats" "$tests/"

zip=$out/$name.zip
rm -f "$zip"
(cd "$out" && find "$name" -print | sort | zip -X -D -q -9 "$zip" -@)

# The uninstaller removes only the files the installer put down.
filelist=$out/installed-files.nsh
{
  (cd "$dist" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|')
  (cd "$dist" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|')
} >"$filelist"
setup=$out/kousuan-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE="$dist" -DOUTFILE="$setup" \
  -DFILELIST="$filelist" "$here/installer.nsi"
touch -d "@$SOURCE_DATE_EPOCH" "$zip" "$setup"
ls -l "$zip" "$setup"
