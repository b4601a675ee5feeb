#!/usr/bin/env bash
# Cross-builds Tidora for 64-bit Windows with mingw-w64 (the engine, the
# settings, the core of the windows, the command line and the native Win32
# program) and runs the tests under Wine through CTest: the window tests
# drive the real tidora.exe on a virtual display (Xvfb) of this script's own.
# Environment: TIDORA_WINDOWS_BUILD (default build/windows), TIDORA_WINEPREFIX
# (default the build directory's wineprefix), CI=true for -Werror,
# TIDORA_JOBS (default the number of processors), TIDORA_SCREENSHOTS=DIR for
# a PNG of the screen at each step the window tests name (look at them
# before calling a window done).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TIDORA_JOBS:-$(nproc)}
start=$SECONDS

scripts/setup.sh --windows

# Every window of the tests on a display of their own, never the user's.
if [[ -z "${TIDORA_ON_XVFB:-}" ]]; then
  exec env TIDORA_ON_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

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
# With no window manager, Wine draws the captions and frames itself.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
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
if [[ -n "${TIDORA_SCREENSHOTS:-}" ]]; then
  TIDORA_SCREENSHOTS=$(realpath -m "$TIDORA_SCREENSHOTS")
  mkdir -p "$TIDORA_SCREENSHOTS"
  export TIDORA_SCREENSHOTS
fi
# Every call under Wine goes through its one server: the walk's tests on
# many threads, which keep it busy for a minute, run after the others, so
# that tests waiting for a count or a window are not starved by them.
# On a busy machine Wine now and then fails to start a test program at all
# (it ends at once with no output): such a test gets one more try, and a
# test that fails twice fails the stage.
heavy='^(ParallelWalkTest|ParallelWalkSafety)\.'
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" -E "$heavy")
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" -R "$heavy")
if [[ -n "${TIDORA_SCREENSHOTS:-}" ]]; then
  for shot in "$TIDORA_SCREENSHOTS"/*.bmp; do
    [[ -f "$shot" ]] && convert "$shot" "${shot%.bmp}.png" && rm -f "$shot"
  done
fi
# The packages of a release build: the installer installed, started and
# removed again under Wine.
TIDORA_JOBS=$jobs scripts/package-windows.sh --check
echo "Windows build, tests and packages under Wine: $((SECONDS - start)) s"
