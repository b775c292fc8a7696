#!/usr/bin/env bash
# The core tests and the window tests (Qt's offscreen platform) built for
# arm64 with the cross toolchain and run under qemu-user, in the Debian 12
# cross-building root (tests/package/roots.sh bookworm-cross). Builds in
# build-arm64/.
# Needs root or sudo; what it writes belongs to the checkout's owner.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" "$top/tests/package/roots.sh" ensure bookworm-cross
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2
"${sudo[@]}" "$top/tests/package/roots.sh" run bookworm-cross --bind "$top:/src" -- sh -c '
    set -e
    cd /src
    trap "chown -R \"\$2\" build-arm64 build-arm64.configure.log 2>/dev/null || true" EXIT
    cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=/src/tests/package/arm64-toolchain.cmake \
        -DKOUSUAN_BENCH=OFF -DKOUSUAN_TOOLS=OFF >build-arm64.configure.log 2>&1 \
        || { cat build-arm64.configure.log; exit 1; }
    nice cmake --build build-arm64 -j "$1" --target core_tests kousuan_window_tests
    for test in build-arm64/tests/core_tests build-arm64/tests/kousuan_window_tests; do
        # ELF machine 0xb7: AArch64
        [ "$(od -An -tx1 -j18 -N2 "$test" | tr -d " ")" = b700 ] || { echo "$test is not an arm64 program" >&2; exit 1; }
    done
    echo "== core tests (arm64, qemu-user)"
    build-arm64/tests/core_tests --gtest_brief=1
    echo "== window tests (arm64, qemu-user, offscreen)"
    QT_QPA_PLATFORM=offscreen build-arm64/tests/kousuan_window_tests --gtest_brief=1' \
    arm64_tests "$jobs" "$(stat -c %u:%g "$top")"
