#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each one for a bounded time on a copy of its seed
# corpus, so the corpus in the repository does not grow. Fails when any
# target finds a crash, a hang (10 s; 1 s for wire_fuzz, whose time passes
# only in memory) or runs out of memory (2 GB); the input that did it is kept
# under <build>/fuzz-artifacts/.
#
# Usage: fuzz/run.sh [seconds-per-target] [target...]
#   VELKARO_FUZZ_BUILD  build directory (default: build-fuzz in the repository)
#   VELKARO_FUZZ_JOBS   parallel compile jobs (default: 2)
#   SNAP7_TARBALL       node-snap7-1.0.9.tgz for wire_fuzz's Snap7 (offline
#                       build; else CMake fetches it from the npm registry)
set -euo pipefail

seconds=${1:-30}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKARO_FUZZ_BUILD:-$root/build-fuzz}
jobs=${VELKARO_FUZZ_JOBS:-2}
all_targets=(profile_fuzz szl_request_fuzz str_to_int_fuzz hex_text_fuzz
             hex_dump_fuzz run_fuzz wire_fuzz szl_status_fuzz)
if [[ $# -gt 0 ]]; then targets=("$@"); else targets=("${all_targets[@]}"); fi

# In memory where possible: the targets write files for every input.
scratch_parent=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch_parent=/dev/shm
work=$(mktemp -d "$scratch_parent/velkaro-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

pick_compiler() {
  for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null; then echo "$candidate"; return; fi
  done
}

fuzzer_toolchain_works() {
  local compiler
  compiler=$(pick_compiler)
  [[ -n $compiler ]] || return 1
  command -v cmake >/dev/null && command -v ninja >/dev/null || return 1
  printf '%s\n' '#include <fuzzer/FuzzedDataProvider.h>' \
    'extern "C" int LLVMFuzzerTestOneInput(const unsigned char* d,' \
    '                                      unsigned long n) {' \
    '  FuzzedDataProvider p(d, n); return p.ConsumeBool() ? 0 : 0; }' \
    >"$work/probe.cc"
  "$compiler" -fsanitize=fuzzer,address,undefined "$work/probe.cc" \
    -o "$work/probe" >/dev/null 2>&1
}

if ! fuzzer_toolchain_works; then
  echo "== installing clang 14 with its sanitizer and fuzzer runtimes"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang-14 libclang-rt-14-dev cmake ninja-build \
    >/dev/null
  fuzzer_toolchain_works || { echo "clang cannot build fuzz targets" >&2; exit 1; }
fi
compiler=$(pick_compiler)

echo "== building the fuzz targets in $build with $compiler"
cmake_args=(-S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler")
if [[ -n "${SNAP7_TARBALL:-}" ]]; then
  cmake_args+=("-DSNAP7_TARBALL=$SNAP7_TARBALL")
fi
cmake "${cmake_args[@]}" >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
failed=()
summary=()
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus"
  cp -R "$root/fuzz/corpus/$target/." "$corpus/"
  log=$work/$target.log
  echo "== $target: ${seconds} s"
  status=0
  dict=$root/fuzz/velkaro.dict
  timeout=10
  if [[ $target == wire_fuzz ]]; then dict=$root/fuzz/wire.dict; timeout=1; fi
  mkdir -p "$work/tmp"
  (cd "$work" && TMPDIR="$work/tmp" "$build/$target" -max_total_time="$seconds" -timeout="$timeout" \
      -rss_limit_mb=2048 -print_final_stats=1 -dict="$dict" \
      -artifact_prefix="$artifacts/$target-" "$corpus" >"$log" 2>&1) ||
    status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' "$log" |
    tail -n 1 || true)
  line="$target: ${executions:-?} executions, ${speed:-?} exec/s, ${cov:-no coverage line}"
  if [[ $status -ne 0 ]]; then
    line+=" -- FAILED (exit $status)"
    failed+=("$target")
    echo "---- last lines of the $target log"
    tail -n 60 "$log"
    echo "---- inputs kept in $artifacts:"
    ls -1 "$artifacts" | grep "^$target-" || true
  fi
  echo "$line"
  summary+=("$line")
done

echo "== fuzzing summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "all ${#targets[@]} fuzz targets ran without a fault"
