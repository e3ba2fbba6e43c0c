#!/usr/bin/env bash
# vistrel-host on a machine without a video device: "no camera found" and exit status 1, and on
# standard error how to go on with the library's sample camera.
set -u
if compgen -G "/dev/video*" >/dev/null; then
  echo "a video device exists here; skipped"
  exit 77
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
output=$(env -u VISTREL_CAMERA "$1" --seconds 1 2>"$errors")
status=$?
echo "$output"
cat "$errors"
[ "$status" -eq 1 ] && [ "$output" = "no camera found" ] &&
  grep -q "VISTREL_CAMERA=sample" "$errors"
