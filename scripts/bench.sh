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
# Two live settings again with transparent huge pages for malloc's memory, a host's choice
# (GLIBC_TUNABLES is read as a process starts, so only the host can set it).
if [ -x "$build/bin/bench_live_session" ]; then
  echo "== bench_live_session with GLIBC_TUNABLES=glibc.malloc.hugetlb=1"
  GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "${pin[@]}" "$build/bin/bench_live_session" \
    --benchmark_filter='liveSession/(default|detect_lost_fps_30)' || status=1
fi
exit $status
