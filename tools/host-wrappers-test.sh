#!/usr/bin/env bash
# The Linux host wrappers, run as their monitoring hosts run them.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/host-wrappers-test.sh [--build DIR] [--installed DIR]

  --build DIR      Linux build whose velkaro, its aliases and
                   tools/velkaro-sim are used (default build); configured
                   and brought up to date here
  --installed DIR  test the wrappers in DIR/linux and DIR/plugin (e.g. the installed
                   /usr/share/velkaro/hosts) with velkaro, its aliases and
                   velkaro-sim found in PATH (velkaro-sim from the build
                   when PATH has none); nothing is built then

Runs the Linux host wrappers (hosts/linux/*.sh and hosts/plugin/) the way
their monitoring hosts run them and checks what the host gets: the PRTG
wrapper's document (well-formed for xmllint in every case, the error
document when velkaro ended with exit code 1 or wrote no complete document,
velkaro's own document unchanged otherwise), the statistic wrapper's
Message/Statistic pairs (never more than the ten the monitor reads, Error
among them, also after a read of ten channels), the context wrapper's
ConText lines, the plugin wrapper check_velkaro's status line
(velkaro-plugin's own, one UTF-8 line) and exit code, and the Zabbix
wrapper's one line of exit code and status line, each with its exit code;
and the MRPE line of hosts/plugin/mrpe.cfg run the way Checkmk's agent runs
it.
Every error path of the sensor is taken against velkaro-sim: a rack that
does not convert, a request word that does not, an unreadable profile, a
refused connection, an unknown SZL, Error 1006 and 1007, a trace file that
cannot be created, a scan, a missing profile folder and a missing program.
A host that sets CDPATH (a relative profile folder, or the folder "-")
gets the same output as any other; a wrapper ended by HUP, INT or TERM
while the program runs leaves no temporary folder behind.
The health examples of the README, the man page and
docs/monitoring-hosts.md run as printed with the sample profile S7-300.Prf
against velkaro-sim in RUN, in STOP and with a failed station, with the
states and lines the documents print; each openmetrics document among them
must pass promtool check metrics (Debian's prometheus, installed when
missing).

The wrappers run in place, from another working directory, with the
profile folder (whose name holds a blank) in VELKARO_PROFILES, every word
single-quoted as an SSH script sensor passes it, through /bin/sh -c in an
otherwise empty environment, as the user nobody (run as root) or without
any capability (run as another user). Everything runs in a private network
namespace. Prints PASS or FAIL per check and exits non-zero on any failure.
EOF
}

build_dir=build
installed=
while (($#)); do
  case "$1" in
    --build) build_dir=${2:?--build needs a directory}; shift 2 ;;
    --installed) installed=${2:?--installed needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ $build_dir = /* ]] || build_dir=$repo_root/$build_dir
if [[ -n $installed ]]; then
  [[ $installed = /* ]] || installed=$repo_root/$installed
  hosts_dir=$installed
else
  hosts_dir=$repo_root/hosts
fi

# Preparation, outside the network namespace: packages and programs.
if ! inside_private_network; then
  if [[ -n $installed ]] && command -v velkaro-sim >/dev/null; then
    ensure_packages libxml2-utils iproute2 util-linux prometheus
  else
    ensure_build_packages prometheus
    echo "== Linux build of velkaro and velkaro-sim in $build_dir"
    build_targets "$build_dir" velkaro velkaro-sim
  fi
  enter_private_network --build "$build_dir" ${installed:+--installed "$installed"}
fi
# Bytes are bytes in every check below.
export LC_ALL=C

work=$(mktemp -d /tmp/velkaro-hosts.XXXXXX)
remove_at_exit "$work"
chmod 755 "$work"

# The programs: in PATH when installed, else copies of the build's (its
# folder need not be open to nobody), the aliases as links.
bin=$work/bin
mkdir "$bin"
if [[ -n $installed ]]; then
  for program in velkaro velkaro-statistic velkaro-context velkaro-plugin \
                 velkaro-openmetrics velkaro-json; do
    command -v "$program" >/dev/null || die "$program is not in PATH"
  done
  bin=$(dirname "$(command -v velkaro)")
else
  cp "$build_dir/velkaro" "$bin/"
  ln -s velkaro "$bin/velkaro-statistic"
  ln -s velkaro "$bin/velkaro-context"
  ln -s velkaro "$bin/velkaro-plugin"
  ln -s velkaro "$bin/velkaro-openmetrics"
  ln -s velkaro "$bin/velkaro-json"
fi
chmod 755 "$bin"
sim=$(command -v velkaro-sim || true)
[[ -n $installed && -n $sim ]] || sim=$build_dir/tools/velkaro-sim

# The host's user: nobody when we are root outside the namespace, else the
# caller's own user with every capability dropped.
if [[ $started_as_uid == 0 ]]; then
  as_host=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  host_user=nobody
else
  as_host=(setpriv --bounding-set=-all --inh-caps=-all)
  host_user="$(id -un) without capabilities"
fi

echo "== wrappers in $hosts_dir/linux, $hosts_dir/plugin and $hosts_dir/json, programs in $bin, run as $host_user"
wrappers=(linux/velkaro-prtg.sh linux/velkaro-statistic-monitor.sh
          linux/velkaro-context-monitor.sh plugin/check_velkaro plugin/velkaro-zabbix.sh
          json/velkaro-json.sh)
for wrapper in "${wrappers[@]}"; do
  if "${as_host[@]}" test -x "$hosts_dir/$wrapper" -a -r "$hosts_dir/$wrapper"; then
    pass "$wrapper is executable for $host_user"
  else
    fail "$wrapper" "not readable and executable for $host_user in $hosts_dir"
  fi
  # The package installs its own modes: a user who runs the wrappers from
  # a checkout needs the repository's to be executable too.
  if [[ -n $installed ]]; then
    if [[ -x $repo_root/hosts/$wrapper ]]; then
      pass "$wrapper is executable in the repository"
    else
      fail "$wrapper" "not executable in $repo_root/hosts"
    fi
  fi
done

echo "== simulated controller"
start_listener "$work/sim.out" 5 "$sim" --address 127.0.0.1 --port 102 ||
  fail "velkaro-sim" "did not start"

# The profile folder, its name with a blank; the profiles as the wine test
# has them (CR LF), one unreadable, one whose rack holds & < " > a control
# character, ü in UTF-8 and a byte that is no UTF-8.
profiles="$work/profile folder"
mkdir "$profiles"
for p in Plc1 BadRack NoSlot Refused Profiler; do
  cp "tests/wine/$p.Prf" "$profiles/"
done
cp "$profiles/Plc1.Prf" "$profiles/Unread.Prf"
chmod 000 "$profiles/Unread.Prf"
printf 'IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0 &<"\xc3\xbc\x01\xff>\r\nSPS-Slot...: 2\r\n' \
  >"$profiles/Odd.Prf"
# A folder in the way of the trace file.
mkdir "$profiles/Profiler.Trc"
chmod -R a+rX "$profiles"
chmod 000 "$profiles/Unread.Prf"
elsewhere=$work/elsewhere
mkdir "$elsewhere"

# Quotes a word for /bin/sh in single quotes.
sh_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# host WRAPPER OUT ENV... -- WORD...: runs the wrapper as the host does, in
# $elsewhere with only ENV set, the words single-quoted; standard output in
# OUT, the exit code in OUT.rc.
host() {
  local wrapper=$1 out=$2 env=() command word rc=0
  shift 2
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  command=$(sh_quote "$hosts_dir/$wrapper")
  for word in "$@"; do command+=" $(sh_quote "$word")"; done
  (cd "$elsewhere" && timeout 60 "${as_host[@]}" env -i "${env[@]}" /bin/sh -c "$command") \
    >"$out" 2>"$out.err" || rc=$?
  echo "$rc" >"$out.rc"
}

# direct OUT WORD...: velkaro itself in the profile folder, for comparison;
# DIRECT_PROGRAM names another of its names. The exit code goes to OUT.rc.
direct() {
  local out=$1 rc=0
  shift
  (cd "$profiles" && timeout 60 "${as_host[@]}" env -i PATH="$bin" "${DIRECT_PROGRAM:-velkaro}" "$@") \
    >"$out" 2>/dev/null || rc=$?
  echo "$rc" >"$out.rc"
}

# Checks the PRTG wrapper's document: exit code 0, well-formed, and either
# byte for byte velkaro's own document (EXPECTED "=") or exactly the error
# document with the XML text EXPECTED.
check_prtg() {
  local name=$1 out=$2 expected=$3 problem=""
  if [[ $(cat "$out.rc") != 0 ]]; then
    problem="exit code $(cat "$out.rc"), expected 0"
  elif ! xmllint --noout "$out" 2>"$out.xmllint"; then
    problem="xmllint: $(head -n 1 "$out.xmllint")"
  elif [[ $expected == "=" ]]; then
    cmp -s "$out" "$out.direct" || problem="the document differs from velkaro's own"
  else
    printf '<Prtg><Error>1</Error><Text>%s</Text></Prtg>\r\n' "$expected" >"$out.expected"
    cmp -s "$out" "$out.expected" || problem="not the expected error document"
  fi
  if [[ -n $problem ]]; then
    fail "prtg $name" "$problem"
    cat -A "$out" | head -12 | sed 's/^/    /'
  else
    pass "prtg $name"
  fi
}

# Checks the statistic wrapper's lines: exit code 0, no CR, every Message
# name with its Statistic and the other way round, and Statistic.Error 0
# with the channels, or 1 with Message.Error REASON.
check_statistic() {
  local name=$1 out=$2 reason=$3 problem="" messages statistics
  messages=$(sed -n 's/^Message\.\([^:]*\): .*/\1/p' "$out" | sort)
  statistics=$(sed -n 's/^Statistic\.\([^:]*\): .*/\1/p' "$out" | sort)
  if [[ $(cat "$out.rc") != 0 ]]; then
    problem="exit code $(cat "$out.rc"), expected 0"
  elif grep -q $'\r' "$out"; then
    problem="a line holds a CR"
  elif [[ $messages != "$statistics" ]] || [[ -n $(uniq -d <<<"$messages") ]]; then
    problem="Message and Statistic names do not pair up"
  elif (($(grep -c '^Statistic\.' "$out") > 10)); then
    problem="more than the ten pairs the monitor reads"
  elif [[ -z $reason ]]; then
    grep -qx 'Statistic.Error: 0' "$out" && grep -qx 'Statistic.No_within_Directory: 4' "$out" &&
      grep -qx 'Statistic.Size_of_Dump: 116' "$out" || problem="no channels, or no Statistic.Error: 0"
  else
    grep -qx 'Statistic.Error: 1' "$out" || problem="no Statistic.Error: 1"
    grep -qxF "Message.Error: $reason" "$out" || problem="no Message.Error: $reason"
  fi
  if [[ -n $problem ]]; then
    fail "statistic $name" "$problem"
    cat -A "$out" | head -12 | sed 's/^/    /'
  else
    pass "statistic $name"
  fi
}

# Checks the context wrapper's lines: no CR; exit code 0 and the channels,
# or exit code 1 and the last line ConText.Error 1, <REASON>.
check_context() {
  local name=$1 out=$2 reason=$3 problem=""
  if grep -q $'\r' "$out"; then
    problem="a line holds a CR"
  elif [[ -z $reason ]]; then
    [[ $(cat "$out.rc") == 0 ]] || problem="exit code $(cat "$out.rc"), expected 0"
    grep -qx 'ConText.No_within_Directory 4, <No within Directory (#)>' "$out" ||
      problem="no channel lines"
    ! grep -q '^ConText\.Error' "$out" || problem="an Error line after a good read"
  else
    [[ $(cat "$out.rc") == 1 ]] || problem="exit code $(cat "$out.rc"), expected 1"
    [[ $(tail -n 1 "$out") == "ConText.Error 1, <$reason>" ]] ||
      problem="last line not 'ConText.Error 1, <$reason>'"
  fi
  if [[ -n $problem ]]; then
    fail "context $name" "$problem"
    cat -A "$out" | head -8 | sed 's/^/    /'
  else
    pass "context $name"
  fi
}

# The state word of a plugin exit code.
state_name() {
  case $1 in 0) echo OK ;; 1) echo WARNING ;; 2) echo CRITICAL ;; *) echo UNKNOWN ;; esac
}

# Checks check_velkaro's line: exit code CODE; one line of valid UTF-8
# ended by LF, naming the state of CODE; and either byte for byte
# velkaro-plugin's own line and exit code (EXPECTED "=") or exactly
# "S7 UNKNOWN - EXPECTED".
check_plugin() {
  local name=$1 out=$2 code=$3 expected=$4 problem=""
  if [[ $(cat "$out.rc") != "$code" ]]; then
    problem="exit code $(cat "$out.rc"), expected $code"
  elif [[ $(wc -l <"$out") != 1 || $(tail -c 1 "$out" | od -An -tx1) != " 0a" ]] ||
       grep -q $'\r' "$out"; then
    problem="not one line ended by LF alone"
  elif ! iconv -f UTF-8 -t UTF-8 "$out" >/dev/null 2>&1; then
    problem="not valid UTF-8"
  elif [[ $(head -c 200 "$out") != "S7 $(state_name "$code") - "* ]]; then
    problem="the line does not name the state $(state_name "$code")"
  elif [[ $expected == "=" ]]; then
    [[ $(cat "$out.direct.rc") == "$code" ]] ||
      problem="velkaro-plugin itself exits with $(cat "$out.direct.rc")"
    cmp -s "$out" "$out.direct" || problem="the line differs from velkaro-plugin's own"
  else
    [[ $(cat "$out") == "S7 UNKNOWN - $expected" ]] || problem="not 'S7 UNKNOWN - $expected'"
  fi
  if [[ -n $problem ]]; then
    fail "plugin $name" "$problem"
    cat -A "$out" | head -3 | sed 's/^/    /'
  else
    pass "plugin $name"
  fi
}

# Checks velkaro-zabbix.sh's line: exit code 0, one line "CODE LINE" with
# LINE velkaro-plugin's own line (EXPECTED "=") or "S7 UNKNOWN - EXPECTED".
check_zabbix() {
  local name=$1 out=$2 code=$3 expected=$4 problem="" line
  if [[ $expected == "=" ]]; then line=$(cat "$out.direct"); else line="S7 UNKNOWN - $expected"; fi
  if [[ $(cat "$out.rc") != 0 ]]; then
    problem="exit code $(cat "$out.rc"), expected 0"
  elif [[ -s $out.err ]]; then
    problem="it wrote to standard error, which Zabbix adds to the value"
  elif [[ $(wc -l <"$out") != 1 ]]; then
    problem="not one line"
  elif [[ $(cat "$out") != "$code $line" ]]; then
    problem="not '$code $line'"
  fi
  if [[ -n $problem ]]; then
    fail "zabbix $name" "$problem"
    cat -A "$out" | head -3 | sed 's/^/    /'
  else
    pass "zabbix $name"
  fi
}

# The cases: name | the reason as the line flavours show it (empty: a good
# read) | the PRTG wrapper's XML text ("=": velkaro's own document) | the
# plugin exit code | the words. The reason of a case that velkaro reports in its document is its
# document's text.
env_std=(PATH="$bin:/usr/bin:/bin" LANG=C.UTF-8 VELKARO_PROFILES="$profiles")
conversion="velkaro: conversion error: SPS-Rack...: in BadRack.Prf: '0 ' has a blank after the number"
odd_prtg="velkaro: conversion error: SPS-Rack...: in Odd.Prf: '0 &amp;&lt;\"&#xFC;??&gt;' has a blank after the digits"
conversion_prtg="$conversion (velkaro --check BadRack.Prf lists what to fix)"
odd_prtg="$odd_prtg (velkaro --check Odd.Prf lists what to fix)"
odd_line="velkaro: conversion error: SPS-Rack...: in Odd.Prf: '0 &<\"$(printf '\xc3\xbc') "$'\xff'">' has a blank after the digits"
unread="velkaro: input/output error: cannot open profile $profiles/Unread.Prf: Permission denied"
cases=(
  "good read||=|0|Plc1.Prf|Id=x00.x11,Idx=1|#pump&valve"
  "rack with a trailing blank|$conversion|$conversion_prtg|3|BadRack.Prf|Id=x00.x11,Idx=1"
  "rack with & < \" > and bytes outside ASCII|$odd_line|$odd_prtg|3|Odd.Prf|Id=x00.x11,Idx=1"
  "document cut off at Idx=zz|velkaro: conversion error: Idx= in the request word 'Id=x00.x11,Idx=zz': 'zz' has 'z' where a digit belongs|velkaro: conversion error: Idx= in the request word 'Id=x00.x11,Idx=zz': 'zz' has 'z' where a digit belongs|3|Plc1.Prf|Id=x00.x11,Idx=zz"
  "unreadable profile|$unread|$unread|3|Unread.Prf|Id=x00.x11,Idx=1"
  "refused connection|Unit Connection: SPS TCP : Connection refused|=|2|Refused.Prf|Id=x00.x11,Idx=1"
  "unknown SZL|Read SZL - Id=3993, Idx=0: SPS CPU : Item not available|=|2|Plc1.Prf|Id=x0F.x99,Idx=0"
  "Error 1006|Error 1006: Profile $profiles/Missing.Prf missing...|=|2|Missing.Prf|Id=x00.x11,Idx=1"
  "Error 1007|Error 1007: Profile Parameters invalid...|=|2|NoSlot.Prf|Id=x00.x11,Idx=1"
  "trace file not created|* Trace-File failed...|* Trace-File failed...|3|Profiler.Prf|Id=x00.x11,Idx=1"
  "scan|no channel in the result: (SPS) Simulated S7-300: SZL-Record Scn=1 / Module identification|=|0|Plc1.Prf|Id=x00.x11,Scn=1"
)
mkdir "$work/out"
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  name=${fields[0]} reason=${fields[1]} prtg_text=${fields[2]} plugin_code=${fields[3]}
  words=("${fields[@]:4}")
  n=$((n + 1))
  out=$work/out/$n
  echo "== $name: $(printf "'%s' " "${words[@]}")"
  [[ $prtg_text != "=" ]] || direct "$out.prtg.direct" "${words[@]}"
  host linux/velkaro-prtg.sh "$out.prtg" "${env_std[@]}" -- "${words[@]}"
  check_prtg "$name" "$out.prtg" "$prtg_text"
  host linux/velkaro-statistic-monitor.sh "$out.statistic" "${env_std[@]}" -- "${words[@]}"
  check_statistic "$name" "$out.statistic" "$reason"
  host linux/velkaro-context-monitor.sh "$out.context" "${env_std[@]}" -- "${words[@]}"
  check_context "$name" "$out.context" "$reason"
  DIRECT_PROGRAM=velkaro-plugin direct "$out.plugin.direct" "${words[@]}"
  cp "$out.plugin.direct" "$out.zabbix.direct"
  host plugin/check_velkaro "$out.plugin" "${env_std[@]}" -- "${words[@]}"
  check_plugin "$name" "$out.plugin" "$plugin_code" "="
  host plugin/velkaro-zabbix.sh "$out.zabbix" "${env_std[@]}" -- "${words[@]}"
  check_zabbix "$name" "$out.zabbix" "$plugin_code" "="
done

# A host whose environment sets CDPATH: the profile folder given relative to
# the working directory with "." in CDPATH, or as "-" with OLDPWD naming it.
# cd then writes the folder it changed into; the host must get exactly what
# the good read above gave it (case 1, the same words), byte for byte.
echo "== CDPATH set: a relative profile folder, and the folder \"-\""
ln -s "$profiles" "$elsewhere/profiles"
cdpath_envs=(
  "relative folder, CDPATH=.|CDPATH=.|VELKARO_PROFILES=profiles"
  "folder - with OLDPWD|CDPATH=$work|OLDPWD=$profiles|VELKARO_PROFILES=-"
)
cdpath_wrappers=(linux/velkaro-prtg.sh:prtg linux/velkaro-statistic-monitor.sh:statistic
                 linux/velkaro-context-monitor.sh:context plugin/check_velkaro:plugin
                 plugin/velkaro-zabbix.sh:zabbix)
n=0
for case in "${cdpath_envs[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  name=${fields[0]}
  n=$((n + 1))
  for entry in "${cdpath_wrappers[@]}"; do
    wrapper=${entry%%:*} flavour=${entry#*:}
    out=$work/out/cdpath$n.$flavour
    host "$wrapper" "$out" PATH="$bin:/usr/bin:/bin" LANG=C.UTF-8 "${fields[@]:1}" -- \
      Plc1.Prf "Id=x00.x11,Idx=1" "#pump&valve"
    if cmp -s "$out" "$work/out/1.$flavour" && cmp -s "$out.rc" "$work/out/1.$flavour.rc"; then
      pass "$flavour $name: the good read's output and exit code"
    else
      fail "$flavour $name" "output or exit code $(cat "$out.rc") differ from the good read's:"
      cat -A "$out" | head -3 | sed 's/^/    /'
    fi
  done
done

# A wrapper ended by a signal while the program runs: a hang-up, an
# interrupt, a host's time-out. The signal goes to the wrapper's process
# group, as from a host's terminal or session; the wrapper must end and
# take its temporary folder with it. The programs are stand-ins that say
# they started and wait; the folder is looked for in the wrappers' TMPDIR.
echo "== HUP, INT and TERM while the program runs"
stand_ins=$work/stand-ins
signal_tmp=$work/signal-tmp
started=$work/signal-started
mkdir "$stand_ins" "$signal_tmp" "$started"
for program in velkaro velkaro-statistic velkaro-context; do
  # shellcheck disable=SC2016  # expanded by the stand-in
  printf '#!/bin/sh\n: >"$STARTED_MARK"\nexec sleep 30\n' >"$stand_ins/$program"
done
chmod 755 "$stand_ins" "$stand_ins"/*
chmod 777 "$signal_tmp" "$started"
# group_ended PGID: whether no process of the group is left.
group_ended() { ! kill -0 -- "-$1" 2>/dev/null; }
# waits_for SECONDS COMMAND...: runs COMMAND every 0.05 s until it succeeds;
# the status is 1 when SECONDS passed first.
waits_for() {
  local give_up=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(date +%s%N) < give_up)) || return 1
    sleep 0.05
  done
}
for signal in HUP INT TERM; do
  for wrapper in linux/velkaro-prtg.sh linux/velkaro-statistic-monitor.sh \
                 linux/velkaro-context-monitor.sh; do
    name="$(basename "$wrapper") at SIG$signal"
    mark=$started/$(basename "$wrapper").$signal
    command="$(sh_quote "$hosts_dir/$wrapper") 'Plc1.Prf' 'Id=x00.x11,Idx=1'"
    # A session of its own (setsid does not fork here: the shell's child is
    # no group leader), with the signals' default actions, which a
    # background job of a script would otherwise have INT ignored for.
    (cd "$elsewhere" && exec setsid env --default-signal=HUP,INT,TERM "${as_host[@]}" \
      env -i PATH="$stand_ins:/usr/bin:/bin" TMPDIR="$signal_tmp" STARTED_MARK="$mark" \
      VELKARO_PROFILES="$profiles" /bin/sh -c "$command") >/dev/null 2>&1 &
    pid=$!
    problem=""
    if ! waits_for 10 test -e "$mark"; then
      problem="the program did not start within 10 s"
    elif [[ -z $(ls -A "$signal_tmp") ]]; then
      problem="no temporary folder in TMPDIR while the program ran"
    else
      kill -s "$signal" -- "-$pid"
      if ! waits_for 10 group_ended "$pid"; then
        problem="still running 10 s after SIG$signal"
      elif [[ -n $(ls -A "$signal_tmp") ]]; then
        problem="left behind: $(ls -A "$signal_tmp" | tr '\n' ' ')"
      fi
    fi
    kill -s KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "${signal_tmp:?}"/* "$mark"
    if [[ -n $problem ]]; then fail "$name" "$problem"; else pass "$name: ended, no temporary folder left"; fi
  done
done

# The statistic monitor reads ten pairs, and Error must be among them: a
# read of all LEDs gives velkaro-statistic's ten channels (the three of the
# read and seven LEDs), of which the wrapper passes nine on, the LED MAINT
# left out with its blank line.
echo "== ten channels from velkaro-statistic: nine of them and Error"
{ cat "$profiles/Plc1.Prf"; printf 'SPS-Status.: on\r\n'; } >"$profiles/Health.Prf"
chmod a+r "$profiles/Health.Prf"
out=$work/out/leds.statistic
host linux/velkaro-statistic-monitor.sh "$out" "${env_std[@]}" -- Health.Prf "Id=x00.x19,Idx=0"
led_pair() { printf 'Message.LED_%s: LED %s (#): %s\nStatistic.LED_%s: %s\n\n' "$1" "$1" "$2" "$1" "$3"; }
{
  printf 'Message.No_within_Directory: No within Directory (#)\nStatistic.No_within_Directory: 7\n\n'
  printf 'Message.Length_of_Header: Length of Header (Bytes)\nStatistic.Length_of_Header: 4\n\n'
  printf 'Message.Size_of_Dump: Size of Dump (Bytes)\nStatistic.Size_of_Dump: 32\n\n'
  led_pair SF off 0
  led_pair RUN on 1
  led_pair STOP off 0
  led_pair FRCE off 0
  led_pair BUS1F off 0
  led_pair BUS2F off 0
  printf '# (SPS) Simulated S7-300: SZL-Record Id=x00.x19,Idx=0\n\n'
  printf 'Message.Error: none\nStatistic.Error: 0\n'
} >"$out.expected"
DIRECT_PROGRAM=velkaro-statistic direct "$out.direct" Health.Prf "Id=x00.x19,Idx=0"
if [[ $(grep -c '^Statistic\.' "$out.direct") != 10 ]]; then
  fail "statistic ten channels" "velkaro-statistic itself did not write ten channels"
elif [[ $(cat "$out.rc") != 0 ]] || ! cmp -s "$out" "$out.expected"; then
  fail "statistic ten channels" "exit code $(cat "$out.rc") or lines differ from the nine pairs and Error:"
  diff "$out.expected" "$out" | head -12 | sed 's/^/    /'
else
  pass "statistic ten channels: the first nine and Error"
fi

# The wrappers' own errors: no profile folder, no program in PATH.
echo "== profile folder missing, program missing"
nowhere="$work/no such folder & <here>"
missing_env=(PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$nowhere")
# A PATH with the tools a wrapper uses, but no velkaro.
empty_path=$work/tools
mkdir "$empty_path"
for tool in awk cat grep head mktemp od rm sed sh tr; do
  ln -s "$(command -v "$tool")" "$empty_path/$tool"
done
chmod 755 "$empty_path"
no_program_env=(PATH="$empty_path" VELKARO_PROFILES="$profiles")
words=(Plc1.Prf "Id=x00.x11,Idx=1")
host linux/velkaro-prtg.sh "$work/out/folder.prtg" "${missing_env[@]}" -- "${words[@]}"
check_prtg "profile folder missing" "$work/out/folder.prtg" \
  "velkaro-prtg.sh: cannot change into the profile folder $work/no such folder &amp; &lt;here&gt;"
host linux/velkaro-prtg.sh "$work/out/program.prtg" "${no_program_env[@]}" -- "${words[@]}"
check_prtg "program missing" "$work/out/program.prtg" \
  "velkaro-prtg.sh: velkaro not found in PATH ($empty_path)"
for flavour in statistic context; do
  host "linux/velkaro-$flavour-monitor.sh" "$work/out/folder.$flavour" "${missing_env[@]}" -- "${words[@]}"
  "check_$flavour" "profile folder missing" "$work/out/folder.$flavour" \
    "cannot change into the profile folder $nowhere"
  host "linux/velkaro-$flavour-monitor.sh" "$work/out/program.$flavour" "${no_program_env[@]}" -- "${words[@]}"
  "check_$flavour" "program missing" "$work/out/program.$flavour" \
    "velkaro-$flavour not found in PATH ($empty_path)"
done

host plugin/check_velkaro "$work/out/folder.plugin" "${missing_env[@]}" -- "${words[@]}"
check_plugin "profile folder missing" "$work/out/folder.plugin" 3 \
  "check_velkaro: cannot change into the profile folder $nowhere"
host plugin/check_velkaro "$work/out/program.plugin" "${no_program_env[@]}" -- "${words[@]}"
check_plugin "program missing" "$work/out/program.plugin" 3 \
  "check_velkaro: velkaro-plugin not found in PATH ($empty_path)"
host plugin/velkaro-zabbix.sh "$work/out/folder.zabbix" "${missing_env[@]}" -- "${words[@]}"
check_zabbix "profile folder missing" "$work/out/folder.zabbix" 3 \
  "velkaro-zabbix.sh: cannot change into the profile folder $nowhere"
host plugin/velkaro-zabbix.sh "$work/out/program.zabbix" "${no_program_env[@]}" -- "${words[@]}"
check_zabbix "program missing" "$work/out/program.zabbix" 3 \
  "velkaro-zabbix.sh: velkaro-plugin not found in PATH ($empty_path)"

# The MRPE line as Checkmk's agent runs it: the first word is the service,
# the rest a command line for the shell, whose exit code is the state. The
# line names the installed wrapper, the default profile folder and the
# sample profile S7-300.Prf; here they are the tested wrapper, the test's
# profile folder and the sample profile from the repository.
echo "== the MRPE line of $hosts_dir/plugin/mrpe.cfg"
cp profiles/S7-300.Prf profiles/S7-1500.Prf profiles/LOGO8.Prf "$profiles/"
chmod a+r "$profiles/S7-300.Prf" "$profiles/S7-1500.Prf" "$profiles/LOGO8.Prf"
mrpe_line=$(grep -v '^#' "$hosts_dir/plugin/mrpe.cfg" | grep -m 1 .)
mrpe_service=${mrpe_line%% *}
mrpe_command=${mrpe_line#* }
mrpe_command=${mrpe_command//\/usr\/share\/velkaro\/hosts\//$hosts_dir/}
mrpe_command=${mrpe_command//VELKARO_PROFILES=\/var\/lib\/velkaro\/profiles/VELKARO_PROFILES=$(sh_quote "$profiles")}
mrpe_rc=0
(cd "$elsewhere" && timeout 60 "${as_host[@]}" env -i PATH="$bin:/usr/bin:/bin" /bin/sh -c "$mrpe_command") \
  >"$work/out/mrpe" 2>&1 || mrpe_rc=$?
if [[ $mrpe_rc == 0 && $(cat "$work/out/mrpe") == "S7 OK - (SPS) S7-300 sample CPU: SZL-Record Idx=1 / Module identification | 'No within Directory'=4 'Length of Header'=28B 'Size of Dump'=116B" ]]; then
  pass "mrpe $mrpe_service: OK with the three channels as performance data"
else
  fail "mrpe $mrpe_service" "exit code $mrpe_rc, output:"
  cat -A "$work/out/mrpe" | head -3 | sed 's/^/    /'
fi

# The health and values examples of the README, the man page and the host
# guide, as printed: the sample profile S7-300.Prf as shipped (copied above; it has
# "SPS-Status.: on"), the simulator in RUN, then in STOP (--cpu-stop), then
# with station 4 of DP master system 1 failed (--failed-station 4).
# A row, ";" between the fields (a status line holds "|"): the simulator's
# mode; the wrapper (a path below $hosts_dir) or the program run in the
# profile folder; its exit code; a line its output must hold; the document
# that prints that line as well ("-": none); the words.
echo "== the documented health examples with the sample profile S7-300.Prf"
mode_line="S7 CRITICAL - Operating mode: STOP (internal), (SPS) S7-300 sample CPU: SZL-Record Idx=0 / Current operating mode | 'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B 'Operating mode'=4"
health_examples=(
  "run;plugin/check_velkaro;0;'Operating mode'=8;-;S7-300.Prf;Id=x04.x24,Idx=0"
  "run;plugin/check_velkaro;0;'LED STOP'=0;-;S7-300.Prf;Id=x00.x19,Idx=0"
  "run;plugin/check_velkaro;0;'Mode selector'=2;-;S7-300.Prf;Id=x01.x32,Idx=4"
  "run;plugin/check_velkaro;0;'Diagnostic entries'=1;-;S7-300.Prf;Id=x01.xA0,Idx=1"
  "run;velkaro;0;<Result><Channel>Diagnostic entries</Channel>;-;S7-300.Prf;Id=0.160,Idx=0"
  "run;velkaro-json;0;  \"identity\": {\"module_type\": \"CPU 315-2 PN/DP\", ;-;S7-300.Prf;Health"
  "run;linux/velkaro-context-monitor.sh;0;ConText.Tank_level 50.0, <Tank level (%)>;docs/monitoring-hosts.md;S7-300.Prf;Val=*"
  "run;linux/velkaro-context-monitor.sh;0;ConText.Rinse_time 123000, <Rinse time (ms)>;docs/monitoring-hosts.md;S7-300.Prf;Val=*"
  "run;plugin/check_velkaro;0;'Rinse time'=123000ms 'Batches'=42 'Pi'=3.141592653589793 'Offset'=-1234 'Status word'=4660;docs/monitoring-hosts.md;S7-300.Prf;Val=1-8"
  "stop;plugin/check_velkaro;2;$mode_line;docs/monitoring-hosts.md;S7-300.Prf;Id=x04.x24,Idx=0"
  "stop;plugin/check_velkaro;2;S7 CRITICAL - LED RUN: off, LED STOP: on, ;-;S7-300.Prf;Id=x00.x19,Idx=0;#leds"
  "stop;velkaro-statistic;0;Message.Operating_mode: Operating mode (#): STOP (internal);README.md;S7-300.Prf;Id=x04.x24,Idx=0"
  "stop;velkaro-statistic;0;Statistic.Operating_mode: 4;README.md;S7-300.Prf;Id=x04.x24,Idx=0"
  "stop;linux/velkaro-statistic-monitor.sh;0;Message.Operating_mode: Operating mode (#): STOP (internal);docs/monitoring-hosts.md;S7-300.Prf;Id=x04.x24,Idx=0"
  "stop;linux/velkaro-context-monitor.sh;0;ConText.Operating_mode 4, <Operating mode (#): STOP (internal)>;docs/monitoring-hosts.md;S7-300.Prf;Id=x04.x24,Idx=0"
  "stop;linux/velkaro-prtg.sh;0;<ValueLookup>velkaro.s7.operatingmode</ValueLookup>;-;S7-300.Prf;Id=x04.x24,Idx=0;#mode"
  "stop;velkaro;0;<Value>4</Value>;-;S7-300.Prf;Id=x04.x24,Idx=0"
  "station;velkaro-plugin;2;S7 CRITICAL - Stations failed DP1: 1, Stations with problems DP1: 1, (SPS) S7-300 sample CPU: Health of CPU 315-2 PN/DP, ;README.md;S7-300.Prf;Health"
  "station;velkaro;0;<Text>(SPS) S7-300 sample CPU: Health of CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, V3.2.6, name CPU 315-2 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012, memory card MMC 267FF11F</Text>;README.md;S7-300.Prf;Health"
  "station;velkaro;0;<LimitErrorMsg>Cycle at its watchdog</LimitErrorMsg></Result>;README.md;S7-300.Prf;Health"
  "station;plugin/check_velkaro;2;S7 CRITICAL - Stations failed DP1: 1, Stations with problems DP1: 1, (SPS) S7-300 sample CPU: Health of CPU 315-2 PN/DP, 6ES7 315-2EH14-0AB0, V3.2.6, name CPU 315-2 PN/DP, station SNAP7-SERVER, serial S C-C2UR28922012, memory card MMC 267FF11F | 'Operating mode'=8 ;docs/monitoring-hosts.md;S7-300.Prf;Health"
  "station;linux/velkaro-context-monitor.sh;0;ConText.Longest_cycle_of_watchdog 8, <Longest cycle of watchdog (%)>;docs/monitoring-hosts.md;S7-300.Prf;Health"
  "station;linux/velkaro-context-monitor.sh;0;ConText.Connections_free 15, <Connections free (#)>;docs/monitoring-hosts.md;S7-300.Prf;Health"
  "station;velkaro-openmetrics;0;velkaro_state{profile=\"S7-300.Prf\",request=\"Health\"} 2;-;S7-300.Prf;Health"
  "station;velkaro-openmetrics;0;velkaro_channel_state{profile=\"S7-300.Prf\",request=\"Health\",channel=\"Stations failed DP1\",unit=\"\"} 2;-;S7-300.Prf;Health"
  "station;velkaro-json;0;  \"state_set_by\": {\"source\": \"channel\", \"text\": \"Stations failed DP1\"},;docs/monitoring-hosts.md;S7-300.Prf;Health"
  "station;json/velkaro-json.sh;0;  \"state\": \"critical\",;docs/monitoring-hosts.md;S7-300.Prf;Health"
)
# The simulator's options for the mode of a row; rows of one mode follow
# each other, RUN first.
declare -A sim_mode_options=([run]="" [stop]="--cpu-stop" [station]="--failed-station 4")
sim_mode=run
n=0
for example in "${health_examples[@]}" "end"; do
  IFS=';' read -r -a fields <<<"$example"
  if [[ ${fields[0]} != "$sim_mode" ]]; then
    [[ ${fields[0]} != end ]] || break
    stop_process "$listener_pid" || true
    # shellcheck disable=SC2086  # the options are words
    start_listener "$work/sim-${fields[0]}.out" 5 "$sim" --address 127.0.0.1 --port 102 \
      ${sim_mode_options[${fields[0]}]} ||
      fail "velkaro-sim ${sim_mode_options[${fields[0]}]}" "did not start"
    sim_mode=${fields[0]}
  fi
  runner=${fields[1]} code=${fields[2]} line=${fields[3]} doc=${fields[4]}
  words=("${fields[@]:5}")
  n=$((n + 1))
  out=$work/out/health$n
  if [[ $runner == */* ]]; then
    host "$runner" "$out" "${env_std[@]}" -- "${words[@]}"
  else
    DIRECT_PROGRAM=$runner direct "$out" "${words[@]}"
  fi
  name="$sim_mode: $(basename "$runner") ${words[*]}"
  if [[ $(cat "$out.rc") != "$code" ]]; then
    fail "$name" "exit code $(cat "$out.rc"), expected $code"
  elif ! tr -d '\r' <"$out" | grep -qF -- "$line"; then
    fail "$name" "the output lacks '$line'"
  elif [[ $runner == velkaro-openmetrics ]] &&
       ! promtool check metrics <"$out" >"$out.promtool" 2>&1; then
    fail "$name" "promtool check metrics: $(cat "$out.promtool")"
  elif [[ $doc != - ]] && ! grep -qF -- "$line" "$doc"; then
    fail "$name" "$doc does not print '$line'"
  else
    pass "$name: exit code $code, '$line'"
    continue
  fi
  cat -A "$out" | head -12 | sed 's/^/    /'
done

end_checks "host wrappers"
