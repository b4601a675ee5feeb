#!/usr/bin/env bash
# Runs the pinned clang-tidy with the checks of .clang-tidy over the files
# listed in scripts/clang-tidy-files.txt, against the compile commands of a
# configured build. A file joins the list once every function in it passes.
# Usage: scripts/tidy.sh [build-dir]
#          the Linux sources, against a native build (default build/test)
#        scripts/tidy.sh --windows [build-dir]
#          the Windows sources (engine/win32/, ui/win32/), against the mingw-w64 cross
#          build (default build/windows)
# TIDORA_JOBS caps the number of clang-tidy processes (default all processors).
# clang-tidy reads the cross build's commands as clang for the Windows
# target, with the cross compiler's own C++ library and Windows headers in
# place of the build machine's (clang finds no C++ library of Debian's
# mingw-w64 by itself).
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=clang-tidy-14
windows=false
if [[ "${1:-}" == "--windows" ]]; then
  windows=true
  shift
fi
if $windows; then
  build=${1:-build/windows}
else
  build=${1:-build/test}
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "tidy: no $build/compile_commands.json; configure that build first" >&2
  exit 1
fi

listed=$(grep -v '^#' scripts/clang-tidy-files.txt | grep . || true)
args=()
if $windows; then
  files=$(grep -E '^(engine|ui)/win32/' <<<"$listed" || true)
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  [[ -x "$cxx" ]] || { echo "tidy: no cross compiler in $build/CMakeCache.txt" >&2; exit 1; }
  triple=$("$cxx" -dumpmachine)
  args+=(--extra-arg=--target="$triple" --extra-arg=-nostdlibinc)
  # The C++ library's directories and the target's system headers, in the
  # cross compiler's order; its own intrinsics headers are clang's instead.
  while read -r dir; do
    dir=$(realpath -m "$dir")
    case "$dir" in
      */include/c++ | */include/c++/* | */"$triple"/include) args+=(--extra-arg=-isystem"$dir") ;;
    esac
  done < <("$cxx" -xc++ -E -v /dev/null 2>&1 |
             sed -n '/^#include <...> search starts here:/,/^End of search list\./p' | grep '^ ')
else
  files=$(grep -Ev '^(engine|ui)/win32/' <<<"$listed" || true)
  # The build must have run: the window sources include files moc generates.
fi
[[ -n "$files" ]] || exit 0
xargs -P "${TIDORA_JOBS:-$(nproc)}" -n 1 "$tidy" -p "$build" --quiet "${args[@]}" <<<"$files" \
  2> >(grep -v ' warnings generated\.$' >&2)
