#!/usr/bin/env bash
# The spread of the engine's eight-thread run over many rounds: every round
# on a fresh tree (bench_make_tree), on a file system of its own that only
# this script sees (a private mount namespace: tmpfs, or ext4 on a loop
# device without discard), so that a fault cannot reach anything else. Given
# two builds, they take turns (A B, B A, ...), so that a drift of the
# machine's speed favours neither. Prints each run's BENCH line and, per
# build, the median, the slowest round and their ratio. Needs root (mounts).
#
# Usage: bench/slow_rounds.sh [--rounds N] [--fs tmpfs|ext4] [--threads N] BUILD [BUILD_B]
#   BUILD: a build directory holding bench/bench_make_tree and bench/bench_engine_run
set -euo pipefail
rounds=15
fs=tmpfs
threads=8
while [[ $# -gt 0 && "$1" == --* ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --fs) fs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ $# -ge 1 ]] || { echo "usage: $0 [--rounds N] [--fs tmpfs|ext4] [--threads N] BUILD [BUILD_B]" >&2; exit 2; }
builds=("$@")
for b in "${builds[@]}"; do
  [[ -x "$b/bench/bench_engine_run" && -x "$b/bench/bench_make_tree" ]] ||
    { echo "$b: no bench programs" >&2; exit 2; }
done
work=$(mktemp -d)
out="$work/runs.txt"
export rounds fs threads work out
export builds_list="${builds[*]}"
unshare -m bash -c '
set -euo pipefail
mount --make-rprivate /
mkdir -p "$work/mnt"
if [[ $fs == tmpfs ]]; then
  mount -t tmpfs -o size=3g tmpfs "$work/mnt"
else
  truncate -s 3G "$work/ext4.img"
  mkfs.ext4 -q -N 600000 -E nodiscard "$work/ext4.img"
  mount -o loop,nodiscard "$work/ext4.img" "$work/mnt"
fi
read -r -a builds <<< "$builds_list"
one() {
  local build=$1 label=$2 round=$3
  "${builds[0]}/bench/bench_make_tree" --quiet "$work/mnt/tree" > /dev/null
  sync
  "$build/bench/bench_engine_run" --threads "$threads" "$work/mnt/tree" |
    grep "^BENCH" | sed "s|^|$label round=$round |" | tee -a "$out"
  left=$("${builds[0]}/bench/bench_make_tree" --count "$work/mnt/tree")
  [[ $left == 0 ]] || echo "LEFT $left after $label round $round" | tee -a "$out"
  rm -rf "$work/mnt/tree"
}
for round in $(seq 1 "$rounds"); do
  order=()
  for i in "${!builds[@]}"; do order+=("$i"); done
  (( round % 2 == 0 )) && order=($(printf "%s\n" "${order[@]}" | tac))
  for i in "${order[@]}"; do one "${builds[$i]}" "build$((i + 1))" "$round"; done
done
umount "$work/mnt"
'
python3 - "$out" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+) round=\d+ BENCH \S+ wall=([\d.]+)", line)
    if m:
        runs.setdefault(m.group(1), []).append(float(m.group(2)))
for label, walls in runs.items():
    median, slowest = statistics.median(walls), max(walls)
    print(f"{label}: rounds={len(walls)} median={median:.3f}s slowest={slowest:.3f}s "
          f"slowest/median={slowest / median:.2f}")
PY
rm -rf "$work"
