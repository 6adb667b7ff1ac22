#!/usr/bin/env bash
# The fuzz targets, each run for a bounded time on a copy of its seed corpus.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh"

usage() {
  cat <<'EOF'
usage: bash fuzz/run.sh [SECONDS-PER-TARGET [TARGET...]]     (default: 30, all)

Builds the fuzz targets (libFuzzer, AddressSanitizer, UndefinedBehavior-
Sanitizer) in the sanitizer build of tools/test.sh --sanitize (build-asan/,
configured here when it is new) and runs each one for SECONDS-PER-TARGET on
a copy of its seed corpus, so the corpus in the repository does not grow.
Fails when any target finds a crash, a hang (10 s; 1 s for wire_fuzz, whose
time passes only in memory) or runs out of memory (2 GB); the input that did
it is kept under BUILD/fuzz-artifacts/.

  VELKARO_FUZZ_BUILD  build directory (default: build-asan)
  VELKARO_FUZZ_JOBS   parallel compile jobs (default: the cores, at most 2)

A downloaded Snap7 tarball can be handed in SNAP7_TARBALL, extra CMake
arguments in VELKARO_CMAKE_ARGS. Run as root on a fresh Debian 12 machine
it installs clang 14 and the build packages first.
EOF
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
seconds=${1:-30}
shift || true
root=$repo_root
build=${VELKARO_FUZZ_BUILD:-$sanitizer_build_dir}
[[ $build = /* ]] || build=$repo_root/$build
jobs=${VELKARO_FUZZ_JOBS:-$build_jobs}
all_targets=(profile_fuzz szl_request_fuzz str_to_int_fuzz hex_text_fuzz
             hex_dump_fuzz run_fuzz wire_fuzz szl_status_fuzz
             value_line_fuzz metrics_document_fuzz json_document_fuzz)
if [[ $# -gt 0 ]]; then targets=("$@"); else targets=("${all_targets[@]}"); fi

# In memory where possible: the targets write files for every input.
scratch_parent=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch_parent=/dev/shm
work=$(mktemp -d "$scratch_parent/velkaro-fuzz.XXXXXX")
remove_at_exit "$work"

ensure_build_packages "${sanitizer_packages[@]}"

echo "== building the fuzz targets in $build"
if [[ ! -f $build/build.ninja ]]; then
  configure_build "$build" "${sanitizer_cmake_args[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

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
  (cd "$work" && TMPDIR="$work/tmp" "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" \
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
    for kept in "$artifacts/$target"-*; do
      if [[ -e $kept ]]; then basename "$kept"; fi
    done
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
