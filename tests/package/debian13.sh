#!/usr/bin/env bash
# The project on Debian 13 as a new user there gets it: a fresh clone of this
# checkout's commit in a clean Debian 13 root (tests/package/roots.sh
# trixie-amd64, made on first use and kept), then
#   debian13.sh test            `make test` in the clone;
#   debian13.sh test [--target T]... [CTEST-ARGS]
#                               with arguments, the build (of the targets T
#                               only, where given) and then only
#                               `ctest CTEST-ARGS`, such as
#                               `test --target kousuan -R orca.menus`;
#   debian13.sh load [RUNS]     the build of `make test`, then tests/load.sh:
#                               the suite RUNS times (10) beside two CPU hogs;
#   debian13.sh package-check   the .deb built there and checked by Debian
#                               13's own lintian --pedantic, hardening-check
#                               and a second build compared byte by byte.
# The clone is in build-debian13/ (what the run leaves stays there, owned by
# the checkout's owner).
# Needs root or sudo.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
what=${1:-}
[ $# -eq 0 ] || shift
case "$what" in
    test) if [ $# -eq 0 ]; then
              command=(make test)
          else
              targets=()
              while [ "${1:-}" = --target ]; do
                  [ $# -ge 2 ] || { echo "debian13.sh: --target needs a target" >&2; exit 2; }
                  targets+=(--target "$2"); shift 2
              done
              # The configure and build steps of `make test`, then the tests asked for.
              command=(sh -c 't=$1; shift
                  scripts/deps.sh test && cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
                  cmake --build build -j "$(nproc)" $t && cd build && exec ctest --output-on-failure "$@"'
                  debian13-test "${targets[*]:-}" "$@")
          fi ;;
    load) [ $# -le 1 ] || { echo "usage: debian13.sh load [RUNS]" >&2; exit 2; }
        command=(sh -c 'scripts/deps.sh test && cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
            cmake --build build -j "$(nproc)" && exec tests/load.sh -n "$1" build' debian13-load "${1:-10}") ;;
    package-check) [ $# -eq 0 ] || { echo "usage: debian13.sh package-check" >&2; exit 2; }
        command=(sh -c 'scripts/deps.sh package-check && exec tests/package/check.sh --build-only') ;;
    *) echo "usage: debian13.sh test [[--target T]... CTEST-ARGS]|load [RUNS]|package-check" >&2; exit 2 ;;
esac
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

"${sudo[@]}" "$top/tests/package/roots.sh" ensure trixie-amd64

clone=$top/build-debian13/$what
"${sudo[@]}" rm -rf --one-file-system "$clone"
mkdir -p "$(dirname "$clone")"
git clone --quiet --no-local "$top" "$clone"
echo "debian13.sh: $what in a clone of $(git -C "$clone" log -1 --format='%h %s' | cut -c1-72)"
# The kept root stays as it was made: what the run writes outside the clone
# goes to an overlay, removed at the end.
overlay=$(mktemp -d /var/tmp/kousuan-overlay.XXXXXX)
trap '"${sudo[@]}" rm -rf --one-file-system "$overlay"' EXIT
"${sudo[@]}" "$top/tests/package/roots.sh" run trixie-amd64 --overlay "$overlay" --bind "$clone:/src" --env CI="${CI:-}" -- \
    sh -c 'owner=$1; shift; cd /src && . /etc/os-release && echo "in $PRETTY_NAME" && "$@"; rc=$?
        chown -R "$owner" /src; exit $rc' debian13 "$(stat -c %u:%g "$top")" "${command[@]}"
