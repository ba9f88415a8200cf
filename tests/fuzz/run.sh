#!/usr/bin/env bash
# Runs every libFuzzer program of a TAVEK_FUZZ build for a bounded time each,
# starting from the seed corpus and the regression inputs of tests/fuzz, and
# prints the executions per target. Findings are written to <build>/fuzz-findings;
# each one becomes a regression input under tests/fuzz/regressions/<target>/.
#
#   tests/fuzz/run.sh [seconds per target, default 600] [build directory, default build-fuzz] [target ...]
#
# TAVEK_FUZZ_RUNS=N ends each target after N executions when that comes first.
#
# The build directory is made with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DTAVEK_FUZZ=ON -DTAVEK_TESTS=OFF -DTAVEK_BENCH=OFF && cmake --build build-fuzz -j2
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
build=${2:-build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi
findings="$build/fuzz-findings"
mkdir -p "$findings"
failed=0
for target in "${targets[@]}"; do
  program="$build/tests/fuzz/fuzz_$target"
  corpus=$(mktemp -d)
  inputs=("$corpus")
  for d in "$here/corpus/$target" "$here/regressions/$target"; do [ -d "$d" ] && inputs+=("$d"); done
  # The shared format samples, when they are beside the project, seed every reader too.
  case "$target" in lines_*|model_files) [ -d "$here/../../../shared/data/formats" ] && inputs+=("$here/../../../shared/data/formats") ;; esac
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/$target-")
  [ -f "$here/$target.dict" ] && options+=("-dict=$here/$target.dict")
  [ -n "${TAVEK_FUZZ_RUNS:-}" ] && options+=("-runs=$TAVEK_FUZZ_RUNS")
  log="$findings/$target.log"
  status=0
  "$program" "${options[@]}" "${inputs[@]}" > "$log" 2>&1 || status=$?
  rm -rf "$corpus"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz_$target: FINDING after ${runs:-?} executions (status $status), see $log"
    grep -E "^==[0-9]+==ERROR|runtime error|deadly signal|Test unit written" "$log" | head -5 || true
  else
    echo "fuzz_$target: ${runs:-?} executions, no finding"
  fi
done
exit $failed
