#!/usr/bin/env bash
# What a velkaro run costs next to the least the same work needs.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh"

usage() {
  cat <<'EOF'
usage: bash bench/run.sh

Measures what a velkaro run costs next to the least the same work needs,
against the simulated controller velkaro-sim on loopback, and writes the
report (Markdown) to standard output and to BENCH_RESULTS
(out/bench/results.md, which git ignores, unless it names another file:
BENCH_RESULTS=bench/results.md updates the report the repository keeps).

It builds Release twice, with the Snap7 that our build patches
(build-bench-patched/, every patches/snap7-*.patch) and with the library as
released (build-bench-unpatched/), and compares:
  - a profiler run of SZL 0x0011 with the floor client (bench/floor_client)
    doing the same calls: whole-process wall time;
  - a run that ends at Error 1006 (start-up alone) with /bin/true;
  - a scan of 256 indexes with the floor client reading them on one
    connection: time per read with both libraries;
  - a health run (the whole health set on one connection) with the floor
    client making the same reads on one connection, and with one
    single-read run per record of the set;
  - peak resident memory, and the size of the stripped velkaro binary;
  - instructions executed (callgrind), which unlike the times do not
    depend on what else the machine is doing;
  - the result codes and times of the client's waits against failing peers
    (bench/wait_fault_check) with both libraries, which must agree;
  - values runs of velkaro-plugin reading 1, 20 and 100 four-byte values
    of data block 1 (a profile of 100 DINT value lines) with the floor
    client making the same multi-variable read requests, the instructions
    of the 100-value run, and the request/answer pairs that 100 values
    take at PDU 240 (a second velkaro-sim started with --pdu 240) and at
    the simulator's default PDU, counted in the trace of a profiler run.
Times are medians of hyperfine runs, taken in rounds that take turns so that
a changing load falls on all commands alike; a ratio is the median of the
ratios of the rounds. The measuring runs in a private network namespace,
where the S7 port 102 can be bound without disturbing the host. Run as root
it installs hyperfine, GNU time and valgrind when they are missing.

Environment:
  VELKARO_CMAKE_ARGS  extra configure arguments (e.g. -DSNAP7_TARBALL=...)
  BENCH_RUNS          hyperfine runs per single-read and Error 1006 command
                      (default 300)
  BENCH_ROUNDS        rounds those runs are split into (default 30)
  BENCH_SCAN_RUNS     hyperfine runs per scan command (default 40)
  BENCH_SCAN_ROUNDS   rounds the scan runs are split into (default 5)
  BENCH_WARMUP        hyperfine warm-up runs per command (default 10)
  BENCH_JOBS          parallel build jobs (default 2)
  BENCH_ONLY          "values": build the patched tree only and measure only
                      the values rows (in BENCH_ROUNDS rounds of BENCH_RUNS
                      runs); their section replaces the values section of
                      the report in BENCH_RESULTS (or, where that file is
                      not there yet, of bench/results.md) and the rest of
                      the report stays
  BENCH_RESULTS       the file the report goes to (default
                      out/bench/results.md)

Exit code 0 when everything was measured (whether or not the targets hold),
1 when a build or a run failed or the two libraries disagree on a fault.
EOF
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac

readonly only=${BENCH_ONLY:-}
[[ -z $only || $only == values ]] ||
  die "BENCH_ONLY must be empty or \"values\", not \"$only\""
# all_rows: whether the whole bench runs, not only the values rows.
all_rows() { [[ -z $only ]]; }
# Where the report goes: a user's run leaves the tracked report alone.
readonly results=${BENCH_RESULTS:-out/bench/results.md}
mkdir -p "$(dirname "$results")"

readonly patched_dir=build-bench-patched
readonly unpatched_dir=build-bench-unpatched
readonly address=127.0.0.77
readonly scan_count=255
readonly runs=${BENCH_RUNS:-300}
readonly scan_runs=${BENCH_SCAN_RUNS:-40}
readonly warmup=${BENCH_WARMUP:-10}

# build DIR ON|OFF: a Release build with the patched or the released Snap7.
build() {
  local dir=$1 patch=$2
  local log
  log=$(mktemp)
  echo "Building $dir" >&2
  # shellcheck disable=SC2086  # VELKARO_CMAKE_ARGS holds several arguments
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DVELKARO_BUILD_TESTS=OFF "-DVELKARO_SNAP7_PATCH=$patch" \
           ${VELKARO_CMAKE_ARGS:-} &&
         cmake --build "$dir" --parallel "${BENCH_JOBS:-2}" --target velkaro \
           floor_client wait_fault_check velkaro-sim; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$log"
    die "the build in $dir failed"
  fi
  rm -f "$log"
}

if ! inside_private_network; then
  ensure_packages cmake ninja-build g++ ca-certificates hyperfine time \
    valgrind binutils iproute2 util-linux
  build "$patched_dir" ON
  if all_rows; then build "$unpatched_dir" OFF; fi
  enter_private_network "$@"
fi

# ---- From here on inside the private network namespace. ----

tmp=$(mktemp -d)
remove_at_exit "$tmp"

P=$PWD/$patched_dir
U=$PWD/$unpatched_dir
sim=$P/tools/velkaro-sim
[[ -x "$sim" ]] || die "$sim is missing"
start_listener "$tmp/sim.log" 5 "$sim" --address "$address" --port 102 ||
  die "velkaro-sim did not start"

mkdir "$tmp/profile" "$tmp/empty"
printf '%s\r\n' "IP-Addr....: $address" "SPS-Rack...: 0" "SPS-Slot...: 2" \
  "SPS-Type...: S7-300" "SPS-ConTyp.: PG" "Description: Bench" \
  "* S0.17: Module identification" >"$tmp/profile/Profiler.Prf"

readonly single_word="Id=x00.x11,Idx=1"
readonly scan_word="Id=x00.x11,Scn=$scan_count"

# The values runs: 100 value lines, DINT values one after another in data
# block 1, read by velkaro-plugin (what a monitoring host runs: no trace, no
# closing pause) from Bench.Prf, and by profiler runs whose traces count the
# requests. A second simulator imposes PDU 240.
readonly value_lines=100
readonly value_counts="1 20 $value_lines"
readonly address_240=127.0.0.78
# value_profile ADDRESS: the bench profile with its value lines.
value_profile() {
  local i
  printf '%s\r\n' "IP-Addr....: $1" "SPS-Rack...: 0" "SPS-Slot...: 2" \
    "SPS-Type...: S7-300" "SPS-ConTyp.: PG" "Description: Bench values"
  for ((i = 1; i <= value_lines; i++)); do
    printf '* V%d: DB1.DBD%d DINT Value %d\r\n' "$i" $((4 * (i - 1))) "$i"
  done
}
# value_word N: the request word that reads the values 1 to N.
value_word() { if (($1 == 1)); then echo "Val=1"; else echo "Val=1-$1"; fi; }
mkdir "$tmp/values" "$tmp/values-240"
value_profile "$address" >"$tmp/values/Bench.Prf"
cp "$tmp/values/Bench.Prf" "$tmp/values/Profiler.Prf"
value_profile "$address_240" >"$tmp/values-240/Profiler.Prf"
[[ -x "$P/velkaro-plugin" ]] || die "$P/velkaro-plugin is missing"
for n in $value_counts; do
  out=$(cd "$tmp/values" && "$P/velkaro-plugin" Bench.Prf "$(value_word "$n")") ||
    die "velkaro-plugin Bench.Prf $(value_word "$n") failed: $out"
  grep -q "Value $n" <<<"$out" ||
    die "velkaro-plugin Bench.Prf $(value_word "$n") did not read value $n: $out"
  "$P/bench/floor_client" "$address" values "$n" ||
    die "floor_client values $n failed"
done
# requests_per_run DIR: the request/answer pairs of a profiler run reading
# every value line, as its trace names them; each must have been answered.
requests_per_run() {
  local dir=$1
  (cd "$dir" && "$P/velkaro" Profiler.Prf "$(value_word "$value_lines")") \
    >/dev/null || die "the profiler run of $value_lines values in $dir failed"
  grep -q "SPS Value $value_lines - " "$dir/Profiler.Trc" ||
    die "the profiler run in $dir did not read value $value_lines"
  if grep "SPS Read Value" "$dir/Profiler.Trc" | grep -qv ': OK'; then
    die "a read of the profiler run in $dir failed"
  fi
  grep -c "SPS Read Values" "$dir/Profiler.Trc"
}
# pdu_of_run DIR: the negotiated PDU that the trace in DIR names.
pdu_of_run() {
  sed -n 's/.* values, PDU \([0-9]*\).*/\1/p' "$1/Profiler.Trc" | head -n 1
}
pairs_default=$(requests_per_run "$tmp/values")
pdu_default=$(pdu_of_run "$tmp/values")
start_listener "$tmp/sim-240.log" 5 "$sim" --address "$address_240" \
  --port 102 --pdu 240 || die "velkaro-sim --pdu 240 did not start"
pairs_240=$(requests_per_run "$tmp/values-240")
pdu_240=$(pdu_of_run "$tmp/values-240")
[[ $pdu_240 == 240 ]] || die "the run against velkaro-sim --pdu 240 negotiated PDU $pdu_240"
stop_process "$listener_pid" || true

# Every measured command must do its real work: a run that failed early would
# only look fast.
check_run() {
  local dir=$1 expect=$2
  shift 2
  local out
  out=$(cd "$dir" && "$@") || die "'$*' failed"
  grep -q -- "$expect" <<<"$out" || die "'$*' did not answer '$expect': $out"
}
if all_rows; then
  for b in "$P" "$U"; do
    check_run "$tmp/profile" "Module identification" \
      "$b/velkaro" Profiler.Prf "$single_word"
    check_run "$tmp/profile" "Module identification" \
      "$b/velkaro" Profiler.Prf "$scan_word"
    grep -q "Idx=$scan_count: OK" "$tmp/profile/Profiler.Trc" ||
      die "$b/velkaro did not read the whole scan"
    "$b/bench/floor_client" "$address" || die "$b/bench/floor_client failed"
    "$b/bench/floor_client" "$address" "$scan_count" || die "$b/bench/floor_client failed"
  done
  check_run "$tmp/empty" "Error 1006" "$P/velkaro" Profiler.Prf "$single_word"

  # The health run, and today's way to the same channels: one single-read
  # run per record of the set, with the health channels on. The records are
  # those the health run read, as its trace names them.
  mkdir "$tmp/health"
  sed 's/^Description: Bench/Description: Bench\r\nSPS-Status.: on/' \
    "$tmp/profile/Profiler.Prf" >"$tmp/health/Profiler.Prf"
  check_run "$tmp/health" "Health of" "$P/velkaro" Profiler.Prf Health
  grep -q "not offered" "$tmp/health/Profiler.Trc" &&
    die "the health run against velkaro-sim found records not offered"
  mapfile -t health_words < <(sed -n 's/.*SPS Read SZL - Id=\([0-9]*\), Idx=\([0-9]*\): OK.*/\1 \2/p' \
    "$tmp/health/Profiler.Trc" | awk '{ printf "Id=%d.%d,Idx=%d\n", int($1 / 256), $1 % 256, $2 }')
  ((${#health_words[@]} >= 17)) || die "the health run read ${#health_words[@]} records"
  {
    echo '#!/bin/sh'
    for word in "${health_words[@]}"; do
      echo "\"\$1\" Profiler.Prf $word >/dev/null || exit 1"
    done
  } >"$tmp/per_record.sh"
  sh "$tmp/per_record.sh" "$P/velkaro" || die "a single read of the health set failed"
  "$P/bench/floor_client" "$address" health || die "floor_client health failed"
  readonly health_records=${#health_words[@]}
fi

# hyperfine_round ROUND RUNS WARMUP DIR NAME COMMAND [NAME COMMAND]...: one
# round of hyperfine in DIR, in the given order in odd rounds and in reverse
# order in even ones; appends "round<TAB>name<TAB>median<TAB>fastest
# <TAB>cpu" lines (seconds, cpu = mean user + system time) to $tmp/rounds.
hyperfine_round() {
  local round=$1 n_runs=$2 n_warmup=$3 dir=$4
  shift 4
  # hyperfine's first command of an invocation runs measurably slower than
  # the others, so every other round takes the commands in reverse order.
  local args=()
  while (($#)); do
    if ((round % 2)); then
      args+=(-n "$1" "$2")
    else
      args=(-n "$1" "$2" "${args[@]}")
    fi
    shift 2
  done
  (cd "$dir" && hyperfine -N --style basic --warmup "$n_warmup" \
    --runs "$n_runs" --export-csv "$tmp/last.csv" "${args[@]}") >&2
  # command,mean,stddev,median,user,system,min,max; names hold no comma.
  tail -n +2 "$tmp/last.csv" |
    awk -F, -v OFS='\t' -v r="$round" '{ print r, $1, $4, $7, $5 + $6 }' \
      >>"$tmp/rounds"
}

# The runs are split into rounds that take turns, so that a change in the
# load of a shared machine falls on every command alike; a command's time is
# the median of its round medians, and a ratio the median of the ratios of
# the rounds. The slow scan commands run in fewer rounds, spread evenly.
readonly rounds=${BENCH_ROUNDS:-30}
readonly scan_rounds=${BENCH_SCAN_ROUNDS:-5}
((rounds >= 1 && scan_rounds >= 1 && scan_rounds <= rounds)) ||
  die "BENCH_SCAN_ROUNDS must be between 1 and BENCH_ROUNDS"
readonly round_runs=$(((runs + rounds - 1) / rounds))
readonly round_warmup=$(((warmup + rounds - 1) / rounds))
readonly scan_round_runs=$(((scan_runs + scan_rounds - 1) / scan_rounds))
readonly scan_round_warmup=$(((warmup + scan_rounds - 1) / scan_rounds))
readonly scan_every=$((rounds / scan_rounds))
load_at_start=$(cut -d' ' -f1 /proc/loadavg)
loads_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$tmp/rounds"
for ((round = 1; round <= rounds; round++)); do
  if all_rows; then
    hyperfine_round "$round" "$round_runs" "$round_warmup" "$tmp/profile" \
      velkaro-single-p "$P/velkaro Profiler.Prf $single_word" \
      floor-single-p "$P/bench/floor_client $address" \
      velkaro-single-u "$U/velkaro Profiler.Prf $single_word" \
      floor-single-u "$U/bench/floor_client $address"
    hyperfine_round "$round" "$round_runs" "$round_warmup" "$tmp/empty" \
      velkaro-error-1006 "$P/velkaro Profiler.Prf $single_word" \
      true /bin/true
    hyperfine_round "$round" "$round_runs" "$round_warmup" "$tmp/health" \
      velkaro-health-p "$P/velkaro Profiler.Prf Health" \
      floor-health-p "$P/bench/floor_client $address health"
    if (((round - 1) % scan_every == 0 && (round - 1) / scan_every < scan_rounds)); then
      # Numbered by scan round, so that their order alternates too.
      hyperfine_round "$(((round - 1) / scan_every + 1))" "$scan_round_runs" \
        "$scan_round_warmup" "$tmp/profile" \
        velkaro-scan-p "$P/velkaro Profiler.Prf $scan_word" \
        floor-scan-p "$P/bench/floor_client $address $scan_count" \
        velkaro-scan-u "$U/velkaro Profiler.Prf $scan_word" \
        floor-scan-u "$U/bench/floor_client $address $scan_count"
      hyperfine_round "$(((round - 1) / scan_every + 1))" "$scan_round_runs" \
        "$scan_round_warmup" "$tmp/health" \
        per-record-p "sh $tmp/per_record.sh $P/velkaro" \
        velkaro-health-slow-p "$P/velkaro Profiler.Prf Health"
    fi
  fi
  hyperfine_round "$round" "$round_runs" "$round_warmup" "$tmp/values" \
    velkaro-values-1 "$P/velkaro-plugin Bench.Prf $(value_word 1)" \
    floor-values-1 "$P/bench/floor_client $address values 1" \
    velkaro-values-20 "$P/velkaro-plugin Bench.Prf $(value_word 20)" \
    floor-values-20 "$P/bench/floor_client $address values 20" \
    velkaro-values-100 "$P/velkaro-plugin Bench.Prf $(value_word 100)" \
    floor-values-100 "$P/bench/floor_client $address values 100"
done

# median VALUES...: the middle value (the lower of the two middle ones).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
: >"$tmp/times"
cut -f2 "$tmp/rounds" | sort -u | while read -r name; do
  mapfile -t medians < <(awk -F'\t' -v n="$name" '$2 == n { print $3 }' "$tmp/rounds")
  mapfile -t cpus < <(awk -F'\t' -v n="$name" '$2 == n { print $5 }' "$tmp/rounds")
  fastest=$(awk -F'\t' -v n="$name" '$2 == n { print $4 }' "$tmp/rounds" | sort -g | head -n 1)
  printf '%s\t%s\t%s\t%s\n' "$name" "$(median "${medians[@]}")" "$fastest" \
    "$(median "${cpus[@]}")" >>"$tmp/times"
done

# round_ratios A B: the ratio of A's median to B's median in every round.
round_ratios() {
  awk -F'\t' -v a="$1" -v b="$2" '
    $2 == a { ta[$1] = $3 } $2 == b { tb[$1] = $3 }
    END { for (r in ta) if (r in tb && tb[r] > 0) print ta[r] / tb[r] }' \
    "$tmp/rounds"
}
if all_rows; then
  mapfile -t single_ratios < <(round_ratios velkaro-single-p floor-single-p)
  mapfile -t start_ratios < <(round_ratios velkaro-error-1006 true)
  ratio_single=$(median "${single_ratios[@]}")
  ratio_start=$(median "${start_ratios[@]}")
  mapfile -t health_ratios < <(round_ratios velkaro-health-p floor-health-p)
  mapfile -t per_record_ratios < <(round_ratios velkaro-health-slow-p per-record-p)
  ratio_health=$(median "${health_ratios[@]}")
  ratio_per_record=$(median "${per_record_ratios[@]}")
fi
declare -A values_ratio
for n in $value_counts; do
  mapfile -t ratios < <(round_ratios "velkaro-values-$n" "floor-values-$n")
  values_ratio[$n]=$(median "${ratios[@]}")
done

# Peak resident memory in KiB: the largest of three runs.
peak_rss() {
  local dir=$1 peak=0 rss
  shift
  for _ in 1 2 3; do
    rss=$(cd "$dir" && /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null &&
      cat "$tmp/rss")
    if ((rss > peak)); then peak=$rss; fi
  done
  echo "$peak"
}
if all_rows; then
  rss_velkaro_single=$(peak_rss "$tmp/profile" "$P/velkaro" Profiler.Prf "$single_word")
  rss_velkaro_scan=$(peak_rss "$tmp/profile" "$P/velkaro" Profiler.Prf "$scan_word")
  rss_velkaro_error=$(peak_rss "$tmp/empty" "$P/velkaro" Profiler.Prf "$single_word")
  rss_floor_single=$(peak_rss "$tmp/profile" "$P/bench/floor_client" "$address")
  rss_floor_scan=$(peak_rss "$tmp/profile" "$P/bench/floor_client" "$address" "$scan_count")
  rss_true=$(peak_rss "$tmp/empty" /bin/true)
fi

# Instructions executed by one run, counted by callgrind.
instructions() {
  local dir=$1
  shift
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$@" 2>&1 >/dev/null) | sed -n 's/.*Collected : *//p'
}
if all_rows; then
  {
    printf 'velkaro-single-p\t%s\n' \
      "$(instructions "$tmp/profile" "$P/velkaro" Profiler.Prf "$single_word")"
    printf 'floor-single-p\t%s\n' \
      "$(instructions "$tmp/profile" "$P/bench/floor_client" "$address")"
    printf 'velkaro-error-1006\t%s\n' \
      "$(instructions "$tmp/empty" "$P/velkaro" Profiler.Prf "$single_word")"
    printf 'true\t%s\n' "$(instructions "$tmp/empty" /bin/true)"
    printf 'velkaro-scan-p\t%s\n' \
      "$(instructions "$tmp/profile" "$P/velkaro" Profiler.Prf "$scan_word")"
    printf 'floor-scan-p\t%s\n' \
      "$(instructions "$tmp/profile" "$P/bench/floor_client" "$address" "$scan_count")"
    printf 'velkaro-health-p\t%s\n' \
      "$(instructions "$tmp/health" "$P/velkaro" Profiler.Prf Health)"
    printf 'floor-health-p\t%s\n' \
      "$(instructions "$tmp/health" "$P/bench/floor_client" "$address" health)"
  } >"$tmp/instructions"
fi
{
  printf 'velkaro-values-%d\t%s\n' "$value_lines" \
    "$(instructions "$tmp/values" "$P/velkaro-plugin" Bench.Prf "$(value_word "$value_lines")")"
  printf 'floor-values-%d\t%s\n' "$value_lines" \
    "$(instructions "$tmp/values" "$P/bench/floor_client" "$address" values "$value_lines")"
} >"$tmp/values-instructions"
loads_at_end=$(cut -d' ' -f1-3 /proc/loadavg)

if all_rows; then
  cp "$P/velkaro" "$tmp/velkaro.stripped"
  strip "$tmp/velkaro.stripped"
  size_stripped=$(stat -c %s "$tmp/velkaro.stripped")
  size_unstripped=$(stat -c %s "$P/velkaro")

  "$P/bench/wait_fault_check" >"$tmp/faults-p" || die "wait_fault_check (patched) failed"
  "$U/bench/wait_fault_check" >"$tmp/faults-u" || die "wait_fault_check (unpatched) failed"
fi

# ---- Report ----

# patch_list: every patches/snap7-*.patch as a Markdown list, in the order
# the build applies them (that of their names), each with the first
# paragraph of its description.
patch_list() {
  local patch
  while read -r patch; do
    printf -- '- `%s`: %s\n' "$patch" \
      "$(awk 'NF == 0 { exit } { printf "%s%s", sep, $0; sep = " " }' "$patch")"
  done < <(printf '%s\n' patches/snap7-*.patch | LC_ALL=C sort)
}

# plural COUNT NOUN: "1 round", "3 rounds".
plural() { if (($1 == 1)); then echo "$1 $2"; else echo "$1 $2s"; fi; }

# method: how the figures were taken, and what each command runs.
method() {
  local machine counts scan_counts
  machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  counts="$((round_runs * rounds)) runs per command after $((round_warmup * rounds)) warm-up runs in $(plural "$rounds" round)"
  scan_counts="$((scan_round_runs * scan_rounds)) runs after $((scan_round_warmup * scan_rounds)) warm-up runs in $(plural "$scan_rounds" round)"
  cat <<EOF
# Velkaro benchmark

Measured by \`bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $machine, load average
$load_at_start at the start.

## What was measured

velkaro is built twice, in Release. **Patched** (commands ending in -p) is
Snap7 as our build patches it, with these patches in this order:

$(patch_list)

**Unpatched** (commands ending in -u) is Snap7 as released. Every run reads
from the simulated controller, velkaro-sim of the patched build, on
$address:102 in a private network namespace.

| Command | What it runs |
|---|---|
| velkaro-single-p, -u | velkaro, a profiler run of SZL 0x0011 index 1 |
| floor-single-p, -u | \`bench/floor_client\`: the same library calls for SZL 0x0011 index 1, and nothing else |
| velkaro-error-1006 | velkaro (patched) in a folder without its profile: start-up and Error 1006 alone |
| true | \`/bin/true\`: a program start and nothing else |
| velkaro-scan-p, -u | velkaro, a profiler run that scans SZL 0x0011 indexes 0 to $scan_count on one connection |
| floor-scan-p, -u | the floor client reading the same $((scan_count + 1)) indexes |
| velkaro-health-p | velkaro, a profiler run of \`Health\`: the $health_records records of the health set on one connection |
| floor-health-p | the floor client reading the same records on one connection |
| per-record-p | $health_records profiler runs of velkaro, one single read per record of the set (\`SPS-Status.: on\`), one connection each |
| velkaro-health-slow-p | velkaro-health-p again, in the rounds of per-record-p, to compare with it |

Times are whole-process wall times, measured by hyperfine in rounds that
take turns, every other round in reverse order, so that a changing load of
the machine falls on all commands alike: $counts;
for the scans and the runs per record $scan_counts. The time of a command is the
median of its round medians. On a busy machine the times vary from run to
run; instruction counts (callgrind, one run each) do not.
EOF
}

# tables: the figures, and whether the targets hold; status 1 when the two
# libraries disagree on a failing peer.
tables() {
  awk -F'\t' -v r_single="$ratio_single" -v r_start="$ratio_start" \
    -v r_health="$ratio_health" -v r_per_record="$ratio_per_record" \
    -v records="$health_records" \
    -v scan="$scan_count" \
    -v rvs="$rss_velkaro_single" -v rvc="$rss_velkaro_scan" \
    -v rve="$rss_velkaro_error" -v rfs="$rss_floor_single" \
    -v rfc="$rss_floor_scan" -v rt="$rss_true" \
    -v size="$size_stripped" -v unstripped="$size_unstripped" \
    -v faults_p="$tmp/faults-p" -v faults_u="$tmp/faults-u" '
    function ms(s) { return sprintf("%.2f ms", s * 1000) }
    function per_read(name) {
      return (med[name "-scan-" lib] - med[name "-single-" lib]) / scan
    }
    function verdict(ok) { return ok ? "holds" : "**misses**" }
    function kib(k) { return sprintf("%.1f MiB", k / 1024) }
    FILENAME ~ /times$/ { med[$1] = $2; mn[$1] = $3; cputime[$1] = $4; next }
    FILENAME ~ /instructions$/ { ins[$1] = $2; next }
    FILENAME == faults_p { fp_codes[$1] = $2; fp_ms[$1] = $3; order[++n] = $1; next }
    FILENAME == faults_u { fu_codes[$1] = $2; fu_ms[$1] = $3; next }
    END {
      lib = "p"; vp = per_read("velkaro"); fp = per_read("floor")
      lib = "u"; vu = per_read("velkaro"); fu = per_read("floor")
      speedup = vu / vp
      print ""
      print "## Against the targets"
      print ""
      print "A ratio of the profiler run, the Error 1006 run or the health run is the median of the ratios taken within each round, which need not be the quotient of the two medians beside it. A time per read is (time of the scan - time of the single read) / " scan "."
      print ""
      print "| Measurement | velkaro | reference | ratio | target | result |"
      print "|---|---|---|---|---|---|"
      printf "| Profiler run, SZL 0x0011 index 1, whole process | %s | floor client %s | %.2f | <= 1.15 | %s |\n", ms(med["velkaro-single-p"]), ms(med["floor-single-p"]), r_single, verdict(r_single <= 1.15)
      printf "| Run ending at Error 1006 (start-up alone) | %s | /bin/true %s | %.2f | <= 3 | %s |\n", ms(med["velkaro-error-1006"]), ms(med["true"]), r_start, verdict(r_start <= 3)
      printf "| Scan of %d indexes, per read, patched | %.3f ms | floor client %.3f ms | %.2f | <= 0.1 ms | %s |\n", scan + 1, vp * 1000, fp * 1000, vp / fp, verdict(vp <= 0.0001)
      printf "| Scan of %d indexes, per read, unpatched | %.3f ms | floor client %.3f ms | %.2f | | |\n", scan + 1, vu * 1000, fu * 1000, vu / fu
      printf "| Per read, unpatched / patched | %.1fx | floor client %.1fx | | >= 10x | %s |\n", speedup, fu / fp, verdict(speedup >= 10)
      printf "| Peak resident memory, profiler run | %s | floor client %s | | < 4 MiB | %s |\n", kib(rvs), kib(rfs), verdict(rvs < 4096)
      printf "| Peak resident memory, scan of %d | %s | floor client %s | | < 4 MiB | %s |\n", scan + 1, kib(rvc), kib(rfc), verdict(rvc < 4096)
      printf "| Peak resident memory, Error 1006 run | %s | /bin/true %s | | < 4 MiB | %s |\n", kib(rve), kib(rt), verdict(rve < 4096)
      printf "| Health run, %d records on one connection | %s | floor client %s | %.2f | <= 1.15 | %s |\n", records, ms(med["velkaro-health-p"]), ms(med["floor-health-p"]), r_health, verdict(r_health <= 1.15)
      printf "| Health run against one single-read run per record | %s | %d runs %s | %.2f | | |\n", ms(med["velkaro-health-slow-p"]), records, ms(med["per-record-p"]), r_per_record
      printf "| Controller connections per interval, whole health set | 1 | one per record: %d | | | |\n", records
      printf "| velkaro binary, stripped | %.0f KiB | unstripped %.0f KiB | | < 2 MiB | %s |\n", size / 1024, unstripped / 1024, verdict(size < 2097152)
      print ""
      print "Peak resident memory is the largest of three runs."
      print ""
      print "## Times of each command"
      print ""
      print "| Command | median | fastest run | CPU time (user + system) |"
      print "|---|---|---|---|"
      split("velkaro-single-p floor-single-p velkaro-single-u floor-single-u velkaro-error-1006 true velkaro-scan-p floor-scan-p velkaro-scan-u floor-scan-u velkaro-health-p floor-health-p velkaro-health-slow-p per-record-p", names, " ")
      for (i = 1; i in names; i++) printf "| %s | %s | %s | %s |\n", names[i], ms(med[names[i]]), ms(mn[names[i]]), ms(cputime[names[i]])
      print ""
      print "## Instructions executed by one run"
      print ""
      print "Counted by callgrind, patched builds; unlike the times they do not depend on the load of the machine."
      print ""
      print "| Run | velkaro | reference | ratio |"
      print "|---|---|---|---|"
      printf "| Profiler run, SZL 0x0011 index 1 | %d | floor client %d | %.2f |\n", ins["velkaro-single-p"], ins["floor-single-p"], ins["velkaro-single-p"] / ins["floor-single-p"]
      printf "| Run ending at Error 1006 | %d | /bin/true %d | %.2f |\n", ins["velkaro-error-1006"], ins["true"], ins["velkaro-error-1006"] / ins["true"]
      printf "| Scan of %d indexes | %d | floor client %d | %.2f |\n", scan + 1, ins["velkaro-scan-p"], ins["floor-scan-p"], ins["velkaro-scan-p"] / ins["floor-scan-p"]
      printf "| Health run | %d | floor client %d | %.2f |\n", ins["velkaro-health-p"], ins["floor-health-p"], ins["velkaro-health-p"] / ins["floor-health-p"]
      print ""
      print "## Waits against failing peers"
      print ""
      print "`bench/wait_fault_check` makes the library calls of a measurement against peers that refuse, stay silent, close, reset or answer only in part, with both libraries. A row gives the result codes and the time of the call that met the fault; the libraries must give the same codes, and times within 50 ms + 5 % of each other (the served measurement may be faster when patched)."
      print ""
      print "| Peer | codes, patched | codes, unpatched | ms patched | ms unpatched | libraries |"
      print "|---|---|---|---|---|---|"
      mismatches = 0
      for (i = 1; i <= n; i++) {
        c = order[i]
        d = fp_ms[c] - fu_ms[c]; if (d < 0) d = -d
        big = fp_ms[c] > fu_ms[c] ? fp_ms[c] : fu_ms[c]
        same = fp_codes[c] == fu_codes[c] && (c == "served" || d <= 50 + 0.05 * big)
        if (!same) mismatches++
        printf "| %s | %s | %s | %d | %d | %s |\n", c, fp_codes[c], fu_codes[c], fp_ms[c], fu_ms[c], same ? "same" : "**differs**"
      }
      exit (mismatches > 0 ? 1 : 0)
    }' "$tmp/times" "$tmp/instructions" "$tmp/faults-p" "$tmp/faults-u"
}

# values_section: the values rows, a section of the report of its own that
# says when and how they were measured, so that BENCH_ONLY=values can
# replace it alone.
values_section() {
  local machine
  machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  cat <<EOF

## Values run

Measured by \`bench/run.sh\`$(all_rows || echo " with BENCH_ONLY=values") on $(date -u '+%Y-%m-%d %H:%M UTC'): $machine.
Load average (1, 5, 15 minutes) $loads_at_start at the start of the
rounds, $loads_at_end at the end.

The profile \`Bench.Prf\` has $value_lines value lines
\`* V<i>: DB1.DBD<4(i-1)> DINT Value <i>\`, read from velkaro-sim of the
patched build, which serves data block 1.

| Command | What it runs |
|---|---|
| velkaro-values-N | \`velkaro-plugin Bench.Prf Val=1\` (N = 1) or \`Val=1-N\`: a values run as a monitoring host makes it, without trace and without the closing pause |
| floor-values-N | \`bench/floor_client $address values N\`: connect, the clock, the N values in the multi-variable read requests that velkaro plans (one range of bytes where that takes fewer requests) at the PDU it plans at, and nothing else |

$((round_runs * rounds)) runs per command after $((round_warmup * rounds)) warm-up runs in $(plural "$rounds" round), taken
as the other rows are. The request/answer pairs are the "SPS Read Values"
lines of the trace of a profiler run of \`Val=1-$value_lines\` (\`Profiler.Prf\`
with the same value lines), against velkaro-sim with \`--pdu 240\` and against
the one without, whose PDU is the one the client asks for.

EOF
  awk -F'\t' -v counts="$value_counts" -v lines="$value_lines" \
    -v r1="${values_ratio[1]}" -v r20="${values_ratio[20]}" \
    -v r100="${values_ratio[$value_lines]}" \
    -v pairs_240="$pairs_240" -v pairs_default="$pairs_default" \
    -v pdu_default="$pdu_default" '
    function ms(s) { return sprintf("%.2f ms", s * 1000) }
    function verdict(ok) { return ok ? "holds" : "**misses**" }
    FILENAME ~ /times$/ { med[$1] = $2; mn[$1] = $3; cputime[$1] = $4; next }
    FILENAME ~ /instructions$/ { ins[$1] = $2; next }
    END {
      ratio[1] = r1; ratio[20] = r20; ratio[lines] = r100
      n = split(counts, count, " ")
      print "| Measurement | velkaro | reference | ratio | target | result |"
      print "|---|---|---|---|---|---|"
      for (i = 1; i <= n; i++) {
        c = count[i]
        printf "| Values run, %d value%s, whole process | %s | floor client %s | %.2f | <= 1.10 | %s |\n", c, c == 1 ? "" : "s", ms(med["velkaro-values-" c]), ms(med["floor-values-" c]), ratio[c], verdict(ratio[c] <= 1.10)
      }
      printf "| Request/answer pairs, %d four-byte values at PDU 240 | %d | | | <= 2 | %s |\n", lines, pairs_240, verdict(pairs_240 <= 2)
      printf "| Request/answer pairs, %d four-byte values at PDU %d (default) | %d | | | | |\n", lines, pdu_default, pairs_default
      print ""
      print "A ratio is the median of the ratios taken within each round."
      print ""
      print "| Command | median | fastest run | CPU time (user + system) |"
      print "|---|---|---|---|"
      for (i = 1; i <= n; i++) {
        for (j = 1; j <= 2; j++) {
          name = (j == 1 ? "velkaro" : "floor") "-values-" count[i]
          printf "| %s | %s | %s | %s |\n", name, ms(med[name]), ms(mn[name]), ms(cputime[name])
        }
      }
      print ""
      print "Instructions executed by one run (callgrind, patched build):"
      print ""
      print "| Run | velkaro | reference | ratio |"
      print "|---|---|---|---|"
      v = ins["velkaro-values-" lines]; f = ins["floor-values-" lines]
      printf "| Values run, %d values | %d | floor client %d | %.2f |\n", lines, v, f, v / f
    }' "$tmp/times" "$tmp/values-instructions"
}

status=0
if all_rows; then
  method >"$tmp/results.md"
  tables >>"$tmp/results.md" || status=$?
  ((status <= 1)) || die "writing the report failed"
  values_section >>"$tmp/results.md" || die "writing the report failed"
  cp "$tmp/results.md" "$results"
  cat "$results"
else
  values_section >"$tmp/values.md" || die "writing the report failed"
  # The values section is the report's last: the rest stays as it was.
  : >"$tmp/results.md"
  earlier=$results
  [[ -f $earlier ]] || earlier=bench/results.md
  if [[ -f $earlier ]]; then
    sed '/^## Values run$/,$d' "$earlier" |
      sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$tmp/results.md"
  fi
  cat "$tmp/values.md" >>"$tmp/results.md"
  cp "$tmp/results.md" "$results"
  cat "$tmp/values.md"
fi
((status == 0)) || die "the patched and the unpatched library disagree on a fault"
