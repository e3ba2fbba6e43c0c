#!/usr/bin/env bash
# Cross-builds vistrel.dll for 64-bit Windows with mingw-w64 and stages a folder a Windows user
# can copy: vistrel.dll, onnxruntime.dll, vistrel-vmc.exe, include/vistrel/vistrel.h and
# licenses/, and the package vistrel-<version>-win64.zip (scripts/windows-package.sh). The build
# trees stay in <out>.work beside it, so the folder holds only what a user copies.
# Usage: scripts/windows-build.sh [out-dir]   (default: build-windows in the source tree)
# Exit status: 0 when the DLL and the wine test programs were built.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$(mkdir -p "${1:-$root/build-windows}" && cd "${1:-$root/build-windows}" && pwd)"
cache="${VISTREL_CACHE:-$HOME/.cache/vistrel}"
jobs="${JOBS:-$(nproc)}"
build="$out.work/cmake"
log="$out.work/build.log"

"$here/install-deps.sh" windows >/dev/null
prefix="$("$here/windows-deps.sh")"

mkdir -p "$out.work"
: >"$log"
# Never leave an old DLL or package to be tested in place of this build's.
rm -f "$out/vistrel.dll" "$out/vistrel-vmc.exe" "$out"/vistrel-*-win64.zip
fail() {
  echo "windows-build: $1; see $log" >&2
  grep -E 'error:|Error:|undefined reference' "$log" | sort -u | head -n 10 >&2 || true
  exit 1
}

# A tree configured against another prefix (the dependencies were rebuilt under a new recipe)
# keeps the packages it found there in its cache: it is configured afresh.
stamp="$build/vistrel-deps-prefix"
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$prefix" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DVISTREL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DVISTREL_CACHE_DIR="$cache" \
  -DCMAKE_PROJECT_vistrel_INCLUDE="$root/cmake/WindowsPlatform.cmake" \
  -DVISTREL_BUILD_BENCH=OFF -DVISTREL_BUILD_TESTS=OFF -DVISTREL_BUILD_TOOLS=ON \
  >>"$log" 2>&1 || fail "configuring the cross build failed"
echo "$prefix" >"$stamp"

# The test programs that do not need the DLL first, so that they exist even while it does not.
status=0
cmake --build "$build" --target test_directshow -j"$jobs" >>"$log" 2>&1 ||
  { echo "windows-build: test_directshow did not build" >&2; status=1; }
if ! cmake --build "$build" --target vistrel windows_exports_host windows_exit_host -j"$jobs" \
    >>"$log" 2>&1; then
  fail "vistrel.dll did not build"
fi
# The tools that cross-build go into the package.
if grep -q '^vistrel-host:' "$build/Makefile" 2>/dev/null; then
  cmake --build "$build" --target vistrel-host -j"$jobs" >>"$log" 2>&1 ||
    { echo "windows-build: vistrel-host did not build" >&2; status=1; }
fi
if grep -q '^vistrel-vmc:' "$build/Makefile" 2>/dev/null; then
  cmake --build "$build" --target vistrel-vmc -j"$jobs" >>"$log" 2>&1 ||
    { echo "windows-build: vistrel-vmc did not build" >&2; status=1; }
else
  echo "windows-build: vistrel-vmc is not part of the cross build (oscpack missing?)" >&2
  status=1
fi
# The virtual cameras and their host, for the DirectShow checks under wine.
if grep -q '^vistrel_virtual_camera:' "$build/Makefile" 2>/dev/null; then
  cmake --build "$build" --target vistrel_virtual_camera windows_camera_host -j"$jobs" >>"$log" 2>&1 ||
    { echo "windows-build: the virtual cameras or their host did not build" >&2; status=1; }
fi
if grep -q '^test_windows_tracking:' "$build/Makefile" 2>/dev/null; then
  cmake --build "$build" --target test_windows_tracking -j"$jobs" >>"$log" 2>&1 ||
    { echo "windows-build: test_windows_tracking did not build" >&2; status=1; }
fi

# The folder to copy.
kit="$cache/onnxruntime-1.29.0"
rm -rf "$out/include" "$out/licenses"
mkdir -p "$out/include/vistrel" "$out/licenses"
cp "$build/bin/vistrel.dll" "$kit/lib/onnxruntime.dll" "$out/"
[ ! -f "$build/bin/vistrel-vmc.exe" ] || cp "$build/bin/vistrel-vmc.exe" "$out/"
cp "$root/include/vistrel/vistrel.h" "$out/include/vistrel/"
copy_licence() {  # source, name in licenses/
  if [ -f "$1" ]; then cp "$1" "$out/licenses/$2"; else
    echo "windows-build: licence $1 is missing" >&2; status=1; fi
}
copy_licence "$root/LICENSE" vistrel-LICENSE
copy_licence "$root/models/ultraface/LICENSE" ultraface-LICENSE
copy_licence "$cache/face_mesh/LICENSE" face_mesh-LICENSE
copy_licence "$kit/LICENSE" onnxruntime-LICENSE
copy_licence "$kit/ThirdPartyNotices.txt" onnxruntime-ThirdPartyNotices.txt
for dep in opencv glfw glew jsoncpp zlib oscpack; do
  copy_licence "$prefix/licenses/$dep" "$dep-LICENSE"
done

size=$(stat -c %s "$out/vistrel.dll")
echo "windows-build: $out/vistrel.dll ($((size / 1024)) KiB)"
if zip="$("$here/windows-package.sh" "$build" "$out" "$out/licenses" 2>>"$log")"; then
  echo "windows-build: $zip ($(($(stat -c %s "$zip") / 1024)) KiB)"
else
  echo "windows-build: the package was not made; see $log" >&2
  status=1
fi
exit $status
