#!/bin/sh
# velkaro-statistic for a script monitor that reads "Statistic.<name>:" and
# "Message.<name>:" pairs (at most ten) and takes the exit code as status.
# Use it as the monitor's script body, or call it from the monitor's command
# line, with the sensor's words each quoted, e.g.
#
#   /bin/sh velkaro-statistic-monitor.sh 'S7-300.Prf' 'Id=x00.x11,Idx=1' '#module'
#
# It changes into the profile folder (Velkaro's base directory), runs
# `velkaro-statistic` from PATH and passes its lines on without CR. Then it
# adds the pair "Error": "Statistic.Error: 0" after a read that gave
# channels, "Statistic.Error: 1" with the reason as "Message.Error: ..." when
# the run reported an error ("# Error: ..." or a message alone), wrote no
# channel (scan mode writes none) or ended with exit code 1 (the reason is
# then velkaro's line on standard error). Of velkaro-statistic's channels
# (ten at most) it passes the first nine on, so that the monitor, which
# reads ten pairs, always gets "Error". The exit code is always 0: the
# monitor shows Message lines only after exit code 0, so any other code would
# hide the reason. Give the "Error" statistic a critical threshold of 1 to
# have the monitor go critical on an error.

# ---- The profile folder: edit this line (VELKARO_PROFILES, when set, wins).
profiles=/var/lib/velkaro/profiles

profiles=${VELKARO_PROFILES:-$profiles}
# Texts are handled as bytes, whatever locale the host sets.
LC_ALL=C
export LC_ALL

# Writes the Error pair for a failed run and ends the script.
report_error() {
  printf 'Message.Error: %s\nStatistic.Error: 1\n' "$(printf '%s' "$1" | tr '\000-\037\177' '[ *]')"
  exit 0
}

# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output: cd
# writes the folder it changed into for "-" and for one found in CDPATH.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  report_error "cannot change into the profile folder $profiles"
command -v velkaro-statistic >/dev/null 2>&1 ||
  report_error "velkaro-statistic not found in PATH ($PATH)"
work=$(mktemp -d 2>/dev/null) || report_error "cannot create a temporary folder"
# The folder goes at every end: a signal ends the script through its EXIT
# trap (with the shell's code for the signal).
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
velkaro-statistic "$@" >"$work/out" 2>"$work/err" || status=$?
tr -d '\r' <"$work/out" >"$work/lines"
# The monitor reads ten pairs, and the Error pair below must be one of them:
# the lines of every channel after the ninth (its Message and Statistic
# line and the blank line after them) are left out.
awk '
  /^(Message|Statistic)\./ {
    name = $0
    sub(/^[^.]*\./, "", name)
    sub(/:.*/, "", name)
    if (!(name in order)) order[name] = ++channels
    if (order[name] > 9) { left_out = 1; next }
  }
  left_out && $0 == "" { left_out = 0; next }
  { left_out = 0; print }' "$work/lines"

if [ "$status" -ne 0 ]; then
  reason=$(tr -d '\r' <"$work/err" | awk 'NF { last = $0 } END { print last }')
  report_error "${reason:-velkaro-statistic ended with exit code $status}"
fi
# An error in the document: "# Error: <text>", or before the connection the
# message alone as the first line.
reason=$(awk '
  /^# Error: / { print substr($0, 10); exit }
  NF && !/^#/ && !/^Message\./ && !/^Statistic\./ { print; exit }' "$work/lines")
[ -z "$reason" ] || report_error "$reason"
if ! grep -q '^Statistic\.' "$work/lines"; then
  closing=$(sed -n 's/^# //p' "$work/lines" | head -n 1)
  report_error "no channel in the result${closing:+: $closing}"
fi
printf 'Message.Error: none\nStatistic.Error: 0\n'
exit 0
