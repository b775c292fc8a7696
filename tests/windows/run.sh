#!/usr/bin/env bash
# The Windows program's tests under Wine: the core and window tests, the
# school client's socket waits and its sender against a fake server as
# Windows programs, the SQLite it links, then the installer and the
# installed program (each test with its own Xvfb and Wine prefix, one after
# another), also as a computer room's with a school server on loopback
# (its grades sent, kept while the server is stopped and sent once when it
# is back, and a server whose certificate another CA signed refused);
# last, a second build in another folder must give the same zip and
# installer, byte for byte.
#   tests/windows/run.sh [build-windows [case...]]
# Cases named after the folder run alone (core_tests, window_tests,
# school_net, school, sqlite, install_game, install_hidpi, records, room,
# reproducible); none named runs all.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${1:-$here/../../build-windows}" && pwd)
setup=$(ls "$out"/kousuan-*-setup.exe)
export KOUSUAN_ARTIFACTS=$out/test-artifacts
chosen=" ${*:2} "
failed=()
ran=0
run() { # name command...
  local name=$1 start=$SECONDS
  shift
  [ "$chosen" = "  " ] || [[ "$chosen" == *" $name "* ]] || return 0
  ran=$((ran + 1))
  echo "=== $name"
  if "$@"; then
    echo "=== $name passed ($((SECONDS - start)) s)"
  else
    echo "=== $name FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}
run core_tests python3 -B "$here/unit_test.py" "$out/tests/core_tests.exe"
run window_tests python3 -B "$here/unit_test.py" "$out/tests/kousuan_window_tests.exe"
run school_net python3 -B "$here/unit_test.py" "$out/tests/school_net_tests.exe"
run school python3 -B "$here/unit_test.py" "$out/tests/school_tests.exe"
run sqlite python3 -B "$here/sqlite_test.py" "$out/tests/sqlite_probe.exe"
run install_game python3 -B "$here/install_test.py" game "$setup" "$out/tests/uia_probe.exe"
run install_hidpi python3 -B "$here/install_test.py" hidpi "$setup"
run records python3 -B "$here/records_test.py" "$setup"
# The room's server is set up by kousuan-server, a Debian command: built
# natively here, alone, in the Windows build's folder.
room() {
  local native=$out/native
  { cmake -S "$here/../.." -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOUSUAN_GUI=OFF \
      -DKOUSUAN_TESTS=OFF -DKOUSUAN_TOOLS=OFF -DKOUSUAN_BENCH=OFF &&
    nice cmake --build "$native" -j "${JOBS:-2}" --target kousuan-server; } >"$out/native-server.log" 2>&1 ||
    { tail -30 "$out/native-server.log"; return 1; }
  python3 -B "$here/room_test.py" "$setup" "$native/kousuan-server"
}
run room room
run reproducible "$here/reproducible.sh" "$out" "$out-again"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Windows tests failed: ${failed[*]}"
  exit 1
fi
if [ $ran -eq 0 ]; then
  echo "No Windows test of these names:${chosen% }" >&2
  exit 2
fi
echo "Windows tests: all $ran passed"
