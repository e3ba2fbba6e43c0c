#!/usr/bin/env bash
# Runs a host that ends its process with a session running (exit_host.c) and checks that the
# process ends, within BOUND seconds of saying "# ending", with the host's own status 0.
# Usage: check_exit.sh BOUND LOG NAME COMMAND...   (the host's output goes to LOG; NAME says
# which host and how it ends, in the messages)
# Prints the host's "ok"/"not ok" lines and one for the end; exits 0 when all are ok.
set -u
bound="$1" log="$2" what="$3"
shift 3
"$@" >"$log" 2>&1 &
pid=$!
# Starting (Init, the first images) is bounded by the host itself; this is only a backstop.
for _ in $(seq 1200); do
  grep -q '^# ending' "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -E '^(not )?ok - ' "$log"
if ! grep -q '^# ending' "$log"; then
  echo "not ok - $what never came to its end (its last line: $(tail -n 1 "$log"))"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
fi
start=$(date +%s.%N)
for _ in $(seq $((bound * 20))); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "not ok - $what hangs: the process did not end within $bound s of ending with a session running"
  kill "$pid" 2>/dev/null
  sleep 2
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
fi
wait "$pid"
status=$?
seconds=$(awk "BEGIN { printf \"%.2f\", $(date +%s.%N) - $start }")
if [ "$status" -ne 0 ] || grep -q '^not ok - ' "$log"; then
  echo "not ok - $what ended with status $status, $seconds s after ending"
  exit 1
fi
echo "ok - $what ended with status 0, $seconds s after ending with a session running"
