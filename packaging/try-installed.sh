#!/usr/bin/env bash
# Runs inside an X server (packaging/check-deb.sh starts Xvfb): starts the
# installed program, waits for its main window, opens Help from the "?" menu
# and checks the help window's caption, which names a missing help file.
set -euo pipefail
title="Tidora 1.2"

/usr/bin/tidora &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

find_window() {  # find_window <exact title> <seconds>
  local deadline=$((SECONDS + $2)) w
  while ((SECONDS < deadline)); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    if [[ -n $w ]]; then echo "$w"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "try-installed: the program ended" >&2; return 1; }
    sleep 0.2
  done
  return 1
}

main=$(find_window "$title" 30) || { echo "try-installed: no window \"$title\"" >&2; exit 1; }
echo "try-installed: main window $main"
xdotool windowfocus --sync "$main"
sleep 0.5
# Alt alone moves into the menu bar; "?" is its third menu, Help its first item.
xdotool key --delay 150 alt Right Right Down Return

if help=$(find_window "$title - Help" 10); then
  echo "try-installed: help window $help found the installed help file"
  exit 0
fi
if find_window "$title - Help - Tidora.HLP not found" 1 >/dev/null; then
  echo "try-installed: Help did not find the installed Tidora.HLP" >&2
else
  echo "try-installed: Help opened no window" >&2
fi
exit 1
