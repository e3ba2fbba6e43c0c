#!/usr/bin/env bash
# Fuzzes each libFuzzer target of tests/fuzz for a while, starting from its seeds and the fault
# inputs of tests/data/faults. The targets are clang programs, built by the main build in
# <build>/fuzzers when clang is installed. New inputs found go to <build>/fuzzers/corpus, never
# into the source tree. Prints each target's executions per second.
# Usage: scripts/fuzz.sh BUILD SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh build installs it)" >&2
  exit 2
fi
cmake --build "$build" --target vistrel_fuzzers >/dev/null
status=0
for target in v4l2_decode v4l2_negotiation; do
  program="$build/fuzzers/bin/fuzz_$target"
  corpus="$build/fuzzers/corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzzers/fuzz_$target.log"
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$build/fuzzers" && "$program" "$corpus" "$here/tests/fuzz/seeds/$target" \
          "$here/tests/data/faults" -max_total_time="$seconds" -print_final_stats=1 \
          -rss_limit_mb=2048 >"$log" 2>&1); then
    echo "fuzz: $target FAILED, see $log" >&2
    tail -n 30 "$log" >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $target ran $runs inputs, $rate per second, corpus $(ls "$corpus" | wc -l) files"
done
exit $status
