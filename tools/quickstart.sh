#!/usr/bin/env bash
# The quick start: build, and measure SZL 0x0011 of a simulated controller.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/quickstart.sh

Builds Velkaro and runs one profiler measurement of SZL 0x0011 (module
identification) against the simulated controller velkaro-sim on loopback,
then prints the result document and the trace with its hex dump.

Run as root on a fresh Debian 12 machine it installs what is missing first.
Each long step (installing packages, configuring, building) is announced,
the build shows Ninja's progress, and the last line says how long it all
took. A downloaded Snap7 tarball can be handed in SNAP7_TARBALL, extra
CMake arguments in VELKARO_CMAKE_ARGS. It measures inside a private network
namespace (as a user without root too, where port 102 can only be bound
there), so nothing else on the machine can hold the port. Nothing is left running afterwards.
EOF
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac

if ! inside_private_network; then
  ensure_build_packages
  echo "== Configuring the build in build/"
  log=$(mktemp)
  if ! configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  echo "== Building velkaro and velkaro-sim (the first build takes the longest)"
  build_start=$(date +%s)
  NINJA_STATUS="[%p, %f/%t] " cmake --build build --target velkaro velkaro-sim
  export VELKARO_QUICKSTART_BUILD=$(($(date +%s) - build_start))
  # Where no private network namespace can be made, port 102 of the
  # machine's own loopback has to do.
  if private_network_usable; then enter_private_network "$@"; fi
fi

work=$(mktemp -d)
remove_at_exit "$work"
echo "== Measuring SZL 0x0011 of the simulated controller"
cp profiles/Profiler.Prf profiles/S7-300.Prf "$work/"
start_listener "$work/sim.log" 5 build/tools/velkaro-sim --address 127.0.0.1 --port 102 ||
  exit 1
head -n 1 "$work/sim.log"

echo
echo "\$ velkaro Profiler.Prf Id=x00.x11,Idx=1 \"#quickstart\""
(cd "$work" && "$repo_root/build/velkaro" Profiler.Prf Id=x00.x11,Idx=1 "#quickstart")
echo "--- Profiler.Trc ---"
cat "$work/Profiler.Trc"
echo "== Quick start done in $(elapsed) s (building: ${VELKARO_QUICKSTART_BUILD:-?} s)"
