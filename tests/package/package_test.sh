#!/usr/bin/env bash
# The installed package, checked as a user meets it. One step per call:
#   package_test.sh install   BUILD PREFIX           cmake --install into a fresh PREFIX; the tree
#   package_test.sh elf       PREFIX SOURCE BUILD    SONAME, RUNPATH, no build, source or cache path
#   package_test.sh cmake     PREFIX CONSUMER WORK   find_package(vistrel) project, built and run
#   package_test.sh pkgconfig PREFIX CONSUMER WORK   cc with pkg-config --cflags --libs vistrel
#   package_test.sh standalone PREFIX SOURCE BUILD WORK
#                                                    a copy of PREFIX's tools run with the source
#                                                    and build trees out of reach
#   package_test.sh wheel     PREFIX SOURCE BUILD WORK
#                                                    the wheel made from PREFIX, pip-installed into
#                                                    a fresh venv and run with the trees out of reach
# VISTREL_PROJECT_VERSION is the version under test. Prints what failed and exits 1 on the first
# failure.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
version="${VISTREL_PROJECT_VERSION:?the version under test}"
soname=libvistrel.so.${version%%.*}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# fail_by_status STATUS CODE=WHAT=FILE...: a run out of reach of the trees ended with STATUS:
# 0 passes, 77 (no user namespaces) skips, a listed code fails saying WHAT and FILE's text.
fail_by_status() {
  local status="$1" entry rest
  shift
  [ "$status" -ne 0 ] || return 0
  [ "$status" -ne 77 ] || exit 77
  for entry in "$@"; do
    rest="${entry#*=}"
    [ "${entry%%=*}" != "$status" ] || fail "${rest%%=*}: $(cat "${rest#*=}")"
  done
  fail "the run out of reach of the trees ended with status $status"
}

# What consumer.c prints with VISTREL_CAMERA=sample.
expected_output() {
  printf 'version %s (%s)\nlibrary %s\nrecord 1064 bytes\ncameras 1\n' "$version" "$version" "$version"
  printf 'list 1 [{"camera_index":0,"camera_name":"vistrel sample camera"}]\n'
}

run_consumer() {  # EXE
  local got
  got="$(VISTREL_CAMERA=sample "$1")" || fail "$1 ended with status $?"
  [ "$got" = "$(expected_output)" ] || fail "$1 printed:
$got
instead of:
$(expected_output)"
}

step_install() {
  local build="$1" prefix="$2"
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
  local file
  for file in lib/libvistrel.so.$version include/vistrel/vistrel.h include/vistrel/version.h \
      lib/libonnxruntime.so.1 bin/vistrel-track bin/vistrel-host \
      share/vistrel/licenses/vistrel-LICENSE share/vistrel/licenses/ultraface-LICENSE share/vistrel/licenses/onnxruntime-LICENSE \
      lib/cmake/vistrel/vistrelConfig.cmake lib/cmake/vistrel/vistrelConfigVersion.cmake \
      lib/cmake/vistrel/vistrelTargets.cmake lib/pkgconfig/vistrel.pc; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
  [ "$(readlink "$prefix/lib/$soname")" = "libvistrel.so.$version" ] ||
    fail "lib/$soname is not a link to libvistrel.so.$version"
  [ "$(readlink "$prefix/lib/libvistrel.so")" = "$soname" ] ||
    fail "lib/libvistrel.so is not a link to $soname"
  grep -q "VISTREL_VERSION \"$version\"" "$prefix/include/vistrel/version.h" ||
    fail "version.h does not say $version"
  echo "installed into $prefix"
}

step_elf() {
  local prefix="$1" source="$2" build="$3" file dynamic runpath
  dynamic="$(readelf -d "$prefix/lib/libvistrel.so.$version")" || fail "readelf -d of the library"
  grep -q "Library soname: \[$soname\]" <<<"$dynamic" || fail "SONAME is not $soname:
$dynamic"
  while IFS= read -r file; do
    head -c 4 "$file" | grep -q 'ELF' || continue
    dynamic="$(readelf -d "$file")" || fail "readelf -d $file"
    for tree in "$source" "$build"; do
      ! grep -qF "$tree" <<<"$dynamic" || fail "$file names $tree:
$(grep -F "$tree" <<<"$dynamic")"
    done
    runpath="$(sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p' <<<"$dynamic")"
    case "$file" in
      "$prefix"/lib/libvistrel.so.*) [ "$runpath" = '$ORIGIN' ] || fail "$file has RUNPATH '$runpath'" ;;
      "$prefix"/bin/*) [ "$runpath" = '$ORIGIN/../lib' ] || fail "$file has RUNPATH '$runpath'" ;;
    esac
    # What the dynamic loader finds: our libraries from the prefix, nothing missing.
    if ldd "$file" | grep -q 'not found'; then fail "$file misses libraries:
$(ldd "$file" | grep 'not found')"; fi
    local lib found
    for lib in libvistrel.so libonnxruntime.so; do
      found="$(ldd "$file" | sed -n "s/^[[:space:]]*$lib[^ ]* => \([^ ]*\) .*/\1/p")"
      if [ -n "$found" ] && [ "$(realpath "$found")" != "$(realpath "$prefix/lib")/$(basename "$(realpath "$found")")" ]; then
        fail "$file takes $lib from $found, outside $prefix/lib"
      fi
    done
  done < <(find "$prefix" -type f)
  # Not in any installed file either, text or binary (a compiled-in path to a data file, say),
  # nor the set-up cache the third-party libraries were built in (their source file names).
  local named
  for tree in "$source" "$build" "${VISTREL_CACHE:-$HOME/.cache/vistrel}"; do
    named="$(grep -rlaF "$tree" "$prefix")"
    [ -z "$named" ] || fail "installed files name $tree: $named"
  done
  echo "no build, source or cache path in the installed files; SONAME $soname"
}

# The tools of a copy of the installed tree, run with the source and build trees (and the
# set-up cache) out of reach, as on a machine that has only the installed files.
step_standalone() {
  local prefix="$1" source="$2" build="$3" work="$4" copy status
  rm -rf "$work"
  copy="$(mktemp -d /tmp/vistrel-installed-XXXXXX)"
  trap 'rm -rf "$copy"' RETURN
  cp -a "$prefix/." "$copy/" || fail "copying $prefix"
  mkdir -p "$copy/out"
  "$here/../support/out_of_reach.sh" "$source" "$build" "${VISTREL_CACHE:-$HOME/.cache/vistrel}" -- \
    bash -c '
      set -u
      cd /tmp
      "$1/bin/vistrel-track" --sample --json "$2/sample.jsonl" 2>"$2/track.err" || exit 11
      VISTREL_CAMERA=sample "$1/bin/vistrel-host" --seconds 2 >"$2/host.out" 2>&1 || exit 12
      if [ -x "$1/bin/vistrel-vmc" ]; then
        "$1/bin/vistrel-vmc" --sample --seconds 1 --port 9 >"$2/vmc.out" 2>&1 || exit 13
      fi' inner "$copy" "$copy/out"
  status=$?
  cp -a "$copy/out" "$work"  # kept for a look after the run
  fail_by_status "$status" "11=vistrel-track --sample=$work/track.err" \
    "12=vistrel-host on the sample camera=$work/host.out" "13=vistrel-vmc --sample=$work/vmc.out"
  local lines faces
  lines="$(wc -l <"$work/sample.jsonl")"
  faces="$(grep -c '"hasFace":true' "$work/sample.jsonl")"
  # 180 frames of the moving portrait, then 188 of the head turning in 3-D.
  [ "$lines" -eq 368 ] && [ "$faces" -ge 350 ] ||
    fail "vistrel-track --sample wrote $lines lines, $faces with a face (368 and 350 or more expected)"
  grep -q '^face=1 ' "$work/host.out" || fail "vistrel-host tracked no face: $(cat "$work/host.out")"
  echo "the installed tools ran from a copy with the trees out of reach: $faces of $lines frames with a face"
}

step_cmake() {
  local prefix="$1" consumer="$2" work="$3" asked
  rm -rf "$work"
  # Only the prefix is searched: no system folders, no package registries.
  local find_args=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
                   -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  cmake -S "$consumer" -B "$work/build" "${find_args[@]}" >"$work.log" 2>&1 ||
    fail "configuring the consumer: $(cat "$work.log")"
  grep -qF "vistrel $version from $prefix/lib/cmake/vistrel" "$work.log" ||
    fail "the consumer did not find vistrel $version in $prefix: $(grep vistrel "$work.log")"
  cmake --build "$work/build" >>"$work.log" 2>&1 || fail "building the consumer: $(cat "$work.log")"
  run_consumer "$work/build/consumer"
  # SameMajorVersion: any 1.x up to this one is served, a later minor or another major is not.
  local major="${version%%.*}" minor
  minor="${version#*.}" && minor="${minor%%.*}"
  for asked in "$major.0:ok" "$version:ok" "$major.$((minor + 1)):refused" "$((major + 1)).0:refused" \
      "$((major - 1)).9:refused"; do
    rm -rf "$work/version"
    if cmake -S "$consumer" -B "$work/version" "${find_args[@]}" \
        -DVISTREL_REQUIRED_VERSION="${asked%%:*}" >/dev/null 2>&1; then
      [ "${asked#*:}" = ok ] || fail "find_package(vistrel ${asked%%:*}) accepted $version"
    else
      [ "${asked#*:}" = refused ] || fail "find_package(vistrel ${asked%%:*}) refused $version"
    fi
  done
  echo "find_package(vistrel $major.$minor CONFIG) consumer built and ran; $major.0 and $version served, later and other majors refused"
}

step_pkgconfig() {
  local prefix="$1" consumer="$2" work="$3" flags libdir
  rm -rf "$work" && mkdir -p "$work"
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  [ "$(pkg-config --modversion vistrel)" = "$version" ] || fail "pkg-config --modversion vistrel"
  flags="$(pkg-config --cflags --libs vistrel)" || fail "pkg-config --cflags --libs vistrel"
  libdir="$(pkg-config --variable=libdir vistrel)"
  [ "$(cd "$libdir" && pwd -P)" = "$(cd "$prefix/lib" && pwd -P)" ] || fail "libdir $libdir"
  # shellcheck disable=SC2086  # the flags are words
  cc -std=c11 -Wall -Werror "$consumer/consumer.c" $flags -Wl,-rpath,"$libdir" -o "$work/consumer" ||
    fail "cc consumer.c $flags"
  run_consumer "$work/consumer"
  echo "cc consumer.c $flags: built and ran"
}

# The wheel as a Python user takes it: its listing, `pip install --no-index` into a new venv of
# Debian's interpreter, then the package's command on the sample camera, from outside the trees.
step_wheel() {
  local prefix="$1" source="$2" build="$3" work="$4" wheel venv listing expected status
  rm -rf "$work" && mkdir -p "$work"
  wheel="$(/usr/bin/python3 "$source/scripts/make-wheel.py" "$prefix" "$work")" || fail "make-wheel.py"
  [ "$(basename "$wheel")" = "vistrel-$version-py3-none-manylinux_2_36_x86_64.whl" ] ||
    fail "the wheel is named $(basename "$wheel")"
  listing="$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$wheel" | sort)"
  echo "$listing" >"$work/listing.txt"
  expected="$( (cd "$source/bindings/python" && ls vistrel/*.py vistrel/py.typed)
    echo "vistrel/libvistrel.so.${version%%.*}"
    echo vistrel/libonnxruntime.so.1
    (cd "$prefix/share/vistrel" && ls licenses/* | sed 's|^|vistrel/|')
    for f in LICENSE METADATA RECORD WHEEL entry_points.txt top_level.txt; do echo "vistrel-$version.dist-info/$f"; done)"
  [ "$listing" = "$(sort <<<"$expected")" ] || fail "the wheel holds:
$listing
instead of:
$(sort <<<"$expected")"
  venv="$(mktemp -d /tmp/vistrel-venv-XXXXXX)"
  trap 'rm -rf "$venv"' RETURN
  /usr/bin/python3 -m venv "$venv" >"$work/venv.log" 2>&1 || fail "python3 -m venv: $(cat "$work/venv.log")"
  cp "$wheel" "$venv/"
  "$venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check \
    "$venv/$(basename "$wheel")" >"$work/pip.log" 2>&1 || fail "pip install --no-index: $(cat "$work/pip.log")"
  "$source/tests/support/out_of_reach.sh" "$source" "$build" "$prefix" "${VISTREL_CACHE:-$HOME/.cache/vistrel}" -- \
    env -u VISTREL_LIBRARY -u LD_LIBRARY_PATH -u PYTHONPATH VISTREL_CAMERA=sample bash -c '
      cd /tmp
      "$1/bin/vistrel" --version >"$1/version.out" 2>&1 || exit 11
      "$1/bin/python" -m vistrel records --count 5 >"$1/records.out" 2>&1 || exit 12
      "$1/bin/python" -c "import vistrel; print(vistrel.load_library()._name); print(vistrel.library_version())" \
        >"$1/where.out" 2>&1 || exit 13' inner "$venv"
  status=$?
  cp "$venv"/*.out "$work/" 2>/dev/null
  fail_by_status "$status" "11=vistrel --version from the venv=$work/version.out" \
    "12=python -m vistrel records=$work/records.out" "13=loading the library=$work/where.out"
  [ "$(cat "$work/version.out")" = "vistrel $version" ] || fail "vistrel --version said $(cat "$work/version.out")"
  [ "$(grep -c '^frame [0-9]* face 1 ' "$work/records.out")" -eq 5 ] ||
    fail "python -m vistrel records printed: $(cat "$work/records.out")"
  case "$(head -n 1 "$work/where.out")" in
    "$venv"/lib/python3*/site-packages/vistrel/libvistrel.so.*) ;;
    *) fail "the library came from $(head -n 1 "$work/where.out"), not from the installed wheel" ;;
  esac
  [ "$(sed -n 2p "$work/where.out")" = "$version" ] || fail "VistrelVersion() said $(sed -n 2p "$work/where.out")"
  echo "$(basename "$wheel"): $(wc -l <<<"$listing") files; installed with pip --no-index and ran with the trees out of reach"
}

step="${1:-}"
shift || true
case "$step" in
  install) step_install "$@" ;;
  elf) step_elf "$@" ;;
  cmake) step_cmake "$@" ;;
  pkgconfig) step_pkgconfig "$@" ;;
  standalone) step_standalone "$@" ;;
  wheel) step_wheel "$@" ;;
  *) fail "unknown step '$step'" ;;
esac
