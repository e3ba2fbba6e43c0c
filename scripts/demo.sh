#!/usr/bin/env bash
# The demo: tracks the built-in sample clip in both detection modes and reports how well the
# tracking followed it.
set -euo pipefail
build="${1:-build}"
out="$build/demo"
mkdir -p "$out" "$out/low-cpu"
echo "demo: tracking the sample clip (180 frames of a portrait turning in the picture, then 188 of a head turning in 3-D), the detector on every frame ..."
"$build/bin/vistrel-track" --sample --json "$out/sample.jsonl" --report "$out"
echo "demo: per-frame results in $out/sample.jsonl"
echo "demo: head pose over the clip in $out/pose.png, a still frame's coefficients in $out/face_state.txt"
echo
echo "demo: the same clip in the low-CPU mode (Init text \"detect=lost\") ..."
"$build/bin/vistrel-track" --sample --options detect=lost --json "$out/low-cpu/sample.jsonl" \
  --report "$out/low-cpu"
echo "demo: per-frame results in $out/low-cpu/sample.jsonl"
echo
echo "demo: the expression rig (the sample portrait warped by its own face mesh) ..."
"$build/bin/vistrel-rig" "$out/expression_rig.png"
echo "demo: one row per movement, the portrait then five magnitudes, in $out/expression_rig.png"
