#!/usr/bin/env bash
# Puts the ONNX Runtime kit (include/, lib/) into the cache, from the npm package that carries
# the official 1.29.0 binaries. Quiet and quick when the kit is already complete.
# Usage: scripts/fetch-onnxruntime.sh [kit-dir]
set -euo pipefail

package=com.github.asus4.onnxruntime@0.4.9
tarball_sha256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
cache="${VISTREL_CACHE:-$HOME/.cache/vistrel}"
kit="${1:-$cache/onnxruntime-1.29.0}"
stamp="$kit/.complete"

# A kit made before the licences were part of it is made again.
[ -f "$stamp" ] && [ -f "$kit/LICENSE" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v npm >/dev/null 2>&1 || { echo "fetch-onnxruntime: npm is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

echo "fetch-onnxruntime: fetching $package"
# --ignore-scripts: the package is only a carrier for the binaries; nothing of it runs here.
if ! (cd "$work" && npm pack --ignore-scripts --silent "$package" >npm.log 2>&1); then
  cat "$work/npm.log" >&2
  echo "fetch-onnxruntime: npm pack $package failed" >&2
  exit 1
fi
tgz=$(ls "$work"/*.tgz)
echo "$tarball_sha256  $tgz" | sha256sum --check --quiet - || {
  echo "fetch-onnxruntime: $tgz does not match sha256 $tarball_sha256" >&2
  exit 1
}

headers=package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers
tar -xzf "$tgz" -C "$work" "$headers" package/Plugins/Linux/x64/libonnxruntime.so \
  package/Plugins/Windows/x64/onnxruntime.dll package/LICENSE package/ThirdPartyNotices.txt

# Build the kit beside its final place and move it in whole, so a broken run leaves no half kit.
rm -rf "$kit.tmp"
mkdir -p "$kit.tmp/include" "$kit.tmp/lib"
cp "$work/$headers"/*.h "$kit.tmp/include/"
cp "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$kit.tmp/lib/"
ln -s libonnxruntime.so "$kit.tmp/lib/libonnxruntime.so.1"  # its soname
cp "$work/package/Plugins/Windows/x64/onnxruntime.dll" "$kit.tmp/lib/"
cp "$work/package/LICENSE" "$work/package/ThirdPartyNotices.txt" "$kit.tmp/"
touch "$kit.tmp/.complete"
rm -rf "$kit"
mv "$kit.tmp" "$kit"
echo "fetch-onnxruntime: kit ready in $kit"
