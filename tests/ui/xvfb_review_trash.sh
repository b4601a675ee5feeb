#!/bin/sh
# The whole road of a careful cleanup in the real program under Xvfb, by
# keyboard as a user would go: Start, Yes, the review window, Space to
# uncheck the first match, Move to trash, OK, then File > Undo last cleanup.
# The files are checked after each step; screenshots of the review window
# are kept.
# Usage: xvfb_review_trash.sh <tidora binary> <directory for the screenshots>
# Exit 77 (skipped) when Xvfb, xauth, xdotool or import is missing; in CI
# that is a failure.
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

xvfb_setup xvfb
mkdir -p "$tmp/home" "$tmp/config/tidora" "$tmp/work/sub" "$shots"
printf one > "$tmp/work/one.bak"
printf two > "$tmp/work/two.bak"
printf three > "$tmp/work/sub/three.bak"
printf keep > "$tmp/work/keep.txt"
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
MoveToTrash=1
ReviewMatches=1
[NumberOfFiles]
Number=1
[Files]
File1=*.BAK
INI

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
. "$TIDORA_XVFB_COMMON"
bak_count() { ls "$TIDORA_WORK"/*.bak "$TIDORA_WORK"/sub/*.bak 2>/dev/null | wc -l; }
fail() { echo "$1"; status=1; }
cd "$TIDORA_WORK"
"$TIDORA_BINARY" &
pid=$!
status=0
if main=$(wait_for '^Tidora 1\.2$'); then
  sleep 0.5
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key alt+a
  if start=$(wait_for 'Startinformation$'); then
    xdotool windowfocus "$start"
    xdotool key alt+y
    if review=$(wait_for 'Review matches$'); then
      sleep 0.5
      [ "$(bak_count)" -eq 3 ] || fail "files went before the review was answered"
      import -window root "$TIDORA_SHOTS/xvfb_review.png"
      xdotool windowfocus "$review"
      xdotool key space
      sleep 0.3
      import -window root "$TIDORA_SHOTS/xvfb_review_unchecked.png"
      xdotool key alt+m
      sleep 1
      xdotool key Return   # the totals
      sleep 0.5
      [ "$(bak_count)" -eq 1 ] || fail "not exactly the unchecked file stayed: $(bak_count) left"
      ls "$XDG_DATA_HOME/Trash/files" | grep -q . || fail "nothing is in the trash"
      main=$(wait_for '^Tidora 1\.2$')
      xdotool windowfocus "$main"
      xdotool key alt+f
      sleep 0.3
      xdotool key u
      sleep 1
      import -window root "$TIDORA_SHOTS/xvfb_undo.png"
      xdotool key Return   # how many came back
      sleep 0.5
      [ "$(bak_count)" -eq 3 ] || fail "undo did not put the files back: $(bak_count) there"
    else
      fail "the review window did not open"
    fi
  else
    fail "the start dialog did not open"
  fi
else
  fail "the main window did not appear"
fi
kill -0 $pid 2>/dev/null || fail "tidora ended by itself"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit $status
INSIDE

xvfb_start -screen 0 1024x768x24 || exit 1
xvfb_run env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
  XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb \
  TIDORA_BINARY="$binary" TIDORA_SHOTS="$(cd "$shots" && pwd)" TIDORA_WORK="$tmp/work" \
  TIDORA_XVFB_COMMON="$xvfb_common" sh "$tmp/inside.sh"
status=$?
for f in one.bak:one two.bak:two sub/three.bak:three keep.txt:keep; do
  [ "$(cat "$tmp/work/${f%%:*}" 2>/dev/null)" = "${f#*:}" ] || { echo "${f%%:*} is not as it was"; status=1; }
done
[ -z "$(ls "$tmp/data/Trash/info" 2>/dev/null)" ] || { echo "info files left in the trash"; status=1; }
[ $status -eq 0 ] && echo "screenshots: $shots/xvfb_review.png $shots/xvfb_review_unchecked.png $shots/xvfb_undo.png"
exit $status
