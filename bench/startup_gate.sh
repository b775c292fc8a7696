#!/usr/bin/env bash
# Start-up gate: fails when kousuan needs more than LIMIT times the
# instructions of the bare Qt window (bench/floor.cpp: the worksheet's 101
# controls, nothing else) from exec to its window's first paint.
#
#   bench/startup_gate.sh BUILD_DIR [LIMIT]      (LIMIT default 1.10)
#
# Instructions are counted by valgrind's callgrind, so the figure does not
# depend on how busy the machine is. The end point is the return from the
# first QBackingStore::flush: Qt's widgets paint the whole window into its
# backing store and then flush it to the X server, which is when the probe
# of bench/run.sh sees the window painted. callgrind's --dump-after writes
# the count at that moment to OUT.1; the program is ended as soon as that
# file is complete, and what it does afterwards is not counted.
#
# Runs under its own Xvfb (tests/xsession.py with-x). Both programs get the
# same environment: the xcb platform, no session bus (so no accessibility
# bridge and no bus autolaunch), C.UTF-8. Each program is counted twice;
# the first run fills the font caches, the second is the figure.
# Exit status: 0 within the limit, 1 above it, 2 usage or a missing piece.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: bench/startup_gate.sh BUILD_DIR [LIMIT]" >&2; exit 2; }
if [ -z "${KOUSUAN_WITH_X:-}" ]; then
  exec python3 "$here/../tests/xsession.py" with-x --screen 1024x768x24 -- "$0" "$@"
fi
build=$(cd "$1" && pwd)
limit=${2:-1.10}
kousuan=$build/kousuan
floor=$build/bench/bench_floor
for f in "$kousuan" "$floor"; do
  [ -x "$f" ] || { echo "startup_gate: $f is missing: build first" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "startup_gate: valgrind is missing (scripts/deps.sh test)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions PROGRAM NAME: prints the instructions to the first flush.
instructions() {
  local program=$1 out=$work/$2.out
  rm -f "$out" "$out".*
  env -u WAYLAND_DISPLAY -u QT_SCALE_FACTOR -u QT_IM_MODULE -u QT_ACCESSIBILITY \
    -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON -u AT_SPI_BUS_ADDRESS \
    QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    valgrind --tool=callgrind --callgrind-out-file="$out" \
    '--dump-after=QBackingStore::flush(*' "$program" >"$work/$2.log" 2>&1 &
  local pid=$! waited=0
  # The dump ends with its totals line; until then it is being written.
  until grep -qs '^totals:' "$out.1"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "startup_gate: $2 ended before its first paint:" >&2
      cat "$work/$2.log" >&2
      exit 2
    fi
    if [ $((++waited)) -gt 3000 ]; then # 300 s
      echo "startup_gate: no first paint of $2 in 300 s" >&2
      kill "$pid"
      exit 2
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk '/^totals:/ {print $2}' "$out.1"
}

start=$(date +%s)
instructions "$floor" floor >/dev/null
instructions "$kousuan" kousuan >/dev/null
f_ir=$(instructions "$floor" floor)
k_ir=$(instructions "$kousuan" kousuan)
seconds=$(($(date +%s) - start))
ratio=$(awk -v k="$k_ir" -v f="$f_ir" 'BEGIN {printf "%.3f", k / f}')
verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN {print (r <= l) ? "within" : "ABOVE"}')
printf 'start-up instructions to the first paint: kousuan %s, floor %s, ratio %s (%s the limit %s); %d s\n' \
  "$k_ir" "$f_ir" "$ratio" "$verdict" "$limit" "$seconds"
[ "$verdict" = within ]
