#!/usr/bin/env bash
# The end-to-end cases with every velkaro process under valgrind's memcheck.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/memcheck.sh [BUILD-DIR]       (default: build)

Runs the end-to-end cases once with every velkaro process under valgrind's
memcheck, and then checks each process's report: no memory error, no leak
(definite or indirect), and no file descriptor left open that velkaro
opened itself.

The cases start velkaro behind the words of VELKARO_E2E_WRAPPER and give it
longer time limits; the soak case makes 20 runs instead of 1,000. A memory
error makes velkaro exit with 99, which the case's own checks report too.
The cases take about 90 s on two cores, after the build: the build of
tools/test.sh, brought up to date here (configured with the default options
when it is new; SNAP7_TARBALL and VELKARO_CMAKE_ARGS apply then). They run
in a private network namespace, as in tools/test.sh. Run as root it
installs valgrind, the build packages and prometheus (whose promtool reads
the openmetrics documents of the cases) when they are missing.

Nothing is suppressed. A build without the Snap7 patches (configured with
-DVELKARO_SNAP7_PATCH=OFF) reports the library's uninitialised request
counter (TSnap7Peer::cntword) on every run.
EOF
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
build_dir=${1:-build}

ensure_build_packages valgrind prometheus
build_targets "$build_dir" velkaro velkaro-sim velkaro_e2e_tests

logs="$PWD/$build_dir/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
export VELKARO_E2E_WRAPPER="valgrind --quiet --error-exitcode=99 \
--leak-check=full --errors-for-leak-kinds=definite,indirect --track-fds=yes \
--error-markers=memcheck-error-begin,memcheck-error-end \
--log-file=$logs/velkaro.%p.log"

start=$SECONDS
status=0
# The cases that kill velkaro on purpose leave a report of a killed process,
# with its descriptors open: they have nothing to show here.
in_private_network ctest --test-dir "$build_dir" -L e2e -E '^KilledRun\.' \
  --output-on-failure -j 2 >"$logs/ctest.log" 2>&1 || status=$?
tail -n 20 "$logs/ctest.log"

# Each report holds, with --quiet, only the errors (between the markers),
# a fatal signal, valgrind's own failure to start, and the descriptors open
# at exit; a descriptor that velkaro did not inherit was opened and not
# closed.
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
((runs > 0)) || die "no velkaro ran under valgrind"
[[ $bad -eq 0 && $status -eq 0 ]]
