#!/usr/bin/env bash
# Runs the end-to-end cases once with every velkaro process under valgrind's
# memcheck, and then checks each process's report: no memory error, no leak
# (definite or indirect), and no file descriptor left open that velkaro
# opened itself.
#
#   bash tools/memcheck.sh [build dir]     default: build-memcheck
#
# The cases start velkaro behind the words of VELKARO_E2E_WRAPPER and give
# it longer time limits; the soak case makes 20 runs instead of 1,000. A
# memory error makes velkaro exit with 99, which the case's own checks
# report too. The cases take about 90 s on two cores, after the build (a
# few minutes when the build directory is new). They run in a private
# network namespace, as tools/test.sh explains; installs valgrind when it is
# missing and the script runs as root.
#
# Nothing is suppressed. A build without the Snap7 patches
# (VELKARO_CMAKE_ARGS=-DVELKARO_SNAP7_PATCH=OFF) reports the library's
# uninitialised request counter (TSnap7Peer::cntword) on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-memcheck}

if ! command -v valgrind >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "tools/memcheck.sh: valgrind is missing: apt-get install valgrind" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null
fi

# VELKARO_CMAKE_ARGS holds further options, split at blanks.
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${VELKARO_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" --target velkaro velkaro-sim velkaro_e2e_tests

logs="$PWD/$build_dir/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
export VELKARO_E2E_WRAPPER="valgrind --quiet --error-exitcode=99 \
--leak-check=full --errors-for-leak-kinds=definite,indirect --track-fds=yes \
--error-markers=memcheck-error-begin,memcheck-error-end \
--log-file=$logs/velkaro.%p.log"

# The cases that kill velkaro on purpose leave a report of a killed process,
# with its descriptors open: they have nothing to show here.
ctest_cmd=(ctest --test-dir "$build_dir" -L e2e -E '^KilledRun\.'
           --output-on-failure -j 2)
start=$SECONDS
status=0
# In a private network namespace, as tools/test.sh runs them.
if [[ $(id -u) -eq 0 ]]; then
  ns=(unshare --net)
else
  ns=(unshare --user --map-root-user --net)
fi
"${ns[@]}" -- bash -c 'ip link set lo up && exec "$@"' ctest "${ctest_cmd[@]}" \
  >"$logs/ctest.log" 2>&1 || status=$?
tail -n 20 "$logs/ctest.log"

# Each report holds, with --quiet, only the errors (between the markers),
# a fatal signal, valgrind's own failure to start, and the descriptors open
# at exit; a descriptor that
# velkaro did not inherit was opened and not closed.
runs=0
bad=0
for log in "$logs"/velkaro.*.log; do
  [[ -e "$log" ]] || continue
  runs=$((runs + 1))
  errors=$(grep -c 'memcheck-error-begin\|Process terminating\|FATAL' "$log" || true)
  leaked_fds=$(awk '/Open file descriptor/ { open = $0; next }
                    open != "" { if ($0 !~ /inherited from parent/) print open; open = "" }' "$log")
  if [[ "$errors" -ne 0 || -n "$leaked_fds" ]]; then
    bad=$((bad + 1))
    echo "--- $log"
    grep -v '^==[0-9]*== *$' "$log" | head -n 40
  fi
done

echo
echo "memcheck: $runs velkaro runs checked in $((SECONDS - start)) s," \
  "$bad with errors, leaks or open descriptors; ctest exit status $status"
echo "reports: $logs"
if [[ $runs -eq 0 ]]; then
  echo "memcheck: no velkaro ran under valgrind" >&2
  exit 1
fi
[[ $bad -eq 0 && $status -eq 0 ]]
