#!/bin/sh
# Photographs the real program's windows under Xvfb on a 1280x900 screen, in
# the looks a user may have: light (Qt's own), dark (qt6ct's "darker"
# palette), font18 (an 18 point desktop font through qt6ct) and scale2
# (QT_SCALE_FACTOR=2). For each look: the main window, Help, the filters
# dialog, its Add... dialog, the start summary, the review and the main
# window after the review was cancelled, as <look>_<window>.png.
# Everything runs in a temporary home on a tree made for it; the review is
# cancelled, so nothing is deleted or moved.
# Usage: scripts/screenshots.sh [tidora binary] [out dir] [look...]
#        (defaults build/dev/app/tidora, build/screenshots, all four looks)
set -u
cd "$(dirname "$0")/.."
binary=$(cd "$(dirname "${1:-build/dev/app/tidora}")" && pwd)/$(basename "${1:-build/dev/app/tidora}")
out=${2:-build/screenshots}
[ $# -gt 2 ] && shift 2 || set -- light dark font18 scale2
mkdir -p "$out" && out=$(cd "$out" && pwd)
common=$PWD/tests/ui/xvfb_common.sh
. "$common"
xvfb_require Xvfb xauth xdotool import

shoot() {
  look=$1
  xvfb_setup screenshots
  mkdir -p "$tmp/home" "$tmp/config/tidora" "$tmp/config/qt6ct"
  for d in alpha beta "gamma one" delta epsilon zeta eta theta iota kappa lambda; do
    mkdir -p "$tmp/work/$d"
  done
  head -c 3000 /dev/zero >"$tmp/work/alpha/big.XVFB"
  printf 'y' >"$tmp/work/beta/small.XVFB"
  cat >"$tmp/config/tidora/Tidora.INI" <<INI
[Options]
IncludeSubdirs=1
ConfirmDelete=1
IncludeHiddenFiles=0
IncludeReadOnlyFiles=0
AllDrives=0
LokalHarddisks=0
Networkdrives=0
LastDirectory=$tmp/work
MoveToTrash=1
ReviewMatches=1
[NumberOfFiles]
Number=2
[Files]
File1=*.XVFB
File2=*.*
[ProtectedDirectories]
Number=2
Dir1=node_modules
Dir2=$tmp/work/beta
INI
  theme=
  scale=1
  case $look in
    dark)
      theme=qt6ct
      printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
        >"$tmp/config/qt6ct/qt6ct.conf" ;;
    font18)
      theme=qt6ct
      printf '[Appearance]\ncustom_palette=false\nstyle=Fusion\n[Fonts]\nfixed="DejaVu Sans Mono,18,-1,5,50,0,0,0,0,0"\ngeneral="DejaVu Sans,18,-1,5,50,0,0,0,0,0"\n' \
        >"$tmp/config/qt6ct/qt6ct.conf" ;;
    scale2) scale=2 ;;
  esac
  cat >"$tmp/inside.sh" <<'INSIDE'
set -u
. "$TIDORA_XVFB_COMMON"
cd "$TIDORA_WORK"
"$TIDORA_BINARY" &
pid=$!
shot() { sleep 0.8; import -window root "$TIDORA_SHOTS/${TIDORA_LOOK}_$1.png"; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }
main=$(wait_for '^Tidora 1\.2$') || { echo "the main window did not appear"; kill $pid; exit 1; }
shot main
focus "$main"; xdotool key F1
if help=$(wait_for 'Help$'); then shot help; focus "$help"; xdotool key Escape; fi
focus "$main"; xdotool key alt+s; sleep 0.3; xdotool key f
if filters=$(wait_for 'filters$'); then
  shot filters
  focus "$filters"; xdotool key alt+d
  if entry=$(wait_for '^Protected directory$'); then shot protected; focus "$entry"; xdotool key Escape; fi
  sleep 0.3; focus "$filters"; xdotool key Escape
fi
sleep 0.5; focus "$main"; xdotool key alt+a
if start=$(wait_for 'Startinformation$'); then
  shot start
  focus "$start"; xdotool key alt+y
  if review=$(wait_for 'Review matches$'); then shot review; focus "$review"; xdotool key Escape; fi
fi
sleep 1; shot after
kill $pid; wait $pid 2>/dev/null
INSIDE
  xvfb_start -screen 0 1280x900x24 || return 1
  xvfb_run env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb ${theme:+QT_QPA_PLATFORMTHEME=$theme} \
    QT_SCALE_FACTOR=$scale TIDORA_LOOK="$look" TIDORA_BINARY="$binary" TIDORA_SHOTS="$out" \
    TIDORA_WORK="$tmp/work" TIDORA_XVFB_COMMON="$common" sh "$tmp/inside.sh"
  status=$?
  [ -e "$tmp/work/alpha/big.XVFB" ] || { echo "$look: a file of the tree went missing"; status=1; }
  xvfb_cleanup
  return $status
}

status=0
for look in "$@"; do shoot "$look" || status=1; done
echo "screenshots in $out"
exit $status
