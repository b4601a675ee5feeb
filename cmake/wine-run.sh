#!/bin/sh
# Runs a Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR).
# Usage: wine-run.sh PREFIX WINE PROGRAM [ARGS...]
#
# The program's output goes through files: Wine's own services, started by
# the first program that needs them, outlive it and would otherwise hold
# CTest's output pipe open, so that the test never seemed to end.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="${TIDORA_WINEPREFIX:-$prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
"$wine" "$@" >"$out" 2>"$err" </dev/null
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
