#!/usr/bin/env bash
# Puts the second OSC decoder of the VMC tests (the npm package osc-min, run by node; liblo's
# oscdump is the first) into the local cache: ${VISTREL_CACHE:-$HOME/.cache/vistrel}/osc-min.
# Idempotent and quiet: does nothing when that version is there.
set -euo pipefail

version="2.1.2"
cache="${VISTREL_CACHE:-$HOME/.cache/vistrel}"
dest="$cache/osc-min"

installed=$(node -e "console.log(require('$dest/node_modules/osc-min/package.json').version)" \
  2>/dev/null || true)
[ "$installed" = "$version" ] && exit 0

command -v npm >/dev/null 2>&1 ||
  { echo "fetch-osc-decoder: npm is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$dest"
log=$(mktemp)
if ! npm install --prefix "$dest" --no-save --no-audit --no-fund --ignore-scripts \
    "osc-min@$version" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "fetch-osc-decoder: npm install osc-min@$version failed" >&2
  exit 1
fi
rm -f "$log"
