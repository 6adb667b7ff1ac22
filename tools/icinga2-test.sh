#!/usr/bin/env bash
# velkaro-plugin inside a running Icinga 2, set up as the host guide prints
# it.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/icinga2-test.sh [--build DIR]

  --build DIR  Linux build whose velkaro and tools/velkaro-sim are used
               (default build); configured and brought up to date here

Runs velkaro-plugin as Icinga 2 runs it: Debian's icinga2 (installed with
curl and jq when missing, as root) with a copy of its configuration
/etc/icinga2 in a temporary folder (its feature notification off), set up
as docs/monitoring-hosts.md prints it. The guide's commands of its Icinga 2 setup run as printed
(without the dpkg -i: the build's programs and the repository's files
stand for the package, each installed path mapped into the temporary
folder), which install the sample profile S7-300.Prf and the shipped
hosts/plugin/velkaro-icinga2.conf (check command velkaro and template
velkaro-service, calling hosts/plugin/check_velkaro) into conf.d; the
guide's host and service objects go into conf.d/press-line-3.conf, and the
guide's check of the configuration (icinga2 daemon -C) must pass. Beside the
guide's service, press-line-3 gets copies of it with other request words:

  S7 module identification  the guide's service, Id=x00.x11,Idx=1   OK
  S7 health                 Health                                  OK
  S7 values                 Val=*                                   OK
  S7 missing profile        Missing.Prf, in the default folder      CRITICAL
  (and the host press-line-3, checked by Debian's hostalive, UP)

The daemon runs in the foreground, in a session of its own, as the user
nagios; icinga2 api setup and a temporary ApiUser open its API on
127.0.0.1:5665. The test forces every check of press-line-3 through the
API, waits (at most 60 s) until Icinga records a result for each, and
checks what Icinga itself stored, read back over the API: the state, its
type (HARD), the plugin's output and its performance data. velkaro-sim
serves in RUN on 127.0.0.1, the address of the sample profile and of the
guide's host. Everything runs in a private network namespace; the daemon
and the simulator are stopped at exit, and no process of the daemon's
session may outlive it. Prints PASS or FAIL per check, the time taken, and
exits non-zero on any failure.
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

# Preparation, outside the network namespace: packages and programs.
if ! inside_private_network; then
  ((EUID == 0)) || die "run as root: Icinga 2 runs its checks as the user nagios here"
  # icinga2 brings monitoring-plugins-basic (hostalive) as it recommends.
  ensure_build_packages icinga2 curl jq
  id nagios >/dev/null 2>&1 || die "the user nagios is missing (icinga2-common makes it)"
  echo "== Linux build of velkaro and velkaro-sim in $build_dir"
  build_targets "$build_dir" velkaro velkaro-sim
  enter_private_network --build "$build_dir"
fi
export LC_ALL=C

work=$(mktemp -d /tmp/velkaro-icinga2.XXXXXX)
remove_at_exit "$work"
chmod 755 "$work"

# The programs as copies that the user nagios can run, found in PATH as
# the package's are.
bin=$work/bin
mkdir "$bin"
cp "$build_dir/velkaro" "$bin/"
ln -s velkaro "$bin/velkaro-plugin"

# The guide's setup: the installed paths it names, mapped into $work. The
# files of the package stand in $share: the plugin files, with the paths
# they name mapped alike, and the sample profiles. Debian's configuration is
# copied to $etc; the daemon's other folders are in $var.
etc=$work/etc-icinga2
var=$work/var
share=$work/usr-share-velkaro
lib=$work/var-lib-velkaro
guide=docs/monitoring-hosts.md
installed_paths="s|/usr/share/velkaro/|$share/|g; s|/var/lib/velkaro/|$lib/|g; s|/etc/icinga2/|$etc/|g"
cp -R /etc/icinga2 "$etc"
# No notifications from the test's instance (Debian's mail the problems of
# its example host to root).
rm -f "$etc/features-enabled/notification.conf"
mkdir -p "$share/hosts" "$share/profiles" "$lib" "$var"/{data,log,cache,spool,run}
cp -R hosts/plugin "$share/hosts/"
sed -i "$installed_paths" "$share/hosts/plugin/velkaro-icinga2.conf"
cp profiles/*.Prf "$share/profiles/"
chmod -R a+rX "$bin" "$share"

# The folders of Icinga 2 as constants: each command below gets them.
defines=(-DConfigDir="$etc" -DDataDir="$var/data" -DLogDir="$var/log"
         -DCacheDir="$var/cache" -DSpoolDir="$var/spool" -DInitRunDir="$var/run"
         -DApiBindHost=127.0.0.1 -DApiBindPort=5665)
export ICINGA2_USER=nagios ICINGA2_GROUP=nagios

# guide_block PATTERN: the code block of the guide's Icinga 2 setup whose
# first line matches PATTERN.
guide_block() { doc_block "$guide" "**Icinga 2.**" "**Checkmk (MRPE).**" "$1"; }
# run_guide_block NAME PATTERN: runs that block's commands as root (which
# the test runs as, so sudo runs the command), the installed paths mapped,
# the dpkg -i of the package left out, icinga2 given the folders of this
# test; "service icinga2 reload" is left to the test, which starts the
# daemon afterwards. A failure ends the test.
run_guide_block() {
  local block
  block=$(guide_block "$2") ||
    die "$guide has no code block that starts with $2 in its Icinga 2 setup"
  if printf '%s\n' "$block" | run_doc_commands "$work/$1" \
       "sudo() { \"\$@\"; }; service() { [[ \$* == 'icinga2 reload' ]]; }
        icinga2() { command icinga2 \"\$@\" -c '$etc/icinga2.conf' $(printf "'%s' " "${defines[@]}"); }" \
       "$installed_paths; /^sudo dpkg -i velkaro_\*\.deb\$/d"; then
    pass "the guide's Icinga 2 $1 commands ran as printed"
  else
    fail "guide $1" "its commands failed:"
    sed 's/^/    /' "$work/$1"
    end_checks "icinga2"
    exit 1
  fi
}

echo "== simulated controller"
start_listener "$work/sim.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.0.1 --port 102 || die "velkaro-sim did not start"

echo "== $(icinga2 --version | sed -n '1s/.*(version: \(.*\))/Icinga 2 \1/p')"
run_guide_block install '^sudo dpkg -i '
objects=$(guide_block '^object ') ||
  die "$guide has no code block of objects in its Icinga 2 setup"
service_object=$(printf '%s\n' "$objects" | sed -n '/^object Service /,/^}/p')
[[ -n $service_object ]] || die "the guide's Icinga 2 objects hold no Service"
{
  printf '%s\n' "$objects"
  # with_request NAME REQUEST [PROFILE]: the guide's service as NAME with
  # another request word (and profile).
  with_request() {
    printf '\n%s\n' "$service_object" | sed -e "s|^object Service \"[^\"]*\"|object Service \"$1\"|" \
      -e "s|velkaro_request = \"[^\"]*\"|velkaro_request = \"$2\"|" \
      -e "s|velkaro_profile = \"[^\"]*\"|velkaro_profile = \"${3:-S7-300.Prf}\"|"
  }
  with_request "S7 health" Health
  with_request "S7 values" 'Val=*'
  with_request "S7 missing profile" Id=x00.x11,Idx=1 Missing.Prf
} >"$etc/conf.d/press-line-3.conf"

# The API for the test: icinga2 api setup (certificates, the feature) and a
# user of the test's own. Icinga 2 does its work as nagios, also that of
# api setup.
chown -R nagios:nagios "$etc" "$var"
icinga2 api setup "${defines[@]}" >"$work/api-setup.out" 2>&1 ||
  { cat "$work/api-setup.out" >&2; die "icinga2 api setup failed"; }
api_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
cat >"$etc/conf.d/velkaro-test-api-user.conf" <<EOF
object ApiUser "velkaro-test" {
  password = "$api_password"
  permissions = [ "actions/reschedule-check", "objects/query/Host", "objects/query/Service" ]
}
EOF
chown nagios:nagios "$etc/conf.d/velkaro-test-api-user.conf"

run_guide_block check '^sudo icinga2 daemon -C'
grep -q 'Finished validating the configuration' "$work/check" ||
  fail "guide check" "icinga2 daemon -C did not say that it finished validating"

# The daemon in the foreground, in a session of its own (setsid), with the
# environment its checks get.
start_listener --ready "Started new listener on '[127.0.0.1]:5665'" "$work/icinga2.out" 60 \
  setsid env -i PATH="$bin:/usr/bin:/bin" LC_ALL=C.UTF-8 ICINGA2_USER=nagios ICINGA2_GROUP=nagios \
  "$(command -v icinga2)" daemon -c "$etc/icinga2.conf" "${defines[@]}" ||
  die "the Icinga 2 daemon did not start"
icinga_pid=$listener_pid
pass "icinga2 daemon runs (pid $icinga_pid), its API on 127.0.0.1:5665"

# api METHOD PATH JSON [CURL-ARG...]: a request to the API (its certificate
# is the test's own); the answer on standard output.
api() {
  local method=$1 path=$2 json=$3
  shift 3
  curl --silent --show-error --fail --insecure --noproxy '*' --max-time 10 \
    --user "velkaro-test:$api_password" -H 'Accept: application/json' \
    -X "$method" "https://127.0.0.1:5665/v1/$path" -d "$json" "$@"
}
filter='{"filter": "host.name == \"press-line-3\""'

forced_at=$(date +%s)
for type in Service Host; do
  api POST actions/reschedule-check "$filter, \"type\": \"$type\", \"force\": true}" >"$work/forced-$type.json" ||
    die "the API refused to force the checks of type $type"
done

# results TYPE: one line per object of press-line-3: name, state, state
# type, last check, output and performance data, separated by tabs.
results() {
  api POST "objects/${1,,}s" "$filter, \"attrs\": [\"state\", \"state_type\", \"last_check\", \"last_check_result\"]}" \
    -H 'X-HTTP-Method-Override: GET' 2>/dev/null |
    jq -r '.results[] | [(.name | sub("^press-line-3!"; "")), (.attrs.state | tostring),
             (.attrs.state_type | tostring), (.attrs.last_check // 0 | floor | tostring),
             (.attrs.last_check_result.output // "" | sub(" +$"; "")),
             ((.attrs.last_check_result.performance_data // []) | join(" "))] | join("\t")'
}
all_checked() {
  local name state type last rest
  results Service >"$work/services.tsv" && results Host >"$work/hosts.tsv" || return 1
  [[ $(wc -l <"$work/services.tsv") -ge 5 && -s $work/hosts.tsv ]] || return 1
  while IFS=$'\t' read -r name state type last rest; do
    ((last >= forced_at)) || return 1
  done < <(cat "$work/services.tsv" "$work/hosts.tsv")
}
give_up=$((SECONDS + 60))
until all_checked; do
  if ((SECONDS >= give_up)) || ! kill -0 "$icinga_pid" 2>/dev/null; then
    fail "results" "Icinga 2 did not record every check within 60 s; it wrote:"
    tail -20 "$work/icinga2.out" | sed 's/^/    /'
    break
  fi
  sleep 0.2
done
((SECONDS >= give_up)) || pass "Icinga 2 recorded every check of press-line-3 within $(($(date +%s) - forced_at)) s"

# expect TYPE NAME STATE STATE-TYPE OUTPUT PERFORMANCE: the recorded result
# of NAME (STATE-TYPE 1 HARD, 0 SOFT); OUTPUT and PERFORMANCE are patterns
# (bash's [[ == ]]). Icinga keeps a performance label in quotes only where
# it needs them.
expect() {
  local line name state type last output performance problem=""
  line=$(awk -F '\t' -v name="$2" '$1 == name' "$work/${1,,}s.tsv")
  IFS=$'\t' read -r name state type last output performance <<<"$line"
  # shellcheck disable=SC2053  # the expectations are patterns
  if [[ -z $line ]]; then
    problem="no such ${1,,}"
  elif [[ $state != "$3" ]]; then
    problem="state $state, expected $3"
  elif [[ $type != "$4" ]]; then
    problem="state type $type, expected $4"
  elif [[ $output != $5 ]]; then
    problem="output differs"
  elif [[ $performance != $6 ]]; then
    problem="performance data differ"
  fi
  if [[ -n $problem ]]; then
    fail "$2" "$problem"
    printf '    output:      %s\n    expected:    %s\n' "$output" "$5"
    printf '    performance: %s\n    expected:    %s\n' "$performance" "$6"
  else
    pass "$2: state $state, '$output'"
  fi
}
identity="CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, V3.2.6, name CPU 315-2 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012, memory card MMC 267FF11F"
# A failed check is CRITICAL at once but SOFT until the third in a row, as
# velkaro-service says (max_check_attempts).
expect Service "S7 module identification" 0 1 \
  "S7 OK - (SPS) S7-300 sample CPU: SZL-Record Idx=1 / Module identification" \
  "'No within Directory'=4 'Length of Header'=28B 'Size of Dump'=116B"
expect Service "S7 health" 0 1 "S7 OK - (SPS) S7-300 sample CPU: Health of $identity" \
  "'Operating mode'=8 'LED SF'=0 'LED RUN'=1 *'Work memory used'=39%;~:80;~:90 *"
expect Service "S7 values" 0 1 "S7 OK - (SPS) S7-300 sample CPU: Values \\* / *" \
  "'Tank level'=50.0%;10:;5: *"
expect Service "S7 missing profile" 2 0 \
  "S7 CRITICAL - Error 1006: Profile $lib/profiles/Missing.Prf missing... - there is no such file in the working directory, see velkaro-plugin --check Missing.Prf" ""
expect Host "press-line-3" 0 1 "PING OK - Packet loss = 0%, RTA = * ms" "rta=* pl=0%*"

# The daemon and every process of its session end at SIGTERM.
# Its workers end a moment after it; 10 s are given.
status=0
stop_process "$icinga_pid" TERM 20 || status=$?
give_up=$((SECONDS + 10))
while left=$(pgrep -s "$icinga_pid" | tr '\n' ' ') && ((SECONDS < give_up)); do sleep 0.1; done
if [[ $status -ne 0 ]]; then
  fail "icinga2 daemon" "exit status $status after SIGTERM"
elif [[ -n $left ]]; then
  fail "icinga2 daemon" "processes $left of its session still ran 10 s after it ended"
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
else
  pass "the icinga2 daemon and its session ended at SIGTERM"
fi
echo "== $(elapsed) s"
end_checks "icinga2"
