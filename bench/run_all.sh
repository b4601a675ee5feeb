#!/usr/bin/env bash
# Runs the cleanup benchmarks side by side - floor, find, engine, program
# (offscreen) and program (Xvfb) - round after round, each on a freshly
# written copy of the same tree, and prints the medians and the ratios to the
# floor. See bench/README.md.
#
#   bench/run_all.sh [--rounds N] [--build DIR] [--work DIR] [--seed N]
#                    [--files N] [--dirs N] [--only floor,floor_stat,find,...] [--keep]
#
# program_held (not in the default list: it takes ten seconds a round) is
# the program under Xvfb while one deletion hangs for 10 s; its figure that
# counts is 'events', the longest wait of the window's events.
#
# --build: the build directory holding bench/ (default build/bench, built
#          with -DCMAKE_BUILD_TYPE=RelWithDebInfo). --work: where the trees are
#          written (default a new directory under /var/tmp: a disk file system,
#          not tmpfs). --only: the benchmarks to run; floor is always added.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
build=build/bench
work=""
seed=1
files=200000
dirs=4000
only="floor,floor_stat,find,engine,program_offscreen,program_xvfb"
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --dirs) dirs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ ",$only," == *",floor,"* ]] || only="floor,$only"

bin="$build/bench"
for tool in bench_make_tree bench_floor; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: build the bench targets first" >&2; exit 1; }
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d /var/tmp/tidora-bench.XXXXXX)
else
  mkdir -p "$work"
fi
work=$(cd "$work" && pwd)
results="$work/results.tsv"
: >"$results"

benches=()
IFS=',' read -r -a wanted <<<"$only"
for b in "${wanted[@]}"; do
  case "$b" in
    floor | floor_stat | floor_threads8 | find) benches+=("$b") ;;
    engine | engine_1thread | engine_no_count | engine_filters) [[ -x "$bin/bench_engine_run" ]] && benches+=("$b") || echo "skipping $b: no $bin/bench_engine_run" >&2 ;;
    program_offscreen | program_xvfb | program_held)
      if [[ ! -x "$bin/bench_program_run" ]]; then
        echo "skipping $b: no $bin/bench_program_run (the UI is not built)" >&2
      elif [[ "$b" != program_offscreen ]] && ! command -v Xvfb >/dev/null; then
        echo "skipping $b: no Xvfb (Debian package xvfb)" >&2
      else
        benches+=("$b")
      fi ;;
    *) echo "unknown benchmark $b" >&2; exit 2 ;;
  esac
done

# One X server for the whole run, so that its start-up is in no figure.
xvfb_pid=""
display=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ $keep -eq 1 ]] || rm -rf "$work"/tree.* "$work"/home.*
}
trap cleanup EXIT
if [[ " ${benches[*]} " == *" program_xvfb "* || " ${benches[*]} " == *" program_held "* ]]; then
  for n in $(seq 91 120); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=":$n"
    break
  done
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
fi

command_for() {  # bench tree -> the command line, as words
  local b=$1 t=$2
  case "$b" in
    floor) echo "$bin/bench_floor $t" ;;
    floor_stat) echo "$bin/bench_floor --stat $t" ;;
    floor_threads8) echo "$bin/bench_floor --threads 8 $t" ;;
    find) echo "find $t -type f ( -iname *.bak -o -iname *.tmp ) -delete" ;;
    engine) echo "$bin/bench_engine_run $t" ;;
    engine_1thread) echo "$bin/bench_engine_run --threads 1 $t" ;;
    engine_no_count) echo "$bin/bench_engine_run --no-count $t" ;;
    engine_filters) echo "$bin/bench_engine_run --filters $t" ;;
    program_offscreen) echo "env QT_QPA_PLATFORM=offscreen HOME=$work/home.$b $bin/bench_program_run $t" ;;
    program_xvfb) echo "env QT_QPA_PLATFORM=xcb DISPLAY=$display HOME=$work/home.$b $bin/bench_program_run $t" ;;
    program_held) echo "env QT_QPA_PLATFORM=xcb DISPLAY=$display HOME=$work/home.$b $bin/bench_program_run --hold-ms 10000 $t" ;;
  esac
}

echo "cores: $(nproc); rounds: $rounds; tree: seed $seed, $files files, $dirs directories; work: $work"
echo "benchmarks: ${benches[*]}"
for round in $(seq 1 "$rounds"); do
  # Every other round in reverse, so that a drift of the machine's speed
  # favours no benchmark.
  order=("${benches[@]}")
  if (( round % 2 == 0 )); then
    order=()
    for (( i=${#benches[@]}-1; i>=0; i-- )); do order+=("${benches[$i]}"); done
  fi
  for b in "${order[@]}"; do
    tree="$work/tree.$b.$round"
    "$bin/bench_make_tree" --quiet --seed "$seed" --files "$files" --dirs "$dirs" "$tree"
    mkdir -p "$work/home.$b"
    expected=$("$bin/bench_make_tree" --count "$tree")
    sync
    read -r -a cmd <<<"$(command_for "$b" "$tree")"
    # find gets its pattern words literally: no shell expands them.
    set -f
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${cmd[@]}" >"$work/out.txt" 2>&1 || {
      echo "round $round: $b failed:" >&2; cat "$work/out.txt" >&2; }
    set +f
    left=$("$bin/bench_make_tree" --count "$tree")
    read -r pwall puser psys prss < <(tail -n 1 "$work/time.txt")
    line=$(grep -m1 '^BENCH ' "$work/out.txt" || true)
    get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
    wwall=$(get wall); wuser=$(get user); wsys=$(get sys); gap=$(get longest_gap_ms)
    egap=$(get longest_event_gap_ms)
    [[ -n "$wwall" ]] || { wwall=$pwall; wuser=$puser; wsys=$psys; }
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$b" "$pwall" "$puser" \
      "$psys" "$prss" "$wwall" "$wuser" "$wsys" "${gap:--}" "$expected" "$left" "${egap:--}" >>"$results"
    printf 'round %d %-18s wall %7.3fs  measured %7.3fs  deleted %d of %d%s\n' "$round" "$b" "$pwall" \
      "$wwall" $((expected - left)) "$expected" "$([[ -n "$gap" ]] && echo "  longest gap ${gap} ms")"
    [[ $keep -eq 1 ]] || rm -rf "$tree"
  done
done

echo
echo "Medians over $rounds rounds. 'measured' is the program's own figure for the cleanup (for the"
echo "program: Start click to the totals message); 'process' is the whole process from outside."
echo "Ratios are to the floor of the same round, then the median of those ratios. 'gap max' is the"
echo "longest interval between two message runs in any round (MessagePump::LongestGap, which leaves"
echo "out the time spent inside a message run); 'events' the longest time the window's events waited,"
echo "message runs included (a 1 ms timer)."
awk -F'\t' -v order="${benches[*]}" '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    if (n == 0) return 0
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { r = $1; b = $2
    pw[b] = pw[b] " " $3; pu[b] = pu[b] " " $4; ps[b] = ps[b] " " $5; rss[b] = rss[b] " " $6
    ww[b] = ww[b] " " $7; wu[b] = wu[b] " " $8; wsy[b] = wsy[b] " " $9
    if ($10 != "-" && (!(b in gap) || $10 + 0 > gap[b] + 0)) gap[b] = $10
    if ($13 != "-" && (!(b in egap) || $13 + 0 > egap[b] + 0)) egap[b] = $13
    if ($12 != 0) bad[b] = bad[b] " round " r ": " $12 " of " $11 " left"
    mwall[r, b] = $7; pwall[r, b] = $3; rounds[r] = 1 }
  END {
    printf "%-18s %9s %8s %9s %8s %8s %8s %10s %9s %9s\n", "benchmark", "measured", "ratio", "process", "ratio", "user", "sys", "peak RSS", "gap max", "events"
    n = split(order, names, " ")
    for (k = 1; k <= n; k++) {
      b = names[k]; mr = ""; pr = ""
      for (r in rounds) if ((r, b) in mwall && mwall[r, "floor"] > 0) {
        mr = mr " " mwall[r, b] / mwall[r, "floor"]; pr = pr " " pwall[r, b] / pwall[r, "floor"] }
      g = (b in gap) ? sprintf("%.1f ms", gap[b]) : "-"
      e = (b in egap) ? sprintf("%.1f ms", egap[b]) : "-"
      printf "%-18s %8.3fs %7.3fx %8.3fs %7.3fx %7.3fs %7.3fs %7.1fMB %9s %9s\n", b, median(ww[b]), median(mr),
        median(pw[b]), median(pr), median(wu[b]), median(wsy[b]), median(rss[b]) / 1024, g, e
    }
    for (b in bad) printf "NOT CLEAN: %s%s\n", b, bad[b]
  }' "$results"
echo "raw figures: $results"

# The long log, once: memory added, time per line, message gaps, scrolling.
if [[ -x "$bin/bench_long_log" ]]; then
  echo
  echo "Long log (1,000,000 lines):"
  "$bin/bench_long_log" --engine-only | sed 's/^BENCH /  /'
  QT_QPA_PLATFORM=offscreen HOME="$work" "$bin/bench_long_log" 2>/dev/null | grep '^BENCH' | sed 's/^BENCH /  /' || true
fi
