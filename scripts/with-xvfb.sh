#!/usr/bin/env bash
# Runs a command against a private X server: Xvfb, one 1920x1080 screen of 24-bit colour (or
# VISTREL_XVFB_SCREEN, e.g. 1366x768x24), Mesa's software OpenGL, no window manager. The server
# picks a free display itself (-displayfd), so any number of these can start at once; it is
# stopped when the command ends.
# Usage: scripts/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is missing (scripts/install-deps.sh build)" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

Xvfb -displayfd 3 -screen 0 "${VISTREL_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset 3>"$work/display" \
  >"$work/server.log" 2>&1 &
server=$!
# The server writes its display number once it accepts connections.
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi

export DISPLAY=":$(head -n1 "$work/display")"
export LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
