#!/usr/bin/env bash
# The whole test suite, built and run.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/test.sh [--sanitize] [-- CTEST-ARGS...]

Builds Velkaro and runs the whole test suite: unit tests, whole runs over a
scripted client library, and end-to-end runs of the real program against the
simulated controller on loopback.

  (no option)   build in build/, run every test
  --sanitize    the same built by clang with AddressSanitizer and
                UndefinedBehaviorSanitizer, in build-asan/, where
                fuzz/run.sh builds its fuzz targets too
  -- CTEST-ARGS...
                pass these to ctest, e.g. "-- -L soak" for the soak case
                alone or "-- -R Trace" for the tests whose names match

On a fresh Debian 12 machine run as root it installs what is missing first.
A downloaded Snap7 tarball can be handed in SNAP7_TARBALL, extra CMake
arguments in VELKARO_CMAKE_ARGS. The tests run in a private network
namespace, so that they meet nothing else on the machine's loopback and can
bind the S7 port 102 without root.
EOF
}

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
packages=()
ctest_args=()
while (($#)); do
  case "$1" in
    --sanitize)
      build_dir=$sanitizer_build_dir
      cmake_args=("${sanitizer_cmake_args[@]}")
      packages=("${sanitizer_packages[@]}") ;;
    --) shift; ctest_args=("$@"); break ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
  shift
done

# promtool (Debian's prometheus) reads every openmetrics document of the
# tests.
ensure_build_packages "${packages[@]}" prometheus

configure_build "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" -j "$build_jobs"

in_private_network ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" \
  "${ctest_args[@]}"
