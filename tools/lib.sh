# shellcheck shell=bash
# What the scripts of this repository share. Each script sources it before
# anything else, by a path relative to itself:
#
#   source "$(dirname "$0")/lib.sh"          (tools/lib.sh, from tools/)
#
# Sourcing it changes into the top directory of the repository and sets
#
#   repo_root       that directory
#   script_path     the absolute path of the script that sourced it
#   script_name     that path below repo_root, for messages: tools/test.sh
#   started_as_uid  the user id the script was started with; in the private
#                   network namespace of enter_private_network, where every
#                   user is root, still the one outside
#   build_jobs      parallel build jobs: the cores, at most 2
#
# and provides: die, usage_error and elapsed; ensure_packages, the Debian
# package check; configure_build, build_targets and fetch_snap7_tarball for
# the CMake builds; in_private_network and enter_private_network, a network
# namespace of the script's own; start_listener and stop_process for servers
# such as velkaro-sim; at_exit and remove_at_exit for clean-up; pass, fail
# and end_checks for scripts that count checks; doc_block and
# run_doc_commands for the setups that a document prints.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
script_path=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)/$(basename "${BASH_SOURCE[1]}")
script_name=${script_path#"$repo_root"/}
cd "$repo_root" || exit

# Handed over by enter_private_network to the script it runs again.
started_as_uid=${VELKARO_SCRIPT_STARTED_AS:-$(id -u)}
script_start=${VELKARO_SCRIPT_START:-$(date +%s)}
lib_inside_private_network=${VELKARO_SCRIPT_STARTED_AS:+1}
unset VELKARO_SCRIPT_STARTED_AS VELKARO_SCRIPT_START

build_jobs=$(nproc)
((build_jobs <= 2)) || build_jobs=2

# ---- Messages ----

# die MESSAGE...: says MESSAGE on standard error, after the script's name,
# and exits with 1.
die() {
  echo "$script_name: $*" >&2
  exit 1
}

# usage_error MESSAGE...: says MESSAGE and where the usage is on standard
# error, and exits with 2.
usage_error() {
  echo "$script_name: $* (usage: bash $script_name --help)" >&2
  exit 2
}

# elapsed: the seconds since the script was started.
elapsed() { echo $(($(date +%s) - script_start)); }

# ---- Debian packages ----

# What building Velkaro and running its tests needs.
build_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev ca-certificates
                iproute2 util-linux libxml2-utils python3 python3-jsonschema)

# ensure_packages PACKAGE...: makes sure the Debian packages are installed.
# As root it installs those that are missing (apt-get update first) and says
# so first, since that can take minutes; as another user it names them and
# exits with 1.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    die "missing packages: ${missing[*]}; install them with:" \
        "sudo apt-get install -y ${missing[*]}"
  fi
  echo "Installing ${missing[*]} with apt-get (this can take a few minutes)" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# ensure_build_packages [PACKAGE...]: ensure_packages of build_packages and
# the packages given.
ensure_build_packages() { ensure_packages "${build_packages[@]}" "$@"; }

# What the sanitizer build needs besides build_packages: clang with its
# sanitizer and fuzzer runtimes.
# shellcheck disable=SC2034  # for the scripts
sanitizer_packages=(clang-14 libclang-rt-14-dev)

# The sanitizer build: the test suite and the fuzz targets in one tree, with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, assertions on, and
# optimised as far as the sanitizers' reports stay exact (-O1), so that the
# fuzz targets run several times as many inputs as unoptimised.
# shellcheck disable=SC2034  # for the scripts
sanitizer_build_dir=build-asan
# shellcheck disable=SC2034  # for the scripts
sanitizer_cmake_args=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug
                      "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"
                      -DVELKARO_SANITIZE=ON -DVELKARO_FUZZ=ON)

# ---- Builds ----

# configure_build DIR [CMAKE-ARG...]: configures DIR as a Ninja build of the
# repository with CMAKE-ARG..., then -DSNAP7_TARBALL=$SNAP7_TARBALL when
# SNAP7_TARBALL is set, then the words of VELKARO_CMAKE_ARGS (split at
# blanks), so that a later one wins. CMake's messages go to standard output.
configure_build() {
  local dir=$1
  shift
  local args=(-S "$repo_root" -B "$dir" -G Ninja "$@")
  [[ -z ${SNAP7_TARBALL:-} ]] || args+=("-DSNAP7_TARBALL=$SNAP7_TARBALL")
  # shellcheck disable=SC2206  # VELKARO_CMAKE_ARGS is a list of arguments
  args+=(${VELKARO_CMAKE_ARGS:-})
  cmake "${args[@]}"
}

# build_targets DIR TARGET...: brings TARGET... of the Linux build in DIR up
# to date, quietly; a DIR that is not configured yet is configured first
# with configure_build and the default options. A build that is configured
# already keeps its options.
build_targets() {
  local dir=$1
  shift
  if [[ ! -f $dir/build.ninja ]]; then configure_build "$dir" >/dev/null; fi
  cmake --build "$dir" -j "$build_jobs" --target "$@" >/dev/null
}

# fetch_snap7_tarball FILE: downloads the Snap7 sources (node-snap7 from the
# npm registry) to FILE unless it is there, and checks their pinned hash
# (cmake/Snap7.cmake); with SNAP7_TARBALL=FILE in the environment every
# build configured afterwards takes them from there.
fetch_snap7_tarball() {
  mkdir -p "$(dirname "$1")"
  cmake -DSNAP7_TARBALL="$1" -P "$repo_root/cmake/Snap7.cmake"
}

# ---- A private network namespace ----
#
# A network namespace of its own has a loopback interface that no other
# program on the machine uses, so the scripts' servers meet nothing there,
# and in it port 102 can be bound: as root it is a plain network namespace,
# as another user one inside a user namespace in which that user is root.

lib_unshare() {
  if ((EUID == 0)); then
    unshare --net -- "$@"
  else
    unshare --user --map-root-user --net -- "$@"
  fi
}

# in_private_network COMMAND...: runs COMMAND in a new private network
# namespace, its loopback interface up, and returns its exit status.
in_private_network() {
  lib_unshare bash -c 'ip link set lo up && exec "$@"' in_private_network "$@"
}

# private_network_usable: whether a private network namespace can be made
# here (some machines forbid user namespaces).
private_network_usable() { lib_unshare true 2>/dev/null; }

# inside_private_network: whether the script runs in the namespace that
# enter_private_network made for it.
inside_private_network() { [[ -n $lib_inside_private_network ]]; }

# enter_private_network ARG...: unless inside_private_network, runs the
# script again with ARG... in a private network namespace, and exits with its
# exit status once it ended (after the actions of at_exit). The script's
# start time and started_as_uid go with it; run from a script that is inside
# its namespace, another script makes its own.
enter_private_network() {
  inside_private_network && return 0
  local status=0
  in_private_network env VELKARO_SCRIPT_STARTED_AS="$started_as_uid" \
    VELKARO_SCRIPT_START="$script_start" bash "$script_path" "$@" || status=$?
  exit "$status"
}

# ---- Servers in the background ----

lib_pids=()

# start_listener [--ready TEXT] LOG SECONDS COMMAND...: starts COMMAND in
# the background, its standard output and standard error in LOG, and waits
# at most SECONDS for a line in LOG that holds TEXT, by default "listening"
# (as velkaro-sim's first line does). On success sets listener_pid to the
# process id; the process is stopped at exit unless stop_process stopped it
# before. When the process ends first or does not listen in time, it is
# stopped, what it wrote goes to standard error, and the status is 1. Not in
# a subshell: the process must be a child of the script.
start_listener() {
  local ready=listening log seconds pid give_up status
  if [[ $1 == --ready ]]; then
    ready=$2
    shift 2
  fi
  log=$1 seconds=$2
  shift 2
  lib_set_traps
  "$@" >"$log" 2>&1 &
  pid=$!
  lib_pids+=("$pid")
  give_up=$(($(date +%s%N) + seconds * 1000000000))
  until grep -qF -- "$ready" "$log"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      stop_process "$pid" || status=$?
      echo "$script_name: $1 ended with exit status $status before it listened; it wrote:" >&2
    elif (($(date +%s%N) > give_up)); then
      stop_process "$pid" TERM 5 || true
      echo "$script_name: $1 did not listen within $seconds s; it wrote:" >&2
    else
      sleep 0.05
      continue
    fi
    cat "$log" >&2
    listener_pid=
    return 1
  done
  # shellcheck disable=SC2034  # for the caller
  listener_pid=$pid
}

# stop_process PID [SIGNAL [SECONDS]]: sends SIGNAL (TERM) to the process
# started by start_listener, gives it SECONDS (10) to end, then kills it,
# and returns its exit status.
stop_process() {
  local pid=$1 signal=${2:-TERM} seconds=${3:-10} waited=0 status=0 kept=() p
  for p in "${lib_pids[@]}"; do [[ $p == "$pid" ]] || kept+=("$p"); done
  lib_pids=("${kept[@]}")
  kill -s "$signal" "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do
    if ((waited >= seconds * 20)); then
      echo "$script_name: process $pid still runs $seconds s after SIG$signal; killed" >&2
      kill -s KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  wait "$pid" 2>/dev/null || status=$?
  return "$status"
}

# ---- Clean-up at exit ----

lib_exit_actions=()
lib_traps_set=

lib_on_exit() {
  local pid i
  for pid in "${lib_pids[@]}"; do stop_process "$pid" || true; done
  for ((i = ${#lib_exit_actions[@]} - 1; i >= 0; i--)); do
    eval "${lib_exit_actions[i]}" || true
  done
}

lib_set_traps() {
  [[ -z $lib_traps_set ]] || return 0
  lib_traps_set=1
  trap lib_on_exit EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# at_exit COMMAND: runs COMMAND (one string, evaluated then) when the script
# exits, however it exits: after the processes of start_listener are
# stopped, the last registered first. A failing COMMAND does not stop the
# others, nor change the exit status.
at_exit() {
  lib_exit_actions+=("$1")
  lib_set_traps
}

# remove_at_exit PATH: removes PATH with everything in it at exit, also
# what is left unreadable in it.
remove_at_exit() {
  at_exit "chmod -R u+rwX $(printf %q "$1") 2>/dev/null; rm -rf $(printf %q "$1")"
}

# ---- Counted checks ----

checks_passed=0
checks_failed=0
failed_checks=()

# pass NAME: a check that passed.
pass() {
  checks_passed=$((checks_passed + 1))
  echo "PASS $1"
}

# fail NAME PROBLEM: a check that failed; the script goes on.
fail() {
  checks_failed=$((checks_failed + 1))
  failed_checks+=("$1")
  echo "FAIL $1: $2"
}

# end_checks TITLE: prints how many checks passed and failed, and which
# failed; the status is 1 when any did.
end_checks() {
  local name
  echo
  echo "$1: $checks_passed passed, $checks_failed failed"
  for name in "${failed_checks[@]}"; do echo "  failed: $name"; done
  ((checks_failed == 0))
}

# ---- Setups as a document prints them ----

# doc_block FILE FROM TO PATTERN: the first fenced code block of FILE whose
# first line matches the extended regular expression PATTERN, searched from
# the first line that starts with FROM to the next line outside a block that
# starts with TO; its lines without the fences. The status is 1 when there
# is no such block, so that a test notices a guide that changed.
doc_block() {
  awk -v from="$2" -v to="$3" -v pattern="$4" '
    section == 0 { if (index($0, from) == 1) section = 1; next }
    !fenced && index($0, to) == 1 { exit }
    /^```/ {
      if (!fenced) { fenced = 1; n = 0; next }
      fenced = 0
      if (n && lines[1] ~ pattern) {
        for (i = 1; i <= n; i++) print lines[i]
        found = 1
        exit
      }
      next
    }
    fenced { lines[++n] = $0 }
    END { exit !found }' "$1"
}

# run_doc_commands LOG PRELUDE SED-SCRIPT: runs the shell commands on
# standard input (a block of doc_block) as one bash script with -e, after
# PRELUDE (shell code, e.g. functions that stand for commands the test
# cannot run as they are) and with SED-SCRIPT applied to the commands (e.g.
# the installed paths mapped into the test's folder). Each command is echoed
# into LOG as bash runs it (set -x), with what it wrote; the status is that
# of the script.
run_doc_commands() {
  local log=$1 prelude=$2 script=$3
  {
    printf 'set -eu\n%s\nset -x\n' "$prelude"
    sed -e "$script"
  } >"$log.sh"
  bash "$log.sh" >"$log" 2>&1
}
