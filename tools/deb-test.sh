#!/usr/bin/env bash
# The Debian packages: built, checked, installed, measured with and removed.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/deb-test.sh [BUILD-DIR]

Builds the two Debian packages, velkaro (the sensor) and velkaro-sim (the
simulated controller), checks each with lintian, installs the sensor alone
and checks that the simulator did not come with it, installs the simulator
too, measures SZL 0x0011 with the installed velkaro against the installed
velkaro-sim on loopback, runs the installed host wrappers and every command
that the README and the guides print (tools/docs-commands-test.sh), runs the
PRTG over SSH setup of docs/monitoring-hosts.md as printed (the account
prtg, the script folder, the wrapper and the profile folder), then the
wrapper as that account as the guide's check by hand does, and over SSH as
PRTG runs it (sshd of its own on 127.0.0.1 in the namespace, the key in the
account's authorized_keys), and removes the account, its folders and both
packages again.

BUILD-DIR defaults to a temporary directory that is removed afterwards.
The build is configured as a package build: Release, without the tests
(GoogleTest made unfindable, so that it cannot creep back in), with the
compiler and linker flags Debian builds its packages with (dpkg-buildflags,
all hardening). SNAP7_TARBALL and VELKARO_CMAKE_ARGS in the environment are
passed on to CMake (offline build). Needs root (dpkg -i, port 102);
installs cmake, ninja-build, g++, dpkg-dev, lintian, sudo, openssh-server
and what the host wrapper test needs when they are missing. Everything
after the build runs in a private network namespace. Refuses to run while a
velkaro or velkaro-sim package, or a /usr/bin/velkaro or
/usr/bin/velkaro-sim, is installed already, or while an account prtg, a
/var/prtg or a /var/lib/velkaro exists, since it removes them at the end. lintian errors
fail the test; its warnings and notes are shown. Exits with 0 when every
check passed; leaves no process behind.
EOF
}

step() { echo "deb-test: $*"; }
# state PACKAGE: its dpkg state, "not-installed" when dpkg knows nothing of it.
state() {
  local value
  value=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || true
  echo "${value:-not-installed}"
}
# deb PACKAGE: the path of PACKAGE's .deb in the build directory.
deb() { echo "$build_dir/$1_${version}_$arch.deb"; }

build_dir=
while (($#)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    *) [[ -z "$build_dir" ]] || usage_error "unexpected argument: $1"; build_dir=$1 ;;
  esac
  shift
done
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
remove_at_exit "$work"

if ! inside_private_network; then
  [[ $(id -u) -eq 0 ]] || die "run as root: dpkg -i and port 102 need it"
  for package in velkaro velkaro-sim; do
    [[ $(state "$package") == not-installed ]] ||
      die "a $package package is installed already; remove it first (dpkg -P $package)"
    [[ ! -e /usr/bin/$package ]] || die "/usr/bin/$package exists already; remove it first"
  done
  ! id prtg >/dev/null 2>&1 || die "an account prtg exists; the PRTG setup makes and removes it"
  for dir in /var/prtg /var/lib/velkaro; do
    [[ ! -e $dir ]] || die "$dir exists already; the PRTG setup makes and removes it"
  done

  # The host wrapper test checks documents with xmllint and promtool.
  # The guide's PRTG setup uses sudo, and PRTG logs in over SSH.
  ensure_packages cmake ninja-build g++ dpkg-dev lintian ca-certificates \
    iproute2 util-linux libxml2-utils prometheus sudo openssh-server
  if [[ -z "$build_dir" ]]; then
    build_dir=$(mktemp -d)
    remove_at_exit "$build_dir"
  fi

  # The flags of a Debian package build; -O2 comes with them, so the Release
  # flags add only -DNDEBUG.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake_args=(-DCMAKE_BUILD_TYPE=Release
              "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
              "-DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG"
              "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
              -DVELKARO_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  step "configuring a package build in $build_dir"
  configure_build "$build_dir" "${cmake_args[@]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; die "cmake could not configure the package build"; }
  step "building"
  cmake --build "$build_dir" -j "$build_jobs" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; die "the build failed"; }
  [[ -f "$build_dir/CPackConfig.cmake" ]] ||
    die "the build has no package rules: CMakeLists.txt must include cmake/Install.cmake"

  step "packing"
  rm -f "$build_dir"/*.deb
  (cd "$build_dir" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; die "cpack -G DEB"; }
  project_version=$(sed -n 's/^project(velkaro VERSION \([0-9.]*\).*/\1/p' "$repo_root/CMakeLists.txt")
  version=$(dpkg-deb -f "$build_dir"/velkaro_*.deb Version 2>/dev/null) ||
    die "no velkaro_*.deb in $build_dir"
  [[ "$version" == "$project_version"-* ]] ||
    die "package version $version is not the project version $project_version with a Debian revision"
  expected_debs="$(basename "$(deb velkaro-sim)") $(basename "$(deb velkaro)")"
  actual_debs=$(cd "$build_dir" && printf '%s\n' *.deb | LC_ALL=C sort | tr '\n' ' ')
  [[ "$actual_debs" == "$expected_debs " ]] ||
    die "expected exactly the packages $expected_debs, cpack made $actual_debs"

  for package in velkaro velkaro-sim; do
    file=$(deb "$package")
    step "package $(basename "$file"), $(stat -c %s "$file") bytes"
    [[ "$(dpkg-deb -f "$file" Version)" == "$version" ]] || die "$package has another version"
    [[ "$(dpkg-deb -f "$file" Maintainer)" == *"<"*"@"*">" ]] ||
      die "$package: Maintainer without an address"
    depends=$(dpkg-deb -f "$file" Depends)
    [[ "$depends" == *libc6* ]] || die "$package: Depends lacks libc6: '$depends'"
    mkdir -p "$work/$package"
    dpkg-deb -x "$file" "$work/$package"
    changelog_version=$(zcat "$work/$package/usr/share/doc/$package/changelog.Debian.gz" |
                        dpkg-parsechangelog -l - -S Version)
    [[ "$changelog_version" == "$version" ]] ||
      die "$package: changelog.Debian.gz opens with $changelog_version, not with $version"
  done
  # The sensor runs on every monitoring host: no C++ runtime to install.
  [[ "$(dpkg-deb -f "$(deb velkaro)" Depends)" != *libstdc++* ]] ||
    die "velkaro depends on libstdc++; it links the C++ runtime statically"

  step "lintian (errors fail the test)"
  lintian_status=0
  lintian --display-info --tag-display-limit 0 "$(deb velkaro)" "$(deb velkaro-sim)" \
    >"$work/lintian.log" 2>&1 || lintian_status=$?
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/  /' || true
  [[ $lintian_status -eq 0 ]] || die "lintian found errors (exit code $lintian_status)"

  # Installed, measured with and removed in a private network namespace,
  # where velkaro-sim meets no other program on port 102 of its loopback.
  enter_private_network "$build_dir"
fi

version=$(dpkg-deb -f "$build_dir"/velkaro_*.deb Version)
# The packages to purge at exit: those installed and not removed yet.
installed=()
purge_installed() {
  ((${#installed[@]} == 0)) || dpkg -P "${installed[@]}" >/dev/null 2>&1 ||
    echo "deb-test: could not remove ${installed[*]}" >&2
}
at_exit purge_installed

step "installing the sensor package alone"
installed=(velkaro)
dpkg -i "$(deb velkaro)" >/dev/null
[[ $(state velkaro-sim) == not-installed ]] ||
  die "installing velkaro installed velkaro-sim too"
[[ ! -e /usr/bin/velkaro-sim ]] || die "the sensor package brought /usr/bin/velkaro-sim"
for f in /usr/bin/velkaro /usr/share/man/man1/velkaro.1.gz \
         /usr/share/velkaro/profiles/S7-300.Prf /usr/share/velkaro/profiles/S7-1500.Prf \
         /usr/share/velkaro/profiles/LOGO8.Prf /usr/share/velkaro/profiles/Profiler.Prf \
         /usr/share/doc/velkaro/copyright /usr/share/doc/velkaro/changelog.Debian.gz \
         /usr/share/doc/velkaro/lgpl-3.0.txt /usr/share/doc/velkaro/gpl.txt \
         /usr/share/doc/velkaro/THIRD-PARTY-NOTICE.md \
         /usr/share/doc/velkaro/monitoring-hosts.md \
         /usr/share/velkaro/hosts/prometheus/velkaro-textfile.sh \
         /usr/share/velkaro/hosts/prometheus/velkaro-alerts.yml \
         /usr/share/velkaro/hosts/lookups/velkaro.s7.operatingmode.ovl \
         /usr/share/velkaro/hosts/lookups/velkaro.s7.led.fault.ovl; do
  [[ -f "$f" ]] || die "not installed: $f"
done
for alias in velkaro-statistic velkaro-context velkaro-plugin velkaro-openmetrics \
             velkaro-json; do
  [[ "$(readlink "/usr/bin/$alias")" == velkaro ]] || die "/usr/bin/$alias is no link to velkaro"
  [[ "$(readlink "/usr/share/man/man1/$alias.1.gz")" == velkaro.1.gz ]] ||
    die "the manual of $alias is no link to velkaro's"
done
zcat /usr/share/man/man1/velkaro.1.gz | grep -q '^\.TH VELKARO 1' || die "man page unreadable"

step "installing the simulator package"
installed=(velkaro-sim velkaro)
dpkg -i "$(deb velkaro-sim)" >/dev/null
for f in /usr/bin/velkaro-sim /usr/share/man/man1/velkaro-sim.1.gz \
         /usr/share/doc/velkaro-sim/copyright /usr/share/doc/velkaro-sim/changelog.Debian.gz \
         /usr/share/doc/velkaro-sim/lgpl-3.0.txt /usr/share/doc/velkaro-sim/gpl.txt \
         /usr/share/doc/velkaro-sim/THIRD-PARTY-NOTICE.md; do
  [[ -f "$f" ]] || die "not installed: $f"
done
zcat /usr/share/man/man1/velkaro-sim.1.gz | grep -q '^\.TH VELKARO\\-SIM 1' ||
  die "velkaro-sim's man page unreadable"

start_listener "$work/sim.log" 5 /usr/bin/velkaro-sim --address 127.0.0.1 --port 102 ||
  die "velkaro-sim did not start"
sim_pid=$listener_pid
step "$(head -n 1 "$work/sim.log")"

# The sample profile, as installed: it names 127.0.0.1.
run_dir="$work/run"
mkdir "$run_dir"
cp /usr/share/velkaro/profiles/Profiler.Prf "$run_dir/"
grep -q '^IP-Addr\.\.\.\.: 127\.0\.0\.1$' "$run_dir/Profiler.Prf" ||
  die "the sample Profiler.Prf has no 'IP-Addr....: 127.0.0.1' line"

# run PROGRAM: the installed program in the run directory, as a profiler
# run of SZL 0x0011 index 1; the document goes to $work/PROGRAM.out.
run() {
  local status=0
  (cd "$run_dir" && "/usr/bin/$1" Profiler.Prf Id=x00.x11,Idx=1 "#deb-test") \
    >"$work/$1.out" 2>"$work/$1.err" || status=$?
  [[ $status -eq 0 ]] || { cat "$work/$1.err" >&2; die "$1 exited with $status"; }
  [[ ! -s "$work/$1.err" ]] || { cat "$work/$1.err" >&2; die "$1 wrote to standard error"; }
}

# expect PROGRAM LINE...: the document of PROGRAM is exactly these lines,
# each ended by CR LF.
expect() {
  local program=$1
  shift
  printf '%s\r\n' "$@" >"$work/$program.expected"
  cmp -s "$work/$program.expected" "$work/$program.out" || {
    diff <(cat -A "$work/$program.expected") <(cat -A "$work/$program.out") >&2 || true
    die "the document of $program differs from the expected one"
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
[[ -f "$trace" ]] || die "the profiler run wrote no Profiler.Trc"
for line in "ZDV Params: S7-300.Prf Id=x00.x11,Idx=1" \
            "SPS Connected: 127.0.0.1 Rack=0, Slot=2" \
            "SPS Read SZL - Id=17, Idx=1: OK" \
            "DMP 1C 00 04 00 " \
            "SPS Ending Connection..."; do
  grep -qF "$line" "$trace" || { cat "$trace" >&2; die "the trace lacks '$line'"; }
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

step "measuring with velkaro-plugin: one LF line, the state as exit code"
status=0
(cd "$run_dir" && /usr/bin/velkaro-plugin Profiler.Prf Id=x00.x11,Idx=1 "#deb-test") \
  >"$work/velkaro-plugin.out" 2>"$work/velkaro-plugin.err" || status=$?
[[ $status -eq 0 && ! -s "$work/velkaro-plugin.err" ]] ||
  { cat "$work/velkaro-plugin.err" >&2; die "velkaro-plugin exited with $status"; }
printf '%s\n' "S7 OK - $closing | 'No within Directory'=4 'Length of Header'=28B 'Size of Dump'=116B" \
  >"$work/velkaro-plugin.expected"
cmp -s "$work/velkaro-plugin.expected" "$work/velkaro-plugin.out" || {
  diff <(cat -A "$work/velkaro-plugin.expected") <(cat -A "$work/velkaro-plugin.out") >&2 || true
  die "the status line of velkaro-plugin differs from the expected one"
}

step "host wrappers from /usr/share/velkaro/hosts, run as their hosts run them"
for f in linux/velkaro-prtg.sh linux/velkaro-statistic-monitor.sh \
         linux/velkaro-context-monitor.sh plugin/check_velkaro plugin/velkaro-zabbix.sh; do
  [[ -x /usr/share/velkaro/hosts/$f ]] || die "not installed as a program: $f"
done
for f in velkaro-nagios.cfg velkaro-icinga2.conf mrpe.cfg; do
  [[ -f /usr/share/velkaro/hosts/plugin/$f ]] || die "not installed: hosts/plugin/$f"
done
[[ -x /usr/share/velkaro/hosts/json/velkaro-json.sh ]] ||
  die "not installed as a program: json/velkaro-json.sh"
for f in velkaro-json.schema.json velkaro-zabbix-template.yaml velkaro-telegraf.conf; do
  [[ -f /usr/share/velkaro/hosts/json/$f ]] || die "not installed: hosts/json/$f"
done
bash "$repo_root/tools/host-wrappers-test.sh" --installed /usr/share/velkaro/hosts \
  --build "$build_dir" >"$work/hosts.log" 2>&1 ||
  { cat "$work/hosts.log" >&2; die "tools/host-wrappers-test.sh --installed"; }
step "$(grep '^host wrappers: ' "$work/hosts.log")"

step "every command of the README and the guides, run as printed with the installed programs"
bash "$repo_root/tools/docs-commands-test.sh" --installed >"$work/docs.log" 2>&1 ||
  { cat "$work/docs.log" >&2; die "tools/docs-commands-test.sh --installed"; }
step "$(grep '^commands of the documents: ' "$work/docs.log")"

step "the guide's PRTG over SSH setup as printed"
guide=$repo_root/docs/monitoring-hosts.md
ssh_section="## prtg flavour on Linux over SSH"
setup=$(doc_block "$guide" "$ssh_section" "## " '^sudo dpkg -i ') ||
  die "$guide has no setup block in its section '$ssh_section'"
# What the setup makes goes at exit (before the packages).
remove_prtg_setup() {
  userdel -r prtg >/dev/null 2>&1 || true
  rm -rf /var/prtg /var/lib/velkaro
}
at_exit remove_prtg_setup
# Run in the build directory, where dpkg -i finds velkaro_*.deb (the sensor
# package again); sudoedit leaves the profile as it is: the sample profile
# names 127.0.0.1, where velkaro-sim answers.
(cd "$build_dir" && printf '%s\n' "$setup" |
   run_doc_commands "$work/prtg-setup" "export SUDO_EDITOR=true" "") ||
  { cat "$work/prtg-setup" >&2; die "the guide's PRTG setup failed as printed"; }
[[ $(stat -c %U /var/lib/velkaro/profiles/S7-300.Prf) == prtg ]] ||
  die "the PRTG setup left the profile not owned by prtg"

# expect_prtg_document NAME: $work/NAME.out is the prtg document of the
# sample profile's module identification.
expect_prtg_document() {
  expect "$1" "" "<Prtg>" "" \
    "<Result><Channel>No within Directory</Channel>" "<Value>4</Value></Result>" "" \
    "<Result><Channel>Length of Header</Channel>" "<Unit>Custom</Unit>" \
    "<CustomUnit>Bytes</CustomUnit>" "<Value>28</Value></Result>" "" \
    "<Result><Channel>Size of Dump</Channel>" "<Unit>Custom</Unit>" \
    "<CustomUnit>Bytes</CustomUnit>" "<Value>116</Value></Result>" "" \
    "<Text>(SPS) S7-300 sample CPU: SZL-Record Idx=1 / Module identification</Text>" "" \
    "</Prtg>" ""
}

step "the guide's check by hand as prtg"
by_hand=$(doc_block "$guide" "## Checking a setup by hand" "## " '^sudo -u prtg ') ||
  die "$guide has no check by hand as prtg"
(cd / && bash -euc "$by_hand") >"$work/prtg-by-hand.all" 2>"$work/prtg-by-hand.err" ||
  { cat "$work/prtg-by-hand.err" >&2; die "the guide's check by hand as prtg failed"; }
[[ $(tail -n 1 "$work/prtg-by-hand.all") == "exit code 0" ]] ||
  { cat "$work/prtg-by-hand.all" >&2; die "the check by hand as prtg did not end with 'exit code 0'"; }
sed '$d' "$work/prtg-by-hand.all" >"$work/prtg-by-hand.out"
expect_prtg_document prtg-by-hand

step "the sensor's script and parameters over SSH, as PRTG runs them"
# The sensor's settings as the guide's table gives them.
setting() {
  awk -v from="$ssh_section" -v name="$1" '
    index($0, from) == 1 { inside = 1; next }
    inside && /^## / { exit }
    inside && index($0, "| " name " | `") == 1 {
      value = substr($0, length(name) + 7); sub(/` \|$/, "", value); print value; exit
    }' "$guide"
}
script=$(setting Script)
parameters=$(setting Parameters)
[[ -n $script && -n $parameters ]] || die "$guide gives no Script and Parameters for the SSH sensor"
step "ssh prtg@127.0.0.1 \"/var/prtg/scriptsxml/$script $parameters\""
mkdir "$work/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/prtg_key"
home=$(getent passwd prtg | cut -d: -f6)
install -d -o prtg -g prtg -m 700 "$home/.ssh"
install -o prtg -g prtg -m 600 "$work/ssh/prtg_key.pub" "$home/.ssh/authorized_keys"
# sshd wants its privilege separation folder, which the system's start makes.
if [[ ! -d /run/sshd ]]; then
  mkdir -m 755 /run/sshd
  at_exit "rmdir /run/sshd"
fi
cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port 22
HostKey $work/ssh/host_key
PidFile none
UsePAM yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers prtg
EOF
start_listener --ready "Server listening on 127.0.0.1 port 22" "$work/sshd.log" 10 \
  /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" || die "sshd did not start"
sshd_pid=$listener_pid
status=0
ssh -F /dev/null -i "$work/ssh/prtg_key" -o BatchMode=yes -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR prtg@127.0.0.1 \
  "/var/prtg/scriptsxml/$script $parameters" >"$work/prtg-ssh.out" 2>"$work/prtg-ssh.err" ||
  status=$?
[[ $status -eq 0 ]] ||
  { cat "$work/prtg-ssh.err" "$work/sshd.log" >&2; die "the script over SSH exited with $status"; }
expect_prtg_document prtg-ssh
stop_process "$sshd_pid" || true

step "stopping velkaro-sim"
sim_status=0
stop_process "$sim_pid" || sim_status=$?
[[ $sim_status -eq 0 ]] || die "velkaro-sim exited with $sim_status after SIGTERM"

step "removing both packages"
installed=()
dpkg -r velkaro-sim velkaro >/dev/null
for package in velkaro velkaro-sim; do
  # Every file and link the package held, and its own directories.
  while read -r path; do
    [[ ! -e "$path" && ! -L "$path" ]] || die "still there after dpkg -r: $path"
  done < <(dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -t |
           sed -n 's|^\./|/|; /[^/]$/p')
  [[ $(state "$package") == not-installed ]] ||
    die "$package is still known to dpkg as $(state "$package")"
done
for dir in /usr/share/velkaro /usr/share/doc/velkaro /usr/share/doc/velkaro-sim; do
  [[ ! -e "$dir" ]] || die "still there after dpkg -r: $dir"
done

step "passed in $(elapsed) s"
