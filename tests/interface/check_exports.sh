#!/usr/bin/env bash
# Checks that a shared library defines exactly the exported functions and nothing else.
set -euo pipefail
library="$1"
expected="CalibrateFaceState CloseImgWindow Close CreateImgWindow GetCameras GetCamerasCount ImshowImg Init OpenFaceCap SetFaceImgDataCallBackFunc SetFaceOpenDataCallBackFunc SetFaceStateCallBackFunc"
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
want=$(echo "$expected" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$want" ]; then
  echo "exported: $actual"
  echo "expected: $want"
  exit 1
fi
echo "exports: $actual"
