#!/usr/bin/env bash
# vistrel-host on a machine without a video device: "no camera found" and exit status 1.
set -u
if compgen -G "/dev/video*" >/dev/null; then
  echo "a video device exists here; skipped"
  exit 77
fi
output=$("$1" --seconds 1)
status=$?
echo "$output"
[ "$status" -eq 1 ] && [ "$output" = "no camera found" ]
