#!/usr/bin/env bash
# Each session's first result is tracked without the last session's history: the sample
# camera's first results on the same clip frame and size agree whatever the rate, in sessions
# opened one after another in one process (modes 0 and 1: 640 x 480; 2 and 3: 1280 x 720).
# Usage: check_first_results.sh FIRST_RESULTS_PROGRAM
set -uo pipefail
# A mode without a first result on clip frame 0 (a busy machine: the session missed it eight
# times) says nothing either way: the program runs again, up to three times in all.
for try in 1 2 3; do
  output="$(VISTREL_CAMERA=sample "$1")" && break
  echo "# $1 ended with status $? (try $try): $(echo "$output" | grep '^#')"
done
[ -n "$output" ] || { echo "not ok - $1 gave nothing"; exit 1; }
fields() { echo "$output" | awk -v mode="$1" '$1 == "first" && $2 == mode { $1 = $2 = ""; print }'; }
status=0
for pair in "0 1" "2 3"; do
  set -- $pair
  a="$(fields "$1")" b="$(fields "$2")"
  if [ -z "$a" ] || [ "$a" != "$b" ]; then
    echo "not ok - modes $1 and $2 differ on their first frame"
    echo "  mode $1:${a:0:80}"
    echo "  mode $2:${b:0:80}"
    status=1
  fi
  case "$a" in
    *" 0 1 "*) ;;
    *) echo "not ok - mode $1 did not start on clip frame 0 with a face:${a:0:40}"; status=1 ;;
  esac
done
exit $status
