#!/usr/bin/env bash
# examples/csharp/PrintPose.cs on the sample camera: the library's version, then 20 pose lines.
set -u
output="$("$1" "$2")" || { echo "PrintPose.exe ended with status $?: $output" >&2; exit 1; }
[ "$(head -n 1 <<<"$output")" = "vistrel $VISTREL_PROJECT_VERSION" ] ||
  { echo "first line: $(head -n 1 <<<"$output")" >&2; exit 1; }
lines="$(grep -cE '^yaw +-?[0-9]+\.[0-9]  pitch +-?[0-9]+\.[0-9]  roll +-?[0-9]+\.[0-9]  blink [01]\.[0-9]{2} [01]\.[0-9]{2}$' <<<"$output")"
[ "$lines" -eq 20 ] || { echo "$lines pose lines: $output" >&2; exit 1; }
echo "20 pose lines"
