#!/usr/bin/env bash
# The Telegraf settings of hosts/json/velkaro-telegraf.conf against the
# documents of real velkaro-json runs.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF_USAGE'
usage: bash tools/telegraf-test.sh [--build DIR]

  --build DIR  Linux build whose velkaro and tools/velkaro-sim are used
               (default build); configured and brought up to date here

Telegraf is not in Debian, so its exec input is not run here; what it would
read is. The script runs the command of the shipped
hosts/json/velkaro-telegraf.conf (the external check
hosts/json/velkaro-json.sh, its profile folder edited as a user edits it)
for these runs, in a private network namespace:

  health    velkaro-sim in RUN on 127.0.3.30, Health
  values    the same, Val=* with a string and a tank level below its limit
  stopped   velkaro-sim --cpu-stop on 127.0.3.31, Health
  refused   an address where nothing listens (127.0.3.32)
  missing   a profile that is not there (Error 1006)
  no folder the external check without its profile folder

and checks every json_v2 setting of the configuration against each
document (tools/telegraf/check_settings.py): the paths evaluated with the
GJSON library that Telegraf's parser uses (Debian's
golang-github-tidwall-gjson-dev, through tools/telegraf/gjson_probe.go, built
here with Debian's golang-go and no network), the tags strings, the fields
numbers of their type, every channel with its key, value and state. Prints
PASS or FAIL per check and exits non-zero on any failure.
EOF_USAGE
}

build_dir=build
while (($#)); do
  case "$1" in
    --build) build_dir=${2:?--build needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ $build_dir = /* ]] || build_dir=$repo_root/$build_dir

if ! inside_private_network; then
  ensure_build_packages golang-go golang-github-tidwall-gjson-dev
  echo "== Linux build of velkaro and velkaro-sim in $build_dir"
  build_targets "$build_dir" velkaro velkaro-sim
  enter_private_network --build "$build_dir"
fi
export LC_ALL=C
conf=hosts/json/velkaro-telegraf.conf

work=$(mktemp -d /tmp/velkaro-telegraf.XXXXXX)
remove_at_exit "$work"

echo "== the GJSON probe"
# The library from Debian's Go source packages, without modules or network.
if GO111MODULE=off GOPATH=/usr/share/gocode GOCACHE="$work/go-cache" GOPROXY=off \
    go build -o "$work/gjson_probe" tools/telegraf/gjson_probe.go 2>"$work/go.out"; then
  pass "gjson_probe built with $(go version | cut -d' ' -f3) and Debian's gjson"
else
  fail "gjson_probe" "does not build:"
  sed 's/^/    /' "$work/go.out"
  end_checks "telegraf"
  exit 1
fi

# The command of the configuration: the external check, a profile and a
# request word.
command_line=$(python3 -c 'import sys, tomllib
print(tomllib.load(open(sys.argv[1], "rb"))["inputs"]["exec"][0]["commands"][0])' "$conf")
read -r check _ <<<"$command_line"
if [[ $check == /usr/share/velkaro/hosts/json/velkaro-json.sh ]]; then
  pass "the command runs the installed external check: $command_line"
else
  fail "command" "'$command_line' runs no /usr/share/velkaro/hosts/json/velkaro-json.sh"
fi

bin=$work/bin
profiles=$work/profiles
mkdir "$bin" "$profiles"
cp "$build_dir/velkaro" "$bin/"
ln -s velkaro "$bin/velkaro-json"
sed "s|^profiles=/var/lib/velkaro/profiles$|profiles=$profiles|" \
  hosts/json/velkaro-json.sh >"$work/velkaro-json.sh"

echo "== simulated controllers"
start_listener "$work/sim-run.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.30 --port 102 || die "velkaro-sim did not start"
start_listener "$work/sim-stop.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.31 --port 102 --cpu-stop || die "velkaro-sim --cpu-stop did not start"
profile() {
  local name=$1 address=$2
  shift 2
  {
    printf 'Profile of the Telegraf test\r\nIP-Addr....: %s\r\n' "$address"
    printf 'SPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n'
    printf 'Description: Press line 3\r\n'
    printf '%s\r\n' "$@"
  } >"$profiles/$name"
}
profile Plc1.Prf 127.0.3.30 \
  "* V1: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; warning=60.." \
  "* V2: C3 COUNTER Batches" "* V3: DB10.DBB10 STRING[20] Recipe"
profile Stop.Prf 127.0.3.31
profile Refused.Prf 127.0.3.32 "SPS-Limit..: 5"

# The cases: name | profile folder | profile | request word | state.
cases=(
  "health|$profiles|Plc1.Prf|Health|ok"
  "values|$profiles|Plc1.Prf|Val=*|warning"
  "stopped|$profiles|Stop.Prf|Health|critical"
  "refused|$profiles|Refused.Prf|Id=x00.x11,Idx=1|critical"
  "missing|$profiles|Missing.Prf|Health|critical"
  "no folder|$work/nowhere|Plc1.Prf|Health|unknown"
)
documents=()
for case in "${cases[@]}"; do
  IFS='|' read -r name folder profile_name request state <<<"$case"
  document=$work/${name// /-}.json
  env -i PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$folder" \
    /bin/sh "$work/velkaro-json.sh" "$profile_name" "$request" >"$document"
  documents+=("$document")
  got=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["state"])' \
    "$document" 2>/dev/null || echo "no document")
  if [[ $got == "$state" ]]; then
    pass "$name: a document in state $state"
  else
    fail "$name" "state '$got', expected $state"
  fi
done

echo "== the json_v2 settings against the documents"
if python3 tools/telegraf/check_settings.py "$conf" "$work/gjson_probe" \
    "${documents[@]}" >"$work/settings.out"; then
  pass "$(tail -1 "$work/settings.out")"
else
  fail "settings" "$(tail -1 "$work/settings.out"):"
  head -20 "$work/settings.out" | sed 's/^/    /'
fi
if python3 tools/check-json-documents.py "${documents[@]}"; then
  pass "the ${#documents[@]} documents are valid under the schema"
else
  fail "documents" "not valid under the schema"
fi
echo "== $(elapsed) s"
end_checks "telegraf"
