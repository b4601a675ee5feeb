#!/usr/bin/env bash
# Builds the Windows packages, from the project root on Debian:
#   dist/tidora-<version>-windows-x64.zip   the portable program (tidora.exe,
#                                           tidora.com, Tidora.HLP, README.txt)
#   dist/tidora-<version>-setup.exe         the installer (NSIS)
#   dist/tidora-<version>-x64.msi           the same per machine, for managed
#                                           deployment (wixl)
# The programs are a release build with mingw-w64, statically linked (no DLL
# travels with them) and stripped.
# With --check, the installer is then installed silently under Wine (a Wine
# prefix of its own), the installed programs are started once, and it is
# uninstalled again; run it on a display (scripts/test-windows.sh does).
# Environment: TIDORA_WINDOWS_RELEASE_BUILD (default build/windows-release),
# TIDORA_JOBS (default the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TIDORA_JOBS:-$(nproc)}
check=false
[[ "${1:-}" == "--check" ]] && check=true

scripts/setup.sh --windows

build=${TIDORA_WINDOWS_RELEASE_BUILD:-build/windows-release}
[[ "$build" == /* ]] || build=$PWD/$build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DTIDORA_BUILD_UI=OFF -DTIDORA_BUILD_TESTS=OFF -DTIDORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tidora_win32 tidora_console

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage" dist
x86_64-w64-mingw32-strip -o "$stage/tidora.exe" "$build/ui/win32/tidora.exe"
x86_64-w64-mingw32-strip -o "$stage/tidora.com" "$build/ui/win32/tidora.com"
cp data/Tidora.HLP "$stage/"
cp "$build/ui/win32/tidora.ico" "$stage/"
# Windows' own line ends, for Notepad.
sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt >"$stage/README.txt"

zip=dist/tidora-$version-windows-x64.zip
rm -f "$zip"
(cd "$stage" && zip -q -X -9 "$OLDPWD/$zip" tidora.exe tidora.com Tidora.HLP README.txt)
setup=dist/tidora-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$PWD/$setup" \
         packaging/windows/tidora.nsi
msi=dist/tidora-$version-x64.msi
(cd "$stage" && wixl -a x64 -D VERSION="$version" -o "$OLDPWD/$msi" \
      "$OLDPWD/packaging/windows/tidora.wxs")
ls -l "$zip" "$setup" "$msi"

$check || exit 0

# The installers under Wine: installed, the installed programs started
# once, then removed again.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[[ -f "$WINEPREFIX/system.reg" ]] || wineboot -i >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
fail() { echo "package check: $*" >&2; exit 1; }
windows_path() { winepath -u "$1" 2>/dev/null; }

# Once for the current user (with the PATH entry), once for all users.
for mode in CurrentUser AllUsers; do
  if [[ $mode == CurrentUser ]]; then
    root=HKCU
    path_key='HKCU\Environment'
    folder=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')\\Programs\\Tidora
  else
    root=HKLM
    path_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
    folder=$(wine cmd /c echo %ProgramW6432% 2>/dev/null | tr -d '\r')\\Tidora
  fi
  programs=$(windows_path "$folder")
  wine "$setup" /S /$mode /PATH </dev/null >/dev/null 2>&1 || fail "$mode: the installer failed"
  for file in tidora.exe tidora.com Tidora.HLP README.txt uninstall.exe; do
    [[ -f "$programs/$file" ]] || fail "$mode: $file was not installed in $programs"
  done
  wine reg query "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidora" /v DisplayName \
    2>/dev/null | grep -q Tidora || fail "$mode: no Apps & Features entry"
  wine reg query "$path_key" /v Path 2>/dev/null | grep -qi 'Tidora' \
    || fail "$mode: the program's directory is not on the PATH"
  out=$(wine "$programs/tidora.com" --version </dev/null 2>/dev/null | tr -d '\r')
  [[ "$out" == "tidora $version" ]] || fail "$mode: the installed tidora.com said '$out'"
  # The installed window program starts and keeps running (on the display
  # the caller gives) until it is ended after a moment.
  if [[ -n "${DISPLAY:-}" && $mode == CurrentUser ]]; then
    wine "$programs/tidora.exe" </dev/null >/dev/null 2>&1 &
    started=$!
    sleep 5
    kill -0 "$started" 2>/dev/null || fail "the installed tidora.exe did not keep running"
    wine taskkill /im tidora.exe /f >/dev/null 2>&1 || true
    wait "$started" 2>/dev/null || true
  fi
  wine "$programs/uninstall.exe" /S /$mode </dev/null >/dev/null 2>&1 || fail "$mode: the uninstaller failed"
  # The uninstaller copies itself away and returns at once: wait for it.
  for _ in $(seq 50); do [[ -e "$programs/tidora.exe" ]] || break; sleep 0.2; done
  [[ ! -e "$programs/tidora.exe" ]] || fail "$mode: tidora.exe is still there after the uninstall"
  wine reg query "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidora" >/dev/null 2>&1 \
    && fail "$mode: the Apps & Features entry is still there"
  if wine reg query "$path_key" /v Path 2>/dev/null | grep -qi 'Tidora'; then
    fail "$mode: the PATH entry is still there"
  fi
done
# The MSI, installed and removed quietly as a deployment tool does.
msi_windows=$(winepath -w "$PWD/$msi" 2>/dev/null)
wine msiexec /i "$msi_windows" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i failed"
programs=$(windows_path "$(wine cmd /c echo %ProgramW6432% 2>/dev/null | tr -d '\r')\\Tidora")
out=$(wine "$programs/tidora.com" --version </dev/null 2>/dev/null | tr -d '\r')
[[ "$out" == "tidora $version" ]] || fail "the MSI's tidora.com said '$out'"
wine msiexec /x "$msi_windows" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x failed"
[[ ! -e "$programs/tidora.exe" ]] || fail "tidora.exe is still there after msiexec /x"
echo "package check: installed, started and removed again (NSIS for each mode, MSI)"
