#!/usr/bin/env bash
# Runs every performance measurement of kousuan against an already built tree
# and prints one table: figure | value | floor or target | ratio | met?
#
#   bench/run.sh BUILD_DIR [--quick] [--check] [--latency]
#
# BUILD_DIR holds kousuan and bench/{startup_probe,game_probe,bench_floor,
# core_bench} (configure with the bench directory added and build). Nothing
# is built here. The programs run under a private Xvfb (1024x768, no window
# manager) that tests/xsession.py with-x starts on a display it picks.
#
# The machine is shared and noisy, so the programs compared are started
# alternately in one run, in a rotating order, and every figure is a median:
#   RUNS=21       start-up rounds (kousuan, floor, TuxMath each round)
#   CPU_RUNS=7    game runs for each CPU figure
#   CPU_WINDOW=30 seconds of game measured for the CPU without hits
# --quick: 3 rounds, 3 CPU runs of 10 s, to try the script (not a result).
# --check: exit status 3 when a target is missed (otherwise 0; 1 = a probe
#          failed, 2 = usage or missing pieces).
# --latency: also the game's key-to-pixel latency beside TuxMath's, bare X
#          and under KWin, idle and busy (bench/latency.py, which starts X
#          servers of its own; about an hour; LATENCY_KEYS samples of
#          each kind, 200 by default; with --quick 30).
# BENCH_PRIORITY=1 (root only): run in a session of its own whose scheduler
#          group gets nice -10, so jobs in other sessions disturb the wall
#          times less; all programs compared get the same. The kernel shares
#          CPU between sessions (autogroups) before nice values count, so
#          renicing the programs alone would not help.
# Raw per-run figures are kept in BUILD_DIR/bench-results/.
set -euo pipefail

if [ "${BENCH_PRIORITY:-0}" = 1 ] && [ -z "${KOUSUAN_BENCH_SESSION:-}" ]; then
  # A background job of a script is no group leader, so setsid makes it the
  # leader of a new session and group without forking: $! is that group.
  KOUSUAN_BENCH_SESSION=1 setsid bash "$0" "$@" &
  session=$!
  trap 'kill -TERM -- -"$session" 2>/dev/null || true' INT TERM
  status=0
  wait "$session" || status=$?
  [ $status -gt 128 ] && { wait "$session" 2>/dev/null || true; }
  exit $status
fi
if [ -z "${KOUSUAN_WITH_X:-}" ]; then
  exec python3 "$(dirname "$0")/../tests/xsession.py" with-x --screen 1024x768x24 -- bash "$0" "$@"
fi
priority="normal priority"
if [ -n "${KOUSUAN_BENCH_SESSION:-}" ]; then
  if echo -10 >/proc/self/autogroup 2>/dev/null; then
    priority="own session, autogroup nice -10"
  else
    priority="own session, normal priority (autogroup nice needs root)"
  fi
fi

usage() { echo "usage: bench/run.sh BUILD_DIR [--quick] [--check] [--latency]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd) || usage
shift
check=0
latency=0
RUNS=${RUNS:-21}
CPU_RUNS=${CPU_RUNS:-7}
CPU_WINDOW=${CPU_WINDOW:-30}
for arg in "$@"; do
  case "$arg" in
    --quick) RUNS=3 CPU_RUNS=3 CPU_WINDOW=10 LATENCY_KEYS=${LATENCY_KEYS:-30} ;;
    --check) check=1 ;;
    --latency) latency=1 ;;
    *) usage ;;
  esac
done

kousuan=$build/kousuan
floor=$build/bench/bench_floor
startup_probe=$build/bench/startup_probe
game_probe=$build/bench/game_probe
core_bench=$build/bench/core_bench
tuxmath=${TUXMATH:-/usr/games/tuxmath}
title="小学整数加减练习"
tux_title="Tux, of Math Command"

for f in "$kousuan" "$floor" "$startup_probe" "$game_probe" "$core_bench"; do
  [ -x "$f" ] || { echo "run.sh: $f is missing: build with the bench directory first" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "run.sh: Xvfb is missing (scripts/deps.sh bench)" >&2; exit 2; }
have_tux=1
[ -x "$tuxmath" ] || { have_tux=0; echo "run.sh: no $tuxmath, TuxMath rows left out" >&2; }

out=$build/bench-results
rm -rf "$out"
mkdir -p "$out"
log() { echo "run.sh: $*" >&2; }

export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
log "Xvfb on $DISPLAY; raw figures in $out"

# ---- helpers ----
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) {print "nan"; exit} if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
column_of() { awk -v c="$2" '{print $c}' "$1"; }
calc() { awk "BEGIN {printf \"$1\", $2}"; }

# startup NAME TITLE PROGRAM...: one probe run; appends
# "mapped damaged painted cpu_ms_at_paint rss_kb".
startup() {
  local name=$1 window=$2
  shift 2
  "$startup_probe" -m -c -r 2000 -t 30 "$window" "$@" >>"$out/startup-$name.txt" || { log "start-up probe failed for $name"; exit 1; }
  windows_gone
}
# The next run starts once the X server has taken the last one's windows away.
windows_gone() {
  local tries=0
  while xwininfo -root -children | grep -q -e "\"$title\"" -e "\"$tux_title\"" -e '"Form2"'; do
    [ $((++tries)) -lt 200 ] || { log "a window of the last run is still there after 10 s"; exit 1; }
    sleep 0.05
  done
}
run_kousuan() { startup kousuan "$title" "$kousuan"; }
run_floor() { startup floor "$title" "$floor"; }
run_tux() { startup tuxmath "$tux_title" "$tuxmath" --windowed --nosound; }

# ---- start-up and memory, alternating ----
programs=(run_kousuan run_floor)
[ $have_tux = 1 ] && programs+=(run_tux)
log "warming up (page cache, font caches)"
for p in "${programs[@]}"; do $p; done
rm -f "$out"/startup-*.txt
log "start-up: $RUNS rounds of ${#programs[@]} programs, order rotating"
for ((round = 0; round < RUNS; ++round)); do
  for ((i = 0; i < ${#programs[@]}; ++i)); do
    ${programs[$(((round + i) % ${#programs[@]}))]}
  done
done

# ---- CPU during a game ----
log "CPU: $CPU_RUNS games without hits (${CPU_WINDOW} s each) and $CPU_RUNS with a burst"
for ((i = 0; i < CPU_RUNS; ++i)); do
  "$game_probe" idle 3 "$CPU_WINDOW" "$kousuan" >>"$out/cpu-idle.txt" || { log "game probe (idle) failed"; exit 1; }
  windows_gone
  "$game_probe" burst "$kousuan" >>"$out/cpu-burst.txt" || { log "game probe (burst) failed"; exit 1; }
  windows_gone
done

# ---- instructions to the first paint (valgrind): free of the machine's noise ----
have_valgrind=0
if command -v valgrind >/dev/null; then
  have_valgrind=1
  log "instructions to the first paint (callgrind, bench/startup_gate.sh)"
  # Prints "... kousuan N, floor M, ratio ..."; its exit status is the gate's verdict, a row here.
  "$(dirname "$0")/startup_gate.sh" "$build" | tee "$out/startup_gate.txt" >&2 || true
  grep -q 'kousuan [0-9]*, floor [0-9]*' "$out/startup_gate.txt" || { log "start-up gate failed"; exit 1; }
fi

# ---- the handlers ----
log "core handlers (Google Benchmark, 7 repetitions)"
"$core_bench" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv >"$out/core_bench.csv" 2>"$out/core_bench.log" || { log "core_bench failed"; exit 1; }

# ---- the table ----
missed=0
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }
# target ROW-NAME VALUE LIMIT UNIT: value <= limit
target() {
  local ok
  ok=$(awk -v v="$2" -v l="$3" 'BEGIN {print (v <= l) ? "yes" : "NO"}')
  [ "$ok" = yes ] || missed=1
  row "$1" "$2 $4" "≤ $3 $4" "$(calc %.2f "$2 / $3")" "$ok"
}

k_map=$(column_of "$out/startup-kousuan.txt" 1 | median)
k_paint=$(column_of "$out/startup-kousuan.txt" 3 | median)
k_cpu=$(column_of "$out/startup-kousuan.txt" 4 | median)
k_rss=$(column_of "$out/startup-kousuan.txt" 5 | median)
f_map=$(column_of "$out/startup-floor.txt" 1 | median)
f_paint=$(column_of "$out/startup-floor.txt" 3 | median)
f_cpu=$(column_of "$out/startup-floor.txt" 4 | median)
f_rss=$(column_of "$out/startup-floor.txt" 5 | median)
paint_ratio=$(calc %.3f "$k_paint / $f_paint")
paint_ok=$(awk -v r="$paint_ratio" 'BEGIN {print (r <= 1.15) ? "yes" : "NO"}')
[ "$paint_ok" = yes ] || missed=1
# Two checks on the ratio of medians: the median of each round's ratio, and
# the ratio of the best runs (the least disturbed by other jobs).
paired=$(paste "$out/startup-kousuan.txt" "$out/startup-floor.txt" | awk '{print $3 / $8}' | median)
k_best=$(column_of "$out/startup-kousuan.txt" 3 | sort -g | head -1)
f_best=$(column_of "$out/startup-floor.txt" 3 | sort -g | head -1)

row "start-up, exec → worksheet painted (median of $RUNS)" "$(calc %.1f "$k_paint") ms" \
  "floor $(calc %.1f "$f_paint") ms, target ≤ 1.15 × floor" "$(calc %.2f "$paint_ratio") (paired $(calc %.2f "$paired"), best $(calc %.2f "$k_best / $f_best"))" "$paint_ok"
row "start-up, exec → worksheet mapped" "$(calc %.1f "$k_map") ms" "floor $(calc %.1f "$f_map") ms" \
  "$(calc %.2f "$k_map / $f_map")" "info"
row "start-up, CPU time used by the first paint" "$(calc %.1f "$k_cpu") ms" "floor $(calc %.1f "$f_cpu") ms" \
  "$(calc %.2f "$k_cpu / $f_cpu")" "info"
if [ $have_valgrind = 1 ]; then
  k_ir=$(sed -n 's/.*kousuan \([0-9]*\), floor.*/\1/p' "$out/startup_gate.txt")
  f_ir=$(sed -n 's/.*floor \([0-9]*\), ratio.*/\1/p' "$out/startup_gate.txt")
  row "start-up, instructions to the first paint (callgrind)" "$(calc %.1f "$k_ir / 1e6") M" \
    "floor $(calc %.1f "$f_ir / 1e6") M" "$(calc %.2f "$k_ir / $f_ir")" "info"
fi
target "RSS 2 s after exec (MiB)" "$(calc %.1f "$k_rss / 1024")" 40 MiB
row "RSS of the floor 2 s after exec" "$(calc %.1f "$f_rss / 1024") MiB" "kousuan / floor" \
  "$(calc %.2f "$k_rss / $f_rss")" "info"
if [ $have_tux = 1 ]; then
  t_map=$(column_of "$out/startup-tuxmath.txt" 1 | median)
  t_damage=$(column_of "$out/startup-tuxmath.txt" 2 | median)
  t_paint=$(column_of "$out/startup-tuxmath.txt" 3 | median)
  t_rss=$(column_of "$out/startup-tuxmath.txt" 5 | median)
  faster=$(awk -v t="$t_paint" -v k="$k_paint" 'BEGIN {print (t > k) ? "yes" : "NO"}')
  lighter=$(awk -v t="$t_rss" -v k="$k_rss" 'BEGIN {print (t > k) ? "yes" : "NO"}')
  row "TuxMath start-up, exec → title screen painted" "$(calc %.1f "$t_paint") ms" \
    "(mapped $(calc %.0f "$t_map"), black fill $(calc %.0f "$t_damage") ms)" \
    "TuxMath / kousuan $(calc %.1f "$t_paint / $k_paint")" "kousuan faster: $faster"
  row "TuxMath RSS 2 s after exec" "$(calc %.1f "$t_rss / 1024") MiB" "" \
    "TuxMath / kousuan $(calc %.1f "$t_rss / $k_rss")" "kousuan lighter: $lighter"
fi

idle_stat=$(column_of "$out/cpu-idle.txt" 1 | median)
idle_ns=$(column_of "$out/cpu-idle.txt" 2 | median)
target "CPU, game without hits, ${CPU_WINDOW} s (% of a core, /proc stat; schedstat $idle_ns)" "$idle_stat" 1.5 "%"
first_show=$(column_of "$out/cpu-idle.txt" 3 | median)
row "game window's first show, click → painted (burst decoded then)" "$first_show ms" "" "" "info"
burst_pct=$(column_of "$out/cpu-burst.txt" 1 | median)
burst_ms=$(column_of "$out/cpu-burst.txt" 2 | median)
burst_frames=$(column_of "$out/cpu-burst.txt" 3 | median)
enter_ms=$(column_of "$out/cpu-burst.txt" 4 | median)
target "CPU while the burst plays (% of a core over ${burst_ms} ms, ${burst_frames} repaints)" "$burst_pct" 3 "%"
row "CPU for one Enter with a hit (scoring, labels, burst shown)" "$enter_ms ms" "" "" "info"

# core_bench: median CPU time of 7 repetitions, ns per call. The fall step
# is also given as a share of its 300 ms period.
bench_row() {
  local value ratio=—
  value=$(awk -F, -v n="\"$1_median\"" '$1 == n {printf "%.1f", $4}' "$out/core_bench.csv")
  [ -n "$value" ] || value=nan
  [ -n "${3:-}" ] && ratio=$(awk -v v="$value" -v p="$3" 'BEGIN {printf "%.1e of the period", v / p}')
  row "$2" "$value ns" "${3:+period $(calc %.0f "$3 / 1e6") ms}" "$ratio" "info"
}
bench_row BM_FallStep "FallStep, count \"10\" (ns per call)" 300e6
bench_row BM_ScoringPassMiss "KeyDown Return over ten slots, no hit"
bench_row BM_ScoringPassTenHits "KeyDown Return over ten slots, ten hits"
bench_row BM_DigitKey "KeyDown digit"
bench_row BM_Deal "Deal, 30 rows"
bench_row BM_Grade "Grade, 30 rows"
bench_row BM_StrToInt/speed "StrToInt \"300\""
bench_row BM_StrToInt/min_int "StrToInt \"-2147483648\""
bench_row BM_StrToInt/hex "StrToInt \"\$7FFFFFFF\""
bench_row BM_StrToIntInvalid "StrToInt \"abc\" (throws)"

echo "| figure | value | floor or target | ratio | met? |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"

# ---- key-to-pixel latency: its own X servers, with and without KWin ----
if [ $latency = 1 ]; then
  log "key-to-pixel latency (bench/latency.py, ${LATENCY_KEYS:-200} samples of each kind)"
  echo
  status=0
  LATENCY_KEYS=${LATENCY_KEYS:-200} "$(dirname "$0")/latency.py" "$build" --check || status=$?
  case $status in
    0) ;;
    3) missed=1 ;;
    *) log "latency measurement failed"; exit 1 ;;
  esac
fi
log "$priority; $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
[ $check = 1 ] && [ $missed = 1 ] && exit 3
exit 0
