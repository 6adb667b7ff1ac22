#!/bin/sh
# velkaro-json as an external check (Zabbix, or any host that runs a command
# and reads its output): copy this file into the server's or proxy's
# ExternalScripts folder (mode 755) and give the master item the key
#
#   velkaro-json.sh["S7-300.Prf","Health"]
#
# as the template velkaro-zabbix-template.yaml does. It changes into the
# profile folder (Velkaro's base directory), runs `velkaro-json` from PATH
# with its arguments and hands on its one JSON document (velkaro(1), JSON
# DOCUMENT). What velkaro-json cannot say itself (no profile folder, no
# velkaro-json, a run without a document) comes as a document of the same
# schema with the state unknown, the version null and the reason as its
# error entry, so that the dependent items always have a document to read.
# The exit code is 0.

# ---- The profile folder: edit this line (VELKARO_PROFILES, when set, wins).
profiles=/var/lib/velkaro/profiles

profiles=${VELKARO_PROFILES:-$profiles}

# Writes the document of a run that did not happen and ends the script.
unknown() {
  reason=$(printf '%s' "$1" | LC_ALL=C tr -c '\040-\176' '[ *]' | sed 's/[\\"]/\\&/g')
  profile=$(printf '%s' "${2:-}" | LC_ALL=C tr -c '\040-\176' '[ *]' | sed 's/[\\"]/\\&/g')
  cat <<DOCUMENT
{
  "program": "velkaro-json",
  "version": null,
  "profile": "$profile",
  "request": null,
  "state": "unknown",
  "state_code": 3,
  "state_set_by": {"source": "error", "text": "$reason"},
  "channels": [],
  "errors": ["$reason"],
  "closing_text": null,
  "texts": [],
  "identity": null,
  "not_offered": []
}
DOCUMENT
  exit 0
}

# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output: cd
# writes the folder it changed into for "-" and for one found in CDPATH.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  unknown "velkaro-json.sh: cannot change into the profile folder $profiles" "${1:-}"
command -v velkaro-json >/dev/null 2>&1 ||
  unknown "velkaro-json.sh: velkaro-json not found in PATH ($PATH)" "${1:-}"

status=0
document=$(velkaro-json "$@" 2>/dev/null) || status=$?
[ "$status" -eq 0 ] && [ -n "$document" ] ||
  unknown "velkaro-json.sh: velkaro-json ended with exit code $status and no document" "${1:-}"
printf '%s\n' "$document"
exit 0
