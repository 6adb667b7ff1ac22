#!/usr/bin/env bash
# velkaro-plugin inside a real Nagios 4, through the shipped object
# definitions and wrapper.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/nagios-test.sh [--build DIR]

  --build DIR  Linux build whose velkaro and tools/velkaro-sim are used
               (default build); configured and brought up to date here

Runs velkaro-plugin as Nagios runs it: a Nagios 4 of its own (Debian's
nagios4-core, installed when missing, as root) with a standalone
configuration in a temporary folder (no web interface, no notifications),
run as the user nagios, set up as docs/monitoring-hosts.md prints it:
the guide's commands of its Nagios setup run as printed (without the
dpkg -i: the build's programs and the repository's files stand for the
package, each installed path mapped into the temporary folder), which
install the sample profile S7-300.Prf and the shipped hosts/plugin/
velkaro-nagios.cfg (command check_velkaro and template velkaro-service,
calling hosts/plugin/check_velkaro) into the folder conf.d that Debian's
nagios.cfg reads; the guide's host and service definitions go into
conf.d/press-line-3.cfg, with the templates, commands, time periods and
contacts of Debian's /etc/nagios4/objects; and the guide's verification
command (nagios4 -v) must pass. The guide's service is a case of its own:

  press-line-3 / S7 module identification   the sample profile   OK
  (and the host press-line-3, checked by its check-host-alive, UP)

Besides, one host with a service per case:

  read         velkaro-sim in RUN on 127.0.0.1            OK
  odd texts    the same, a description with | ' = and u-umlaut   OK
  refused      an address where nothing listens          CRITICAL
  missing      a profile that is not there (Error 1006)  CRITICAL
  conversion   Idx=zz                                    UNKNOWN
  mode run     SZL 0x0424 with SPS-Status.: on, RUN       OK
  mode stop    the same from velkaro-sim --cpu-stop       CRITICAL
  health       the health set (Health) of velkaro-sim    OK
  health failed the same, velkaro-sim --failed-station 4  CRITICAL
  values       process values (Val=*) within their limits  OK
  values low   a tank level below its warning limit     WARNING
  values empty the same below its error limit (Val=1)   CRITICAL
  health values the health set, then the tank level below its warning
               limit, in one run (Health,Val=*)          WARNING

It forces every check through the external command file, waits (at most
60 s) until the status file records a result for each, and checks what
Nagios itself stored there: current_state, plugin_output and
performance_data (of the host: current_state and plugin_output). A second velkaro-sim, in STOP, runs on 127.0.0.2 for the
case of a CPU in STOP, a third, with a failed station, on 127.0.0.4. The
minutes since the simulator's diagnostic entries of 1994 grow with the day
of the run and are compared as <minutes>. Everything runs in a private
network namespace; Nagios and the simulators are stopped at exit. Prints
PASS or FAIL per check, the time taken, and exits non-zero on any failure.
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
nagios=/usr/sbin/nagios4

# Preparation, outside the network namespace: packages and programs.
if ! inside_private_network; then
  ensure_build_packages
  # The daemon alone: nagios4 would bring the web interface and a web
  # server, and the recommended plugins a mail server.
  if ! command -v "$nagios" >/dev/null; then
    ((EUID == 0)) || die "nagios4-core is missing; install it with:" \
      "sudo apt-get install --no-install-recommends nagios4-core"
    echo "Installing nagios4-core with apt-get (this can take a minute)" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends nagios4-core >/dev/null
  fi
  ((EUID == 0)) || die "run as root: Nagios runs as the user nagios here"
  id nagios >/dev/null 2>&1 || die "the user nagios is missing (nagios4-core makes it)"
  echo "== Linux build of velkaro and velkaro-sim in $build_dir"
  build_targets "$build_dir" velkaro velkaro-sim
  enter_private_network --build "$build_dir"
fi
export LC_ALL=C

work=$(mktemp -d /tmp/velkaro-nagios.XXXXXX)
remove_at_exit "$work"
chmod 755 "$work"

# The programs as copies that the user nagios can run, found in PATH as
# the package's are.
bin=$work/bin
mkdir "$bin"
cp "$build_dir/velkaro" "$bin/"
ln -s velkaro "$bin/velkaro-plugin"
chmod -R a+rX "$bin"

# The guide's setup: the installed paths it names, mapped into $work. The
# files of the package stand in $share: the plugin files, with the paths they
# name mapped alike, and the sample profiles.
etc=$work/etc
share=$work/usr-share-velkaro
lib=$work/var-lib-velkaro
guide=docs/monitoring-hosts.md
installed_paths="s|/usr/share/velkaro/|$share/|g; s|/var/lib/velkaro/|$lib/|g; s|/etc/nagios4/|$etc/|g"
mkdir -p "$etc/conf.d" "$share/hosts" "$share/profiles" "$lib"
cp -R hosts/plugin "$share/hosts/"
sed -i "$installed_paths" "$share/hosts/plugin/velkaro-nagios.cfg"
cp profiles/*.Prf "$share/profiles/"
chmod -R a+rX "$share"
# guide_block PATTERN: the code block of the guide's Nagios setup whose first
# line matches PATTERN.
guide_block() { doc_block "$guide" "**Nagios 4" "**Icinga 2.**" "$1"; }
# run_guide_block NAME PATTERN: runs that block's commands as root (which
# the test runs as, so sudo runs the command), the installed paths mapped,
# the dpkg -i of the package left out; "service nagios4 reload" is left to
# the test, which starts Nagios afterwards. A failure ends the test.
run_guide_block() {
  local block
  block=$(guide_block "$2") || die "$guide has no code block that starts with $2 in its Nagios setup"
  if printf '%s\n' "$block" | run_doc_commands "$work/$1" \
       'sudo() { "$@"; }; service() { [[ $* == "nagios4 reload" ]]; }' \
       "$installed_paths; /^sudo dpkg -i velkaro_\*\.deb\$/d"; then
    pass "the guide's Nagios $1 commands ran as printed"
  else
    fail "guide $1" "its commands failed:"
    sed 's/^/    /' "$work/$1"
    end_checks "nagios"
    exit 1
  fi
}

echo "== simulated controllers"
start_listener "$work/sim-run.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.0.1 --port 102 || die "velkaro-sim did not start"
start_listener "$work/sim-stop.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.0.2 --port 102 --cpu-stop || die "velkaro-sim --cpu-stop did not start"
start_listener "$work/sim-failed.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.0.4 --port 102 --failed-station 4 ||
  die "velkaro-sim --failed-station 4 did not start"

# The profiles; nothing listens on 127.0.0.3.
profiles=$work/profiles
mkdir "$profiles"
profile() {
  local name=$1 address=$2 description=$3
  shift 3
  {
    printf 'Profile of the Nagios test\r\n'
    printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n' "$address"
    printf 'SPS-Type...: S7-300\r\nDescription: %s\r\n' "$description"
    printf '* S0.17: Module identification\r\n* S4.36: Operating mode\r\n'
    printf '%s\r\n' "$@"
  } >"$profiles/$name"
}
profile Plc1.Prf 127.0.0.1 "Press line 3"
profile Odd.Prf 127.0.0.1 "Line 3 | cabinet 'A' = 2 $(printf '\xc3\xbc')"
profile Refused.Prf 127.0.0.3 "Press line 4" "SPS-Limit..: 20"
profile Run.Prf 127.0.0.1 "Press line 3" "SPS-Status.: on"
profile Stop.Prf 127.0.0.2 "Press line 5" "SPS-Status.: on"
profile Failed.Prf 127.0.0.4 "Press line 6"
# Process values that do not move between runs: the tank level IW64 is
# 13824, 50.0 % after scaling; the limits of the other two profiles make
# it a warning and an error.
tank_level="* V1: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1"
profile Values.Prf 127.0.0.1 "Tank 1" "$tank_level; warning=10..; error=5.." \
  "* V2: T5 TIMER Rinse time" "* V3: C3 COUNTER Batches" \
  "* V4: DB10.DBB10 STRING[20] Recipe"
profile ValuesLow.Prf 127.0.0.1 "Tank 2" "$tank_level; warning=60.." \
  "* V2: C3 COUNTER Batches"
profile ValuesEmpty.Prf 127.0.0.1 "Tank 3" "$tank_level; warning=60..; error=55.."
chmod -R a+rX "$profiles"

# The cases: service | state | plugin_output | performance_data | arguments
# of check_velkaro, "!"-separated as in check_command.
perf="'No within Directory'=4 'Length of Header'=28B 'Size of Dump'=116B"
closing="SZL-Record Idx=1 / Module identification"
mode_perf="'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B 'Operating mode'"
mode_closing="SZL-Record Idx=0 / Operating mode"
identity="CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, V3.2.6, name CPU 315-2 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012, memory card MMC 267FF11F"
# The health set as performance data, with the failed stations of DP master
# system 1 ($1) and its stations with a problem ($2).
health_perf() {
  printf '%s' "'Operating mode'=8 'LED SF'=0 'LED RUN'=1 'LED STOP'=0 'LED FRCE'=0" \
    " 'LED BUS1F'=0 'LED BUS2F'=0 'LED MAINT'=0 'Cycle time'=5ms 'Shortest cycle'=3ms" \
    " 'Longest cycle'=12ms 'Cycle watchdog'=150ms 'Longest cycle of watchdog'=8%;~:50;~:80" \
    " 'Connections max'=16 'PG connections in use'=1 'OP connections in use'=0" \
    " 'Connections free'=15;2:;1: 'Protection level'=1 'Mode selector'=2 'Password'=0" \
    " 'Diagnostic entries'=10 'Newest event ID'=17154" \
    " 'Minutes since newest event'=<minutes> 'Minutes in RUN'=<minutes>" \
    " 'Work memory used'=39%;~:80;~:90 'Stations configured DP1'=3" \
    " 'Stations failed DP1'=$1;;~:0 'Stations with problems DP1'=$2;~:0" \
    " 'Stations configured PN100'=2 'Stations failed PN100'=0;;~:0" \
    " 'Stations with problems PN100'=0;~:0"
}
cases=(
  "read|0|S7 OK - (SPS) Press line 3: $closing|$perf|Plc1.Prf!Id=x00.x11,Idx=1!#module"
  "odd texts|0|S7 OK - (SPS) Line 3 / cabinet 'A' = 2 $(printf '\xc3\xbc'): $closing|$perf|Odd.Prf!Id=x00.x11,Idx=1"
  "refused|2|S7 CRITICAL - Unit Connection: SPS TCP : Connection refused||Refused.Prf!Id=x00.x11,Idx=1"
  "missing|2|S7 CRITICAL - Error 1006: Profile $profiles/Missing.Prf missing... - there is no such file in the working directory, see velkaro-plugin --check Missing.Prf||Missing.Prf!Id=x00.x11,Idx=1"
  "conversion|3|S7 UNKNOWN - conversion error: Idx= in the request word 'Id=x00.x11,Idx=zz': 'zz' has 'z' where a digit belongs||Plc1.Prf!Id=x00.x11,Idx=zz"
  # The operating mode decoded with the status key: RUN is OK, STOP CRITICAL.
  "mode run|0|S7 OK - (SPS) Press line 3: $mode_closing|$mode_perf=8|Run.Prf!Id=x04.x24,Idx=0"
  "mode stop|2|S7 CRITICAL - Operating mode: STOP (internal), (SPS) Press line 5: $mode_closing|$mode_perf=4|Stop.Prf!Id=x04.x24,Idx=0"
  # The health set: all well in RUN; a failed station is CRITICAL.
  "health|0|S7 OK - (SPS) Press line 3: Health of $identity|$(health_perf 0 0)|Plc1.Prf!Health"
  "health failed|2|S7 CRITICAL - Stations failed DP1: 1, Stations with problems DP1: 1, (SPS) Press line 6: Health of $identity|$(health_perf 1 1)|Failed.Prf!Health"
  # Process values: the tank level within its limits is OK, below the
  # warning or error limit WARNING or CRITICAL; the string goes into the text,
  # whose semicolons Nagios stores as colons (it keeps those of the
  # performance data).
  "values|0|S7 OK - (SPS) Tank 1: Values * / Recipe: Batch 42|'Tank level'=50.0%;10:;5: 'Rinse time'=123000ms 'Batches'=42|Values.Prf!Val=*"
  "values low|1|S7 WARNING - Tank level: 50.0 %, (SPS) Tank 2: Values *|'Tank level'=50.0%;60: 'Batches'=42|ValuesLow.Prf!Val=*"
  "values empty|2|S7 CRITICAL - Tank level: 50.0 %, (SPS) Tank 3: Values 1|'Tank level'=50.0%;60:;55:|ValuesEmpty.Prf!Val=1"
  # Health and values in one service: the state is the worst of both.
  "health values|1|S7 WARNING - Tank level: 50.0 %, (SPS) Tank 2: Health of $identity / Values *|$(health_perf 0 0) 'Tank level'=50.0%;60: 'Batches'=42|ValuesLow.Prf!Health,Val=*"
)

# A Nagios of its own: configuration, state and the command file in $etc
# and $var, owned by nagios, which it runs as. It reads what Debian's
# nagios.cfg reads for the guide's setup: the folder conf.d, the objects of
# /etc/nagios4/objects but localhost.cfg, resource.cfg ($USER1$) and the
# commands of the plugins in /etc/nagios-plugins/config (check-host-alive).
var=$work/var
mkdir -p "$var/tmp" "$var/checkresults"
cat >"$etc/nagios.cfg" <<EOF
log_file=$var/nagios.log
resource_file=/etc/nagios4/resource.cfg
cfg_file=/etc/nagios4/objects/commands.cfg
cfg_file=/etc/nagios4/objects/contacts.cfg
cfg_file=/etc/nagios4/objects/timeperiods.cfg
cfg_file=/etc/nagios4/objects/templates.cfg
cfg_dir=/etc/nagios-plugins/config
cfg_dir=$etc/conf.d
cfg_file=$etc/objects.cfg
object_cache_file=$var/objects.cache
precached_object_file=$var/objects.precache
status_file=$var/status.dat
status_update_interval=1
nagios_user=nagios
nagios_group=nagios
check_external_commands=1
command_file=$var/nagios.cmd
query_socket=$var/nagios.qh
lock_file=$var/nagios.lock
temp_file=$var/nagios.tmp
temp_path=$var/tmp
check_result_path=$var/checkresults
check_result_reaper_frequency=1
retain_state_information=0
state_retention_file=$var/retention.dat
use_retained_program_state=0
use_retained_scheduling_info=0
check_for_updates=0
use_syslog=0
log_initial_states=0
enable_notifications=0
enable_event_handlers=0
enable_flap_detection=0
process_performance_data=0
check_service_freshness=0
check_host_freshness=0
check_for_orphaned_services=0
check_for_orphaned_hosts=0
execute_host_checks=1
execute_service_checks=1
check_workers=1
service_check_timeout=60
interval_length=60
max_service_check_spread=30
daemon_dumps_core=0
EOF
{
  cat <<EOF
define timeperiod {
    timeperiod_name     always
    alias               always
    sunday              00:00-24:00
    monday              00:00-24:00
    tuesday             00:00-24:00
    wednesday           00:00-24:00
    thursday            00:00-24:00
    friday              00:00-24:00
    saturday            00:00-24:00
}
define contact {
    contact_name                    nobody
    host_notifications_enabled      0
    service_notifications_enabled   0
    host_notification_period        always
    service_notification_period     always
    host_notification_options       n
    service_notification_options    n
    host_notification_commands      notify-nobody
    service_notification_commands   notify-nobody
}
define command {
    command_name    notify-nobody
    command_line    /bin/true
}
define host {
    host_name               press
    address                 127.0.0.1
    max_check_attempts      1
    check_period            always
    contacts                nobody
    notification_period     always
}
EOF
  for case in "${cases[@]}"; do
    IFS='|' read -r service _ _ _ arguments <<<"$case"
    cat <<EOF
define service {
    use                     velkaro-service
    host_name               press
    service_description     $service
    _VELKARO_PROFILES       $profiles
    check_command           check_velkaro!$arguments
    check_period            always
    max_check_attempts      1
    contacts                nobody
    notification_period     always
}
EOF
  done
} >"$etc/objects.cfg"
chown -R nagios:nagios "$etc" "$var"
as_nagios=(setpriv --reuid=nagios --regid=nagios --init-groups
           env -i PATH="$bin:/usr/bin:/bin" HOME="$var" LC_ALL=C.UTF-8)

echo "== Nagios $("$nagios" --version 2>/dev/null | sed -n 's/^Nagios Core \([0-9.]*\).*/\1/p')"
run_guide_block install '^sudo dpkg -i '
objects=$(guide_block '^define ') ||
  die "$guide has no code block of object definitions in its Nagios setup"
printf '%s\n' "$objects" >"$etc/conf.d/press-line-3.cfg"
run_guide_block verification '^sudo nagios4 -v '
grep -q '^Things look okay' "$work/verification" ||
  fail "guide verification" "nagios4 -v did not say that things look okay"

"${as_nagios[@]}" "$nagios" "$etc/nagios.cfg" >"$work/nagios.out" 2>&1 &
nagios_pid=$!
at_exit "stop_process $nagios_pid TERM 10 || true"

# waits_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# the status is 1 when SECONDS passed first, or when the process
# $watched_pid (when set) ended.
watched_pid=$nagios_pid
waits_until() {
  local give_up=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(date +%s%N) < give_up)) || return 1
    [[ -z $watched_pid ]] || kill -0 "$watched_pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
if ! waits_until 20 test -p "$var/nagios.cmd"; then
  fail "nagios" "no command file within 20 s; it wrote:"
  sed 's/^/    /' "$work/nagios.out" "$var/nagios.log" 2>/dev/null | tail -20
  end_checks "nagios"
  exit 1
fi
pass "nagios runs as nagios (pid $nagios_pid)"

# status HOST SERVICE FIELD: the field of the servicestatus block of HOST's
# SERVICE in the status file Nagios writes; with SERVICE empty, of HOST's
# hoststatus block.
status() {
  awk -v host="$1" -v service="$2" -v field="$3" '
    /^(servicestatus|hoststatus) \{/ {
      inside = $1 == (service == "" ? "hoststatus" : "servicestatus")
      host_name = ""; name = ""; value = ""; found = 0
      next
    }
    inside && /^\t\}/ {
      inside = 0
      if (host_name == host && name == service && found) { print value; exit }
      next
    }
    inside {
      line = substr($0, 2)
      at = index(line, "=")
      key = substr(line, 1, at - 1)
      if (key == "host_name") host_name = substr(line, at + 1)
      if (key == "service_description") name = substr(line, at + 1)
      if (key == field) { value = substr(line, at + 1); found = 1 }
    }' "$var/status.dat" 2>/dev/null
}

# What is checked: host | service | state | plugin_output | performance_data,
# the guide's service first, then the cases on the host press.
checked=("press-line-3|S7 module identification|0|S7 OK - (SPS) S7-300 sample CPU: $closing|$perf")
for case in "${cases[@]}"; do
  IFS='|' read -r service state output performance _ <<<"$case"
  checked+=("press|$service|$state|$output|$performance")
done

# Every check forced now, through the external command file, and the check
# of the guide's host.
forced_at=$(date +%s)
for entry in "${checked[@]}"; do
  IFS='|' read -r host service _ <<<"$entry"
  printf '[%s] SCHEDULE_FORCED_SVC_CHECK;%s;%s;%s\n' "$forced_at" "$host" "$service" "$forced_at" \
    >"$var/nagios.cmd"
done
printf '[%s] SCHEDULE_FORCED_HOST_CHECK;press-line-3;%s\n' "$forced_at" "$forced_at" \
  >"$var/nagios.cmd"

all_checked() {
  local entry host service last
  for entry in "${checked[@]}" "press-line-3|"; do
    IFS='|' read -r host service _ <<<"$entry"
    last=$(status "$host" "$service" last_check)
    [[ -n $last && $last -ge $forced_at ]] || return 1
  done
}
checks_started=$(date +%s%N)
if waits_until 60 all_checked; then
  pass "Nagios recorded every check within $((($(date +%s%N) - checks_started) / 1000000)) ms"
else
  fail "results" "not every check recorded within 60 s; the log says:"
  tail -20 "$var/nagios.log" | sed 's/^/    /'
fi

for entry in "${checked[@]}"; do
  IFS='|' read -r host service state output performance <<<"$entry"
  problem=""
  got_state=$(status "$host" "$service" current_state)
  got_output=$(status "$host" "$service" plugin_output)
  got_performance=$(status "$host" "$service" performance_data |
    sed -E "s/('Minutes (since newest event|in RUN)')=[0-9]+/\1=<minutes>/g")
  if [[ $got_state != "$state" ]]; then
    problem="current_state $got_state, expected $state"
  elif [[ $got_output != "$output" ]]; then
    problem="plugin_output differs"
  elif [[ $got_performance != "$performance" ]]; then
    problem="performance_data differs"
  elif [[ $(status "$host" "$service" state_type) != 1 ]]; then
    problem="the state is not HARD"
  fi
  [[ $host == press ]] || service="$host / $service"
  if [[ -n $problem ]]; then
    fail "$service" "$problem"
    printf '    plugin_output:    %s\n    expected:         %s\n' "$got_output" "$output"
    printf '    performance_data: %s\n    expected:         %s\n' "$got_performance" "$performance"
  else
    pass "$service: state $state, '$got_output'"
  fi
done

# The guide's host, pinged by its check-host-alive: UP.
got_state=$(status press-line-3 "" current_state)
got_output=$(status press-line-3 "" plugin_output)
if [[ $got_state == 0 && $got_output == "PING OK - "* ]]; then
  pass "host press-line-3: UP, '$got_output'"
else
  fail "host press-line-3" "current_state '$got_state', plugin_output '$got_output'; expected 0, PING OK"
fi

# Nagios and its check workers (its children) end at SIGTERM.
workers=$(pgrep -P "$nagios_pid" | tr '\n' ' ' || true)
stop_process "$nagios_pid" TERM 10 || true
watched_pid=
left=()
for pid in $workers; do
  waits_for_end() { ! kill -0 "$pid" 2>/dev/null; }
  if ! waits_until 5 waits_for_end; then
    left+=("$pid")
    kill -KILL "$pid" 2>/dev/null || true
  fi
done
if ((${#left[@]})); then
  fail "nagios" "worker processes ${left[*]} still ran after Nagios ended"
else
  pass "nagios and its workers (${workers:-none}) ended"
fi
echo "== $(elapsed) s"
end_checks "nagios"
