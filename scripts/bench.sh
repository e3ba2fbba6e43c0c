#!/usr/bin/env bash
# Runs every benchmark built into <build>/bin (one thread each; see bench/README.md), each pinned
# to one core (VISTREL_BENCH_CORE, the last core by default) so that CPU shares are of that core.
set -euo pipefail
build="${1:-build}"
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "${VISTREL_BENCH_CORE:-$(($(nproc) - 1))}")
fi
status=0
for bench in "$build"/bin/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "${pin[@]}" "$bench" --benchmark_min_time=0.5 || status=1
done
exit $status
