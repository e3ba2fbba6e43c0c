#!/usr/bin/env bash
# Runs a command with folders out of its reach, as if they had been moved away: in a private
# mount namespace (as the mapped root of a new user namespace, so no privileges are needed) an
# empty tmpfs covers each folder. Nothing outside the namespace changes.
#   out_of_reach.sh DIR... -- COMMAND [ARG...]
# Exits 77 (a skipped test) when this kernel refuses user namespaces, otherwise with COMMAND's
# status.
set -euo pipefail
dirs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  dirs+=("$1")
  shift
done
[ $# -gt 1 ] || { echo "usage: out_of_reach.sh DIR... -- COMMAND [ARG...]" >&2; exit 2; }
shift
if [ "${VISTREL_OUT_OF_REACH:-}" != inside ]; then
  if ! unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "out_of_reach: this kernel gives no user namespaces; skipped" >&2
    exit 77
  fi
  exec unshare --user --map-root-user --mount env VISTREL_OUT_OF_REACH=inside "$0" "${dirs[@]}" -- "$@"
fi
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  mount -t tmpfs -o mode=0555 vistrel-out-of-reach "$dir"
  [ -z "$(ls -A "$dir")" ] || { echo "out_of_reach: $dir is still visible" >&2; exit 1; }
done
unset VISTREL_OUT_OF_REACH
exec "$@"
