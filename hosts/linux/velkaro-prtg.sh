#!/bin/sh
# Velkaro as a PRTG "SSH Script Advanced" sensor: copy this file to
# /var/prtg/scriptsxml/velkaro.sh on the Linux machine (mode 755).
#
# It changes into the profile folder (Velkaro's base directory, where the
# profiles are read from and where profiler runs write Profiler.Trc), runs
# `velkaro` from PATH with the sensor's parameters and hands PRTG the result
# document. Quote every word of the sensor's Parameters field, e.g.
#
#   'S7-300.Prf' 'Id=x00.x11,Idx=1' '#module'
#
# PRTG always gets a well-formed document and exit code 0: when velkaro ended
# with exit code 1, or wrote no complete document ("* Trace-File failed...",
# nothing, or a document cut off), this wrapper writes
# <Prtg><Error>1</Error><Text>reason</Text></Prtg> instead, the reason being
# velkaro's line on standard error (or its output), so that the sensor shows
# the reason and not just "no valid XML".

# ---- The profile folder: edit this line (VELKARO_PROFILES, when set, wins).
profiles=/var/lib/velkaro/profiles

profiles=${VELKARO_PROFILES:-$profiles}
# Texts are handled as bytes, whatever locale the host sets.
LC_ALL=C
export LC_ALL

# The text as XML element content in printable ASCII: & < > as entities, each
# valid UTF-8 sequence as a character reference, tabs and line ends as
# blanks, every other byte as "?".
xml_text() {
  printf '%s' "$1" | od -An -v -tu1 | awk '
    { for (i = 1; i <= NF; i++) byte[n++] = $i + 0 }
    END {
      out = ""
      for (i = 0; i < n; i++) {
        b = byte[i]
        if (b == 38) out = out "&amp;"
        else if (b == 60) out = out "&lt;"
        else if (b == 62) out = out "&gt;"
        else if (b >= 32 && b <= 126) out = out sprintf("%c", b)
        else if (b == 9 || b == 10 || b == 13) out = out " "
        else {
          # A UTF-8 sequence: lead byte, continuation bytes, no overlong form.
          if (b >= 194 && b <= 223) { len = 2; cp = b - 192 }
          else if (b >= 224 && b <= 239) { len = 3; cp = b - 224 }
          else if (b >= 240 && b <= 244) { len = 4; cp = b - 240 }
          else len = 0
          ok = len > 0 && i + len <= n
          for (k = 1; ok && k < len; k++) {
            c = byte[i + k]
            if (c < 128 || c > 191) ok = 0
            else cp = cp * 64 + c - 128
          }
          if (ok && ((len == 3 && (cp < 2048 || (cp >= 55296 && cp <= 57343))) ||
                     (len == 4 && (cp < 65536 || cp > 1114111)))) ok = 0
          if (ok) { out = out sprintf("&#x%X;", cp); i += len - 1 }
          else out = out "?"
        }
      }
      print out
    }'
}

# Writes the error document with the reason and ends the wrapper.
report_error() {
  printf '<Prtg><Error>1</Error><Text>%s</Text></Prtg>\r\n' "$(xml_text "$1")"
  exit 0
}

# The folder as given (a relative one from the working directory, never
# looked up in the host's CDPATH), and nothing on standard output: cd
# writes the folder it changed into for "-" and for one found in CDPATH.
CDPATH='' cd -- "$profiles" >/dev/null 2>&1 ||
  report_error "velkaro-prtg.sh: cannot change into the profile folder $profiles"
command -v velkaro >/dev/null 2>&1 ||
  report_error "velkaro-prtg.sh: velkaro not found in PATH ($PATH)"
work=$(mktemp -d 2>/dev/null) ||
  report_error "velkaro-prtg.sh: cannot create a temporary folder"
# The folder goes at every end: a signal ends the script through its EXIT
# trap (with the shell's code for the signal).
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
velkaro "$@" >"$work/out" 2>"$work/err" || status=$?

# Complete: a line "<Prtg>" and, as the last line that is not empty, "</Prtg>".
if [ "$status" -eq 0 ] && tr -d '\r' <"$work/out" |
    awk 'NF { last = $0 } $0 == "<Prtg>" { open = 1 }
         END { exit !(open && last == "</Prtg>") }'; then
  cat "$work/out"
  exit 0
fi

reason=$(tr -d '\r' <"$work/err" | awk 'NF { last = $0 } END { print last }')
if [ -z "$reason" ] && ! grep -q '<Prtg>' "$work/out"; then
  reason=$(tr '\r\n' '  ' <"$work/out" | sed 's/^ *//; s/ *$//')
fi
if [ -z "$reason" ]; then
  reason="velkaro wrote no complete result document (exit code $status)"
fi
case $reason in *" in $1: "*) reason="$reason (velkaro --check $1 lists what to fix)" ;; esac
report_error "$reason"
