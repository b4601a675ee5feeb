# The X server of the tests that run the real program under Xvfb, sourced
# by each of them (POSIX sh).
#
# xvfb_require TOOL...   a missing tool skips the test (exit 77); in CI
#                        (CI=true, where scripts/setup.sh installs them) it
#                        fails it.
# xvfb_setup NAME        makes the test's own directory $tmp and arranges
#                        that xvfb_cleanup runs on every way out: the end of
#                        the script, an exit anywhere, SIGINT, SIGTERM, SIGHUP.
# xvfb_start XVFB-ARGS   starts the server and exports DISPLAY and XAUTHORITY.
#                        The server picks its display itself (-displayfd): it
#                        takes the first number whose lock file it can create,
#                        so that tests and ctest runs at the same time never
#                        share one. It listens on no network port and lets in
#                        only clients with the cookie in $tmp/Xauthority.
# xvfb_run CMD...        runs CMD under the server and returns its status; a
#                        signal stops it with the server.
# xvfb_cleanup           stops CMD and the server, and removes $tmp.
# wait_for PATTERN       under the server: waits up to 10 s for a visible window
#                        whose name matches, and prints its id. A script run by
#                        xvfb_run sources this file again for it: the test sets
#                        $xvfb_common to this file's path and passes it on.

xvfb_pid=
xvfb_child=
tmp=

wait_for() {  # window name pattern; prints the first window id
  i=0
  while [ $i -lt 100 ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

xvfb_require() {
  for xvfb_tool in "$@"; do
    command -v "$xvfb_tool" >/dev/null 2>&1 && continue
    if [ "${CI:-}" = true ]; then
      echo "$xvfb_tool is not installed (scripts/setup.sh installs it)"; exit 1
    fi
    echo "skipped: $xvfb_tool is not installed"; exit 77
  done
}

xvfb_cleanup() {
  for xvfb_stop in $xvfb_child $xvfb_pid; do
    kill "$xvfb_stop" 2>/dev/null
    wait "$xvfb_stop" 2>/dev/null
  done
  xvfb_child=
  xvfb_pid=
  [ -n "$tmp" ] && rm -rf "$tmp"
  tmp=
}

xvfb_setup() {
  tmp=$(mktemp -d "/tmp/tidora-$1-XXXXXX") || exit 1
  trap xvfb_cleanup EXIT
  # exit runs the EXIT trap; the status is the shell's for that signal.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

xvfb_start() {
  XAUTHORITY="$tmp/Xauthority"
  export XAUTHORITY
  # The display is not known before the server has picked it: the cookie is
  # one for any display of this machine (family "wild", no display number).
  : >"$XAUTHORITY"
  xvfb_cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$xvfb_cookie" |
    xauth -q -f "$XAUTHORITY" nmerge - || { echo "xauth cannot write $XAUTHORITY"; return 1; }
  : >"$tmp/display"
  Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" "$@" 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  # The number is written, with a line end, once the server takes clients.
  xvfb_wait=0
  until [ "$(wc -l <"$tmp/display")" -ge 1 ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      xvfb_pid=
      echo "Xvfb did not start:"; tail -n 20 "$tmp/xvfb.log"; return 1
    fi
    xvfb_wait=$((xvfb_wait + 1))
    [ $xvfb_wait -lt 600 ] || { echo "Xvfb did not come up within a minute"; return 1; }
    sleep 0.1
  done
  DISPLAY=":$(cat "$tmp/display")"
  export DISPLAY
}

xvfb_run() {
  "$@" &
  xvfb_child=$!
  wait "$xvfb_child"
  xvfb_status=$?
  xvfb_child=
  return $xvfb_status
}
