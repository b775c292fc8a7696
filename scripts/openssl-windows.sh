#!/usr/bin/env bash
# Builds OpenSSL's two libraries (libcrypto, libssl) for 64-bit Windows as
# DLLs from Debian's own openssl source, with Debian's MinGW-w64: what libpq
# needs for TLS, nothing more (no command-line program, engines, providers as
# modules or documents). The source is the newest Debian offers: the archive
# keeps only the latest security release's source, which may be newer than
# the host's libssl. The result is cached, keyed by the OpenSSL and MinGW
# versions and the options, and reused: a later run only prints its path.
#   scripts/openssl-windows.sh   (prints the prefix on stdout: include/openssl/,
#                                 bin/libcrypto-3-x64.dll, bin/libssl-3-x64.dll,
#                                 lib/libcrypto.dll.a, lib/libssl.dll.a, LICENSE.txt)
set -euo pipefail
cache=${KOUSUAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kousuan}
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

# The version apt-get source would fetch.
sslver=$(cd /tmp && apt-get source --print-uris openssl 2>/dev/null |
  sed -n "s/^'[^']*' openssl_\(.*\)\.dsc .*/\1/p")
[ -n "$sslver" ] || { echo "openssl-windows.sh: no openssl source in apt's deb-src entries" >&2; exit 1; }
gccver=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)

# Where the DLLs look for a configuration file (libpq loads it): under
# Program Files, which only administrators may write. The mingw64 target's
# own default, /usr/local/ssl, is C:\usr\local\ssl on Windows, a folder any
# user may make. A relative --openssldir is taken under the prefix.
# Nothing of this machine goes into the DLLs, and no PE time stamp, so they
# are reproducible.
options=(
  mingw64 shared no-tests no-engine no-module
  "--prefix=C:/Program Files/OpenSSL" --openssldir=ssl
  -Wl,--no-insert-timestamp
)

key=$( { echo "$sslver"; echo "$gccver"; printf '%s\n' "${options[@]}"; } | sha256sum | cut -c1-12)
prefix=$cache/openssl-windows-${sslver//[^A-Za-z0-9.]/_}-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "openssl-windows.sh: $*" >&2; }

# OpenSSL's source as Debian ships it, patches applied.
src=$cache/src/openssl-$sslver
if [ ! -e "$src/.complete" ]; then
  log "fetching Debian's openssl $sslver source"
  rm -rf "$src"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source --download-only "openssl=$sslver" >&2 &&
    dpkg-source -x "openssl_${sslver#*:}.dsc" "$src" >&2)
  touch "$src/.complete"
fi

# Built in a copy of the tree: its error records name source files by the
# paths the compiler saw, relative ones only when built in place.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$src/." "$work/"
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
# OpenSSL's "built on" line takes its date from here.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
log "configuring and building with $jobs jobs (log: $prefix/build.log)"
( cd "$work" &&
  CC=gcc-posix AR=ar RANLIB=ranlib RC=windres \
    ./Configure "${options[@]}" --cross-compile-prefix="$triple-" &&
  nice make -j "$jobs" build_libs ) >"$prefix/build.log" 2>&1 ||
  { tail -40 "$prefix/build.log" >&2; exit 1; }
cp -r "$work/include/openssl" "$prefix/include/"
cp "$work/libcrypto-3-x64.dll" "$work/libssl-3-x64.dll" "$prefix/bin/"
cp "$work/libcrypto.dll.a" "$work/libssl.dll.a" "$prefix/lib/"
cp "$src/LICENSE.txt" "$prefix/"
touch "$prefix/.complete"
log "OpenSSL $sslver for Windows: $prefix"
echo "$prefix"
