#!/usr/bin/env bash
# Memory at start: the resident memory (VmRSS) of kousuan and of the bare Qt
# window (bench/floor.cpp) 2 s after exec, the two started alternately, and
# what kousuan holds above the floor.
#
#   bench/startup_memory.sh BUILD_DIR [ROUNDS] [LIMIT_KB]   (7 rounds, 2048 kB)
#
# Runs under its own Xvfb (tests/xsession.py with-x), with data and config
# folders of its own, so that no records file of the user's is opened and
# every run but the first finds the records file the first one made (as a
# pupil's computer does). Each program is started once unmeasured to fill
# the page and font caches. Prints every run, then the medians; exit status
# 0 when the median difference is within LIMIT_KB, 1 above it, 2 usage.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: bench/startup_memory.sh BUILD_DIR [ROUNDS] [LIMIT_KB]" >&2; exit 2; }
if [ -z "${KOUSUAN_WITH_X:-}" ]; then
  exec python3 "$here/../tests/xsession.py" with-x --screen 1024x768x24 -- "$0" "$@"
fi
build=$(cd "$1" && pwd)
rounds=${2:-7}
limit=${3:-2048}
probe=$build/bench/startup_probe
for f in "$build/kousuan" "$build/bench/bench_floor" "$probe"; do
  [ -x "$f" ] || { echo "startup_memory: $f is missing: build with the bench directory first" >&2; exit 2; }
done
title="小学整数加减练习"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR

# rss PROGRAM: kB resident 2 s after exec (the probe's last column)
rss() { "$probe" -r 2000 -t 30 "$title" "$1" | awk '{print $NF}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

rss "$build/kousuan" >/dev/null
rss "$build/bench/bench_floor" >/dev/null
for ((i = 0; i < rounds; ++i)); do
  # The order alternates, so that neither always follows the other.
  if ((i % 2)); then
    f=$(rss "$build/bench/bench_floor"); k=$(rss "$build/kousuan")
  else
    k=$(rss "$build/kousuan"); f=$(rss "$build/bench/bench_floor")
  fi
  echo "$k $f" >>"$work/runs"
  echo "round $((i + 1)): kousuan $k kB, floor $f kB, difference $((k - f)) kB"
done
k=$(awk '{print $1}' "$work/runs" | median)
f=$(awk '{print $2}' "$work/runs" | median)
d=$(awk -v k="$k" -v f="$f" 'BEGIN {print k - f}')
verdict=$(awk -v d="$d" -v l="$limit" 'BEGIN {print (d <= l) ? "within" : "ABOVE"}')
printf 'RSS 2 s after exec, medians of %d: kousuan %s kB (%.1f MiB), floor %s kB (%.1f MiB), difference %s kB (%.2f MiB; %s the limit %s kB)\n' \
  "$rounds" "$k" "$(awk -v v="$k" 'BEGIN {print v / 1024}')" "$f" "$(awk -v v="$f" 'BEGIN {print v / 1024}')" \
  "$d" "$(awk -v v="$d" 'BEGIN {print v / 1024}')" "$verdict" "$limit"
[ "$verdict" = within ]
