#!/usr/bin/env bash
# The Windows build under wine, next to the Linux build.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/windows/wine-test.sh [--win-build DIR] [--host-build DIR]
                                       [--zip FILE]

  --win-build DIR   cross build made by tools/windows/build.sh (default
                    build-win): velkaro.exe, its flavour copies,
                    velkaro-sim.exe and the test programs velkaro_tests.exe
                    and snap7_link_test.exe
  --host-build DIR  Linux build holding velkaro, tools/velkaro-sim and the
                    end-to-end tests, whose misbehaving peers then face
                    velkaro.exe (default build-winhost); configured and
                    brought up to date here
  --zip FILE        take the programs and velkaro.cmd from this
                    velkaro-*-win64.zip instead of the cross build and the
                    repository, to test what is shipped

Runs the Windows build of Velkaro under wine: the Windows test programs, then
whole measurements with velkaro.exe against velkaro-sim on loopback, each
compared byte for byte with the same measurement by the Linux build, and
velkaro.exe against the Windows simulator velkaro-sim.exe, and the PRTG
wrapper hosts/windows/velkaro.cmd run as a probe runs it.

Everything runs in a private network namespace, so the simulated controller
on port 102 meets nothing else on the machine, and in a wine prefix in a
temporary folder. At the end the simulator, wineserver and all wine
processes are stopped and the temporary files removed. It prints a summary
and exits non-zero when any check failed. Run as root on a fresh Debian 12
machine it installs wine first.
EOF
}

win_build=build-win
host_build=build-winhost
zip_file=
while (($#)); do
  case "$1" in
    --win-build) win_build=${2:?--win-build needs a directory}; shift 2 ;;
    --host-build) host_build=${2:?--host-build needs a directory}; shift 2 ;;
    --zip) zip_file=${2:?--zip needs a file}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ $win_build = /* ]] || win_build=$repo_root/$win_build
[[ $host_build = /* ]] || host_build=$repo_root/$host_build
[[ -z $zip_file || $zip_file = /* ]] || zip_file=$repo_root/$zip_file

# Preparation, outside the network namespace: packages and the Linux side.
if ! inside_private_network; then
  # The host build also runs the end-to-end suite's misbehaving peers.
  ensure_build_packages wine wine64 unzip
  for exe in velkaro.exe velkaro-statistic.exe velkaro-context.exe velkaro-plugin.exe \
             tools/velkaro-sim.exe tests/velkaro_tests.exe tests/snap7_link_test.exe; do
    [[ -f $win_build/$exe ]] ||
      die "$win_build/$exe is missing; build it with: bash tools/windows/build.sh OUTDIR"
  done
  echo "== Linux build of velkaro, velkaro-sim and the peers in $host_build"
  build_targets "$host_build" velkaro velkaro-sim velkaro_e2e_tests
  echo "   ready after $(elapsed) s"
  enter_private_network --win-build "$win_build" --host-build "$host_build" \
    ${zip_file:+--zip "$zip_file"}
fi

work=$(mktemp -d /tmp/velkaro-wine.XXXXXX)
remove_at_exit "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and they are not at hand.
export WINEDLLOVERRIDES="mscoree,mshtml="
at_exit "wineserver -k 2>/dev/null; wineserver -w 2>/dev/null"

lin_bin=$host_build
win_bin=$win_build
if [[ -n $zip_file ]]; then
  unzip -q "$zip_file" -d "$work/zip"
  win_bin=$(echo "$work"/zip/velkaro-*-win64)
  for lookup in hosts/lookups/*.ovl; do
    [[ -f $win_bin/$lookup ]] || die "the zip lacks $lookup"
  done
fi
sim=$host_build/tools/velkaro-sim
data=$repo_root/tests/wine

echo "== wine prefix"
mkdir -p "$WINEPREFIX"
# One wineserver for all runs instead of one per program start.
wineserver -p
wineboot -i >/dev/null 2>&1
echo "   ready after $(elapsed) s"

echo "== Windows test programs"
for test in velkaro_tests snap7_link_test; do
  log=$work/$test.log
  t0=$SECONDS
  if (cd "$work" && timeout 600 wine "$win_build/tests/$test.exe" --gtest_brief=1) \
      >"$log" 2>&1; then
    pass "$test.exe ($(grep -a -m1 -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" || true), $((SECONDS - t0)) s)"
  else
    tr -d '\r' <"$log" | tail -40
    fail "$test.exe" "exit code other than 0"
  fi
done

echo "== simulated controller"
start_listener "$work/sim.out" 10 "$sim" --address 127.0.0.1 --port 102 ||
  fail "velkaro-sim" "did not start"

# One case: the same arguments once for the Linux program and once for the
# Windows program, each in the case's folder (the base directory), which
# holds the given profiles. Results in
# $work/out/NAME.{lin,win}.{out,err,rc,trc,ms} (ms: the run's wall time);
# a run that hangs is stopped after 60 s (exit code 124).
mkdir -p "$work/out"
measure() {
  local name=$1 program=$2 profiles=$3
  shift 3
  local dir=$work/cases/$name out=$work/out/$name side rc t0
  mkdir -p "$dir"
  for p in $profiles; do cp "$data/$p" "$dir/"; done
  for side in lin win; do
    if [[ -f $dir/Profiler.Trc ]]; then rm "$dir/Profiler.Trc"; fi
    rc=0
    t0=$(date +%s%N)
    if [[ $side == lin ]]; then
      (cd "$dir" && timeout 60 "$lin_bin/$program" "$@") >"$out.lin.out" 2>"$out.lin.err" || rc=$?
    else
      (cd "$dir" && timeout 60 wine "$win_bin/$program.exe" "$@") >"$out.win.out" 2>"$out.win.err" || rc=$?
    fi
    echo $((($(date +%s%N) - t0) / 1000000)) >"$out.$side.ms"
    echo "$rc" >"$out.$side.rc"
    if [[ -f $dir/Profiler.Trc ]]; then mv "$dir/Profiler.Trc" "$out.$side.trc"; fi
  done
}

# Shows where two files differ, line ends made visible.
show_diff() {
  diff <(cat -A "$1") <(cat -A "$2") | head -20 | sed 's/^/    /' || true
}

# Every line ends in CR LF: no LF without CR before it, nothing after the
# last line end.
crlf_only() {
  [[ ! -s $1 ]] && return 0
  [[ $(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n') == 0d0a ]] || return 1
  ! LC_ALL=C grep -q -a $'[^\r]$\|^$' "$1"
}

# Checks of one case: same exit code and byte-identical documents; the
# Windows document has CR LF line ends. Extra checks follow as
# "PATTERN" (the Windows document must contain it).
check_same() {
  local name=$1 out=$work/out/$1 problem="" details=""
  shift
  local lin_rc win_rc
  lin_rc=$(cat "$out.lin.rc")
  win_rc=$(cat "$out.win.rc")
  if [[ $lin_rc != "$win_rc" ]]; then
    problem="exit code $win_rc on Windows, $lin_rc on Linux"
  elif ! cmp -s "$out.lin.out" "$out.win.out"; then
    problem="documents differ (< Linux, > Windows)"
    details=$(show_diff "$out.lin.out" "$out.win.out")
  elif ! crlf_only "$out.win.out"; then
    problem="a line does not end in CR LF"
  fi
  for pattern in "$@"; do
    [[ -n $problem ]] && break
    grep -q -a -F -- "$pattern" "$out.win.out" || problem="no \"$pattern\" in the document"
  done
  if [[ -n $problem ]]; then
    fail "$name" "$problem"
    if [[ -n $details ]]; then echo "$details"; fi
  else
    pass "$name"
  fi
}

# Trace lines of both builds equal once the time stamps and the controller
# clock (read at different moments) are masked; DMP lines must be there.
check_trace() {
  local name=$1 out=$work/out/$1 problem="" details=""
  mask() {
    sed -e 's/^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] /hh:mm:ss /' \
        -e 's/^\(hh:mm:ss PDU Date\/Time: \).*$/\1DD.MM.YY hh:mm\r/' "$1"
  }
  if [[ ! -f $out.lin.trc || ! -f $out.win.trc ]]; then
    problem="no Profiler.Trc written"
  elif ! cmp -s <(mask "$out.lin.trc") <(mask "$out.win.trc"); then
    problem="traces differ (< Linux, > Windows)"
    details=$(diff <(mask "$out.lin.trc" | cat -A) <(mask "$out.win.trc" | cat -A) |
      head -20 | sed 's/^/    /' || true)
  elif ! crlf_only "$out.win.trc"; then
    problem="a trace line does not end in CR LF"
  elif ! grep -q -a '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] DMP ' "$out.win.trc"; then
    problem="no DMP line in the trace"
  fi
  if [[ -n $problem ]]; then
    fail "$name trace" "$problem"
    if [[ -n $details ]]; then echo "$details"; fi
  else
    pass "$name trace ($(grep -c -a ' DMP ' "$out.win.trc") DMP lines)"
  fi
}

echo "== measurements, Linux and Windows side by side"
win_path() { winepath -w "$1" 2>/dev/null; }

measure prtg-szl-0011 velkaro "Plc1.Prf" Plc1.Prf Id=x00.x11,Idx=1 "#module identification"
check_same prtg-szl-0011 "<Result><Channel>Size of Dump</Channel>" \
  "<Text>(SPS) Simulated S7-300: SZL-Record"

measure statistic-flavour velkaro-statistic "Plc1.Prf" Plc1.Prf Id=x00.x1C,Idx=1
check_same statistic-flavour "Statistic.Size_of_Dump: "

# An empty argument adds nothing to the parameter line.
measure context-flavour velkaro-context "Plc1.Prf" Plc1.Prf "" Id=x00.x11,Idx=6
check_same context-flavour "ConText.Size_of_Dump "

# Quoted words, a sixth argument that never shows, the parameters cut at " #".
measure profiler-run velkaro "Profiler.Prf Plc1.Prf" Profiler.Prf \
  Id=x00.x11,Idx=1 "#two words" "(x" five six
check_same profiler-run "<Result><Channel>No within Directory</Channel>"
check_trace profiler-run

measure profiler-scan velkaro "Profiler.Prf" Profiler.Prf Id=x00.x1C,Scn=2
check_same profiler-scan "<Text>(SPS) Simulated S7-300 (profiler run)"
check_trace profiler-scan

# A base directory whose name is not ASCII: the program takes it in the
# Windows (ANSI) code page and finds the profile and writes the trace there.
measure "Überwachung-€" velkaro "Profiler.Prf Plc1.Prf" Profiler.Prf Id=x00.x11,Idx=1
check_same "Überwachung-€" "<Result><Channel>No within Directory</Channel>"
check_trace "Überwachung-€"

measure logo-tsap velkaro "Logo.Prf" Logo.Prf Id=x00.x11,Idx=0
check_same logo-tsap "<Text>(SPS) Simulated LOGO!: SZL-Record"

# Process values: a REAL, an LREAL with places, a scaled INT below its
# warning limit, a BOOL, a TIMER and a DINT as channels, a STRING and a DT
# in the closing text.
measure values-prtg velkaro "Values.Prf" Values.Prf "Val=*"
check_same values-prtg "<Value>0.0000019073486</Value>" \
  "<Text>(SPS) Simulated S7-300: Values * / Recipe: Batch 42 / Last batch: 2024-05-17 10:20:30.123</Text>"
measure values-context velkaro-context "Values.Prf" Values.Prf "Val=1-8"
check_same values-context "ConText.Pi 3.1416, <Pi (#)>" "ConText.Flag 1, <Flag (#): on>"

# The types of the S7-1200/1500 and arrays: the 64-bit integers and LTIME
# as channels, a REAL[4] and a BOOL[10] as a channel per value, the dates,
# times and UTF-16 texts in the closing text (UTF-8 in the context
# document), a LINT beyond 2^53 named as a value problem in the prtg one.
measure values-newer-prtg velkaro "NewerTypes.Prf" NewerTypes.Prf "Val=*"
check_same values-newer-prtg "<Result><Channel>Zone 4</Channel>" \
  "<CustomUnit>ns</CustomUnit>" \
  "<Text>Value 21 - DB20.DBB94 Overflow: LINT 9223372036854775807 is beyond 2^53"
measure values-newer-context velkaro-context "NewerTypes.Prf" NewerTypes.Prf "Val=10-20"
check_same values-newer-context "ConText.Valve_10 1, <Valve 10 (#): on>" \
  "Stamp: 2024-05-17 10:20:30.123456789 / Sign: € / Greeting: Grüße"
measure values-newer-statistic velkaro-statistic "NewerTypes.Prf" NewerTypes.Prf "Val=19-20"
check_same values-newer-statistic "Statistic.Zone_1: 20.5"

measure unknown-szl velkaro "Plc1.Prf" Plc1.Prf Id=x0F.x99,Idx=0
check_same unknown-szl "<Error>1</Error>" "Id=3993"

measure invalid-profile velkaro-statistic "NoSlot.Prf" NoSlot.Prf Id=x00.x11,Idx=1
check_same invalid-profile "Error 1007: Profile Parameters invalid..."

# Rack "0 " cannot be converted: exit code 1, nothing on standard output.
measure conversion-error velkaro "BadRack.Prf" BadRack.Prf Id=x00.x11,Idx=1
check_same conversion-error
if [[ -s $work/out/conversion-error.win.out || ! -s $work/out/conversion-error.win.err ]]; then
  fail "conversion-error output" "expected an empty document and a report on standard error"
fi

# The profile name stays whole in argument 1, but its blank splits it in the
# parameter line, whose second word then is no SZL request: exit code 1.
mkdir -p "$work/cases/quoted-profile"
cp "$data/Plc1.Prf" "$work/cases/quoted-profile/My Plc.Prf"
measure quoted-profile velkaro "" "My Plc.Prf" Id=x00.x11,Idx=1
check_same quoted-profile

# A folder in the way of the trace file.
mkdir -p "$work/cases/trace-failed/Profiler.Trc"
measure trace-failed velkaro "Profiler.Prf" Profiler.Prf Id=x00.x11,Idx=1
check_same trace-failed "* Trace-File failed..."

# Error 1006 names the profile path: the base directory, the platform's path
# separator ("\" on Windows) and argument 1. Apart from that path both
# documents are the same.
check_missing() {
  local name=$1 arg=$2 out=$work/out/$1 dir=$work/cases/$1 expected problem=""
  expected="Error 1006: Profile $(win_path "$dir")\\$arg missing..."
  sed -i "s|$dir/$arg|PATH|" "$out.lin.out"
  if ! grep -q -a -F -- "<Text>$expected</Text>" "$out.win.out"; then
    problem="expected \"$expected\" in the document"
  fi
  if [[ -z $problem ]]; then
    local win_dir
    win_dir=$(win_path "$dir" | sed 's/\\/\\\\/g')
    sed -i "s|$win_dir\\\\$arg|PATH|" "$out.win.out"
    check_same "$name"
  else
    fail "$name" "$problem"
    cat -A "$out.win.out" | sed 's/^/    /'
  fi
}
measure missing-profile velkaro "" Missing.Prf Id=x00.x11,Idx=1
check_missing missing-profile Missing.Prf
measure no-arguments velkaro ""
check_missing no-arguments ""

# Started without standard output (an invalid handle on Windows): nothing is
# measured and the run ends as a failed write to standard output does, with
# exit code 1 and the reason on standard error, on both platforms.
mkdir -p "$work/cases/closed-output"
cp "$data/Plc1.Prf" "$work/cases/closed-output/"
for side in lin win; do
  err=$work/out/closed-output.$side.err
  rc=0
  if [[ $side == lin ]]; then
    (cd "$work/cases/closed-output" &&
      timeout 60 "$lin_bin/velkaro-statistic" Plc1.Prf Id=x00.x11,Idx=1 >&-) 2>"$err" || rc=$?
  else
    (cd "$work/cases/closed-output" &&
      timeout 60 wine "$win_bin/velkaro-statistic.exe" Plc1.Prf Id=x00.x11,Idx=1 >&-) 2>"$err" || rc=$?
  fi
  expected="velkaro: input/output error: cannot write to standard output: Bad file descriptor"
  if [[ $rc -eq 1 ]] && [[ $(tr -d '\r' <"$err") == "$expected" ]]; then
    pass "closed-output ($side)"
  else
    fail "closed-output ($side)" "exit code $rc, standard error: $(head -c 300 "$err")"
  fi
done

# No controller at the address: the socket layer's error texts differ
# between the platforms, everything else is the same.
measure connection-refused velkaro "Refused.Prf" Refused.Prf Id=x00.x11,Idx=1
for side in lin win; do
  sed -i 's|^\(<Text>Unit Connection: SPS TCP : \).*\(</Text>\)|\1TEXT\2|' \
    "$work/out/connection-refused.$side.out"
done
check_same connection-refused "<Text>Unit Connection: SPS TCP : TEXT</Text>"

# The Windows connect works as the Linux one: no ICMP echo first, so a
# controller that ignores echo requests is reached, and a connect that
# gives up after the library's 750 ms where port 102 drops every SYN
# (a listener whose accept queue is full: two tries, 2 s apart, 3.5 s
# in all), instead of the system's SYN retries (minutes).
if echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all; then
  measure no-icmp-echo velkaro "Plc1.Prf" Plc1.Prf Id=x00.x11,Idx=1
  echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all
  check_same no-icmp-echo "<Text>(SPS) Simulated S7-300: SZL-Record"
  echo "   no-icmp-echo: $(cat "$work/out/no-icmp-echo.win.ms") ms under wine"
else
  fail no-icmp-echo "cannot make the namespace ignore ICMP echo requests"
fi

# A listener on ADDRESS:102 whose accept queue is full.
syn_dropper='
  $| = 1;
  my $at = sockaddr_in(102, inet_aton($ARGV[0]));
  my ($listener, $filler);
  socket($listener, PF_INET, SOCK_STREAM, 0) && bind($listener, $at) &&
    listen($listener, 0) or die "listen: $!\n";
  # The one connection that the queue holds: it is full from now on.
  socket($filler, PF_INET, SOCK_STREAM, 0) && connect($filler, $at)
    or die "connect: $!\n";
  print "listening\n";
  sleep;'
if start_listener "$work/dropper.out" 5 perl -MSocket -e "$syn_dropper" 127.0.0.3; then
  measure syn-dropped velkaro "Dropped.Prf" Dropped.Prf Id=x00.x11,Idx=1
  check_same syn-dropped "<Text>Unit Connection: SPS TCP : Unreachable peer</Text>"
  # 3.5 s of time-outs and pause, and wine's start as the run that
  # connected at once took it, with 1.5 s to spare.
  ms=$(cat "$work/out/syn-dropped.win.ms")
  most=$(($(cat "$work/out/no-icmp-echo.win.ms" 2>/dev/null || echo 3000) + 3500 + 1500))
  echo "   syn-dropped: $ms ms under wine (at most $most)"
  if ((ms < 3500 || ms > most)); then
    fail "syn-dropped time" "$ms ms, expected 3500 to $most"
  else
    pass "syn-dropped time"
  fi
else
  fail syn-dropped "the listener that drops SYNs did not start"
fi

# The simulated controller for Windows: velkaro.exe reads velkaro-sim.exe,
# both under wine, as an administrator tries a setup without a controller.
# The Linux velkaro reads it too, the documents must equal those of the
# Linux pair, and Ctrl+C (SIGINT to the wine process) stops it in order.
echo "== velkaro-sim.exe"
win_sim=$win_bin/velkaro-sim.exe
[[ -f $win_sim ]] || win_sim=$win_build/tools/velkaro-sim.exe
win_sim_address=127.0.0.4
if [[ ! -f $win_sim ]]; then
  fail "velkaro-sim.exe" "$win_sim is missing"
elif ! start_listener "$work/win-sim.out" 20 wine "$win_sim" --address "$win_sim_address"; then
  fail "velkaro-sim.exe" "did not start"
else
  win_sim_pid=$listener_pid
  pass "velkaro-sim.exe: $(head -n 1 "$work/win-sim.out" | tr -d '\r')"
  # The profiles of the Linux cases, with the address of velkaro-sim.exe.
  for name in win-sim-read win-sim-scan; do
    mkdir -p "$work/cases/$name"
    for profile in Plc1.Prf Profiler.Prf; do
      sed "s/^IP-Addr\.\.\.\.: .*/IP-Addr....: $win_sim_address/" "$data/$profile" \
        >"$work/cases/$name/$profile"
    done
  done
  measure win-sim-read velkaro "" Plc1.Prf Id=x00.x11,Idx=1 "#module identification"
  check_same win-sim-read "<Text>(SPS) Simulated S7-300: SZL-Record"
  if cmp -s "$work/out/win-sim-read.win.out" "$work/out/prtg-szl-0011.lin.out"; then
    pass "win-sim-read as against the Linux velkaro-sim"
  else
    fail "win-sim-read as against the Linux velkaro-sim" \
      "documents differ (< Linux pair, > Windows pair)"
    show_diff "$work/out/prtg-szl-0011.lin.out" "$work/out/win-sim-read.win.out"
  fi
  measure win-sim-scan velkaro "" Profiler.Prf Id=x00.x1C,Scn=2
  check_same win-sim-scan "<Text>(SPS) Simulated S7-300 (profiler run)"
  check_trace win-sim-scan
  if ! grep -q -a "SPS Connected: $win_sim_address " "$work/out/win-sim-scan.win.trc"; then
    fail "win-sim-scan address" "the trace names no connection to $win_sim_address"
  fi
  win_sim_status=0
  stop_process "$win_sim_pid" INT 20 || win_sim_status=$?
  last=$(tail -n 1 "$work/win-sim.out" | tr -d '\r')
  if [[ $win_sim_status == 0 && $last == "velkaro-sim: stopped by Ctrl+C" ]]; then
    pass "velkaro-sim.exe stopped by Ctrl+C"
  else
    fail "velkaro-sim.exe stop" "exit status $win_sim_status, last line \"$last\""
  fi
fi

# The PRTG wrapper hosts/windows/velkaro.cmd (from the zip with --zip) as an
# EXE/Script Advanced sensor runs it: the probe starts it through cmd /c
# with the Parameters field on its command line. A one-line host.cmd holds
# exactly that command line, since wine's own quoting of arguments cannot
# express a double-quoted word. The profile folder's name holds a blank.
# Every result must be well-formed XML and come with exit code 0. Not run
# here: an unreadable profile (wine runs as root, without Windows ACLs).
echo "== hosts/windows/velkaro.cmd under wine cmd"
wrapper=$repo_root/hosts/windows/velkaro.cmd
[[ -z $zip_file ]] || wrapper=$win_bin/hosts/windows/velkaro.cmd
cmd_dir=$work/cmd
cmd_profiles="$cmd_dir/profile folder"
mkdir -p "$cmd_profiles" "$cmd_dir/trace folder/Profiler.Trc" "$cmd_dir/no program"
for p in Plc1 Profiler BadRack NoSlot Refused; do cp "$data/$p.Prf" "$cmd_profiles/"; done
cp "$data/Profiler.Prf" "$data/Plc1.Prf" "$cmd_dir/trace folder/"
# A rack holding & < " > and a Windows-1252 byte.
printf 'IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0 &<"\xfc>\r\nSPS-Slot...: 2\r\n' \
  >"$cmd_profiles/Odd.Prf"
# Would a word of the parameters become a command, it would leave a mark.
for dir in "$cmd_dir" "$cmd_profiles"; do
  for word in valve y; do
    printf '@echo ran>"%s"\r\n' "$(win_path "$cmd_dir")\\$word-ran" >"$dir/$word.cmd"
  done
done

# cmd_case NAME PROFILE-FOLDER PROGRAM-FOLDER PARAMETERS: runs the wrapper;
# results in $work/out/cmd-NAME.{out,err,rc}.
cmd_case() {
  local name=$1 profiles=$2 programs=$3 parameters=$4 out=$work/out/cmd-$1 rc=0
  printf '@"%s" %s\r\n' "$(win_path "$wrapper")" "$parameters" >"$cmd_dir/host.cmd"
  (cd "$cmd_dir" && VELKARO_PROFILES=$(win_path "$profiles") \
     VELKARO_BIN=$(win_path "$programs") timeout 120 wine cmd /c host.cmd) \
    >"$out.out" 2>"$out.err" || rc=$?
  echo "$rc" >"$out.rc"
}

# check_cmd NAME EXPECTED: exit code 0, well-formed XML, and either the
# same document as velkaro.exe's in case EXPECTED (an earlier measurement,
# "=NAME"), or one that contains EXPECTED ("~TEXT"), or exactly the error
# document with the XML text EXPECTED.
check_cmd() {
  local name=$1 expected=$2 out=$work/out/cmd-$1 problem=""
  if [[ $(cat "$out.rc") != 0 ]]; then
    problem="exit code $(cat "$out.rc"), expected 0"
  elif ! xmllint --noout "$out.out" 2>"$out.xmllint"; then
    problem="xmllint: $(head -n 1 "$out.xmllint")"
  elif [[ $expected == =* ]]; then
    cmp -s "$out.out" "$work/out/${expected#=}.win.out" ||
      problem="differs from the document of velkaro.exe in ${expected#=}"
  elif [[ $expected == "~"* ]]; then
    grep -q -a -F -- "${expected#\~}" "$out.out" || problem="no \"${expected#\~}\" in the document"
  else
    printf '<Prtg><Error>1</Error><Text>%s</Text></Prtg>\r\n' "$expected" >"$out.expected"
    cmp -s "$out.out" "$out.expected" || problem="not the expected error document"
  fi
  if [[ -n $problem ]]; then
    fail "velkaro.cmd $name" "$problem"
    cat -A "$out.out" | head -8 | sed 's/^/    /'
  else
    pass "velkaro.cmd $name"
  fi
}

if [[ ! -f $wrapper ]]; then
  fail "velkaro.cmd" "$wrapper is missing"
else
  if crlf_only "$wrapper"; then
    pass "velkaro.cmd has CR LF line ends"
  else
    fail "velkaro.cmd" "a line does not end in CR LF (cmd misreads labels then)"
  fi
  cmd_case good-read "$cmd_profiles" "$win_bin" 'Plc1.Prf Id=x00.x11,Idx=1 "#pump&valve"'
  check_cmd good-read "=prtg-szl-0011"
  # A word with & reaches velkaro.exe whole: the trace shows it.
  cmd_case ampersand-word "$cmd_profiles" "$win_bin" 'Profiler.Prf Id=x00.x11,Idx=1 "pump&valve" "#x&y"'
  check_cmd ampersand-word "~<Result><Channel>Size of Dump</Channel>"
  if grep -q -a -F "ZDV Params: Plc1.Prf Id=x00.x11,Idx=1 pump&valve"$'\r' \
      "$cmd_profiles/Profiler.Trc"; then
    pass "velkaro.cmd passes a word with & on whole"
  else
    fail "velkaro.cmd ampersand-word" "the trace lacks 'ZDV Params: ... pump&valve'"
  fi
  if compgen -G "$cmd_dir/*-ran" >/dev/null; then
    fail "velkaro.cmd" "a word of the parameters ran as a command: $(cd "$cmd_dir" && echo *-ran)"
  else
    pass "velkaro.cmd runs no word of the parameters as a command"
  fi
  cmd_case conversion-error "$cmd_profiles" "$win_bin" 'BadRack.Prf Id=x00.x11,Idx=1'
  check_cmd conversion-error "velkaro: conversion error: SPS-Rack...: in BadRack.Prf: '0 ' has a blank after the number"
  cmd_case odd-rack "$cmd_profiles" "$win_bin" 'Odd.Prf Id=x00.x11,Idx=1'
  check_cmd odd-rack "velkaro: conversion error: SPS-Rack...: in Odd.Prf: '0 &amp;&lt;'?&gt;' has a blank after the digits"
  cmd_case cut-off "$cmd_profiles" "$win_bin" 'Plc1.Prf Id=x00.x11,Idx=zz'
  check_cmd cut-off "velkaro: conversion error: Idx= in the request word 'Id=x00.x11,Idx=zz': 'zz' has 'z' where a digit belongs"
  cmd_case refused "$cmd_profiles" "$win_bin" 'Refused.Prf Id=x00.x11,Idx=1'
  check_cmd refused "~<Text>Unit Connection: SPS TCP : "
  cmd_case unknown-szl "$cmd_profiles" "$win_bin" 'Plc1.Prf Id=x0F.x99,Idx=0'
  check_cmd unknown-szl "=unknown-szl"
  cmd_case missing-profile "$cmd_profiles" "$win_bin" 'Missing.Prf Id=x00.x11,Idx=1'
  check_cmd missing-profile "~<Text>Error 1006: Profile $(win_path "$cmd_profiles")\\Missing.Prf missing...</Text>"
  cmd_case invalid-profile "$cmd_profiles" "$win_bin" 'NoSlot.Prf Id=x00.x11,Idx=1'
  check_cmd invalid-profile "~<Text>Error 1007: Profile Parameters invalid...</Text>"
  cmd_case trace-failed "$cmd_dir/trace folder" "$win_bin" 'Profiler.Prf Id=x00.x11,Idx=1'
  check_cmd trace-failed "* Trace-File failed..."
  cmd_case no-profile-folder "$cmd_dir/no such folder & <x>" "$win_bin" 'Plc1.Prf Id=x00.x11,Idx=1'
  check_cmd no-profile-folder \
    "velkaro.cmd: cannot change into the profile folder $(win_path "$cmd_dir")\\no such folder &amp; &lt;x&gt;"
  cmd_case no-program "$cmd_profiles" "$cmd_dir/no program" 'Plc1.Prf Id=x00.x11,Idx=1'
  check_cmd no-program "velkaro.cmd: no velkaro.exe in $(win_path "$cmd_dir/no program")"
  # Each run removes its temporary folder.
  leftovers=$(find "$WINEPREFIX/drive_c" -maxdepth 6 -type d -name 'velkaro-[0-9]*' | wc -l)
  if ((leftovers == 0)); then
    pass "velkaro.cmd leaves no temporary folder"
  else
    fail "velkaro.cmd" "$leftovers temporary folders left behind"
  fi
fi

# The misbehaving peers of the end-to-end suite against velkaro.exe: every
# run ends within its time limit with a document that carries the error, the
# mended library refuses what it must, and a run terminated while it waits
# keeps every trace line written up to the wait.
echo "== misbehaving peers, velkaro.exe"
e2e=$host_build/tests/e2e/velkaro_e2e_tests
if [[ -x $e2e ]]; then
  log=$work/peers.log
  t0=$SECONDS
  if (cd "$work" && VELKARO_E2E_VELKARO="$win_bin/velkaro.exe" \
      VELKARO_E2E_WRAPPER=wine timeout 1200 "$e2e" \
      --gtest_filter='Peers/TimeLimit.*:KilledRun.*:*/MendedPeer.*') \
      >"$log" 2>&1; then
    pass "misbehaving peers ($(grep -a -m1 -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" || true), $((SECONDS - t0)) s)"
  else
    grep -a -E 'Failure|FAILED|Expected|Which is|actual' "$log" | head -40
    fail "misbehaving peers" "see the cases above"
  fi
  grep -a -E '^[A-Za-z]+: [0-9.]+ s \(run time limit' "$log" | sed 's/^/   /' || true
else
  fail "misbehaving peers" "no $e2e: build the host build's tests first"
fi

end_checks "Windows build under wine, $(elapsed) s"
