#!/usr/bin/env bash
# What a Windows screen reader gets from the Windows program, under Debian
# 13's Wine 10, whose UI Automation has a working client (Debian 12's Wine 8
# has none): in the clean Debian 13 root (tests/package/roots.sh
# trixie-amd64), the UIA client of the tests is built with Debian 13's
# MinGW-w64 (whose headers have IUIAutomation) and each case of uia_test.py
# runs with it against the program of an earlier `make windows`.
#   tests/windows/uia.sh [build-windows [CASE...]]   needs root or sudo; .ci/run runs all four
# CASEs: worksheet, game, pace, roster (all four when none is named; roster
# runs a school server of its own, PostgreSQL set up by kousuan-server).
# Inside the root it is called again with --inside.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

if [ "${1:-}" = --inside ]; then
    out=$2
    shift 2
    cases=("$@")
    [ ${#cases[@]} -gt 0 ] || cases=(worksheet game pace roster)
    dist=$(ls -d "$out"/kousuan-*-windows-x64 | head -1)
    mkdir -p "$out/uia"
    start=$SECONDS
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -static "$here/uia_client.cpp" \
        -o "$out/uia/uia_client.exe" -lole32 -loleaut32 -luuid || exit 1
    echo "=== uia client built ($((SECONDS - start)) s)"
    # The roster case's school server is set up by kousuan-server, built
    # here for this release.
    server=()
    if [[ " ${cases[*]} " == *" roster "* ]]; then
        start=$SECONDS
        native=$out/uia/native
        { cmake -S "$top" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOUSUAN_GUI=OFF \
            -DKOUSUAN_TESTS=OFF -DKOUSUAN_TOOLS=OFF -DKOUSUAN_BENCH=OFF &&
          nice cmake --build "$native" -j "${JOBS:-2}" --target kousuan-server; } >"$out/uia/native-server.log" 2>&1 ||
            { tail -30 "$out/uia/native-server.log"; exit 1; }
        server=("$native/kousuan-server")
        echo "=== kousuan-server built ($((SECONDS - start)) s)"
    fi
    failed=()
    for case in "${cases[@]}"; do
        start=$SECONDS
        echo "=== uia $case"
        extra=()
        [ "$case" != roster ] || extra=("${server[@]}")
        if python3 -B "$here/uia_test.py" "$case" "$dist" "$out/uia/uia_client.exe" "${extra[@]}"; then
            echo "=== uia $case passed ($((SECONDS - start)) s)"
        else
            echo "=== uia $case FAILED ($((SECONDS - start)) s)"
            failed+=("$case")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "UIA tests failed: ${failed[*]}"
        exit 1
    fi
    echo "UIA tests: all ${#cases[@]} passed"
    exit 0
fi

out=$(cd "${1:-$top/build-windows}" && pwd)
shift $(($# > 0 ? 1 : 0))
ls -d "$out"/kousuan-*-windows-x64 >/dev/null || { echo "uia.sh: no Windows program in $out (make windows)" >&2; exit 1; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" "$top/tests/package/roots.sh" ensure trixie-amd64 || exit 1
# The kept root stays as it was made: what the run writes outside the bound
# folders goes to an overlay, removed at the end.
overlay=$(mktemp -d /var/tmp/kousuan-overlay.XXXXXX)
trap '"${sudo[@]}" rm -rf --one-file-system "$overlay"' EXIT
"${sudo[@]}" "$top/tests/package/roots.sh" run trixie-amd64 --overlay "$overlay" --bind "$top:/src" --bind "$out:/out" \
    --env KOUSUAN_ARTIFACTS=/out/test-artifacts -- /src/tests/windows/uia.sh --inside /out "$@"
