#!/usr/bin/env bash
# Checks that a shared library needs only glibc, the C++ runtime, X11/OpenGL and ONNX Runtime:
# every other library is linked in, so it loads on any x86_64 Linux with those.
set -euo pipefail
library="$1"
allowed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libX11\.so\.6|libXext\.so\.6|libGL\.so\.1|libOpenGL\.so\.0|libGLX\.so\.0|libonnxruntime\.so\.1)$'
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "readelf found no NEEDED entries in $library"; exit 1; }
others=$(grep -vE "$allowed" <<<"$needed" || true)
if [ -n "$others" ]; then
  echo "needed beyond the system and ONNX Runtime: $(echo $others)"
  exit 1
fi
echo "needed: $(echo $needed)"
