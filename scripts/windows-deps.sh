#!/usr/bin/env bash
# The Windows DLL's static third-party libraries, cross-built with mingw-w64 (scripts/static-deps.sh).
exec "$(dirname "$0")/static-deps.sh" windows
