#!/usr/bin/env bash
# Every command that the README and the guides print, found and run as printed.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/docs-commands-test.sh [--build DIR] [--installed] [--list]

  --build DIR  Linux build whose velkaro, its aliases and tools/velkaro-sim
               are used (default build); configured and brought up to date
               here
  --installed  use velkaro, its aliases and velkaro-sim from PATH and the
               host wrappers from /usr/share/velkaro/hosts (the Debian
               packages as installed); nothing is built then
  --list       print every piece of code found that is a command, with its
               place and what the test does with it, and run nothing

Finds every command shown in README.md, docs/velkaro.1, docs/velkaro-sim.1,
docs/monitoring-hosts.md and docs/windows.md, and runs it as printed with
the sample profiles against velkaro-sim, in a private network namespace.

What counts as a command: a piece of code (a fenced block or an inline code
span of the Markdown files; a no-fill block or bold text of the manual
pages) with a line of two words or more of which one, its quotes and
leading folders taken off, is the name of one of our programs (velkaro, its
aliases and velkaro-sim, also as .exe), of a host wrapper (every file in
hosts/linux, hosts/plugin and hosts/windows but the object definitions,
and velkaro.sh, the name the SSH setup gives velkaro-prtg.sh) or of one of
our scripts (tools/*.sh, tools/windows/*.sh, bench/run.sh, fuzz/run.sh).
The names come from the repository, so a new wrapper or script is found
without a change here. A Nagios check command (check_command
check_velkaro!A!B) and a Zabbix item key (velkaro-zabbix.sh["A","B"]) are
commands too, run as their hosts run the wrapper.

How it is run: a block as one script for bash, a span as one command line,
in a session of its own (what it leaves running is ended with it); in a
folder that holds copies of the sample profiles, with the programs in PATH,
the wrappers' profile folder (/var/lib/velkaro/profiles, the marked line of
each) in VELKARO_PROFILES, the installed paths of the guides
(/usr/share/velkaro/hosts, /usr/share/velkaro/profiles,
/var/lib/velkaro/profiles) and the manual's /path/to/profiles standing for
the wrappers and profiles under test, and a velkaro-sim started afresh for
it (in RUN unless the table below says otherwise). A block that begins with a
"$ " line is that command and its output: the output must be what the
block shows, line for line (CR taken off), where a line "..." stands for
any lines and a line that ends with " ..." for any line that begins so.
Every other command must end with the exit status of the table below (0
unless it says otherwise), show what the table names, if anything, and write
nothing to standard error unless the table names what it writes there.

Exceptions: a line whose words include a placeholder in capitals (PROFILE,
Val=LIST, SCRIPT) is a form, not a command line, and is only listed; the
table below names every other command that is not run, with the reason.
A table row that matches no command fails, so that the table follows the
documents. Prints PASS, FAIL or SKIP per command and exits non-zero on any
failure.
EOF
}

build_dir=build
installed=
list_only=
while (($#)); do
  case "$1" in
    --build) build_dir=${2:?--build needs a directory}; shift 2 ;;
    --installed) installed=1; shift ;;
    --list) list_only=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ $build_dir = /* ]] || build_dir=$repo_root/$build_dir

documents=(README.md docs/velkaro.1 docs/velkaro-sim.1 docs/monitoring-hosts.md docs/windows.md)

# ---- The table: what is done with a command other than running it in RUN ----
#
# A row: a glob pattern for the command's text (a block's lines joined by
# " ; "), then after "|" either
#   skip|REASON                 not run, for REASON
#   run|MODE|STATUS|SHOWN       run with velkaro-sim in MODE (run; stop for
#                               --cpu-stop; station for --failed-station 4;
#                               none for no simulator, where the command
#                               starts its own; server for a command that
#                               is a simulator, which must listen and end
#                               at SIGTERM with 0), expecting exit status
#                               STATUS; SHOWN is empty, "next" (the lines
#                               of the next code block of the document are
#                               in the output, in order), "has:TEXT" or
#                               "err:TEXT" (standard error, which a command
#                               must otherwise leave empty, holds TEXT)
# The first row that matches counts; a command that no row matches is run
# in RUN and must end with 0 (and with its "$ " block's output).
setups="a host setup with the host's own accounts and folders (sudo, install, the package), left to the host tests (tools/nagios-test.sh)"
rows=(
  # Our scripts: each is a step of CI of its own (.ci/run).
  "bash tools/quickstart.sh*|skip|a CI step of its own (.ci/run runs tools/test.sh and the scripts)"
  "bash tools/test.sh*|skip|a CI step of its own: .ci/run"
  "bash tools/memcheck.sh|skip|a CI step of its own: .ci/run"
  "bash tools/host-wrappers-test.sh|skip|run by tools/deb-test.sh, as installed"
  "bash tools/docs-commands-test.sh|skip|this test"
  "bash tools/nagios-test.sh|skip|a CI step of its own: .ci/run"
  "bash tools/icinga2-test.sh|skip|a CI step of its own: .ci/run"
  "bash tools/prometheus-test.sh|skip|a CI step of its own: .ci/run"
  "bash tools/zabbix-test.sh|skip|a CI step of its own: .ci/run"
  "bash tools/telegraf-test.sh|skip|a CI step of its own: .ci/run"
  "bash tools/windows/wine-test.sh *|skip|a CI step of its own: .ci/run"
  "bash tools/windows/build.sh *|skip|a CI step of its own: .ci/run"
  "bash tools/deb-test.sh*|skip|a CI step of its own: .ci/run (needs root, installs packages)"
  "sudo bash tools/deb-test.sh|skip|tools/deb-test.sh as another user: a CI step of its own"
  "bash fuzz/run.sh *|skip|a CI step of its own: .ci/run"
  "bash bench/run.sh|skip|the benchmark: minutes of measuring, not a test"
  # Windows.
  "*velkaro.cmd *|skip|Windows only: tools/windows/wine-test.sh runs velkaro.cmd under wine"
  "*velkaro-sim.exe*|skip|Windows only: tools/windows/wine-test.sh runs velkaro-sim.exe under wine"
  "*velkaro-statistic-monitor.ps1*|skip|Windows PowerShell only; the guide says no test runs it"
  "*velkaro.exe*|skip|Windows only: tools/windows/wine-test.sh runs velkaro.exe under wine"
  # Host setups, with the host's accounts.
  "*sudo *|skip|$setups"
  "define host { ; *|skip|a Nagios object definition: tools/nagios-test.sh loads the guide's objects into a real Nagios"
  "define service { ; *|skip|a Nagios object definition: tools/nagios-test.sh loads the guide's objects into a real Nagios"
  "cmake -S . -B build-win *|skip|the Windows cross build by hand: tools/windows/build.sh makes it in CI"
  # Not commands to run as they stand.
  "man velkaro|skip|the installed manual: tools/deb-test.sh checks that it is installed and reads"
  "velkaro --check|skip|the profile check named in prose; the check of a profile runs below"
  "... check_velkaro 'S7-300.Prf' 'Val=\*'|skip|an MRPE line shortened with ...: the README prints it whole"
  "... velkaro-plugin not found in PATH ...|skip|a status line of check_velkaro, not a command: tools/host-wrappers-test.sh gets it"
  "velkaro: *|skip|a line that velkaro writes on standard error, not a command: tests/run/run_start_reason_test.cc gets it"
  "* see velkaro --check *|skip|the reason a run names, not a command: tests/run/run_start_reason_test.cc gets it"
  # The simulator's options: each starts a simulator that must listen.
  "velkaro-sim --help|run|none|0|has:Usage: velkaro-sim"
  "velkaro-sim --version|run|none|0|has:velkaro-sim (Velkaro) "
  "velkaro-sim --*|run|server|0|"
  # A Nagios check command: check_velkaro with the arguments between "!".
  "check_command check_velkaro!S7-300.Prf!Id=x04.x24,Idx=0|run|stop|2|has:S7 CRITICAL - Operating mode: STOP (internal), (SPS) S7-300 sample CPU: SZL-Record Idx=0 / Current operating mode | 'No within Directory'=1 'Length of Header'=20B 'Size of Dump'=24B 'Operating mode'=4"
  "check_command check_velkaro!S7-300.Prf!Health|run|station|2|next"
  "check_command check_velkaro!S7-300.Prf!Val=\*|run|run|0|next"
  "velkaro-zabbix.sh\[\"S7-300.Prf\",\"Id=x00.x11,Idx=1\"\]|run|run|0|has:0 S7 OK - (SPS) S7-300 sample CPU: SZL-Record Idx=1 / Module identification | 'No within Directory'=4 "
  "velkaro-zabbix.sh\[\"S7-300.Prf\",\"Val=\*\"\]|run|run|0|has:0 S7 OK - (SPS) S7-300 sample CPU: Values * / Recipe: Batch 42"
  # Commands that need something besides the simulator in RUN.
  "velkaro-plugin S7-300.Prf Health|run|station|2|"
  "velkaro-json S7-300.Prf Health|run|station|0|"
  "velkaro --discover 127.0.0.1 > Plc1.Prf ; velkaro --check Plc1.Prf ; velkaro Plc1.Prf Health|run|run|0|err:velkaro: profile written: S7-300, PG rack 0 slot 2"
  "velkaro-statistic S7-300.Prf Id=x04.x24,Idx=0|run|stop|0|"
  "velkaro-sim & ; *|run|none|0|"
  "unshare *velkaro-sim*|run|none|0|"
  "velkaro --check S7-300.Prf; echo \"exit code \$?\"|run|run|0|has:Result: a run finds everything it needs."
  "cd /usr/share/velkaro/profiles && velkaro --check S7-300.Prf; echo \"exit code \$?\"|run|run|0|has:exit code 0"
  "VELKARO_PROFILES=/var/lib/velkaro/profiles /usr/share/velkaro/hosts/linux/velkaro-context-monitor.sh 'S7-300.Prf' 'Health'|run|run|0|next"
  "VELKARO_PROFILES=/var/lib/velkaro/profiles /usr/share/velkaro/hosts/linux/velkaro-context-monitor.sh 'S7-300.Prf' 'Val=\*'|run|run|0|next"
  "VELKARO_PROFILES=/var/lib/velkaro/profiles /usr/share/velkaro/hosts/linux/velkaro-context-monitor.sh 'S7-300.Prf' 'Id=x00.x11,Idx=1' '#module'|run|run|0|has:ConText.No_within_Directory 4, <No within Directory (#)>"
  "VELKARO_PROFILES=/var/lib/velkaro/profiles /usr/share/velkaro/hosts/linux/velkaro-statistic-monitor.sh 'S7-300.Prf' 'Id=x00.x11,Idx=1' '#module'|run|run|0|has:Statistic.Error: 0"
  "/usr/share/velkaro/hosts/linux/velkaro-statistic-monitor.sh 'S7-300.Prf' 'Val=1-9'|run|run|0|has:Statistic.Error: 0"
  "/usr/share/velkaro/hosts/linux/velkaro-context-monitor.sh 'S7-300.Prf' 'Val=\*'|run|run|0|has:ConText.Tank_level 50.0, <Tank level (%)>"
  "S7_Press3_Module VELKARO_PROFILES=/var/lib/velkaro/profiles *|skip|an MRPE line, whose first word is the service: tools/host-wrappers-test.sh runs it as Checkmk's agent does"
  "S7_Press3_Values VELKARO_PROFILES=/var/lib/velkaro/profiles *|skip|an MRPE line, whose first word is the service: tools/host-wrappers-test.sh runs the shipped one as Checkmk's agent does"
)

# ---- Finding the commands ----

# The names of our programs, wrappers and scripts.
declare -A names=()
# shellcheck disable=SC2207  # the aliases are words
aliases=($(awk '/^set\(VELKARO_ALIASES/ { on = 1; sub(/^set\(VELKARO_ALIASES/, "") }
  on { done = sub(/\).*$/, ""); print; if (done) exit }' CMakeLists.txt))
((${#aliases[@]})) || die "no VELKARO_ALIASES in CMakeLists.txt"
for program in velkaro velkaro-sim "${aliases[@]}"; do
  names[$program]=1
  names[$program.exe]=1
done
for wrapper in hosts/linux/* hosts/plugin/* hosts/windows/*; do
  case $wrapper in *.cfg | *.conf) continue ;; esac
  names[$(basename "$wrapper")]=1
done
names[velkaro.sh]=1
for script in tools/*.sh tools/windows/*.sh bench/run.sh fuzz/run.sh; do
  [[ $script == tools/lib.sh ]] || names[$script]=1
done

# names_a_program WORD: whether WORD, its quotes and leading folders taken
# off, is one of the names; a script also by its path below the repository.
names_a_program() {
  local word=${1//[\'\"]/}
  word=${word%%!*}
  local base=${word##*/}
  base=${base##*\\}
  [[ -n $base ]] || return 1
  [[ -n ${names[$word]:-} || -n ${names[$base]:-} ]] && return 0
  [[ $word == */* && -n ${names[${word#"${word%/*/*}"/}]:-} ]]
}

# is_command LINE: whether LINE has two words or more and one of them names
# one of our programs, or is a Zabbix item key of a wrapper (NAME["a","b"]).
is_command() {
  local words word
  read -r -a words <<<"${1//$'\n'/ }"
  ((${#words[@]} == 1)) && [[ ${words[0]} =~ ^[^[]+\[.*\]$ ]] &&
    names_a_program "${words[0]%%[*}" && return 0
  ((${#words[@]} >= 2)) || return 1
  for word in "${words[@]}"; do
    names_a_program "$word" && return 0
  done
  return 1
}

# is_form LINE: whether a word of LINE is a placeholder in capitals.
is_form() {
  local words word
  read -r -a words <<<"${1//$'\n'/ }"
  for word in "${words[@]}"; do
    [[ $word != '#'* ]] || return 1
    word=${word//[\[\]\'\"]/}
    word=${word#*=}
    [[ $word =~ ^[A-Z][A-Z0-9-]*[A-Z]$ ]] && return 0
  done
  return 1
}

# The code of each document: "LINE<US>KIND<US>TEXT" records ended by NUL.
read -r -d '' extract_awk <<'AWK' || true
function emit(line, kind, text) { printf "%d\037%s\037%s%c", line, kind, text, 0 }
function roff_text(s) {
  gsub(/\\-/, "-", s); gsub(/\\\(dq/, "\"", s); gsub(/\\\(aq/, "'", s)
  gsub(/\\\(lq/, "\"", s); gsub(/\\\(rq/, "\"", s); gsub(/\\e/, "\\", s)
  gsub(/\\&/, "", s); gsub(/\\f[BIRP]/, "", s)
  return s
}
# The code spans of a Markdown paragraph: a run of n backticks up to the
# next run of exactly n.
function md_spans(text, line,    i, n, j, k, m, rest, span) {
  rest = text
  while ((i = index(rest, "`")) > 0) {
    n = 0
    while (substr(rest, i + n, 1) == "`") n++
    rest = substr(rest, i + n)
    k = 0
    while (1) {
      j = index(substr(rest, k + 1), substr("``````````", 1, n))
      if (j == 0) return
      j += k
      m = 0
      while (substr(rest, j + m, 1) == "`") m++
      if (m == n) break
      k = j + m - 1
    }
    span = substr(rest, 1, j - 1)
    sub(/^ /, "", span); sub(/ $/, "", span)
    emit(line, "span", span)
    rest = substr(rest, j + n)
  }
}
function flush_paragraph() {
  if (para != "") md_spans(para, para_line)
  para = ""
}
# The bold text of a roff text line: \fB up to \fR, \fP or \fI.
function roff_spans(s, line,    i, j, rest, t) {
  rest = s
  while ((i = index(rest, "\\fB")) > 0) {
    rest = substr(rest, i + 3)
    j = match(rest, /\\f[RPI]/)
    t = j ? substr(rest, 1, j - 1) : rest
    emit(line, "span", roff_text(t))
    rest = j ? substr(rest, j + 3) : ""
  }
}
# The arguments of a roff request, quotes honoured, into args; their count.
function roff_args(s, args,    n, w, q, c, i, inword) {
  n = 0; w = ""; q = 0; inword = 0
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "\"") { q = !q; inword = 1; continue }
    if (c == " " && !q) { if (inword) args[++n] = w; w = ""; inword = 0; continue }
    w = w c; inword = 1
  }
  if (inword) args[++n] = w
  return n
}
function all_args(s,    n, i, t, a) {
  n = roff_args(s, a); t = a[1]
  for (i = 2; i <= n; i++) t = t " " a[i]
  return t
}
FNR == 1 { roff = FILENAME ~ /\.[1-9]$/; infence = 0; inblock = 0; para = ""; pending = "" }
roff {
  if ($0 ~ /^\.nf/) { inblock = 1; block = ""; block_line = FNR + 1; next }
  if ($0 ~ /^\.fi/) { if (inblock && block != "") emit(block_line, "block", block); inblock = 0; next }
  if (inblock) {
    if ($0 ~ /^\.B /) $0 = all_args(substr($0, 4))
    else if ($0 ~ /^\./) next
    block = block roff_text($0) "\n"
    next
  }
  # Italic words after bold text are its placeholders: written in capitals.
  if (pending != "" && $0 ~ /^\.(I|IR) /) { roff_args(substr($0, index($0, " ") + 1), a); pending = pending " " toupper(roff_text(a[1])); next }
  if (pending != "") { emit(pending_line, "span", pending); pending = "" }
  if ($0 ~ /^\.B /) { pending = roff_text(all_args(substr($0, 4))); pending_line = FNR; next }
  if ($0 ~ /^\.(BR|BI) /) { roff_args(substr($0, 5), a); emit(FNR, "span", roff_text(a[1])); next }
  if ($0 ~ /^\.(RB|IB) /) { roff_args(substr($0, 5), a); emit(FNR, "span", roff_text(a[2])); next }
  if ($0 !~ /^\./) roff_spans($0, FNR)
  next
}
/^ *```/ {
  if (!infence) { flush_paragraph(); infence = 1; block = ""; block_line = FNR + 1; indent = $0; sub(/```.*/, "", indent) }
  else { emit(block_line, "block", block); infence = 0 }
  next
}
infence { t = $0; if (substr(t, 1, length(indent)) == indent) t = substr(t, length(indent) + 1); block = block t "\n"; next }
/^ *$/ { flush_paragraph(); next }
{ if (para == "") para_line = FNR; para = para (para == "" ? "" : " ") $0 }
END { flush_paragraph(); if (pending != "") emit(pending_line, "span", pending) }
AWK

# logical_lines TEXT: the lines of TEXT into the array lines, a line that
# ends with "\" or leaves a single quote open joined with the next.
logical_lines() {
  local raw line="" quotes
  lines=()
  while IFS= read -r raw; do
    [[ -n $line || $raw =~ [^[:space:]] ]] || continue
    line+=${line:+$'\n'}$raw
    quotes=${line//[^\']/}
    if [[ $raw == *\\ ]] || ((${#quotes} % 2)); then continue; fi
    lines+=("$line")
    line=""
  done <<<"$1"
  [[ -z $line ]] || lines+=("$line")
}

# The commands: for each, its place, its text (what is run), its one-line
# form (what the table matches), the output its document shows ("$ "
# blocks) and the next code block after it in its document.
places=() texts=() forms=() shown=() next_blocks=() kinds=()
for document in "${documents[@]}"; do
  records=() record_lines=() record_kinds=()
  while IFS=$'\037' read -r -d '' line kind text; do
    records+=("$text") record_lines+=("$line") record_kinds+=("$kind")
  done < <(awk "$extract_awk" "$document")
  for ((i = 0; i < ${#records[@]}; i++)); do
    text=${records[i]} kind=${record_kinds[i]}
    after=""
    for ((j = i + 1; j < ${#records[@]}; j++)); do
      if [[ ${record_kinds[j]} == block ]]; then after=${records[j]}; break; fi
    done
    output=""
    if [[ $kind == block && $text == '$ '* ]]; then
      output=${text#*$'\n'}
      [[ $text == *$'\n'* ]] || output=""
      text=${text%%$'\n'*}
      text=${text#'$ '}
      kind=example
    fi
    [[ $kind == span ]] && text=${text//$'\n'/ }
    logical_lines "$text"
    command=0 form=0
    for line in "${lines[@]}"; do
      if is_command "$line"; then
        command=1
        is_form "$line" && form=1
      fi
    done
    ((command)) || continue
    one_line=""
    for line in "${lines[@]}"; do
      line=${line//$'\n'/ }
      line=${line#"${line%%[! ]*}"}
      one_line+=${one_line:+ ; }$line
    done
    places+=("$document:${record_lines[i]}")
    texts+=("$text")
    forms+=("$one_line")
    shown+=("$output")
    next_blocks+=("$after")
    if ((form)); then kinds+=(form); else kinds+=("$kind"); fi
  done
done
((${#places[@]} >= 40)) || die "found only ${#places[@]} commands in ${documents[*]}"

# row_of FORM: the index of the first table row that matches FORM, or -1.
row_of() {
  local r pattern
  for ((r = 0; r < ${#rows[@]}; r++)); do
    pattern=${rows[r]%%|*}
    # shellcheck disable=SC2053  # the row is a pattern
    if [[ $1 == $pattern ]]; then echo "$r"; return; fi
  done
  echo -1
}

if [[ -n $list_only ]]; then
  for ((c = 0; c < ${#places[@]}; c++)); do
    r=$(row_of "${forms[c]}")
    if ((r >= 0)); then action=${rows[r]#*|}
    elif [[ ${kinds[c]} == form ]]; then action="a form with placeholders"
    else action="run"; fi
    printf '%s [%s] %s\n    -> %s\n' "${places[c]}" "${kinds[c]}" "${forms[c]}" "$action"
  done
  exit 0
fi

# ---- Running them ----

if ! inside_private_network; then
  if [[ -n $installed ]]; then
    ensure_packages iproute2 util-linux
    command -v velkaro-sim >/dev/null || die "velkaro-sim is not in PATH"
  else
    ensure_build_packages
    echo "== Linux build of velkaro and velkaro-sim in $build_dir"
    build_targets "$build_dir" velkaro velkaro-sim
  fi
  enter_private_network --build "$build_dir" ${installed:+--installed}
fi
export LC_ALL=C

work=$(mktemp -d /tmp/velkaro-docs.XXXXXX)
remove_at_exit "$work"

# The programs in PATH, the installed folders of the guides and what they
# stand for here.
if [[ -n $installed ]]; then
  bin=$(dirname "$(command -v velkaro)")
  sim=$(command -v velkaro-sim)
  hosts_dir=/usr/share/velkaro/hosts
  shared_profiles=/usr/share/velkaro/profiles
else
  bin=$work/bin
  mkdir "$bin"
  for program in velkaro "${aliases[@]}"; do ln -s "$build_dir/velkaro" "$bin/$program"; done
  ln -s "$build_dir/tools/velkaro-sim" "$bin/velkaro-sim"
  sim=$build_dir/tools/velkaro-sim
  hosts_dir=$repo_root/hosts
  shared_profiles=$repo_root/profiles
fi
profile_folder=$work/var-lib-velkaro-profiles
mkdir "$profile_folder"
cp "$shared_profiles"/*.Prf "$profile_folder/"

# as_here TEXT [RUN-DIR]: TEXT with the installed paths of the guides, and
# the manual's /path/to/profiles, standing for those of this test.
as_here() {
  local text=$1
  text=${text//\/usr\/share\/velkaro\/hosts/$hosts_dir}
  text=${text//\/usr\/share\/velkaro\/profiles/$shared_profiles}
  text=${text//\/var\/lib\/velkaro\/profiles/$profile_folder}
  text=${text//\/path\/to\/profiles/${2:-.}}
  printf '%s' "$text"
}

# The simulator's options for a mode.
declare -A sim_options=([run]="" [stop]="--cpu-stop" [station]="--failed-station 4")

# matches EXPECTED FILE: whether the lines of FILE are those of EXPECTED,
# where a line "..." stands for any lines (none too) and a line that ends
# with " ..." for a line that begins with what is before it.
matches() {
  EXPECTED=$1 awk '
    # The one number of a document that moves from run to run: the
    # duration of an openmetrics run.
    function masked(l) {
      if (l ~ /^velkaro_run_duration_seconds\{.*\} [0-9.]+$/) sub(/ [0-9.]+$/, " <seconds>", l)
      return l
    }
    function fits(e, o) {
      if (e ~ / \.\.\.$/) return substr(o, 1, length(e) - 4) == substr(e, 1, length(e) - 4)
      return masked(e) == masked(o)
    }
    # try(i, j): whether expected lines i.. fit output lines j..
    function try(i, j,    k) {
      if (i > ne) return j > no
      if (exp_lines[i] == "...") {
        for (k = j; k <= no + 1; k++) if (try(i + 1, k)) return 1
        return 0
      }
      return j <= no && fits(exp_lines[i], out[j]) && try(i + 1, j + 1)
    }
    BEGIN { ne = split(ENVIRON["EXPECTED"], exp_lines, "\n"); if (exp_lines[ne] == "") ne-- }
    { sub(/\r$/, ""); out[++no] = $0 }
    END { exit try(1, 1) ? 0 : 1 }' "$2"
}

# in_order TEXT: the lines of TEXT with "..." before, between and after
# them: those lines in that order among others.
in_order() {
  local line
  echo "..."
  while IFS= read -r line; do printf '%s\n...\n' "$line"; done <<<"${1%$'\n'}"
}

mkdir "$work/out"
listener_pid=
declare -A rows_used=()
for ((c = 0; c < ${#places[@]}; c++)); do
  form=${forms[c]} place=${places[c]}
  r=$(row_of "$form")
  if ((r >= 0)); then
    rows_used[$r]=1
    # The last field takes the rest of the row, "|" included.
    IFS='|' read -r action mode status want <<<"${rows[r]#*|}"
  elif [[ ${kinds[c]} == form ]]; then
    echo "SKIP $place: $form: a form with placeholders, not a command line"
    continue
  else
    action=run mode=run status=0 want=
  fi
  if [[ $action == skip ]]; then
    echo "SKIP $place: $form: $mode"
    continue
  fi
  name="$place: $form"
  out=$work/out/$c
  run_dir=$work/run$c
  mkdir "$run_dir"
  cp "$shared_profiles"/*.Prf "$run_dir/"
  script=${texts[c]}
  if [[ $form == "check_command check_velkaro!"* ]]; then
    # As the command check_velkaro of velkaro-nagios.cfg runs it.
    IFS='!' read -r -a arguments <<<"${form#check_command check_velkaro!}"
    script="/usr/share/velkaro/hosts/plugin/check_velkaro$(printf " '%s'" "${arguments[@]}")"
  fi
  if [[ $form =~ ^velkaro-zabbix\.sh\[(.*)\]$ ]]; then
    # As Zabbix runs an external check: the key's parameters as words.
    parameters=${BASH_REMATCH[1]#\"}
    parameters=${parameters%\"}
    IFS=$'\037' read -r -a arguments <<<"${parameters//\",\"/$'\037'}"
    script="/usr/share/velkaro/hosts/plugin/velkaro-zabbix.sh$(printf " '%s'" "${arguments[@]}")"
  fi
  script=$(as_here "$script" "$run_dir")
  if [[ -n $listener_pid ]]; then stop_process "$listener_pid" || true; listener_pid=; fi
  if [[ $mode == server ]]; then
    # A simulator command: it must listen, and end at SIGTERM with 0.
    start_listener "$out" 5 env PATH="$bin:/usr/bin:/bin" bash -c "exec $script" ||
      { fail "$name" "did not listen"; continue; }
    rc=0
    stop_process "$listener_pid" || rc=$?
    listener_pid=
    if [[ $rc == 0 && $(tail -n 1 "$out") == "velkaro-sim: stopped by SIGTERM" ]]; then
      pass "$name: listens, stops at SIGTERM"
    else
      fail "$name" "exit status $rc after SIGTERM, last line '$(tail -n 1 "$out")'"
    fi
    continue
  fi
  if [[ $mode != none ]]; then
    # shellcheck disable=SC2086  # the options are words
    start_listener "$work/sim$c.log" 5 "$sim" --address 127.0.0.1 --port 102 ${sim_options[$mode]} ||
      { fail "$name" "velkaro-sim ${sim_options[$mode]} did not start"; continue; }
  fi
  # In a session of its own, so that what it leaves running (a simulator
  # it started) ends with it.
  (cd "$run_dir" && exec setsid timeout 120 env -i PATH="$bin:/usr/bin:/bin" HOME="$work" \
    LANG=C.UTF-8 VELKARO_PROFILES="$profile_folder" bash -c "$script") \
    >"$out" 2>"$out.err" </dev/null &
  pid=$!
  rc=0
  wait "$pid" || rc=$?
  kill -s TERM -- "-$pid" 2>/dev/null || true
  for ((waited = 0; waited < 100; waited++)); do
    kill -0 -- "-$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -s KILL -- "-$pid" 2>/dev/null || true
  problem=""
  if [[ $rc != "$status" ]]; then
    problem="exit status $rc, expected $status"
  elif [[ ${kinds[c]} == example ]] && ! matches "${shown[c]}" "$out"; then
    problem="the output is not what $place shows"
  elif [[ $want == next ]] && [[ -z ${next_blocks[c]} ]]; then
    problem="no code block follows it"
  elif [[ $want == next ]] && ! matches "$(in_order "${next_blocks[c]}")" "$out"; then
    problem="the output lacks the lines of the block after it"
  elif [[ $want == has:* ]] && ! tr -d '\r' <"$out" | grep -qF -- "${want#has:}"; then
    problem="the output lacks '${want#has:}'"
  elif [[ $want == err:* ]] && ! grep -qF -- "${want#err:}" "$out.err"; then
    problem="standard error lacks '${want#err:}'"
  elif [[ -s $out.err && $want != err:* ]]; then
    problem="it wrote to standard error"
  fi
  if [[ -n $problem ]]; then
    fail "$name" "$problem"
    { echo "--- standard output"; tr -d '\r' <"$out" | head -20; echo "--- standard error"; head -5 "$out.err"; } |
      sed 's/^/    /'
    if [[ ${kinds[c]} == example ]]; then
      diff <(printf '%s' "${shown[c]}") <(tr -d '\r' <"$out") | head -12 | sed 's/^/    /' || true
    fi
  else
    pass "$name: exit status $status${want:+, $want}"
  fi
done

# Every row of the table must meet a command: the table follows the documents.
for ((r = 0; r < ${#rows[@]}; r++)); do
  [[ -n ${rows_used[$r]:-} ]] || fail "table row '${rows[r]%%|*}'" "matches no command of the documents"
done

end_checks "commands of the documents"
