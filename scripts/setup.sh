#!/usr/bin/env bash
# Installs the Debian packages Tidora needs to build and test; installs only what is missing.
# Usage: scripts/setup.sh [--windows]   (--windows adds the mingw-w64 cross compiler, Wine and
#        what the Windows packages are made with; the Windows build takes CLI11 and
#        nlohmann/json, header-only, from the same packages)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core fonts-liberation2
  time fd-find
  at-spi2-core dbus python3-pyatspi
  qt6ct
  desktop-file-utils appstream
  clang libclang-rt-dev clang-tidy-14 clang-format-14
  groff-base man-db systemd
)
if [[ "${1:-}" == "--windows" ]]; then
  # The cross compiler, Wine, the icon's tools (rsvg-convert, icotool), the
  # installers' compilers and the zip tools.
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine librsvg2-bin icoutils nsis wixl zip unzip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
