#!/usr/bin/env bash
# Builds Velkaro and runs the whole test suite: unit tests, whole runs over a
# scripted client library, and end-to-end runs of the real program against the
# simulated controller on loopback.
#
#   bash tools/test.sh              build in build/, run every test
#   bash tools/test.sh --sanitize   the same with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer, in build-asan/
#
# On a fresh Debian 12 machine run as root it installs what is missing first.
# As a user without root the end-to-end tests run in a private network
# namespace, since the S7 port 102 can only be bound there.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir=build-asan
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DVELKARO_SANITIZE=ON)
fi

source tools/build-deps.sh
ensure_build_packages

cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" ${VELKARO_CMAKE_ARGS:-}
cmake --build "$build_dir"

ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)")
if [[ $(id -u) -eq 0 ]]; then
  "${ctest_cmd[@]}"
else
  # A private network namespace in which we are root: loopback only, and
  # port 102 can be bound.
  unshare --user --map-root-user --net -- \
    bash -c 'ip link set lo up && exec "$@"' ctest "${ctest_cmd[@]}"
fi
