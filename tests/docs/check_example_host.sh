#!/usr/bin/env bash
# examples/host.c on the sample camera, ended by Enter after three seconds as its comment says:
# lines of yaw, pitch, roll and both blinks, with the pose of the clip's portrait.
set -u
host="$1"
fail() {
  echo "check_example_host: $1" >&2
  exit 1
}
output="$( (sleep 3; echo) | VISTREL_CAMERA=sample "$host")" || fail "status $?"
number='-?[0-9]+\.[0-9]'
lines="$(grep -cE "^yaw +$number  pitch +$number  roll +$number  blink [01]\.[0-9]{2} [01]\.[0-9]{2}$" <<<"$output")"
[ "$lines" -ge 30 ] || fail "$lines pose lines in 3 s:
$(head -n 5 <<<"$output")"
[ "$lines" -eq "$(wc -l <<<"$output")" ] || fail "lines other than pose lines:
$(grep -v '^yaw' <<<"$output" | head -n 5)"
# The clip turns the portrait by up to 25 degrees either way: the roll must follow it.
awk '{ r = $6 + 0; if (r < lo) lo = r; if (r > hi) hi = r }
     END { if (hi - lo < 20) { print "roll spans only " lo " to " hi; exit 1 } }' <<<"$output" ||
  fail "the roll does not follow the clip"
echo "$lines pose lines"
