#!/usr/bin/env bash
# The programs as built carry the hardening that Debian's package builds
# give (and lintian looks for): a position-independent executable, the
# relocations bound at start and then read-only, the stack protector and
# fortified library calls.
#
#   bash tests/hardening_test.sh PROGRAM...
#
# Prints what each program lacks and exits with 1 when any lacks something.
set -euo pipefail

status=0
for program in "$@"; do
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  segments=$(readelf -lW "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  problems=()
  { grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic"; } ||
    problems+=("not a position-independent executable")
  grep -q 'GNU_RELRO' <<<"$segments" || problems+=("no read-only relocations (RELRO)")
  grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" ||
    problems+=("symbols not bound at start (BIND_NOW)")
  grep -q ' __stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || problems+=("no fortified library call")
  if ((${#problems[@]})); then
    status=1
    printf '%s\n' "${problems[@]/#/$program: }"
  else
    echo "$program: hardened"
  fi
done
exit "$status"
