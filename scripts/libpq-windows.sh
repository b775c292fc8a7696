#!/usr/bin/env bash
# Builds PostgreSQL's client library, libpq, for 64-bit Windows as a DLL from
# Debian's own postgresql-15 source, the same version as the host's
# libpq-dev, with Debian's MinGW-w64 and the OpenSSL of
# scripts/openssl-windows.sh for TLS. Only libpq and the port and common
# libraries it links are built: no server, no GSSAPI, no LDAP, no readline,
# zlib or ICU. The result is cached, keyed by the PostgreSQL, OpenSSL and
# MinGW versions and the options, and reused: a later run only prints its path.
#   scripts/libpq-windows.sh   (prints the prefix on stdout: include/libpq-fe.h,
#                               bin/libpq.dll, lib/libpq.a (its import library),
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KOUSUAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kousuan}
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

openssl=$("$root/scripts/openssl-windows.sh")
pgver=$(dpkg-query -W -f='${Version}' libpq-dev)
gccver=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)

options=(
  --host=$triple --with-ssl=openssl
  --without-readline --without-zlib --without-icu --without-gssapi --without-ldap
  --without-perl --without-python --without-tcl --without-libxml --without-llvm
  --disable-nls --disable-rpath
)
# No PE time stamp, so the DLL is reproducible.
ldflags="-Wl,--no-insert-timestamp"

key=$( { echo "$pgver"; echo "$gccver"; basename "$openssl"; printf '%s\n' "${options[@]}" "$ldflags"; } |
  sha256sum | cut -c1-12)
prefix=$cache/libpq-windows-${pgver//[^A-Za-z0-9.]/_}-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "libpq-windows.sh: $*" >&2; }

# PostgreSQL's source as Debian ships it, patches applied.
src=$cache/src/postgresql-15-$pgver
if [ ! -e "$src/.complete" ]; then
  log "fetching Debian's postgresql-15 $pgver source"
  rm -rf "$src"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source --download-only "postgresql-15=$pgver" >&2 &&
    dpkg-source -x "postgresql-15_${pgver#*:}.dsc" "$src" >&2)
  touch "$src/.complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
# Built in place in a copy of the tree, so the compiler sees relative paths.
cp -a "$src/." "$work/"
# The DLL's version resource ends in the day it was built: the source's day.
stamp=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
sed -i "s|\`date '+%y%j'|\`date -u -d @$stamp '+%y%j'|" "$work/src/makefiles/Makefile.win32"
grep -q "date -u -d @$stamp" "$work/src/makefiles/Makefile.win32"
log "configuring and building with $jobs jobs (log: $prefix/build.log)"
( cd "$work" &&
  CC=$triple-gcc-posix AR=$triple-gcc-ar-posix RANLIB=$triple-gcc-ranlib-posix \
    CPPFLAGS="-I$openssl/include" LDFLAGS="-L$openssl/lib $ldflags" \
    ./configure "${options[@]}" &&
  nice make -j "$jobs" -C src/interfaces/libpq ) >"$prefix/build.log" 2>&1 ||
  { tail -40 "$prefix/build.log" >&2; exit 1; }
lib=$work/src/interfaces/libpq
cp "$lib/libpq-fe.h" "$lib/libpq-events.h" "$work/src/include/postgres_ext.h" \
  "$work/src/include/pg_config_ext.h" "$prefix/include/"
cp "$lib/libpq.dll" "$prefix/bin/"
cp "$lib/libpq.a" "$prefix/lib/"
cp "$src/COPYRIGHT" "$prefix/"
touch "$prefix/.complete"
log "libpq $pgver for Windows: $prefix"
echo "$prefix"
