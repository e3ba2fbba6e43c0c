#!/usr/bin/env bash
# Packs the cross-built Windows library as <out>/vistrel-<version>-win64.zip, one folder of that
# name inside:
#   bin/       vistrel.dll, onnxruntime.dll and the tools that cross-build (vistrel-host.exe,
#              vistrel-vmc.exe)
#   include/   vistrel/vistrel.h, vistrel/version.h
#   lib/       libvistrel.dll.a (mingw's import library) and vistrel.def (the DLL's export list,
#              from which MSVC's `lib /def:vistrel.def /machine:x64` makes vistrel.lib)
#   examples/  host.c (the README's minimal host) and Vistrel.cs (the C# binding)
#   licenses/  the licences of everything in the package
#   README.txt
# Usage: scripts/windows-package.sh BUILD OUT LICENCES
#   BUILD: the cross-build tree; OUT: where the zip goes; LICENCES: a folder of licence files.
# Prints the zip's path; exits 1 when something the package needs is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$1" out="$2" licences="$3"
fail() {
  echo "windows-package: $1" >&2
  exit 1
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
name="vistrel-$version-win64"
stage="$build/package/$name"
dll="$build/bin/vistrel.dll"
implib="$build/interface/libvistrel.dll.a"
for file in "$dll" "$build/bin/onnxruntime.dll" "$implib" "$build/include/vistrel/version.h"; do
  [ -f "$file" ] || fail "$file is missing"
done

rm -rf "$build/package"
mkdir -p "$stage/bin" "$stage/include/vistrel" "$stage/lib" "$stage/licenses" "$stage/examples"
cp "$dll" "$build/bin/onnxruntime.dll" "$stage/bin/"
for tool in vistrel-host vistrel-vmc; do
  if [ -f "$build/bin/$tool.exe" ]; then cp "$build/bin/$tool.exe" "$stage/bin/"; fi
done
cp "$root/include/vistrel/vistrel.h" "$build/include/vistrel/version.h" "$stage/include/vistrel/"
cp "$implib" "$stage/lib/"
cp "$licences"/* "$stage/licenses/"
# Windows line ends for the texts a Windows user opens.
sed 's/$/\r/' "$root/examples/host.c" >"$stage/examples/host.c"
sed 's/$/\r/' "$root/bindings/csharp/Vistrel.cs" >"$stage/examples/Vistrel.cs"

# The export list, as the DLL's export table has it: "[   0] Close" lines after the table title.
exports="$(x86_64-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')"
[ -n "$exports" ] || fail "$dll exports nothing"
# The same names leave the Linux library (its version script): one export list for both.
mapped="$(sed -n '/global:/,/local:/s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' \
  "$root/interface/vistrel.map" | sort)"
[ "$(sort <<<"$exports")" = "$mapped" ] ||
  fail "the DLL's exports differ from interface/vistrel.map: $(diff <(sort <<<"$exports") <(echo "$mapped") | tr '\n' ' ')"
{
  echo "LIBRARY vistrel.dll"
  echo "EXPORTS"
  sed 's/^/    /' <<<"$exports"
} >"$stage/lib/vistrel.def"

sed "s/@VERSION@/$version/g" "$here/windows-package-readme.txt" | sed 's/$/\r/' >"$stage/README.txt"

zip="$out/$name.zip"
rm -f "$zip"
(cd "$build/package" && zip -q -r -X "$zip.partial" "$name") || fail "zip failed"
mv "$zip.partial" "$zip"
echo "$zip"
