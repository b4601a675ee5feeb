#!/usr/bin/env bash
# Cross-builds the engine, the settings, the core of the windows and the
# command line for 64-bit Windows with mingw-w64 and runs their tests under
# Wine through CTest. The Qt window is not built: Debian has no Qt for Windows.
# Environment: TIDORA_WINDOWS_BUILD (default build/windows), TIDORA_WINEPREFIX
# (default the build directory's wineprefix), CI=true for -Werror,
# TIDORA_JOBS (default the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TIDORA_JOBS:-$(nproc)}
start=$SECONDS

scripts/setup.sh --windows

build=${TIDORA_WINDOWS_BUILD:-build/windows}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON

# The Wine prefix the tests use (cmake/wine-run.sh), inside the build
# directory: the user's ~/.wine is never touched, and a fresh machine needs
# nothing set up by hand.
[[ "$build" == /* ]] || build=$PWD/$build
export WINEPREFIX=${TIDORA_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's Recycle Bin is the freedesktop.org trash of $XDG_DATA_HOME: the
# tests' recycled files go to one inside the build directory, never the user's.
export XDG_DATA_HOME="$build/xdg-data"
mkdir -p "$build"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "Initialising the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
# One wine server and one set of Wine's own services for the whole run,
# started before the tests so that the first of them does not wait for it.
wineserver -p 60 >/dev/null 2>&1 || true
wineboot >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DTIDORA_WERROR=$werror -DTIDORA_BUILD_UI=OFF -DTIDORA_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs")
echo "Windows build and tests under Wine: $((SECONDS - start)) s"
