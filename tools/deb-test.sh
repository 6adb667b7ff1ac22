#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, measures SZL 0x0011 with
# the installed velkaro against the installed velkaro-sim on loopback, and
# removes the package again.
#
#   bash tools/deb-test.sh [BUILD-DIR] [-- CMAKE-ARGS...]
#
# BUILD-DIR defaults to a temporary directory that is removed afterwards.
# SNAP7_TARBALL in the environment is passed on to CMake (offline build).
# Needs root (dpkg -i, port 102); installs cmake, ninja-build, g++ and
# dpkg-dev when they are missing. Refuses to run while a velkaro package or a
# /usr/bin/velkaro is already installed, since it removes the package at the
# end. Exits with 0 when every check passed; leaves no process behind.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

fail() {
  echo "deb-test: FAILED: $*" >&2
  exit 1
}
step() { echo "deb-test: $*"; }

build_dir=
extra_cmake_args=()
while (($#)); do
  case "$1" in
    --) shift; extra_cmake_args=("$@"); break ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) [[ -z "$build_dir" ]] || fail "unexpected argument: $1"; build_dir=$1 ;;
  esac
  shift
done

[[ $(id -u) -eq 0 ]] || fail "run as root: dpkg -i and port 102 need it"
if dpkg-query -W -f='${Status}' velkaro 2>/dev/null | grep -q "installed"; then
  fail "a velkaro package is installed already; remove it first (dpkg -r velkaro)"
fi
[[ ! -e /usr/bin/velkaro ]] || fail "/usr/bin/velkaro exists already; remove it first"

packages=(cmake ninja-build g++ dpkg-dev ca-certificates)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  step "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
own_build_dir=0
if [[ -z "$build_dir" ]]; then
  build_dir=$(mktemp -d)
  own_build_dir=1
fi
sim_pid=
installed=0
cleanup() {
  local status=$?
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if ((installed)); then
    dpkg -r velkaro >/dev/null 2>&1 || echo "deb-test: could not remove the package" >&2
  fi
  rm -rf "$work"
  if ((own_build_dir)); then rm -rf "$build_dir"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Release build with -O2, the optimisation Debian builds its packages with.
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
            -DVELKARO_BUILD_TESTS=OFF)
if [[ -n "${SNAP7_TARBALL:-}" ]]; then
  cmake_args+=("-DSNAP7_TARBALL=$SNAP7_TARBALL")
fi
step "configuring a Release build in $build_dir"
cmake -S "$top" -B "$build_dir" "${cmake_args[@]}" "${extra_cmake_args[@]}" >/dev/null
step "building"
cmake --build "$build_dir" -j 2 >/dev/null
[[ -f "$build_dir/CPackConfig.cmake" ]] ||
  fail "the build has no package rules: CMakeLists.txt must include cmake/Install.cmake"

step "packing"
rm -f "$build_dir"/velkaro_*.deb
(cd "$build_dir" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$build_dir"/velkaro_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one velkaro_*.deb in $build_dir"
deb=${debs[0]}
step "package $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libc6* ]] || fail "Depends lacks libc6: '$depends'"
[[ "$(dpkg-deb -f "$deb" Version)" == "$(sed -n 's/^project(velkaro VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")" ]] ||
  fail "package version differs from the project version"

step "installing with dpkg -i"
installed=1
dpkg -i "$deb" >/dev/null

for f in /usr/bin/velkaro /usr/bin/velkaro-sim /usr/share/man/man1/velkaro.1.gz \
         /usr/share/velkaro/profiles/S7-300.Prf /usr/share/velkaro/profiles/S7-1500.Prf \
         /usr/share/velkaro/profiles/LOGO8.Prf /usr/share/velkaro/profiles/Profiler.Prf \
         /usr/share/doc/velkaro/lgpl-3.0.txt /usr/share/doc/velkaro/gpl.txt \
         /usr/share/doc/velkaro/THIRD-PARTY-NOTICE.md \
         /usr/share/doc/velkaro/monitoring-hosts.md; do
  [[ -f "$f" ]] || fail "not installed: $f"
done
for alias in velkaro-statistic velkaro-context; do
  [[ "$(readlink "/usr/bin/$alias")" == velkaro ]] || fail "/usr/bin/$alias is no link to velkaro"
done
zcat /usr/share/man/man1/velkaro.1.gz | grep -q '^\.TH VELKARO 1' || fail "man page unreadable"

# A loopback address of its own, so that a simulator of another test on
# 127.0.0.1 does not stand in the way.
sim_address=
for _ in 1 2 3 4 5; do
  address="127.0.0.$((RANDOM % 200 + 20))"
  /usr/bin/velkaro-sim --address "$address" --port 102 >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q "listening" "$work/sim.log" && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if grep -q "listening" "$work/sim.log"; then
    sim_address=$address
    break
  fi
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
done
[[ -n "$sim_address" ]] || { cat "$work/sim.log" >&2; fail "velkaro-sim did not start"; }
step "$(head -n 1 "$work/sim.log")"

run_dir="$work/run"
mkdir "$run_dir"
sed "s/^IP-Addr\.\.\.\.: 127\.0\.0\.1\$/IP-Addr....: $sim_address/" \
  /usr/share/velkaro/profiles/Profiler.Prf >"$run_dir/Profiler.Prf"
grep -q "^IP-Addr....: $sim_address\$" "$run_dir/Profiler.Prf" ||
  fail "the sample Profiler.Prf has no 'IP-Addr....: 127.0.0.1' line"

# run PROGRAM: the installed program in the run directory, as a profiler
# run of SZL 0x0011 index 1; the document goes to $work/PROGRAM.out.
run() {
  local status=0
  (cd "$run_dir" && "/usr/bin/$1" Profiler.Prf Id=x00.x11,Idx=1 "#deb-test") \
    >"$work/$1.out" 2>"$work/$1.err" || status=$?
  [[ $status -eq 0 ]] || { cat "$work/$1.err" >&2; fail "$1 exited with $status"; }
  [[ ! -s "$work/$1.err" ]] || { cat "$work/$1.err" >&2; fail "$1 wrote to standard error"; }
}

# expect PROGRAM LINE...: the document of PROGRAM is exactly these lines,
# each ended by CR LF.
expect() {
  local program=$1
  shift
  printf '%s\r\n' "$@" >"$work/$program.expected"
  cmp -s "$work/$program.expected" "$work/$program.out" || {
    diff <(cat -A "$work/$program.expected") <(cat -A "$work/$program.out") >&2 || true
    fail "the document of $program differs from the expected one"
  }
}

closing="(SPS) S7-300 sample CPU (profiler run): SZL-Record Idx=1 / Module identification"

step "measuring SZL 0x0011 with /usr/bin/velkaro"
run velkaro
expect velkaro \
  "" \
  "<Prtg>" \
  "" \
  "<Result><Channel>No within Directory</Channel>" \
  "<Value>4</Value></Result>" \
  "" \
  "<Result><Channel>Length of Header</Channel>" \
  "<Unit>Custom</Unit>" \
  "<CustomUnit>Bytes</CustomUnit>" \
  "<Value>28</Value></Result>" \
  "" \
  "<Result><Channel>Size of Dump</Channel>" \
  "<Unit>Custom</Unit>" \
  "<CustomUnit>Bytes</CustomUnit>" \
  "<Value>116</Value></Result>" \
  "" \
  "<Text>$closing</Text>" \
  "" \
  "</Prtg>" \
  ""

trace="$run_dir/Profiler.Trc"
[[ -f "$trace" ]] || fail "the profiler run wrote no Profiler.Trc"
for line in "ZDV Params: S7-300.Prf Id=x00.x11,Idx=1" \
            "SPS Connected: $sim_address Rack=0, Slot=2" \
            "SPS Read SZL - Id=17, Idx=1: OK" \
            "DMP 1C 00 04 00 " \
            "SPS Ending Connection..."; do
  grep -qF "$line" "$trace" || { cat "$trace" >&2; fail "the trace lacks '$line'"; }
done

step "measuring with the aliases velkaro-statistic and velkaro-context"
run velkaro-statistic
expect velkaro-statistic \
  "Message.No_within_Directory: No within Directory (#)" \
  "Statistic.No_within_Directory: 4" \
  "" \
  "Message.Length_of_Header: Length of Header (Bytes)" \
  "Statistic.Length_of_Header: 28" \
  "" \
  "Message.Size_of_Dump: Size of Dump (Bytes)" \
  "Statistic.Size_of_Dump: 116" \
  "" \
  "# $closing" \
  ""
run velkaro-context
expect velkaro-context \
  "ConText.No_within_Directory 4, <No within Directory (#)>" \
  "ConText.Length_of_Header 28, <Length of Header (Bytes)>" \
  "ConText.Size_of_Dump 116, <Size of Dump (Bytes)>" \
  "# $closing" \
  ""

step "host wrappers from /usr/share/velkaro/hosts, run as their hosts run them"
for f in velkaro-prtg.sh velkaro-statistic-monitor.sh velkaro-context-monitor.sh; do
  [[ -x /usr/share/velkaro/hosts/linux/$f ]] || fail "not installed as a program: $f"
done
bash "$top/tools/host-wrappers-test.sh" --installed /usr/share/velkaro/hosts \
  --build "$build_dir" >"$work/hosts.log" 2>&1 ||
  { cat "$work/hosts.log" >&2; fail "tools/host-wrappers-test.sh --installed"; }

step "stopping velkaro-sim"
kill "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=
[[ $sim_status -eq 0 ]] || fail "velkaro-sim exited with $sim_status after SIGTERM"

step "removing the package"
installed=0
dpkg -r velkaro >/dev/null
for f in /usr/bin/velkaro /usr/bin/velkaro-statistic /usr/bin/velkaro-context \
         /usr/bin/velkaro-sim /usr/share/velkaro; do
  [[ ! -e "$f" && ! -L "$f" ]] || fail "still there after dpkg -r: $f"
done

step "passed"
