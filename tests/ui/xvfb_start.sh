#!/bin/sh
# Starts the real tidora under Xvfb with a fresh home and configuration,
# waits for the main window, photographs it, opens the start dialog with
# Alt+A, photographs that, answers it with Enter (No) and ends the program.
# A file that a Yes would delete (no question asked) must still be there.
# The main window's class must be the desktop entry's StartupWMClass, or docks
# would not match the window to the application.
# Usage: xvfb_start.sh <tidora binary> <directory for the screenshots>
# Exit 77 (skipped) when Xvfb, xauth, xdotool or import is missing; in CI
# (CI=true, where scripts/setup.sh installs them) that is a failure.
set -u
binary=$1
shots=${2:-.}
xvfb_common="$(cd "$(dirname "$0")" && pwd)/xvfb_common.sh"
. "$xvfb_common"

xvfb_require Xvfb xauth xdotool import
if [ -e "$(dirname "$binary")/Tidora.INI" ]; then
  echo "a Tidora.INI beside $binary would be used instead of the test's own settings"
  exit 1
fi

desktop="$(dirname "$0")/../../packaging/io.github.tidora.Tidora.desktop"
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wmclass" ] || { echo "no StartupWMClass in $desktop"; exit 1; }

xvfb_setup xvfb
mkdir -p "$tmp/home" "$tmp/config/tidora" "$tmp/work/sub one" "$tmp/work/sub two" "$shots"
: > "$tmp/work/keep.txt"
# Yes would delete this one without a question.
echo "Yes deletes me" > "$tmp/work/sub one/yes-would-delete.XVFB"
# Options and patterns, one of them for that file; the directory is the test's own.
cat > "$tmp/config/tidora/Tidora.INI" <<INI
[Options]
IncludeSubdirs=1
ConfirmDelete=0
IncludeHiddenFiles=0
IncludeReadOnlyFiles=0
AllDrives=0
LokalHarddisks=0
Networkdrives=0
LastDirectory=$tmp/work
[NumberOfFiles]
Number=2
[Files]
File1=*.XVFB
File2=~*.NONE
INI

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
. "$TIDORA_XVFB_COMMON"
cd "$TIDORA_WORK"
"$TIDORA_BINARY" &
pid=$!
status=0
if main=$(wait_for '^Tidora 1\.2$'); then
  sleep 0.5
  import -window root "$TIDORA_SHOTS/xvfb_main.png"
  if command -v xprop >/dev/null 2>&1; then
    class=$(xprop -id "$main" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    [ "$class" = "$TIDORA_WMCLASS" ] ||
      { echo "window class '$class', desktop entry StartupWMClass '$TIDORA_WMCLASS'"; status=1; }
  fi
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key alt+a
  if start=$(wait_for 'Startinformation$'); then
    sleep 0.5
    import -window root "$TIDORA_SHOTS/xvfb_start.png"
    xdotool windowfocus "$start"
    xdotool key Return
    wait_for '^Tidora 1\.2$' >/dev/null || { echo "the main window did not come back"; status=1; }
    # Time enough for the run a Yes would have started.
    sleep 1
  else
    echo "the start dialog did not open"; status=1
  fi
else
  echo "the main window did not appear"; status=1
fi
kill -0 $pid 2>/dev/null || { echo "tidora ended by itself"; status=1; }
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit $status
INSIDE

xvfb_start -screen 0 1024x768x24 || exit 1
xvfb_run env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp" \
  QT_QPA_PLATFORM=xcb TIDORA_BINARY="$binary" TIDORA_SHOTS="$(cd "$shots" && pwd)" \
  TIDORA_WORK="$tmp/work" TIDORA_WMCLASS="$wmclass" TIDORA_XVFB_COMMON="$xvfb_common" sh "$tmp/inside.sh"
status=$?
[ -e "$tmp/work/keep.txt" ] || { echo "a file of the test directory went missing"; status=1; }
[ -e "$tmp/work/sub one/yes-would-delete.XVFB" ] ||
  { echo "Enter in the start dialog answered Yes: the matching file was deleted"; status=1; }
[ $status -eq 0 ] && echo "screenshots: $shots/xvfb_main.png $shots/xvfb_start.png"
exit $status
