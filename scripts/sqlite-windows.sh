#!/usr/bin/env bash
# Builds SQLite for 64-bit Windows as a static library from Debian's own
# sqlite3 source, the same version as the host's libsqlite3-dev, with
# Debian's MinGW-w64. The orig tarball is SQLite's full source tree, not the
# one-file amalgamation: sqlite3.c is generated from it on the host (tclsh
# and the host's C compiler), then compiled for Windows. The result is cached,
# keyed by the SQLite and MinGW versions and the options, and reused: a later
# run only prints its path.
#   scripts/sqlite-windows.sh   (prints the prefix on stdout: include/sqlite3.h,
#                                lib/libsqlite3.a)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KOUSUAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kousuan}
triple=x86_64-w64-mingw32

sqlver=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
gccver=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)

# Debian's own compile options for libsqlite3-0, less what loads code from
# outside: no extension loading, and no fts3_tokenizer() (which takes a
# function pointer from SQL).
options=(
  -O2 -fno-strict-aliasing
  -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
  -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
  -DSQLITE_ENABLE_UNLOCK_NOTIFY
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  -DSQLITE_ENABLE_JSON1
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1
  -DSQLITE_USE_URI=1
  -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000
  -DSQLITE_OMIT_LOAD_EXTENSION
)

key=$( { echo "$sqlver"; echo "$gccver"; printf '%s\n' "${options[@]}"; } | sha256sum | cut -c1-12)
prefix=$cache/sqlite-windows-${sqlver//[^A-Za-z0-9.]/_}-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "sqlite-windows.sh: $*" >&2; }

# SQLite's source as Debian ships it, patches applied.
src=$cache/src/sqlite3-$sqlver
if [ ! -e "$src/.complete" ]; then
  log "fetching Debian's sqlite3 $sqlver source"
  rm -rf "$src"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source --download-only "sqlite3=$sqlver" >&2 &&
    dpkg-source -x "sqlite3_${sqlver#*:}.dsc" "$src" >&2)
  touch "$src/.complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"
log "generating the amalgamation (log: $prefix/build.log)"
( cd "$work" && "$src/configure" --disable-tcl --disable-readline &&
  nice make sqlite3.c ) >"$prefix/build.log" 2>&1 ||
  { tail -40 "$prefix/build.log" >&2; exit 1; }
log "compiling it for Windows"
nice "$triple-gcc-posix" "${options[@]}" -c "$work/sqlite3.c" -o "$work/sqlite3.o" >>"$prefix/build.log" 2>&1 ||
  { tail -40 "$prefix/build.log" >&2; exit 1; }
rm -f "$prefix/lib/libsqlite3.a"
# D: no time stamps or owners in the archive, so the build is reproducible.
"$triple-gcc-ar-posix" rcsD "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$prefix/include/"
cp "$src/LICENSE.md" "$prefix/" 2>/dev/null || true
touch "$prefix/.complete"
log "SQLite $sqlver for Windows: $prefix"
echo "$prefix"
