#!/usr/bin/env bash
# The demo: tracks the built-in sample clip and reports how well the tracking followed it.
set -euo pipefail
build="${1:-build}"
out="$build/demo"
mkdir -p "$out"
echo "demo: tracking the sample clip (180 frames) ..."
"$build/bin/vistrel-track" --sample --json "$out/sample.jsonl" --report "$out"
echo "demo: per-frame results in $out/sample.jsonl"
echo "demo: head pose over the clip in $out/pose.png, a still frame's coefficients in $out/face_state.txt"
