#!/bin/sh
# velkaro-plugin as a Zabbix external check: copy this file into the
# server's or proxy's ExternalScripts folder (mode 755) and give the item
# the key
#
#   velkaro-zabbix.sh["S7-300.Prf","Id=x00.x11,Idx=1"]
#
# It changes into the profile folder (Velkaro's base directory), runs
# `velkaro-plugin` from PATH and writes one line: the plugin's exit code, a
# blank and its status line,
#
#   0 S7 OK - (SPS) ...: SZL-Record Idx=1 / ... | 'No within Directory'=4 ...
#   2 S7 CRITICAL - Unit Connection: SPS TCP : Connection refused
#
# since Zabbix takes what an external check writes as the item's value and
# ignores its exit code. The code comes first so that a dependent numeric
# item can take it with the preprocessing step "Regular expression"
# ^([0-3])  output \1 (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN). What the
# plugin cannot say itself (no profile folder, no velkaro-plugin, a run
# without a line) comes as "3 S7 UNKNOWN - <reason>". The exit code is 0.

# ---- The profile folder: edit this line (VELKARO_PROFILES, when set, wins).
profiles=/var/lib/velkaro/profiles

profiles=${VELKARO_PROFILES:-$profiles}

# Writes the line for a check that did not run and ends the script.
unknown() {
  printf '3 S7 UNKNOWN - %s\n' "$(printf '%s' "$1" | tr '\000-\037' '[ *]' | tr '|' /)"
  exit 0
}

# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output: cd
# writes the folder it changed into for "-" and for one found in CDPATH.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  unknown "velkaro-zabbix.sh: cannot change into the profile folder $profiles"
command -v velkaro-plugin >/dev/null 2>&1 ||
  unknown "velkaro-zabbix.sh: velkaro-plugin not found in PATH ($PATH)"

status=0
line=$(velkaro-plugin "$@" 2>/dev/null) || status=$?
case $status in
  0 | 1 | 2 | 3) [ -n "$line" ] || unknown "velkaro-plugin wrote no status line (exit code $status)" ;;
  *) unknown "velkaro-plugin ended with exit code $status" ;;
esac
printf '%s %s\n' "$status" "$line"
exit 0
