#!/bin/sh
# Starts the real tidora under Xvfb with the accessibility bus, runs a
# cleanup of a small tree by the keyboard and reads the windows over AT-SPI
# as a screen reader does (atspi_reader.py): names, the directory items, the
# question and the status bar, the meter, the totals, the log's lines, the
# help window and the filters' boxes of units.
# Usage: xvfb_atspi.sh <tidora binary>
# Exit 77 (skipped) when a tool is missing; in CI a missing Xvfb, xauth,
# xdotool or dbus-run-session is a failure.
set -u
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb_common.sh"
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "skipped: at-spi-bus-launcher is not installed"; exit 77; }
xvfb_require Xvfb xauth xdotool dbus-run-session
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

xvfb_setup atspi
mkdir -p "$tmp/home" "$tmp/config/tidora" "$tmp/work/a" "$tmp/work/b"
printf 'one' > "$tmp/work/a/one.bak"
printf 'two' > "$tmp/work/b/two.bak"
: > "$tmp/work/keep.txt"
cat > "$tmp/config/tidora/Tidora.INI" <<INI
[Options]
IncludeSubdirs=1
ConfirmDelete=1
IncludeHiddenFiles=0
IncludeReadOnlyFiles=0
AllDrives=0
LokalHarddisks=0
Networkdrives=0
LastDirectory=$tmp/work
[NumberOfFiles]
Number=1
[Files]
File1=*.BAK
INI

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
"$TIDORA_LAUNCHER" --launch-immediately &
bus=$!
# The program looks for the accessibility bus once, at its start: wait until
# the bus answers (a minute at most; a loaded machine is slow to start it).
tries=0
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ $tries -lt 600 ] || { echo "the accessibility bus never came up"; exit 1; }
  sleep 0.1
done
cd "$TIDORA_WORK"
"$TIDORA_BINARY" &
pid=$!
/usr/bin/python3 "$TIDORA_READER" "$TIDORA_WORK"
status=$?
kill -0 $pid 2>/dev/null || { echo "tidora ended by itself"; status=1; }
kill $pid 2>/dev/null
wait $pid 2>/dev/null
kill $bus 2>/dev/null
exit $status
INSIDE

xvfb_start -screen 0 1024x768x24 || exit 1
xvfb_run env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp" \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TIDORA_LAUNCHER="$launcher" \
  TIDORA_BINARY="$binary" TIDORA_READER="$here/atspi_reader.py" TIDORA_WORK="$tmp/work" \
  dbus-run-session -- sh "$tmp/inside.sh" 2>"$tmp/stderr"
status=$?
[ $status -eq 0 ] || grep -v -e 'fd limit' -e 'XDG_RUNTIME' "$tmp/stderr" | tail -20
[ -e "$tmp/work/keep.txt" ] || { echo "a file of the test directory went missing"; status=1; }
exit $status
