#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a copy of its committed seed
# corpus and fails when any of them finds a crash, a sanitizer report, a
# broken property, a time-out or a memory blow-up.
#
#   fuzz/run.sh <build-dir> <seconds per target>
#
# The build directory is the one configured from fuzz/ with Clang (see
# fuzz/CMakeLists.txt). FUZZ_TARGETS (space separated) picks targets;
# FUZZ_OUT keeps the logs, grown corpora and crash inputs (default a new
# folder under /tmp, removed again when nothing was found). The seed corpora in fuzz/corpus are never written to:
# to keep new seeds, merge them by hand (-merge=1) and review them.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 <build-dir> <seconds per target>" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "fuzz: no build directory $1" >&2; exit 2; }
seconds=$2
targets=${FUZZ_TARGETS:-fuzz_strtoint fuzz_compute_answer fuzz_game}
if [ -n "${FUZZ_OUT:-}" ]; then
  out=$FUZZ_OUT
  made_out=0
else
  out=$(mktemp -d /tmp/kousuan-fuzz.XXXXXX)
  made_out=1
fi
mkdir -p "$out"

failed=0
summary=()
for target in $targets; do
  binary="$build/$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is missing (build $build first)" >&2
    failed=1
    summary+=("$target: not built")
    continue
  fi
  corpus="$out/$target/corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$out/$target/crashes"
  [ -d "$here/corpus/$target" ] && cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$out/$target/crashes/")
  [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  log="$out/$target/log"
  echo "fuzz: $target for ${seconds}s (log $log)"
  "$binary" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(awk '/stat::number_of_executed_units/ {print $NF}' "$log")
  crashes=$(ls "$out/$target/crashes" 2>/dev/null | wc -l)
  if [ $status -ne 0 ] || [ "$crashes" -ne 0 ]; then
    failed=1
    summary+=("$target: FAILED after ${runs:-?} runs, exit $status, inputs kept in $out/$target/crashes")
    echo "---- $target: first report ----"
    grep -m1 -A12 -E 'property failed|runtime error|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' "$log"
    echo "----"
  else
    summary+=("$target: ${runs:-?} runs in ${seconds}s, corpus $(ls "$corpus" | wc -l) inputs, no finding")
  fi
done

echo
echo "fuzz summary"
for line in "${summary[@]}"; do echo "  $line"; done
if [ $failed -ne 0 ]; then
  echo "fuzz: FAILED (reproduce with: <build-dir>/<target> <crash file>)"
  exit 1
fi
# A folder of our own making holds nothing worth keeping after a clean run.
[ "$made_out" -eq 1 ] && rm -rf "$out"
echo "fuzz: PASSED"
