#!/usr/bin/env bash
# The program timed from outside, as a user sees it, beside the floors and
# the tools people would pick instead: each measurement a process of its own
# on a tree written fresh for it, in file systems this script mounts for
# itself, the order reversed every other round. Prints per setup the medians,
# the slowest round against the median and the ratios, then one table of all
# setups and the targets met or missed. See bench/README.md.
#
#   bench/run_outside.sh [--rounds N] [--setups tmpfs[:N],ext4[:N],disk[:N]] [--build DIR]
#                        [--files N] [--dirs N] [--only a,b,...] [--bench-rounds a:N,b:N,...]
#                        [--no-million] [--work DIR] [--drop-caches]
#   bench/run_outside.sh --summary WORK    (the tables again from WORK/results.tsv)
#
# Must run as root: it mounts a tmpfs and a loop-mounted ext4 image (in
# /dev/shm, made without discard) in a private mount namespace of its own,
# which nobody else sees and which goes away with the script. 'disk' is a
# directory on the file system of --work (default: a new one in /var/tmp).
# --bench-rounds measures the benchmarks named only in the first N rounds of
# each setup (the peers, say, where the spread of 15 rounds is no target).
# With --drop-caches the page cache is dropped before each measurement on the
# disk (this slows every other process of the machine: off by default).
#
# Every deleting command names its tree in its own arguments (--dir TREE with
# a settings file written here, or the tree as find's start), and every
# process gets a HOME and XDG directories made here: nothing outside the
# trees and homes made here is ever written.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=15
build=build/bench
setups="tmpfs,ext4"
files=300000
dirs=6000
only=""
bench_rounds=""
million=1
work=""
drop_caches=0
summary=""
all="floor floor_stat floor_threads8 find find_xargs fd cli window floor_list_threads8 floor_list_stat_threads8 cli_dry engine_1thread trash"
original_args=("$@")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --setups) setups=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --dirs) dirs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --bench-rounds) bench_rounds=$2; shift 2 ;;
    --no-million) million=0; shift ;;
    --work) work=$2; shift 2 ;;
    --drop-caches) drop_caches=1; shift ;;
    --summary) summary=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# The tables: summarize "setups" "benchmarks" workdir (its results.tsv and memory.tsv).
summarize() {
  awk -F'\t' -v setups="$1" -v order="$2" -v memfile="$3/memory.tsv" '
  function sort(list, a,    n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n
  }
  function median(list,    n, a) {
    n = sort(list, a)
    if (n == 0) return 0
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function maximum(list,    n, a) { n = sort(list, a); return n ? a[n] : 0 }
  # The median over the rounds of figure(b) / figure(base) in the same round.
  function ratio(s, b, base, bcol, basecol,    r, list) {
    list = ""
    for (r = 1; r <= maxround; r++)
      if ((s, r, b) in fig && (s, r, base) in fig && fig[s, r, base, basecol] > 0)
        list = list " " fig[s, r, b, bcol] / fig[s, r, base, basecol]
    return median(list)
  }
  function has(s, b) { return (s, b) in seen }
  function verdict(value, limit) { return value <= limit ? "met" : "MISSED" }
  # One target of one setup: printed, and kept for the table (numbered by its name).
  function target(s, name, value, limit, detail,    i) {
    for (i = 1; i <= ntargets; i++) if (tname[i] == name) break
    if (i > ntargets) { ntargets = i; tname[i] = name }
    tval[s, i] = sprintf("%.2f%s, %s", value, (limit == 30 ? " MB" : "x"), verdict(value, limit))
    printf "%-6s %-70s %7.2f  %s%s\n", s, name, value, verdict(value, limit), (detail == "" ? "" : "  " detail)
  }
  { s = $1; r = $2; b = $3
    fig[s, r, b] = 1; fig[s, r, b, "process"] = $4; fig[s, r, b, "own"] = $5; fig[s, r, b, "undo"] = $12
    seen[s, b] = 1; if (r > maxround) maxround = r; if (r > nrounds[s]) nrounds[s] = r
    proc[s, b] = proc[s, b] " " $4; own[s, b] = own[s, b] " " $5; usr[s, b] = usr[s, b] " " $6
    sys[s, b] = sys[s, b] " " $7; rss[s, b] = rss[s, b] " " $8
    if (b == "trash") { und[s] = und[s] " " $12; look[s] = look[s] " " $13; cnt[s] = cnt[s] " " $9 }
    if ($11 != 1) bad[s, b] = bad[s, b] " " r }
  END {
    while ((getline line < memfile) > 0) { split(line, m, "\t"); mem[m[1]] = line }
    ns = split(setups, sl, " "); nb = split(order, bl, " ")
    # What each row is: the figure it is timed by, and the floor it is set against.
    col["floor"] = "process"; col["floor_stat"] = "process"; col["floor_threads8"] = "process"
    col["find"] = "process"; col["find_xargs"] = "process"; col["fd"] = "process"; col["cli"] = "process"
    col["cli_dry"] = "process"; col["floor_list_threads8"] = "process"; col["engine_1thread"] = "own"
    col["floor_list_stat_threads8"] = "process"
    col["window"] = "own"; col["trash"] = "own"
    title["floor"] = "floor (getdents64 + unlinkat, 1 thread)"; title["floor_stat"] = "floor_stat (+ statx of each match)"
    title["floor_threads8"] = "parallel floor, 8 threads"; title["find"] = "find -delete"
    title["find_xargs"] = "find | xargs -P8 rm"; title["fd"] = "fd -X rm (8 threads)"
    title["cli"] = "tidora --run (process)"; title["window"] = "window, Yes clicked to totals"
    title["floor_list_threads8"] = "list-and-match floor, 8 threads"; title["cli_dry"] = "tidora --run --dry-run (process)"
    title["floor_list_stat_threads8"] = "list-and-match floor + statx of each match, 8 threads"
    short["window"] = "window"; short["cli"] = "tidora --run"; short["cli_dry"] = "dry run"
    short["trash"] = "the move into the trash"
    title["engine_1thread"] = "one-thread walk (engine --threads 1)"; title["trash"] = "window: move into the trash (200,000-file tree)"
    for (k = 1; k <= ns; k++) {
      s = sl[k]
      printf "%s: median of %d rounds; ratio: median of the per-round ratios to the floor (the floor as a process for process rows, its own figure for the others); slowest: the slowest round / the median\n", s, nrounds[s]
      printf "%-48s %9s %8s %8s %7s %7s %8s\n", "benchmark", "median", "ratio", "slowest", "user", "sys", "peak RSS"
      for (i = 1; i <= nb; i++) {
        b = bl[i]; if (!has(s, b)) continue
        list = col[b] == "own" ? own[s, b] : proc[s, b]
        med = median(list); slow[s, b] = med > 0 ? maximum(list) / med : 0
        rat[s, b] = ratio(s, b, "floor", col[b], col[b])
        printf "%-48s %8.3fs %7.2fx %7.2fx %6.3fs %6.3fs %6.1fMB\n", title[b], med, rat[s, b], slow[s, b],
          median(usr[s, b]), median(sys[s, b]), median(rss[s, b]) / 1024
      }
      if (has(s, "trash")) {
        med = median(und[s]); printf "%-48s %8.3fs %8s %7.2fx (the look at the trash before its dialog: %.3fs)\n",
          "window: Undo of that run, command to message", med, "", (med > 0 ? maximum(und[s]) / med : 0), median(look[s])
      }
      for (i = 1; i <= nb; i++) if ((s, bl[i]) in bad) printf "NOT CLEAN: %s in rounds%s\n", bl[i], bad[s, bl[i]]
      print ""
    }
    print "Targets (medians of the per-round ratios):"
    ntargets = 0
    for (k = 1; k <= ns; k++) {
      s = sl[k]
      if (has(s, "window") && has(s, "floor_threads8")) {
        target(s, "window / parallel floor, 8 threads (<= 1.2)", ratio(s, "window", "floor_threads8", "own", "own"), 1.2) }
      if (has(s, "cli") && has(s, "floor_threads8")) {
        target(s, "tidora --run / parallel floor, 8 threads (<= 1.2)", ratio(s, "cli", "floor_threads8", "process", "process"), 1.2) }
      for (i = 1; i <= nb; i++) {
        b = bl[i]; if (!has(s, b) || !(b in short)) continue
        target(s, "slowest round / median, " short[b] " (<= 1.5)", slow[s, b], 1.5) }
      if (has(s, "trash")) {
        med = median(und[s])
        target(s, "slowest round / median, Undo (<= 1.5)", (med > 0 ? maximum(und[s]) / med : 0), 1.5) }
      if (has(s, "cli_dry") && has(s, "floor_list_threads8")) {
        target(s, "dry run / list-and-match floor, 8 threads (<= 1.3)", ratio(s, "cli_dry", "floor_list_threads8", "process", "process"), 1.3) }
      if (has(s, "cli_dry") && has(s, "floor_list_stat_threads8")) {
        target(s, "dry run / list-and-match floor + statx, 8 threads (<= 1.3)", ratio(s, "cli_dry", "floor_list_stat_threads8", "process", "process"), 1.3) }
      if (has(s, "trash")) {
        target(s, sprintf("Undo / the move into the trash, %d files (<= 1.5)", median(cnt[s])), ratio(s, "trash", "trash", "undo", "own"), 1.5) }
      if (has(s, "engine_1thread") && has(s, "floor_stat")) {
        target(s, "one-thread walk / floor_stat (<= 1.10 on ext4)", ratio(s, "engine_1thread", "floor_stat", "own", "own"), 1.10) }
      if (s in mem) {
        split(mem[s], m, "\t"); d = (m[5] - m[3]) / 1024
        target(s, "tidora --run at a million matches: peak - start, MB (<= 30)", d, 30,
               sprintf("%.1f MB - %.1f MB (%d matches%s; dry run +%.1f MB)", m[5] / 1024, m[3] / 1024, m[2],
                       (m[6] == 0 ? "" : ", NOT CLEAN: " m[6] " left"), (m[4] - m[3]) / 1024)) }
    }
    print ""
    # The table of all setups: ratios to the floor, then the figures of the targets.
    printf "| benchmark |"; for (k = 1; k <= ns; k++) printf " %s |", sl[k]; printf "\n|---|"
    for (k = 1; k <= ns; k++) printf "---|"; printf "\n"
    printf "| floor, 1 thread |"; for (k = 1; k <= ns; k++) printf " %.3f s, 1.00x |", median(proc[sl[k], "floor"]); printf "\n"
    for (i = 1; i <= nb; i++) {
      b = bl[i]; if (b == "floor" || b == "trash") continue
      t = title[b]; gsub(/\|/, "\\|", t)
      printf "| %s |", t
      for (k = 1; k <= ns; k++) printf "%s", (has(sl[k], b) ? sprintf(" %.2fx |", rat[sl[k], b]) : " |")
      printf "\n"
    }
    printf "| the move into the trash / Undo, seconds |"
    for (k = 1; k <= ns; k++)
      printf "%s", (has(sl[k], "trash") ? sprintf(" %.3f s / %.3f s |", median(own[sl[k], "trash"]), median(und[sl[k]])) : " |")
    printf "\n"
    for (i = 1; i <= ntargets; i++) {
      printf "| %s |", tname[i]
      for (k = 1; k <= ns; k++) printf " %s |", ((sl[k], i) in tval ? tval[sl[k], i] : "")
      printf "\n"
    }
  }' "$3/results.tsv"
}

# The tables again from the raw figures of an earlier run.
if [[ -n "$summary" ]]; then
  summarize "$(cut -f1 "$summary/results.tsv" | awk '!seen[$0]++' | xargs)" \
    "$(cut -f3 "$summary/results.tsv" | awk '!seen[$0]++' | xargs)" "$summary"
  exit 0
fi

[[ $(id -u) -eq 0 ]] || { echo "run_outside.sh mounts file systems: run it as root" >&2; exit 1; }
# A private mount namespace, and every process at nice -15 (inherited).
if [[ -z "${TIDORA_OUTSIDE_NAMESPACE:-}" ]]; then
  exec env TIDORA_OUTSIDE_NAMESPACE=1 nice -n -15 unshare --mount --propagation private \
    bash "$0" "${original_args[@]}"
fi

bin=$(cd "$build" && pwd)
for tool in bench/bench_make_tree bench/bench_floor bench/bench_engine_run bench/bench_program_run app/tidora; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: build it first (see bench/README.md)" >&2; exit 1; }
done
for tool in Xvfb unshare /usr/bin/time mkfs.ext4 find xargs; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
fd_tool=$(command -v fdfind || command -v fd || true)

benches=()
wanted=${only:-$all}
for b in ${wanted//,/ }; do
  [[ " $all " == *" $b "* ]] || { echo "unknown benchmark $b" >&2; exit 2; }
  [[ $b == fd && -z "$fd_tool" ]] && { echo "skipping fd: no fdfind (Debian package fd-find)" >&2; continue; }
  benches+=("$b")
done
[[ " ${benches[*]} " == *" floor "* ]] || benches=(floor "${benches[@]}")
# A benchmark may be measured in fewer rounds than its setup: find:5,fd:5.
declare -A most_rounds
IFS=',' read -r -a given_bench_rounds <<<"$bench_rounds"
for given in "${given_bench_rounds[@]}"; do
  [[ $given == *:* && " $all " == *" ${given%%:*} "* ]] ||
    { echo "--bench-rounds: $given is not BENCHMARK:ROUNDS" >&2; exit 2; }
  most_rounds[${given%%:*}]=${given#*:}
done
# A setup may give its own number of rounds: tmpfs:15,ext4:7.
IFS=',' read -r -a given_setups <<<"$setups"
setup_list=()
declare -A rounds_of expected_of
for given in "${given_setups[@]}"; do
  s=${given%%:*}
  case "$s" in tmpfs | ext4 | disk) ;; *) echo "unknown setup $s" >&2; exit 2 ;; esac
  setup_list+=("$s")
  rounds_of[$s]=$rounds
  [[ $given == *:* ]] && rounds_of[$s]=${given#*:}
done

if [[ -z "$work" ]]; then work=$(mktemp -d /var/tmp/tidora-outside.XXXXXX); else mkdir -p "$work"; fi
work=$(cd "$work" && pwd)
image=""
mounted=()
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  [[ -n "$image" ]] && rm -f "$image"
  rm -rf "$work"/disk
}
trap cleanup EXIT

# One X server for the whole run, so that its start-up is in no figure.
display=""
for n in $(seq 91 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=":$n"
  break
done
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
[[ -e /tmp/.X11-unix/X${display#:} ]] || { echo "Xvfb did not start" >&2; exit 1; }

# The options of the benchmark tree's cleanup, for the command line: every
# subdirectory, hidden and read-only files, no question per file.
settings="$work/Tidora.INI"
cat >"$settings" <<'EOF'
[Options]
IncludeSubdirs=1
ConfirmDelete=0
IncludeHiddenFiles=1
IncludeReadOnlyFiles=1
AllDrives=0
LokalHarddisks=0
Networkdrives=0
EOF
patterns=(--pattern '*.BAK' --pattern '*.TMP')

# Sets dir to the directory the trees go into. Not run in a subshell: it
# notes the mounts and the image for the cleanup.
mount_setup() {  # setup
  local s=$1
  case "$s" in
    tmpfs)
      dir="$work/tmpfs"; mkdir -p "$dir"
      mount -t tmpfs -o size=12g,mode=0700 tidora-outside "$dir"
      mounted+=("$dir") ;;
    ext4)
      dir="$work/ext4"; mkdir -p "$dir"
      image=$(mktemp /dev/shm/tidora-outside.XXXXXX.img)
      truncate -s 8G "$image"
      # Enough inodes for the million-match tree beside a round's tree.
      mkfs.ext4 -q -F -E nodiscard -N 2000000 "$image"
      mount -o loop,nodiscard "$image" "$dir"
      mounted+=("$dir") ;;
    disk)
      dir="$work/disk"; mkdir -p "$dir" ;;
  esac
}

unmount_setup() {
  local dir=$1
  if [[ " ${mounted[*]} " == *" $dir "* ]]; then
    umount "$dir"
    local kept=()
    for m in "${mounted[@]}"; do [[ $m == "$dir" ]] || kept+=("$m"); done
    mounted=("${kept[@]}")
  fi
  if [[ -n "$image" && $dir == "$work/ext4" ]]; then rm -f "$image"; image=""; fi
}

make_home() {  # dir -> a fresh HOME with its XDG directories
  local h=$1
  mkdir -p "$h/.config" "$h/.local/share" "$h/.local/state" "$h/.cache" "$h/run"
  chmod 700 "$h/run"
}

home_env() {  # home -> the environment words every measured process gets
  local h=$1
  echo "HOME=$h XDG_CONFIG_HOME=$h/.config XDG_DATA_HOME=$h/.local/share XDG_STATE_HOME=$h/.local/state XDG_CACHE_HOME=$h/.cache XDG_RUNTIME_DIR=$h/run"
}

command_for() {  # bench tree -> the command in the array cmd
  local b=$1 t=$2
  case "$b" in
    floor) cmd=("$bin/bench/bench_floor" "$t") ;;
    floor_stat) cmd=("$bin/bench/bench_floor" --stat "$t") ;;
    floor_threads8) cmd=("$bin/bench/bench_floor" --threads 8 "$t") ;;
    floor_list_threads8) cmd=("$bin/bench/bench_floor" --list --threads 8 "$t") ;;
    floor_list_stat_threads8) cmd=("$bin/bench/bench_floor" --list --stat --threads 8 "$t") ;;
    find) cmd=(find "$t" -type f '(' -iname '*.bak' -o -iname '*.tmp' ')' -delete) ;;
    find_xargs)  # $0 is the tree
      # shellcheck disable=SC2016
      cmd=(bash -c 'find "$0" -type f \( -iname "*.bak" -o -iname "*.tmp" \) -print0 | xargs -0 -P8 rm -f' "$t") ;;
    # The names that end in .bak or .tmp, any case, hidden ones included.
    fd) cmd=("$fd_tool" -u -t f -i -j 8 '\.(bak|tmp)$' "$t" -X rm -f) ;;
    cli) cmd=("$bin/app/tidora" --run --yes --settings "$settings" --dir "$t" "${patterns[@]}") ;;
    cli_dry) cmd=("$bin/app/tidora" --run --dry-run --settings "$settings" --dir "$t" "${patterns[@]}") ;;
    window) cmd=(env QT_QPA_PLATFORM=xcb "DISPLAY=$display" "$bin/bench/bench_program_run" "$t") ;;
    trash) cmd=(env QT_QPA_PLATFORM=xcb "DISPLAY=$display" "$bin/bench/bench_program_run" --trash "$t") ;;
    engine_1thread) cmd=("$bin/bench/bench_engine_run" --threads 1 "$t") ;;
  esac
}

# One measurement: a fresh tree, the command timed from outside, the tree
# checked and removed. Appends one line to the setup's results.
measure() {  # setup dir round bench
  local s=$1 dir=$2 round=$3 b=$4
  local tree="$dir/tree.$b.$round" home="$dir/home.$b.$round"
  local tree_files=$files tree_dirs=$dirs
  # The trash run: about 20,000 files, the 200,000-file tree of seed 1.
  [[ $b == trash ]] && { tree_files=200000; tree_dirs=4000; }
  "$bin/bench/bench_make_tree" --quiet --threads 8 --files "$tree_files" --dirs "$tree_dirs" "$tree"
  make_home "$home"
  local expected left
  # The same tree every time: counted once per setup.
  [[ -n "${expected_of[$s.$tree_files]:-}" ]] ||
    expected_of[$s.$tree_files]=$("$bin/bench/bench_make_tree" --count "$tree")
  expected=${expected_of[$s.$tree_files]}
  sync -f "$dir"
  if [[ $s == disk && $drop_caches -eq 1 ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
  local cmd=()
  command_for "$b" "$tree"
  case "$tree" in "$dir"/tree.*) ;; *) echo "refusing: $tree" >&2; exit 1 ;; esac
  local out=$work/out.txt
  [[ $b == cli || $b == cli_dry ]] && out=/dev/null
  local from to status=0
  from=${EPOCHREALTIME/,/.}
  # shellcheck disable=SC2046
  env $(home_env "$home") /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "${cmd[@]}" \
    >"$out" 2>"$work/err.txt" || status=$?
  to=${EPOCHREALTIME/,/.}
  left=$("$bin/bench/bench_make_tree" --count "$tree")
  local user sys rss
  read -r user sys rss < <(tail -n 1 "$work/time.txt")
  local line="" own="" undo="-" look="-" back="-"
  [[ -s $work/out.txt && $out != /dev/null ]] && line=$(grep -m1 '^BENCH ' "$work/out.txt" || true)
  get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
  case "$b" in
    window | trash) own=$(awk -v ms="$(get yes_to_totals_ms)" 'BEGIN { printf "%.6f", ms / 1000 }') ;;
    floor* | engine_1thread) own=$(get wall) ;;
  esac
  if [[ $b == trash ]]; then
    undo=$(awk -v ms="$(get undo_ms)" 'BEGIN { printf "%.6f", ms / 1000 }')
    look=$(awk -v ms="$(get undo_look_ms)" 'BEGIN { printf "%.6f", ms / 1000 }')
    back=$(get put_back)
    # Undo put every file back: the trash keeps none of them.
    local in_trash
    in_trash=$(find "$home/.local/share/Trash/files" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    [[ $in_trash -eq 0 ]] || echo "round $round: $in_trash files left in the trash" >&2
  fi
  local process
  process=$(awk -v a="$from" -v b="$to" 'BEGIN { printf "%.6f", b - a }')
  [[ -n "$own" ]] || own=$process
  # Clean: the deleting runs left nothing to delete; the dry runs and the
  # trash run with its undo left every match in its place.
  local clean=1
  case "$b" in
    floor_list_threads8 | floor_list_stat_threads8 | cli_dry | trash) [[ $left -eq $expected ]] || clean=0 ;;
    *) [[ $left -eq 0 ]] || clean=0 ;;
  esac
  [[ $b == trash && $back != "$expected" ]] && clean=0
  if [[ $status -ne 0 || $clean -eq 0 ]]; then
    echo "round $round: $b: exit $status, $left of $expected matches left" >&2
    head -c 2000 "$work/err.txt" >&2 || true
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$s" "$round" "$b" "$process" \
    "$own" "$user" "$sys" "$rss" "$expected" "$left" "$clean" "$undo" "$look" >>"$results"
  printf '%-6s round %2d %-20s process %7.3fs  figure %7.3fs%s\n' "$s" "$round" "$b" "$process" "$own" \
    "$([[ $b == trash ]] && echo "  undo ${undo}s")"
  remove_tree "$tree"
  rm -rf "$home"
}

remove_tree() {  # a tree made here, removed on 8 threads
  find "$1" -mindepth 2 -maxdepth 2 -print0 | xargs -0 -r -P8 -n 4 rm -rf --
  rm -rf "$1"
}

# The command line's memory at a million matches against its start: the peak
# resident size of a run (and of a dry run) of a tree of about a million
# matches, and that of the same command on an empty directory.
measure_memory() {  # setup dir
  local s=$1 dir=$2
  local tree="$dir/tree.million" empty="$dir/tree.empty" home="$dir/home.million"
  "$bin/bench/bench_make_tree" --quiet --threads 8 --files 1020000 --dirs 900 --match-percent 100 "$tree"
  mkdir -p "$empty"
  make_home "$home"
  local expected rss_start rss_dry rss_run left
  expected=$("$bin/bench/bench_make_tree" --count "$tree")
  sync -f "$dir"
  # shellcheck disable=SC2046
  memory_of() {
    env $(home_env "$home") /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || true
    tail -n 1 "$work/time.txt"
  }
  rss_start=$(memory_of "$bin/app/tidora" --run --yes --settings "$settings" --dir "$empty" "${patterns[@]}")
  rss_dry=$(memory_of "$bin/app/tidora" --run --dry-run --settings "$settings" --dir "$tree" "${patterns[@]}")
  rss_run=$(memory_of "$bin/app/tidora" --run --yes --settings "$settings" --dir "$tree" "${patterns[@]}")
  left=$("$bin/bench/bench_make_tree" --count "$tree")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$s" "$expected" "$rss_start" "$rss_dry" "$rss_run" "$left" >>"$work/memory.tsv"
  printf '%-6s memory: %d matches, peak %.1f MB (dry run %.1f MB) against %.1f MB at start, %d left\n' \
    "$s" "$expected" "$(awk -v k="$rss_run" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$rss_dry" 'BEGIN { print k / 1024 }')" "$(awk -v k="$rss_start" 'BEGIN { print k / 1024 }')" "$left"
  remove_tree "$tree"
  rm -rf "$empty" "$home"
}

results="$work/results.tsv"
: >"$results"
: >"$work/memory.tsv"
echo "cores: $(nproc); rounds: $setups (default $rounds); tree: $files files, $dirs directories (trash: 200,000 files);"
echo "setups: ${setup_list[*]}; benchmarks: ${benches[*]}; work: $work; $(uname -r)"
for s in "${setup_list[@]}"; do
  mount_setup "$s"
  echo "$s: $(findmnt -n -o FSTYPE,OPTIONS --target "$dir")"
  for round in $(seq 1 "${rounds_of[$s]}"); do
    # Every other round in reverse, so that a drift of the machine's speed
    # favours no benchmark.
    order=("${benches[@]}")
    if ((round % 2 == 0)); then
      order=()
      for ((i = ${#benches[@]} - 1; i >= 0; i--)); do order+=("${benches[$i]}"); done
    fi
    for b in "${order[@]}"; do
      [[ -n "${most_rounds[$b]:-}" && $round -gt ${most_rounds[$b]} ]] && continue
      measure "$s" "$dir" "$round" "$b"
    done
  done
  [[ $million -eq 1 ]] && measure_memory "$s" "$dir"
  unmount_setup "$dir"
done

echo
summarize "${setup_list[*]}" "${benches[*]}" "$work"
echo "raw figures: $results, $work/memory.tsv"
