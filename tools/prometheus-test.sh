#!/usr/bin/env bash
# velkaro-openmetrics inside a real Prometheus: the shipped textfile wrapper
# writes the files, node_exporter serves them, Prometheus scrapes them, and
# the values are read back through Prometheus' HTTP API.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/prometheus-test.sh [--build DIR]

  --build DIR  Linux build whose velkaro and tools/velkaro-sim are used
               (default build); configured and brought up to date here

Runs velkaro-openmetrics as a Prometheus host runs it: the shipped
hosts/prometheus/velkaro-textfile.sh writes one file per case into a
textfile folder, Debian's prometheus-node-exporter (textfile collector
alone) serves them and Debian's prometheus scrapes it every second; both are
installed when missing (as root) and run in the foreground as the user
prometheus, each with its own configuration and data in a temporary folder.
The cases:

  health        the health set of velkaro-sim in RUN       up 1, state 0, identity
  stopped       the health set of velkaro-sim --cpu-stop   state 2, mode STOP
  values        process values (Val=*)                     tank level 50, batches 42
  unreachable   an address where nothing listens           up 0, state 2

Each file is checked with promtool check metrics; then the script waits (at
most 30 s) until Prometheus has scraped all four and reads each value back
with an instant query of the HTTP API, and checks that the shipped
hosts/prometheus/velkaro-alerts.yml (checked with promtool check rules)
holds pending alerts for the unreachable controller and the stopped CPU
alone. A velkaro-openmetrics that fails
(exit code 1 after half a document) must leave the file of the last run as
it was; the wrapper refuses a call without words, a file name that the
collector would not read and a missing folder. Everything runs on loopback in a private network namespace (the
simulators on 127.0.3.100 and .101, node_exporter on 127.0.3.1:9100,
Prometheus on 127.0.3.1:9090); the daemons are stopped at exit. Prints PASS
or FAIL per check, the figures and the time taken, and exits non-zero on
any failure.
EOF
}

build_dir=build
while (($#)); do
  case "$1" in
    --build) build_dir=${2:?--build needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ $build_dir = /* ]] || build_dir=$repo_root/$build_dir
prometheus=/usr/bin/prometheus
node_exporter=/usr/bin/prometheus-node-exporter

# Preparation, outside the network namespace: packages and programs.
if ! inside_private_network; then
  ((EUID == 0)) || die "run as root: the daemons run as the user prometheus here"
  ensure_build_packages curl jq
  ensure_packages prometheus prometheus-node-exporter
  id prometheus >/dev/null 2>&1 || die "the user prometheus is missing (prometheus makes it)"
  echo "== Linux build of velkaro and velkaro-sim in $build_dir"
  build_targets "$build_dir" velkaro velkaro-sim
  enter_private_network --build "$build_dir"
fi
export LC_ALL=C

work=$(mktemp -d /tmp/velkaro-prometheus.XXXXXX)
remove_at_exit "$work"
chmod 755 "$work"
bin=$work/bin
profiles=$work/profiles
textfiles=$work/textfile
mkdir "$bin" "$profiles" "$textfiles"
cp "$build_dir/velkaro" "$bin/"
ln -s velkaro "$bin/velkaro-openmetrics"
chmod -R a+rX "$bin"

echo "== simulated controllers"
start_listener "$work/sim-run.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.100 || die "velkaro-sim did not start"
start_listener "$work/sim-stop.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.101 --cpu-stop || die "velkaro-sim --cpu-stop did not start"

# The profiles; nothing listens on 127.0.3.102.
profile() {
  local name=$1 address=$2 description=$3
  shift 3
  {
    printf 'Profile of the Prometheus test\r\n'
    printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n' "$address"
    printf 'SPS-Type...: S7-300\r\nDescription: %s\r\n' "$description"
    printf '%s\r\n' "$@"
  } >"$profiles/$name"
}
profile Plc1.Prf 127.0.3.100 "Press line 3"
profile Stop.Prf 127.0.3.101 "Press line 5"
profile Refused.Prf 127.0.3.102 "Press line 4" "SPS-Limit..: 20"
# Values that do not move between runs: IW64 is 13824, 50.0 % after
# scaling.
profile Values.Prf 127.0.3.100 "Tank 1" \
  "* V1: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; warning=10..; error=5.." \
  "* V2: C3 COUNTER Batches" "* V3: DB10.DBB10 STRING[20] Recipe"

# write_textfile PROFILE REQUEST: the shipped wrapper as a host runs it.
wrapper=$repo_root/hosts/prometheus/velkaro-textfile.sh
write_textfile() {
  env PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$profiles" \
    VELKARO_TEXTFILE_DIR="$textfiles" sh "$wrapper" "$@"
}

echo "== textfiles"
runs=("Plc1.Prf|Health" "Stop.Prf|Health" "Values.Prf|Val=*" "Refused.Prf|Health")
for run in "${runs[@]}"; do
  IFS='|' read -r profile_word request <<<"$run"
  file=$textfiles/$(printf 'velkaro_%s_%s' "$profile_word" "$request" | tr -c 'A-Za-z0-9.-' '_').prom
  if ! write_textfile "$profile_word" "$request" 2>"$work/wrapper.err"; then
    fail "$profile_word $request" "the wrapper failed: $(cat "$work/wrapper.err")"
  elif [[ ! -f $file ]]; then
    fail "$profile_word $request" "no file $file"
  elif [[ $(stat -c %a "$file") != 644 ]]; then
    fail "$profile_word $request" "$file has mode $(stat -c %a "$file"), not 644"
  elif ! promtool check metrics <"$file" >"$work/promtool.out" 2>&1; then
    fail "$profile_word $request" "promtool check metrics: $(cat "$work/promtool.out")"
  else
    pass "$profile_word $request: $(basename "$file"), $(grep -c '^velkaro_' "$file") samples, promtool passes"
  fi
done
left=$(find "$textfiles" -name '.velkaro-*' | wc -l)
if ((left)); then
  fail "temporary files" "$left left in the textfile folder"
else
  pass "no temporary file left in the textfile folder"
fi

# A velkaro-openmetrics that writes half a document and fails leaves the
# file of the last run as it was.
broken=$work/broken
mkdir "$broken"
printf '#!/bin/sh\nprintf "velkaro_up{"\nexit 1\n' >"$broken/velkaro-openmetrics"
chmod 755 "$broken/velkaro-openmetrics"
last_file=$textfiles/velkaro_Plc1.Prf_Health.prom
before=$(cat "$last_file")
status=0
env PATH="$broken:/usr/bin:/bin" VELKARO_PROFILES="$profiles" \
  VELKARO_TEXTFILE_DIR="$textfiles" sh "$wrapper" Plc1.Prf Health 2>"$work/wrapper.err" ||
  status=$?
if [[ $status -ne 1 ]]; then
  fail "failed run" "the wrapper ended with $status, not velkaro's 1"
elif [[ $(cat "$last_file") != "$before" ]]; then
  fail "failed run" "the file of the last run was changed"
elif [[ -n $(find "$textfiles" -name '.velkaro-*') ]]; then
  fail "failed run" "its temporary file was left"
else
  pass "a failed run leaves the last file as it was ($(cat "$work/wrapper.err"))"
fi

# The wrapper's own refusals, in a folder of their own: exit code and
# message, and no file written.
other=$work/other
mkdir "$other"
refusals=(
  "2|usage|-|"
  "2|only files named|velkaro.txt|Plc1.Prf Health"
  "2|no file name|.hidden.prom|Plc1.Prf Health"
  "1|is missing|-|Plc1.Prf Health|$work/no-such-folder"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r code said name words folder <<<"$refusal"
  status=0
  named=()
  [[ $name == - ]] || named=("VELKARO_TEXTFILE=$name")
  # shellcheck disable=SC2086  # the words are words
  env PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$profiles" \
    VELKARO_TEXTFILE_DIR="${folder:-$other}" "${named[@]}" \
    sh "$wrapper" $words 2>"$work/wrapper.err" || status=$?
  if [[ $status -ne $code ]]; then
    fail "wrapper refusal '$said'" "exit code $status, expected $code"
  elif ! grep -q "$said" "$work/wrapper.err"; then
    fail "wrapper refusal '$said'" "it said: $(cat "$work/wrapper.err")"
  elif [[ -n $(find "$other" -mindepth 1) ]]; then
    fail "wrapper refusal '$said'" "it left a file"
  else
    pass "wrapper refuses with $code: $(cat "$work/wrapper.err")"
  fi
done
if env PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$profiles" VELKARO_TEXTFILE_DIR="$other" \
     VELKARO_TEXTFILE=press.prom sh "$wrapper" Plc1.Prf Health 2>"$work/wrapper.err" &&
   [[ -f $other/press.prom ]]; then
  pass "VELKARO_TEXTFILE names the file (press.prom)"
else
  fail "VELKARO_TEXTFILE" "no press.prom: $(cat "$work/wrapper.err")"
fi

echo "== node_exporter and Prometheus"
chown -R prometheus:prometheus "$textfiles"
mkdir "$work/data"
chown prometheus:prometheus "$work/data"
cp "$repo_root/hosts/prometheus/velkaro-alerts.yml" "$work/"
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $work/velkaro-alerts.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.3.1:9100"]
EOF
if promtool check config "$work/prometheus.yml" >"$work/check-config.out" 2>&1 &&
   promtool check rules "$work/velkaro-alerts.yml" >>"$work/check-config.out" 2>&1; then
  pass "promtool check config and check rules of the shipped velkaro-alerts.yml"
else
  fail "configuration" "$(cat "$work/check-config.out")"
fi
as_prometheus=(setpriv --reuid=prometheus --regid=prometheus --init-groups
               env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8)
"${as_prometheus[@]}" "$node_exporter" --web.listen-address=127.0.3.1:9100 \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$textfiles" >"$work/node_exporter.out" 2>&1 &
exporter_pid=$!
at_exit "stop_process $exporter_pid TERM 10 || true"
"${as_prometheus[@]}" "$prometheus" --config.file="$work/prometheus.yml" \
  --storage.tsdb.path="$work/data" --web.listen-address=127.0.3.1:9090 \
  >"$work/prometheus.out" 2>&1 &
prometheus_pid=$!
at_exit "stop_process $prometheus_pid TERM 10 || true"

# waits_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it
# succeeds; the status is 1 when SECONDS passed first, or when node_exporter
# or Prometheus ended.
waits_until() {
  local give_up=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(date +%s%N) < give_up)) || return 1
    kill -0 "$exporter_pid" 2>/dev/null && kill -0 "$prometheus_pid" 2>/dev/null || return 1
    sleep 0.2
  done
}

# query PROMQL: the values of an instant query, one line per series:
# its labels as JSON (without __name__), a blank, its value.
query() {
  curl -sS --fail -G --data-urlencode "query=$1" http://127.0.3.1:9090/api/v1/query |
    jq -r '.data.result[] | "\(.metric | del(.__name__) | tojson) \(.value[1])"'
}
# one PROMQL: the value of the one series the query gives, "none" when it
# gives none, "many" when more.
one() {
  local lines
  lines=$(query "$1" 2>/dev/null) || { echo "query failed"; return; }
  case $(printf '%s' "$lines" | grep -c '') in
    0) echo none ;;
    1) printf '%s\n' "${lines##* }" ;;
    *) echo many ;;
  esac
}
scraped() { [[ $(one 'count(velkaro_up)') == 4 ]]; }
started=$(date +%s%N)
if waits_until 30 scraped; then
  pass "Prometheus holds the four runs' velkaro_up after $((($(date +%s%N) - started) / 1000000)) ms"
else
  fail "scrape" "velkaro_up of the four runs not there within 30 s"
  tail -5 "$work/node_exporter.out" "$work/prometheus.out" | sed 's/^/    /'
fi

# The values as Prometheus stored them: query | expected | what.
checks=(
  'up{job="node"}|1|node_exporter scraped'
  'node_textfile_scrape_error|0|node_exporter read every textfile'
  'velkaro_up{profile="Plc1.Prf",request="Health"}|1|health: up'
  'velkaro_state{profile="Plc1.Prf",request="Health"}|0|health: state OK'
  'velkaro_channel_value{profile="Plc1.Prf",request="Health",channel="Operating mode",unit=""}|8|health: operating mode RUN (8)'
  'velkaro_channel_value{profile="Plc1.Prf",request="Health",channel="Cycle time",unit="ms"}|5|health: cycle time 5 ms'
  'velkaro_controller_info{profile="Plc1.Prf",module_type="CPU 315-2 PN/DP",firmware="V3.2.6",station="SNAP7-SERVER"}|1|health: controller identity'
  'velkaro_run_duration_seconds{profile="Plc1.Prf"} < 20|*|health: duration below 20 s'
  'velkaro_up{profile="Stop.Prf",request="Health"}|1|stopped: up'
  'velkaro_state{profile="Stop.Prf",request="Health"}|2|stopped: state CRITICAL'
  'velkaro_channel_value{profile="Stop.Prf",channel="Operating mode"}|4|stopped: operating mode STOP (4)'
  'velkaro_channel_state{profile="Stop.Prf",channel="Operating mode"}|2|stopped: operating mode rated an error'
  'velkaro_channel_state{profile="Stop.Prf",channel="LED STOP"}|2|stopped: STOP LED rated an error'
  'velkaro_up{profile="Values.Prf",request="Val=*"}|1|values: up'
  'velkaro_state{profile="Values.Prf",request="Val=*"}|0|values: state OK'
  'velkaro_channel_value{profile="Values.Prf",channel="Tank level",unit="%"}|50|values: tank level 50 %'
  'velkaro_channel_state{profile="Values.Prf",channel="Tank level"}|0|values: tank level within its limits'
  'velkaro_channel_value{profile="Values.Prf",channel="Batches",unit=""}|42|values: batches 42'
  'velkaro_up{profile="Refused.Prf",request="Health"}|0|unreachable: up 0'
  'velkaro_state{profile="Refused.Prf",request="Health"}|2|unreachable: state CRITICAL'
  'count(velkaro_channel_value{profile="Refused.Prf"})|none|unreachable: no channel'
  'count(node_textfile_mtime_seconds{file=~".*velkaro_[^/]*[.]prom"})|4|the stale-file rule sees the four files'
)
for check in "${checks[@]}"; do
  IFS='|' read -r promql expected what <<<"$check"
  got=$(one "$promql")
  if [[ $expected == '*' && $got != none && $got != many && $got != "query failed" ]] ||
     [[ $got == "$expected" ]]; then
    pass "$what ($got)"
  else
    fail "$what" "$promql gives $got, expected $expected"
  fi
done

# The shipped alerting rules on these values: pending (their "for" has not
# passed), for the right runs only.
alerting() { [[ $(one 'count(ALERTS)') =~ ^[0-9]+$ ]]; }
waits_until 10 alerting || true
alerts=(
  'ALERTS{alertname="VelkaroControllerUnreachable",profile="Refused.Prf",alertstate="pending"}|1|alert: the unreachable controller'
  'count(ALERTS{alertname="VelkaroControllerUnreachable"})|1|alert: no other controller unreachable'
  'ALERTS{alertname="VelkaroCritical",profile="Stop.Prf",alertstate="pending"}|1|alert: the stopped CPU'
  'count(ALERTS{alertname="VelkaroCritical"})|1|alert: nothing else critical'
  'count(ALERTS{alertname="VelkaroWarning"})|none|alert: no warning'
  'count(ALERTS{alertname=~"VelkaroTextfile.*"})|none|alert: no stale or unreadable file'
)
for check in "${alerts[@]}"; do
  IFS='|' read -r promql expected what <<<"$check"
  got=$(one "$promql")
  if [[ $got == "$expected" ]]; then
    pass "$what ($got)"
  else
    fail "$what" "$promql gives $got, expected $expected"
  fi
done

echo "== figures"
series=$(one 'count({__name__=~"velkaro_.+"})')
channels=$(one 'count(velkaro_channel_value)')
echo "velkaro series stored: $series, of them channel values: $channels"

# Both end at SIGTERM (stop_process says so when it has to kill one).
for daemon in "Prometheus $prometheus_pid" "node_exporter $exporter_pid"; do
  read -r name pid <<<"$daemon"
  stop_process "$pid" TERM 10 2>"$work/stop.err" || true
  if [[ -s $work/stop.err ]]; then
    fail "$name" "$(cat "$work/stop.err")"
  else
    pass "$name ended at SIGTERM"
  fi
done
echo "== $(elapsed) s"
end_checks "prometheus"
