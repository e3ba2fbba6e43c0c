#!/usr/bin/env bash
# The Unity package as the Package Manager takes it: the manifest's fields and version, the
# tarball's listing with a .meta for every imported file and folder, the runtime and the sample
# compiled by Mono's compiler as Unity compiles them, and the Linux plugin loading ONNX Runtime
# from beside itself. Prints "ok - ..." / "not ok - ..." per check; exits with the failures.
#   check_unity_package.sh TARBALL VERSION
set -u
tarball="$1" version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$(dirname "$here")")"
work="$(mktemp -d /tmp/vistrel-unity-XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # WHAT COMMAND...
  local what="$1"
  shift
  if "$@" >>"$work/log" 2>&1; then echo "ok - unity: $what"; else
    echo "not ok - unity: $what"; sed 's/^/# /' "$work/log" | tail -n 15; failures=$((failures + 1)); fi
  : >"$work/log"
}

tar -xzf "$tarball" -C "$work" || { echo "not ok - unity: the tarball unpacks"; exit 1; }
pkg="$work/package"
manifest_fields() {
  /usr/bin/python3 - "$pkg/package.json" "$version" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
want = {"name": "com.vistrel.tracker", "version": sys.argv[2], "license": "MIT", "unity": "2019.4"}
bad = {k: m.get(k) for k, v in want.items() if m.get(k) != v}
bad.update({k: m.get(k) for k in ("displayName", "description") if not m.get(k)})
samples = m.get("samples") or [{}]
if [s.get("path") for s in samples] != ["Samples~/HeadAndFace"]:
    bad["samples"] = samples
sys.exit(f"wrong or missing: {bad}" if bad else 0)
PY
}
check "package.json has the name, version $version, licence, Unity version, texts and sample" manifest_fields

listing() {
  local expected got
  expected="$(printf '%s\n' package.json README.md LICENSE.md CHANGELOG.md Runtime Runtime/Vistrel.Runtime.asmdef \
    Runtime/Vistrel.cs Runtime/Plugins Runtime/Plugins/x86_64 Runtime/Plugins/x86_64/vistrel.dll \
    Runtime/Plugins/x86_64/onnxruntime.dll Runtime/Plugins/x86_64/libvistrel.so \
    Runtime/Plugins/x86_64/libonnxruntime.so | sed 's/$/.meta/'
    printf '%s\n' package.json README.md LICENSE.md CHANGELOG.md Runtime/Vistrel.Runtime.asmdef \
    Runtime/Vistrel.cs Runtime/Plugins/x86_64/vistrel.dll Runtime/Plugins/x86_64/onnxruntime.dll \
    Runtime/Plugins/x86_64/libvistrel.so Runtime/Plugins/x86_64/libonnxruntime.so \
    Samples~/HeadAndFace/VistrelFaceDriver.cs)"
  got="$(tar -tzf "$tarball" | sed 's|^package/||' | grep -v '^Licenses~/' | sort)"
  [ "$got" = "$(sort <<<"$expected")" ] || { diff <(sort <<<"$expected") <(echo "$got"); return 1; }
  tar -tzf "$tarball" | grep -q '^package/Licenses~/onnxruntime-LICENSE$' || { echo "no Licenses~/onnxruntime-LICENSE"; return 1; }
  # Each .meta a GUID of its own.
  [ "$(cat "$pkg"/*.meta "$pkg"/Runtime/*.meta "$pkg"/Runtime/Plugins/*.meta "$pkg"/Runtime/Plugins/x86_64/*.meta |
       grep -c '^guid: [0-9a-f]\{32\}$')" -eq 13 ] || { echo "13 GUIDs expected"; return 1; }
  [ "$(grep -h '^guid:' $(find "$pkg" -name '*.meta') | sort -u | wc -l)" -eq 13 ] || { echo "GUIDs repeat"; return 1; }
}
check "the tarball holds the manifest, texts, runtime, plugins and sample, with a .meta each" listing

plugin_platforms() {
  grep -q 'OS: Linux' "$pkg/Runtime/Plugins/x86_64/libvistrel.so.meta" &&
    grep -q 'OS: Windows' "$pkg/Runtime/Plugins/x86_64/vistrel.dll.meta" &&
    grep -A3 'Standalone: Linux64' "$pkg/Runtime/Plugins/x86_64/libvistrel.so.meta" | grep -q 'enabled: 1' &&
    grep -A3 'Standalone: Win64' "$pkg/Runtime/Plugins/x86_64/vistrel.dll.meta" | grep -q 'enabled: 1' &&
    grep -A3 'Standalone: Win64' "$pkg/Runtime/Plugins/x86_64/libvistrel.so.meta" | grep -q 'enabled: 0'
}
check "each plugin is for its own platform's Editor and player" plugin_platforms

compile() {
  # Unity defines UNITY_5_3_OR_NEWER and gives AOT.MonoPInvokeCallback; the stub stands in for it.
  mcs -nologo -warn:4 -warnaserror+ -target:library -define:UNITY_5_3_OR_NEWER \
    -out:"$work/Vistrel.Runtime.dll" "$pkg/Runtime/Vistrel.cs" "$root/tests/bindings/csharp/UnityAttributes.cs" &&
    mcs -nologo -warn:4 -warnaserror+ -target:library -out:"$work/UnityEngine.dll" "$here/UnityEngineStubs.cs" &&
    mcs -nologo -warn:4 -warnaserror+ -target:library -r:"$work/Vistrel.Runtime.dll" -r:"$work/UnityEngine.dll" \
      -out:"$work/Sample.dll" "$pkg/Samples~/HeadAndFace/VistrelFaceDriver.cs"
}
check "the runtime and the sample compile with mcs as Unity compiles them" compile

plugin_loads() {
  readelf -d "$pkg/Runtime/Plugins/x86_64/libvistrel.so" | grep -q 'NEEDED.*\[libonnxruntime.so\]' &&
    [ "$(/usr/bin/python3 -c 'import ctypes, sys
lib = ctypes.CDLL(sys.argv[1]); lib.VistrelVersion.restype = ctypes.c_char_p
print(lib.VistrelVersion().decode())' "$pkg/Runtime/Plugins/x86_64/libvistrel.so")" = "$version" ]
}
check "the Linux plugin loads with ONNX Runtime from beside it and reports $version" plugin_loads
exit $failures
