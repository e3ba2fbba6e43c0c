#!/usr/bin/env bash
# The Linux library's static third-party libraries, with position-independent code
# (scripts/static-deps.sh).
exec "$(dirname "$0")/static-deps.sh" linux
