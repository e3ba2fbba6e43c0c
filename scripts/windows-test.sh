#!/usr/bin/env bash
# Builds the Windows DLL and its test programs (scripts/windows-build.sh), then runs them under
# wine with a virtual X server, in a wine prefix of their own inside the build folder.
# Usage: scripts/windows-test.sh [out-dir]   (default: build-windows in the source tree)
# Ends with "windows: N passed, M failed"; exits 0 only when every test ran and passed.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-windows}"
bin="$out.work/cmake/bin"
logs="$out.work/test-logs"

passed=0
failed=0
summary() { echo "windows: $passed passed, $failed failed"; }

"$here/windows-build.sh" "$out"
built=$?
mkdir -p "$logs"
out="$(cd "$out" && pwd)"
bin="$out.work/cmake/bin"

export WINEPREFIX="$out.work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # The "syswow64 ... c0000135" complaint of a 64-bit-only wine is harmless.
  timeout 300 xvfb-run -a wineboot -i >"$logs/wineboot.log" 2>&1 || {
    echo "windows-test: wineboot failed; see $logs/wineboot.log" >&2
    failed=$((failed + 1))
    summary
    exit 1
  }
fi

# run_wine NAME EXE [args...]: runs one program from the folder $wine_dir (by default the staged
# folder, where vistrel.dll and onnxruntime.dll sit, as beside a host application); its output
# goes to $logs/NAME.log.
wine_dir="$out"
run_wine() {
  local name="$1" exe="$2"
  shift 2
  (cd "$wine_dir" && timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" wine "$exe" "$@") \
    >"$logs/$name.log" 2>&1
}

# tally NAME STATUS PASSED FAILED: adds one program's cases. A program that crashed or hung
# without reporting a failed case counts as one failure.
tally() {
  local name="$1" rc="$2" ok="${3:-0}" bad="${4:-0}" why
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    bad=1
    if [ "$rc" -eq 124 ]; then why="hung and was stopped"; else why="ended with status $rc"; fi
    echo "not ok - $name $why; its last line: $(grep -v '^X connection' "$logs/$name.log" | tail -n 1)"
  fi
  passed=$((passed + ok)) failed=$((failed + bad))
}

# run_gtest NAME EXE: a GoogleTest program, counted from its summary lines.
run_gtest() {
  local name="$1" rc log="$logs/$1.log"
  run_wine "$@"
  rc=$?
  grep -E '^\[  FAILED  \] [A-Za-z]|Failure$' "$log" | head -n 20
  tally "$name" "$rc" "$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)" \
    "$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)"
}

# run_checks NAME EXE [args...]: a program printing one "ok - ..." or "not ok - ..." per check.
# A program that could not make a comparison this time ("skip - ...", e.g. two sessions that
# started on different frames) is run again, up to three times in all.
run_checks() {
  local name="$1" rc log="$logs/$1.log" try
  for try in 1 2 3; do
    run_wine "$@"
    rc=$?
    grep -q '^skip - ' "$log" || break
    grep '^skip - ' "$log"
  done
  grep '^not ok - ' "$log"
  tally "$name" "$rc" "$(grep -c '^ok - ' "$log")" "$(grep -c '^not ok - ' "$log")"
}

# run_exit NAME EXE [args...]: a host that ends its process with a session running, run from
# $wine_dir, must end within 10 s of saying so, with status 0 (tests/sample_camera/check_exit.sh).
run_exit() {
  local name="$1" check="$logs/$1-check.log" rc
  shift
  (cd "$wine_dir" && "$root/tests/sample_camera/check_exit.sh" 10 "$logs/$name.log" "$name" \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@") >"$check" 2>&1
  rc=$?
  grep '^not ok - ' "$check"
  # A hung process is gone with its wine server, before the next program starts.
  [ "$rc" -eq 0 ] || wineserver -k >/dev/null 2>&1
  tally "$name" "$rc" "$(grep -c '^ok - ' "$check")" "$(grep -c '^not ok - ' "$check")"
}

# The sample camera's session as the process ends, in each way a Windows process ends.
run_exit_hosts() {
  local how
  if [ ! -f "$bin/windows_exit_host.exe" ]; then
    echo "not ok - windows_exit_host.exe was not built"
    failed=$((failed + 1))
    return
  fi
  export VISTREL_CAMERA=sample
  for how in return exit exitprocess callback thread inside; do
    run_exit "exit-host-$how" "$bin/windows_exit_host.exe" "$how"
  done
  unset VISTREL_CAMERA
}

# The tracking test compares with the Linux build on the same clip: the portrait as a PPM (the
# Windows OpenCV has no codecs) and the Linux points, made with the Linux vistrel-track.
prepare_tracking_inputs() {
  local linux_track="${LINUX_BUILD:-$root/build}/bin/vistrel-track" dir="$out.work/tracking"
  if [ ! -x "$linux_track" ]; then
    echo "windows-test: $linux_track is missing; the Linux build (make build) comes first"
    return 1
  fi
  mkdir -p "$dir"
  /usr/bin/python3 "$root/tools/sample/png_to_ppm.py" \
    "$root/tests/data/astronaut.png" "$dir/portrait.ppm" || return 1
  "$linux_track" --sample --portrait "$dir/portrait.ppm" --json "$dir/linux.jsonl" \
    >"$logs/tracking-linux.log" 2>&1 || { echo "windows-test: the Linux reference run failed"; return 1; }
  export VISTREL_PORTRAIT="$dir/portrait.ppm" VISTREL_TRACKING_REFERENCE="$dir/linux.jsonl"
}

# The DirectShow path against wine's own DirectShow: the virtual cameras are registered with
# regsvr32 in a prefix made afresh for this run (a copy of the booted one), and the camera host
# compares their sessions with the Linux sample camera's first results.
run_virtual_cameras() {
  local first="${LINUX_BUILD:-$root/build}/bin/first_results" prefix="$out.work/camera-prefix"
  local reference="$out.work/first-results.txt" base="$WINEPREFIX" rc
  if [ ! -x "$first" ] || [ ! -f "$bin/vistrel_virtual_camera.dll" ] ||
      [ ! -f "$bin/windows_camera_host.exe" ]; then
    echo "not ok - virtual cameras: $first, vistrel_virtual_camera.dll or windows_camera_host.exe is missing"
    failed=$((failed + 1))
    return
  fi
  VISTREL_CAMERA=sample "$first" >"$reference" 2>"$logs/first-results.log" ||
    { echo "not ok - the Linux sample camera's first results (see $logs/first-results.log)"; failed=$((failed + 1)); }
  # The booted prefix is copied at rest: its server has ended and saved the registry.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$prefix" && cp -a "$base" "$prefix"
  export WINEPREFIX="$prefix"
  timeout 60 wine regsvr32 /s "$bin/vistrel_virtual_camera.dll" >"$logs/regsvr32.log" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "not ok - regsvr32 vistrel_virtual_camera.dll ended with status $rc"
    failed=$((failed + 1))
  else
    run_checks camera_host "$bin/windows_camera_host.exe" "$reference"
    run_exit camera-host-exit "$bin/windows_camera_host.exe" "$reference" exit
  fi
  wineserver -k >/dev/null 2>&1
  export WINEPREFIX="$base"
}

# vistrel-vmc.exe from the staged folder drives the DLL's sample camera and sends to a Linux
# receiver on a loopback port; the Linux build's vmc_dump_check checks the stream as the Linux
# tests do: a default run against liblo's oscdump, and a --perfect-sync --neck run against the
# npm decoder osc-min (scripts/fetch-osc-decoder.sh), which also reports each datagram's size.
vmc_seconds=3
run_vmc_against() {
  local name="$1" decoder="$2" check="${LINUX_BUILD:-$root/build}/bin/vmc_dump_check"
  shift 2
  local dump="$logs/$name.dump" port pid rc mode=""
  if [ ! -x "$check" ]; then
    echo "not ok - vistrel-vmc.exe: $check is missing; the Linux build (make build) comes first"
    failed=$((failed + 1))
    return
  fi
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if [ "$decoder" = oscdump ]; then
    oscdump -L "$port" >"$dump" 2>"$logs/$name-receiver.err" &
    pid=$!
    sleep 0.3
  else
    mode=perfect-sync
    node "$root/tests/vmc/osc_min_receiver.mjs" "${VISTREL_CACHE:-$HOME/.cache/vistrel}/osc-min" \
      "$port" >"$dump" 2>"$logs/$name-receiver.err" &
    pid=$!
    sleep 1
  fi
  run_wine "$name" "$out/vistrel-vmc.exe" --sample --seconds "$vmc_seconds" --port "$port" "$@" </dev/null
  rc=$?
  sleep 0.3
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ "$rc" -ne 0 ]; then
    tally "$name" "$rc" 0 0
    return
  fi
  "$check" "$dump" "$vmc_seconds" $mode >"$logs/$name-check.log" 2>&1
  grep '^not ok - ' "$logs/$name-check.log"
  tally "$name-check" 0 "$(grep -c '^ok - ' "$logs/$name-check.log")" "$(grep -c '^not ok - ' "$logs/$name-check.log")"
}
# The protocol's calibration request, sent by liblo's oscsend to the port given with --listen,
# reaches CalibrateFaceState in the DLL: the program says so once, and the receiver sees the
# state go from calibrating (2) to calibrated (3) after it.
run_vmc_calibration_request() {
  local port listen log="$logs/vmc-request.log" dump="$logs/vmc-request.dump" rc sender pid
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  listen=$(/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  oscdump -L "$port" >"$dump" 2>"$logs/vmc-request-receiver.err" &
  pid=$!
  sleep 0.3
  : >"$log"
  # Once the program says it is sending, it listens too.
  (for _ in $(seq 100); do grep -q 'sending to' "$log" && break; sleep 0.2; done
   oscsend 127.0.0.1 "$listen" /VMC/Ext/Set/Calib/Exec i 0) &
  sender=$!
  run_wine vmc-request "$out/vistrel-vmc.exe" --sample --seconds 8 --port "$port" \
    --listen "$listen" </dev/null
  rc=$?
  wait "$sender"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ "$rc" -eq 0 ] && [ "$(grep -c 'calibrating, asked by a calibration request' "$log")" -eq 1 ] &&
      grep -q 'iiii 1 3 0 1' "$dump"; then
    passed=$((passed + 1))
  else
    echo "not ok - vistrel-vmc.exe --listen: the calibration request was not taken once, or" \
      "no calibrated state followed; see $log and $dump"
    failed=$((failed + 1))
  fi
}

run_vmc_against_receivers() {
  run_vmc_against vmc oscdump
  run_vmc_against vmc-perfect-sync osc-min --perfect-sync --neck
  run_vmc_calibration_request
}

# names_none_of TEXT FOLDER: no file below FOLDER, text or binary, holds TEXT.
names_none_of() {
  ! grep -rlaF "$1" "$2"
}

# check_package WHAT COMMAND...: one check of the package, counted like a test case.
check_package() {
  local what="$1"
  shift
  if "$@" >>"$logs/package.log" 2>&1; then
    passed=$((passed + 1))
  else
    echo "not ok - package: $what (see $logs/package.log)"
    failed=$((failed + 1))
    return 1
  fi
}

# The package as a user takes it: unpacked into a fresh folder, hosts built against its header
# and import libraries and run from its bin/, where only the package's DLLs lie. The sample
# camera session is compared with the Linux build's on the clip's still frames.
test_package() {
  local zip pkg top linux_host="${LINUX_BUILD:-$root/build}/bin/test_sample_host"
  local cc=x86_64-w64-mingw32-gcc-posix
  zip="$(ls "$out"/vistrel-*-win64.zip 2>/dev/null | head -n 1)"
  check_package "vistrel-<version>-win64.zip was made" test -n "$zip" || return
  pkg="$out.work/unpacked"
  rm -rf "$pkg" && mkdir -p "$pkg" && : >"$logs/package.log"
  check_package "unzip" unzip -q "$zip" -d "$pkg" || return
  top="$pkg/$(basename "$zip" .zip)"
  local file
  for file in bin/vistrel.dll bin/onnxruntime.dll bin/vistrel-host.exe bin/vistrel-vmc.exe \
      include/vistrel/vistrel.h licenses/oscpack-LICENSE licenses/vistrel-LICENSE \
      include/vistrel/version.h lib/libvistrel.dll.a lib/vistrel.def README.txt \
      examples/host.c examples/Vistrel.cs \
      licenses/onnxruntime-LICENSE licenses/ultraface-LICENSE licenses/opencv-LICENSE; do
    check_package "$file in the zip" test -f "$top/$file"
  done
  local tree
  for tree in "$root" "$out" "${VISTREL_CACHE:-$HOME/.cache/vistrel}"; do
    check_package "no file of the zip names $tree" names_none_of "$tree" "$top" || return
  done
  check_package "a C host builds against include/ and lib/libvistrel.dll.a" \
    "$cc" -std=c11 -O2 -Wall -static-libgcc "$root/tests/sample_camera/sample_host.c" -I"$top/include" \
    -L"$top/lib" -lvistrel -o "$top/bin/sample_host.exe" || return
  check_package "an import library made from lib/vistrel.def links the host" sh -c \
    "x86_64-w64-mingw32-dlltool -d '$top/lib/vistrel.def' -D vistrel.dll -l '$pkg/from-def.a' &&
     $cc -std=c11 -static-libgcc '$root/tests/sample_camera/sample_host.c' -I'$top/include' \
       '$pkg/from-def.a' -o '$pkg/sample_host_from_def.exe'"
  check_package "examples/host.c builds as README.txt says" \
    sh -c "cd '$top' && $cc -std=c11 -Wall -Werror -static-libgcc examples/host.c -Iinclude -Llib -lvistrel -o bin/host.exe"
  check_package "README.txt's commands are in Windows syntax" \
    sh -c "grep -q '^  set VISTREL_CAMERA=sample' '$top/README.txt' && ! grep -qE 'VISTREL_CAMERA=sample +(bin|[.]/|[a-z-]+[.]exe)' '$top/README.txt' && ! grep -q 'bin/' '$top/README.txt'"
  check_package "vistrel-host.exe without a camera gives status 1 and the Windows way to the sample camera" \
    sh -c "cd '$top/bin' && timeout 120 xvfb-run -a wine vistrel-host.exe >'$logs/host-no-camera.log' 2>&1; [ \$? -eq 1 ] && grep -q '^  set VISTREL_CAMERA=sample' '$logs/host-no-camera.log'"
  cp "$bin/windows_exports_host.exe" "$top/bin/"
  check_package "the Linux build's sample host ran ($linux_host)" \
    sh -c "VISTREL_CAMERA=sample '$linux_host' >'$top/bin/linux-sample.txt'"

  wine_dir="$top/bin"
  run_checks package_exports_host "$top/bin/windows_exports_host.exe" vistrel.dll
  export VISTREL_CAMERA=sample
  run_checks package_sample_camera "$top/bin/sample_host.exe" linux-sample.txt
  unset VISTREL_CAMERA
  wine_dir="$out"
}

# The Unity package from this cross-build and the Linux build beside it (make unity), checked by
# tests/unity/check_unity_package.sh.
test_unity_package() {
  local linux="${LINUX_BUILD:-$root/build}" stage="$out.work/unity" tarball rc
  rm -rf "$stage" && mkdir -p "$stage"
  if ! cmake --install "$linux" --prefix "$stage/linux" >"$logs/unity.log" 2>&1 ||
      ! tarball="$(/usr/bin/python3 "$root/scripts/unity-package.py" "$stage/linux" "$out" "$stage" 2>>"$logs/unity.log")"; then
    echo "not ok - unity: the package was not made (see $logs/unity.log)"
    failed=$((failed + 1))
    return
  fi
  "$root/tests/unity/check_unity_package.sh" "$tarball" \
    "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")" >"$logs/unity-check.log" 2>&1
  rc=$?
  grep '^not ok' -A15 "$logs/unity-check.log" | head -n 30
  tally unity-package "$rc" "$(grep -c '^ok - ' "$logs/unity-check.log")" "$(grep -c '^not ok - ' "$logs/unity-check.log")"
}

if [ -f "$bin/test_directshow.exe" ]; then
  run_gtest test_directshow "$bin/test_directshow.exe"
else
  echo "windows-test: test_directshow.exe was not built"
  failed=$((failed + 1))
fi

if [ -f "$out/vistrel.dll" ]; then
  run_checks exports_host "$bin/windows_exports_host.exe" vistrel.dll
  run_exit_hosts
  if [ ! -f "$bin/test_windows_tracking.exe" ]; then
    echo "windows-test: test_windows_tracking.exe was not built"
    failed=$((failed + 1))
  elif prepare_tracking_inputs; then
    run_gtest tracking "$bin/test_windows_tracking.exe"
  else
    failed=$((failed + 1))
  fi
  test_package
  test_unity_package
  run_virtual_cameras
  if [ -f "$out/vistrel-vmc.exe" ]; then
    run_vmc_against_receivers
  else
    echo "windows-test: vistrel-vmc.exe was not built"
    failed=$((failed + 1))
  fi
else
  echo "windows-test: vistrel.dll does not build yet, so its tests did not run (see $out.work/build.log)"
  failed=$((failed + 1))
fi

summary
[ "$failed" -eq 0 ] && [ "$built" -eq 0 ]
