#!/usr/bin/env bash
# Builds Velkaro and runs one profiler measurement of SZL 0x0011 (module
# identification) against the simulated controller velkaro-sim on loopback,
# then prints the result document and the trace with its hex dump.
#
#   bash tools/quickstart.sh
#
# Run as root on a fresh Debian 12 machine it installs what is missing first.
# Each long step (installing packages, configuring, building) is announced,
# the build shows Ninja's progress, and the last line says how long it all
# took. Extra CMake arguments (e.g. -DSNAP7_TARBALL=...) can be passed in
# VELKARO_CMAKE_ARGS. It measures inside a private network namespace (as a
# user without root too, where port 102 can only be bound there), so nothing
# else on the machine can hold the port. Nothing is left running afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [[ "${1:-}" != "--measure" ]]; then
  export VELKARO_QUICKSTART_START=${VELKARO_QUICKSTART_START:-$(date +%s)}
  source tools/build-deps.sh
  ensure_build_packages
  echo "== Configuring the build in build/"
  log=$(mktemp)
  # shellcheck disable=SC2086  # VELKARO_CMAKE_ARGS is a list of arguments
  if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       ${VELKARO_CMAKE_ARGS:-} >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  echo "== Building velkaro and velkaro-sim (the first build takes the longest)"
  build_start=$(date +%s)
  NINJA_STATUS="[%p, %f/%t] " cmake --build build --target velkaro velkaro-sim
  export VELKARO_QUICKSTART_BUILD=$(($(date +%s) - build_start))
  # Measure in a private network namespace when we can make one, so that the
  # simulator's port 102 is free whatever else runs on this machine.
  if [[ $(id -u) -eq 0 ]]; then
    namespace=(unshare --net --)
  else
    namespace=(unshare --user --map-root-user --net --)
  fi
  if "${namespace[@]}" true 2>/dev/null; then
    exec "${namespace[@]}" \
      bash -c 'ip link set lo up && exec bash "$0" --measure' "$0"
  fi
  exec bash "$0" --measure
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Measuring SZL 0x0011 of the simulated controller"
cp "$top/profiles/Profiler.Prf" "$top/profiles/S7-300.Prf" "$work/"
"$top/build/tools/velkaro-sim" --address 127.0.0.1 --port 102 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "listening" "$work/sim.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.05
done
grep -q "listening" "$work/sim.log" || { cat "$work/sim.log" >&2; exit 1; }
head -n 1 "$work/sim.log"

echo
echo "\$ velkaro Profiler.Prf Id=x00.x11,Idx=1 \"#quickstart\""
(cd "$work" && "$top/build/velkaro" Profiler.Prf Id=x00.x11,Idx=1 "#quickstart")
echo "--- Profiler.Trc ---"
cat "$work/Profiler.Trc"
echo "== Quick start done in $(($(date +%s) - VELKARO_QUICKSTART_START)) s" \
     "(building: ${VELKARO_QUICKSTART_BUILD:-?} s)"
