#!/usr/bin/env bash
# vistrel-host with VISTREL_CAMERA=sample, as its no-camera hint says: the sample camera is the
# one camera listed, the session runs, and faces and images arrive.
set -u
output=$(VISTREL_CAMERA=sample "$1" --seconds 2 --width 480)
status=$?
echo "$output"
fail() {
  echo "check_host_with_sample_camera: $1" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "status $status"
grep -q '^cameras: \[{"camera_index":0,"camera_name":"vistrel sample camera"}\]' <<<"$output" ||
  fail "the sample camera is not the one camera listed"
grep -q '^face=1 ' <<<"$output" || fail "no face tracked"
closed=$(sed -n 's/^closed after \([0-9]*\) images$/\1/p' <<<"$output")
[ -n "$closed" ] && [ "$closed" -gt 0 ] || fail "no images arrived"
