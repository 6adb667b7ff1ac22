#!/usr/bin/env bash
# The sensor starts once per measurement, so what its start loads counts:
# the C library and the dynamic loader, nothing else (libstdc++ and libgcc
# are linked in, libm is left out since nothing of it is used).
#
#   bash tests/start_up_test.sh PROGRAM
#
# Prints each library the program needs beyond those and exits with 1 when
# there is one, or when the program cannot be read.
set -euo pipefail

program=$1
dynamic=$(readelf -dW "$program") || exit 1
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
[[ -n $needed ]] || { echo "$program: no NEEDED entry found"; exit 1; }
status=0
while read -r library; do
  case "$library" in
    libc.so.* | ld-linux*.so.*) ;;
    *) echo "$program: needs $library at its start"; status=1 ;;
  esac
done <<<"$needed"
((status)) || echo "$program: loads only $(tr '\n' ' ' <<<"$needed")"
exit "$status"
