#!/usr/bin/env bash
# Runs every benchmark built into <build>/bin (one thread each; see bench/README.md).
set -euo pipefail
build="${1:-build}"
status=0
for bench in "$build"/bin/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.5 || status=1
done
exit $status
