#!/bin/sh
# velkaro-openmetrics for node_exporter's textfile collector: runs one
# measurement and puts its document into the collector's folder as one
# file, which node_exporter serves with its own metrics on every scrape.
# Run it from cron or a timer, once per controller and request, as a user
# who may write into the folder, with the sensor's words each quoted, e.g.
#
#   sh velkaro-textfile.sh 'S7-300.Prf' 'Health'
#
# It changes into the profile folder (Velkaro's base directory), runs
# `velkaro-openmetrics` from PATH and writes its document to a temporary
# file in the collector's folder (named ".velkaro-*", which the collector
# does not read), makes it readable for node_exporter and renames it to
# velkaro_<profile>_<request>.prom (every character but letters, digits,
# "-" and "." as "_"; VELKARO_TEXTFILE, when set, names the file instead),
# so that the collector never reads half a document. A run that measured
# nothing still replaces the file: its document says velkaro_up 0 and why.
# Only when velkaro-openmetrics could not write its document (exit code not
# 0), or this script cannot do its part, the file stays as it was, the
# reason goes to standard error and the exit code is not 0; the collector's
# node_textfile_mtime_seconds then shows how old the file is.

# ---- The profile folder and the collector's folder: edit these lines
# (VELKARO_PROFILES and VELKARO_TEXTFILE_DIR, when set, win).
profiles=/var/lib/velkaro/profiles
collector=/var/lib/prometheus/node-exporter

profiles=${VELKARO_PROFILES:-$profiles}
collector=${VELKARO_TEXTFILE_DIR:-$collector}
# Texts are handled as bytes, whatever locale the host sets.
LC_ALL=C
export LC_ALL

fail() {
  echo "velkaro-textfile.sh: $1" >&2
  exit "${2:-1}"
}

[ $# -ge 2 ] || fail "usage: velkaro-textfile.sh PROFILE REQUEST [COMMENT ...]" 2
name=${VELKARO_TEXTFILE:-$(printf 'velkaro_%s_%s' "$1" "$2" | tr -c 'A-Za-z0-9.-' '_').prom}
case $name in
  */* | .* | *[!A-Za-z0-9._-]*) fail "no file name for the collector: $name" 2 ;;
  *.prom) ;;
  *) fail "the collector reads only files named *.prom, not $name" 2 ;;
esac
case $collector in
  /*) ;;
  *) collector=$(pwd)/$collector ;;
esac
[ -d "$collector" ] || fail "the collector's folder $collector is missing"
# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  fail "cannot change into the profile folder $profiles"
command -v velkaro-openmetrics >/dev/null 2>&1 ||
  fail "velkaro-openmetrics not found in PATH ($PATH)"
temporary=$(mktemp "$collector/.velkaro-XXXXXX") ||
  fail "cannot create a file in $collector"
# The temporary file goes at every end that did not rename it: a signal
# ends the script through its EXIT trap (with the shell's code for it).
trap 'rm -f "$temporary"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
velkaro-openmetrics "$@" >"$temporary" || status=$?
[ "$status" -eq 0 ] ||
  fail "velkaro-openmetrics ended with exit code $status; $collector/$name is left as it was" "$status"
chmod 644 "$temporary" || fail "cannot make $temporary readable"
mv -f "$temporary" "$collector/$name" || fail "cannot rename $temporary to $name"
exit 0
