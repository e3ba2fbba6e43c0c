#!/usr/bin/env bash
# Each session's first result is tracked without the last session's history: in one process,
# sessions in modes 0, 2, 0, 2 (640 x 480 and 1280 x 720 by turns) give the same first points
# on clip frame 0 the second time as the first.
# Usage: check_first_results.sh FIRST_RESULTS_PROGRAM
set -uo pipefail
# A mode without a first result on clip frame 0 (a busy machine: the session missed it eight
# times) says nothing either way: the program runs again, up to three times in all.
for try in 1 2 3; do
  output="$(VISTREL_CAMERA=sample "$1" 0 2 0 2)" && break
  echo "# $1 ended with status $? (try $try): $(echo "$output" | grep '^#')"
done
[ -n "$output" ] || { echo "not ok - $1 gave nothing"; exit 1; }
# The fields of the Nth line of MODE.
fields() { echo "$output" | awk -v mode="$1" -v nth="$2" '$1 == "first" && $2 == mode && ++n == nth { $1 = $2 = ""; print }'; }
status=0
for mode in 0 2; do
  a="$(fields "$mode" 1)" b="$(fields "$mode" 2)"
  if [ -z "$a" ] || [ "$a" != "$b" ]; then
    echo "not ok - mode $mode's first points differ after a session of the other size"
    echo "  first: ${a:0:80}"
    echo "  again: ${b:0:80}"
    status=1
  fi
done
exit $status
