#!/bin/sh
# velkaro-context for a host that runs a command and reads
# "ConText.<key> <value>, <text>" lines, with the sensor's words each quoted:
#
#   velkaro-context-monitor.sh 'S7-300.Prf' 'Id=x00.x11,Idx=1' '#module'
#
# It changes into the profile folder (Velkaro's base directory), runs
# `velkaro-context` from PATH and passes its lines on without CR. Exit code 0
# after a read that gave channels. When the run reported an error
# ("# Error: ..." or a message alone), wrote no channel (scan mode writes
# none) or ended with exit code 1, it adds the line
# "ConText.Error 1, <reason>" (the reason of exit code 1 is velkaro's line on
# standard error) and exits with 1.

# ---- The profile folder: edit this line (VELKARO_PROFILES, when set, wins).
profiles=/var/lib/velkaro/profiles

profiles=${VELKARO_PROFILES:-$profiles}
# Texts are handled as bytes, whatever locale the host sets.
LC_ALL=C
export LC_ALL

# Writes the Error line for a failed run and ends the script.
report_error() {
  printf 'ConText.Error 1, <%s>\n' "$(printf '%s' "$1" | tr '\000-\037\177' '[ *]')"
  exit 1
}

# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output: cd
# writes the folder it changed into for "-" and for one found in CDPATH.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  report_error "cannot change into the profile folder $profiles"
command -v velkaro-context >/dev/null 2>&1 ||
  report_error "velkaro-context not found in PATH ($PATH)"
work=$(mktemp -d 2>/dev/null) || report_error "cannot create a temporary folder"
# The folder goes at every end: a signal ends the script through its EXIT
# trap (with the shell's code for the signal).
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
velkaro-context "$@" >"$work/out" 2>"$work/err" || status=$?
tr -d '\r' <"$work/out" >"$work/lines"
cat "$work/lines"

if [ "$status" -ne 0 ]; then
  reason=$(tr -d '\r' <"$work/err" | awk 'NF { last = $0 } END { print last }')
  report_error "${reason:-velkaro-context ended with exit code $status}"
fi
reason=$(awk '
  /^# Error: / { print substr($0, 10); exit }
  NF && !/^#/ && !/^ConText\./ { print; exit }' "$work/lines")
[ -z "$reason" ] || report_error "$reason"
if ! grep -q '^ConText\.' "$work/lines"; then
  closing=$(sed -n 's/^# //p' "$work/lines" | head -n 1)
  report_error "no channel in the result${closing:+: $closing}"
fi
exit 0
