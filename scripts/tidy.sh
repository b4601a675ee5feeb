#!/usr/bin/env bash
# Runs the pinned clang-tidy with the checks of .clang-tidy over the files
# listed in scripts/clang-tidy-files.txt, against the compile commands of a
# configured build (default build/test). A file joins the list once every
# function in it passes; the Windows-only sources need the cross build's
# headers and are not listed.
# Usage: scripts/tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
tidy=clang-tidy-14
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "tidy: no $build/compile_commands.json; configure that build first" >&2
  exit 1
fi
# The build must have run: the window sources include files moc generates.
grep -v '^#' scripts/clang-tidy-files.txt | grep . |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet 2> >(grep -v ' warnings generated\.$' >&2)
