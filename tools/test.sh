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
# The tests run in a private network namespace, so that they meet nothing
# else on the machine's loopback and can bind the S7 port 102 without root.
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
# A private network namespace with a loopback of its own, where port 102 can
# be bound and no other program on the machine holds an address the cases
# use; as a normal user, one in which we are root.
if [[ $(id -u) -eq 0 ]]; then
  ns=(unshare --net)
else
  ns=(unshare --user --map-root-user --net)
fi
"${ns[@]}" -- bash -c 'ip link set lo up && exec "$@"' ctest "${ctest_cmd[@]}"
