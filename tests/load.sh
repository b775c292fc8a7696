#!/usr/bin/env bash
# The suite under load, as a busy CI machine runs it: RUNS runs of
# `ctest -j 2` in BUILD beside two CPU hogs (`yes >/dev/null`). Each run's
# time and result is printed as it ends, with the log of every test that
# failed; the end gives every run in one table. The hogs are ended on exit,
# however the script ends.
#
# On a machine with more CPUs than CPUS (2), the hogs and the suite share the
# first CPUS of them (taskset), so that the suite meets a busy two-core
# machine wherever it runs; -c 0 lets them use every CPU.
#
#   tests/load.sh [-n RUNS] [-c CPUS] [-R REGEX] [BUILD]    (RUNS 10, BUILD build)
#
# Exits 1 when any run failed. Each run's whole ctest output is kept in
# BUILD/load/run-N.log.
set -euo pipefail

runs=10
cpus=2
regex=()
while getopts "n:c:R:" opt; do
    case "$opt" in
        n) runs=$OPTARG ;;
        c) cpus=$OPTARG ;;
        R) regex=(-R "$OPTARG") ;;
        *) echo "usage: tests/load.sh [-n RUNS] [-c CPUS] [-R REGEX] [BUILD]" >&2; exit 2 ;;
    esac
done
case "$cpus" in
    ''|*[!0-9]*) echo "load.sh: -c takes a number of CPUs" >&2; exit 2 ;;
esac
shift $((OPTIND - 1))
build=${1:-build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "load.sh: no test tree in $build (build it first)" >&2; exit 2; }
build=$(cd "$build" && pwd)
logs=$build/load
mkdir -p "$logs"

# The CPUs the hogs and the suite may use: the first CPUS of those this
# process may use, when there are more.
pin=()
where="the $(nproc) CPUs it may use"
if [ "$cpus" -gt 0 ] && [ "$(nproc)" -gt "$cpus" ]; then
    command -v taskset >/dev/null || { echo "load.sh: taskset (util-linux) is missing" >&2; exit 2; }
    set=$(python3 -c 'import os, sys; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$cpus")
    pin=(taskset -c "$set")
    where="CPUs $set of $(nproc)"
fi

hogs=()
stop_hogs() {
    for pid in "${hogs[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${hogs[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    hogs=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
for _ in 1 2; do
    "${pin[@]}" yes >/dev/null &
    hogs+=($!)
done
echo "load.sh: $runs runs of ctest -j 2 in $build beside two CPU hogs (${hogs[*]}), on $where; load now $(cut -d' ' -f1-3 /proc/loadavg)"

summary=()
failed_runs=0
for run in $(seq 1 "$runs"); do
    log=$logs/run-$run.log
    started=$(date +%s)
    status=0
    (cd "$build" && "${pin[@]}" ctest -j 2 --output-on-failure "${regex[@]}") >"$log" 2>&1 || status=$?
    seconds=$(($(date +%s) - started))
    tally=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no tally (ctest status $status)")
    line="run $run: ${seconds} s, $tally, load $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ "$status" -ne 0 ]; then
        line="$line; failed: $(sed -n '/The following tests FAILED/,$p' "$log" | sed -nE 's/^\s*[0-9]+ - ([^ ]+) .*/\1/p' | xargs)"
    fi
    echo "load.sh: $line"
    if [ "$status" -ne 0 ]; then
        failed_runs=$((failed_runs + 1))
        # Each failed test's own output follows its result line, up to the
        # next test's result line.
        awk '/\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run|Could not find executable/ { keep = 1 }
             keep && /^ *[0-9]+\/[0-9]+ Test +#/ && !/\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run/ { keep = 0 }
             /^[0-9]+% tests passed/ { keep = 0 }
             keep' "$log" | sed 's/^/    /'
    fi
    summary+=("$line")
done

echo "load.sh: $runs runs, $failed_runs failed"
printf '  %s\n' "${summary[@]}"
[ "$failed_runs" -eq 0 ]
