#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine the way a user gets
# it: installs it (dpkg -i, then apt-get -f install for what it still needs),
# validates the installed desktop entry and metainfo, starts /usr/bin/tidora
# under Xvfb, waits for its window, opens Help and checks that the help file
# was found, and removes the package again.
# Usage: packaging/check-deb.sh [build-dir]     (needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
id=io.github.tidora.Tidora
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

if dpkg-query -W -f='${Status}' tidora 2>/dev/null | grep -q "install ok installed"; then
  echo "check-deb: tidora is already installed on this machine; leaving it alone" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTIDORA_BUILD_TESTS=OFF -DTIDORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tidora
rm -f "$build"/tidora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tidora_*.deb)
echo "check-deb: built $deb"

home=$(mktemp -d)
cleanup() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y tidora >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

if ! "${sudo[@]}" dpkg -i "$deb"; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -f install -y
fi
dpkg-query -W -f='${Status}' tidora | grep -q "install ok installed"

examples=/usr/share/doc/tidora/examples
for f in /usr/bin/tidora /usr/share/tidora/Tidora.HLP /usr/share/applications/$id.desktop \
         /usr/share/metainfo/$id.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$id.svg \
         /usr/share/man/man1/tidora.1.gz /usr/share/doc/tidora/copyright \
         $examples/tidora-nightly.service \
         $examples/tidora-nightly.timer $examples/nightly.ini $examples/README.md; do
  [[ -e $f ]] || { echo "check-deb: $f is not installed" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/$id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml

# The command line needs no display; its manual page and the example timer
# are readable by man and systemd.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tidora --version | grep -qx "tidora [0-9.]*"
man -l /usr/share/man/man1/tidora.1.gz >/dev/null
XDG_RUNTIME_DIR=$home systemd-analyze --user verify $examples/tidora-nightly.timer \
  $examples/tidora-nightly.service
echo "check-deb: the command line, its manual page and the example timer work"

# A fresh home: the first start writes its settings into a throwaway
# configuration directory. The X server is the tests' own (it picks a free
# display itself, so that another server started at the same moment never
# takes the same number, as xvfb-run -a can).
HOME=$home XDG_CONFIG_HOME=$home/.config sh -c '. tests/ui/xvfb_common.sh
  xvfb_setup check-deb
  xvfb_start -screen 0 1280x1024x24 || exit 1
  xvfb_run packaging/try-installed.sh; status=$?
  xvfb_cleanup
  exit $status'
echo "check-deb: the installed package works"
