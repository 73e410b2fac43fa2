#!/usr/bin/env bash
# Runs one GoogleTest program under Wine, in the private prefix that
# WINEPREFIX names, and judges it by the program's own summary: a process
# that Wine ends in an unimplemented function can still exit 0.
set -uo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "run-gtest.sh: WINEPREFIX must name the tests' private Wine prefix (scripts/test-windows.sh makes one)" >&2
  exit 1
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"${SORVANE_WINE64:-/usr/lib/wine/wine64}" "$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ]; then
  echo "run-gtest.sh: the program exited with status $status" >&2
  exit 1
fi
if ! grep -q '^\[  PASSED  \] [1-9][0-9]* tests\?\.' "$output" || grep -q '^\[  FAILED  \]' "$output"; then
  echo "run-gtest.sh: the program's summary does not report every test passed" >&2
  exit 1
fi
