#!/usr/bin/env bash
# Everything a fresh machine needs before the build: Debian packages, the inference engine kit,
# the landmark network's source and the static third-party libraries the shared library links in
# (scripts/linux-deps.sh, a few minutes once). Each step is quick when its result is already there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh" build
for step in fetch-onnxruntime.sh fetch-face-mesh.sh fetch-osc-decoder.sh; do
  [ -x "$here/$step" ] && "$here/$step"
done
"$here/linux-deps.sh" >/dev/null
exit 0
