#!/usr/bin/env bash
# velkaro-json inside a real Zabbix 6.0, through the shipped template and
# external check.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/zabbix-test.sh [--build DIR]

  --build DIR  Linux build whose velkaro and tools/velkaro-sim are used
               (default build); configured and brought up to date here

Runs velkaro-json as Zabbix runs it: a Zabbix 6.0 server of its own
(Debian's zabbix-server-pgsql, installed when missing, as root) on a
private PostgreSQL cluster, with the frontend (zabbix-frontend-php) under
Apache with mod_php on 127.0.0.1:8080, everything in a temporary folder and
each daemon in the foreground in a session of its own. Through the
frontend's JSON-RPC API it imports the shipped template
hosts/json/velkaro-zabbix-template.yaml, creates one host per case with the
template and its macros, and reads back what Zabbix stored; the master item
runs the shipped external check hosts/json/velkaro-json.sh:

  health    velkaro-sim in RUN on 127.0.3.10, Health     state ok (0)
  values    the same, Val=* with a tank level below its warning limit
                                                         state warning (1)
  stopped   velkaro-sim --cpu-stop on 127.0.3.11, Health  state critical (2)
  refused   an address where nothing listens (127.0.3.12)  critical (2)

For each it waits (at most 120 s) for the state item's value, the channel
items that the discovery rule creates from the document, and their values,
and checks them: the state, what set it, the identity fields, channel
values and units, and that the triggers of the template fire for the
warning and critical states. Every document the master items stored is
checked against the schema (tools/check-json-documents.py). Prints PASS or
FAIL per check, the items created and values stored, the time taken, and
exits non-zero on any failure.
EOF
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

# The server with PostgreSQL and the frontend under Apache; curl and jq
# speak to the API.
zabbix_packages=(zabbix-server-pgsql zabbix-frontend-php php-pgsql
                 libapache2-mod-php apache2 postgresql curl jq)

# Preparation, outside the network namespace: packages and programs.
if ! inside_private_network; then
  ensure_build_packages
  ((EUID == 0)) || die "run as root: the daemons run as zabbix, postgres and www-data"
  missing=()
  for package in "${zabbix_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    # Without the recommended packages: no web server configuration of the
    # system and no second database is set up.
    echo "Installing ${missing[*]} with apt-get (this can take a few minutes)" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi
  echo "== Linux build of velkaro and velkaro-sim in $build_dir"
  build_targets "$build_dir" velkaro velkaro-sim
  enter_private_network --build "$build_dir"
fi
export LC_ALL=C
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

work=$(mktemp -d /tmp/velkaro-zabbix.XXXXXX)
remove_at_exit "$work"
chmod 755 "$work"

# waits_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it
# succeeds; the status is 1 when SECONDS passed first.
waits_until() {
  local give_up=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(date +%s%N) < give_up)) || return 1
    sleep 0.2
  done
}

# start_daemon NAME LOG COMMAND...: starts COMMAND in the background in a
# session of its own (zabbix_server signals its whole process group when it
# stops), its output in LOG, and stops it at exit; sets daemon_pid.
start_daemon() {
  local name=$1 log=$2
  shift 2
  setsid "$@" >"$log" 2>&1 &
  daemon_pid=$!
  at_exit "stop_process $daemon_pid TERM 20 || echo '$name did not stop in time' >&2"
}

# The programs and the external check as copies that the user zabbix can
# run, the check's profile folder edited as a user edits it.
bin=$work/bin
externalscripts=$work/externalscripts
profiles=$work/profiles
mkdir "$bin" "$externalscripts" "$profiles"
cp "$build_dir/velkaro" "$bin/"
ln -s velkaro "$bin/velkaro-json"
sed "s|^profiles=/var/lib/velkaro/profiles$|profiles=$profiles|" \
  hosts/json/velkaro-json.sh >"$externalscripts/velkaro-json.sh"
grep -q "^profiles=$profiles$" "$externalscripts/velkaro-json.sh" ||
  die "hosts/json/velkaro-json.sh has no line profiles=/var/lib/velkaro/profiles"
chmod 755 "$externalscripts/velkaro-json.sh"

echo "== simulated controllers"
start_listener "$work/sim-run.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.10 --port 102 || die "velkaro-sim did not start"
start_listener "$work/sim-stop.out" 5 "$build_dir/tools/velkaro-sim" \
  --address 127.0.3.11 --port 102 --cpu-stop || die "velkaro-sim --cpu-stop did not start"

profile() {
  local name=$1 address=$2 description=$3
  shift 3
  {
    printf 'Profile of the Zabbix test\r\n'
    printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n' "$address"
    printf 'SPS-Type...: S7-300\r\nDescription: %s\r\n' "$description"
    printf '%s\r\n' "$@"
  } >"$profiles/$name"
}
profile Plc1.Prf 127.0.3.10 "Press line 3"
profile Values.Prf 127.0.3.10 "Tank 2" \
  "* V1: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; warning=60.." \
  "* V2: C3 COUNTER Batches" "* V3: DB10.DBB10 STRING[20] Recipe"
profile Stop.Prf 127.0.3.11 "Press line 5"
profile Refused.Prf 127.0.3.12 "Press line 4" "SPS-Limit..: 5"
chmod -R a+rX "$bin" "$externalscripts" "$profiles"

# The cases: host | profile | request word.
cases=(
  "health|Plc1.Prf|Health"
  "values|Values.Prf|Val=*"
  "stopped|Stop.Prf|Health"
  "refused|Refused.Prf|Id=x00.x11,Idx=1"
)

echo "== PostgreSQL cluster of its own"
pg=$work/pg
mkdir "$pg"
chown postgres: "$pg"
as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups env -i
             PATH="$pg_bin:/usr/bin:/bin" LC_ALL=C.UTF-8)
"${as_postgres[@]}" "$pg_bin/initdb" --no-sync -A trust -U postgres -E UTF8 \
  -D "$pg/data" >"$work/initdb.out" 2>&1 || { cat "$work/initdb.out" >&2; die "initdb failed"; }
start_daemon postgres "$work/postgres.out" "${as_postgres[@]}" "$pg_bin/postgres" \
  -D "$pg/data" -c listen_addresses=127.0.0.1 -c port=5432 -k "$pg" \
  -c fsync=off -c synchronous_commit=off -c full_page_writes=off
postgres_pid=$daemon_pid
psql_as() { "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 5432 "$@"; }
waits_until 30 "$pg_bin/pg_isready" -q -h 127.0.0.1 -p 5432 ||
  { cat "$work/postgres.out" >&2; die "PostgreSQL did not start within 30 s"; }
pass "PostgreSQL runs as postgres (pid $postgres_pid)"
psql_as -U postgres -d postgres \
  -c "CREATE ROLE zabbix LOGIN PASSWORD 'zabbix'" \
  -c "CREATE DATABASE zabbix OWNER zabbix ENCODING 'UTF8' TEMPLATE template0"
schema_started=$(date +%s%N)
for part in schema images data; do
  zcat "/usr/share/zabbix-server-pgsql/$part.sql.gz"
done | psql_as -U zabbix -d zabbix >"$work/schema.out" 2>&1 ||
  { tail -20 "$work/schema.out" >&2; die "the Zabbix schema did not import"; }
pass "Zabbix schema imported in $((($(date +%s%N) - schema_started) / 1000000)) ms"

echo "== Zabbix server $(/usr/sbin/zabbix_server --version | sed -n '1s/.* //p')"
server_dir=$work/server
mkdir -p "$server_dir/sockets"
cat >"$server_dir/zabbix_server.conf" <<EOF
LogFile=$server_dir/zabbix_server.log
LogFileSize=0
PidFile=$server_dir/zabbix_server.pid
SocketDir=$server_dir/sockets
DBHost=127.0.0.1
DBPort=5432
DBName=zabbix
DBUser=zabbix
DBPassword=zabbix
ListenIP=127.0.0.1
ListenPort=10051
ExternalScripts=$externalscripts
Timeout=15
StartPollers=2
StartPollersUnreachable=1
StartPingers=0
StartDiscoverers=0
StartHTTPPollers=0
StartPreprocessors=2
StartLLDProcessors=1
CacheUpdateFrequency=2
HousekeepingFrequency=0
EOF
chown -R zabbix: "$server_dir"
start_daemon zabbix_server "$work/zabbix_server.out" \
  setpriv --reuid=zabbix --regid=zabbix --init-groups \
  env -i PATH="$bin:/usr/bin:/bin" LC_ALL=C.UTF-8 \
  /usr/sbin/zabbix_server -f -c "$server_dir/zabbix_server.conf"
server_pid=$daemon_pid
server_started() { grep -q "server #0 started" "$server_dir/zabbix_server.log" 2>/dev/null; }
if waits_until 60 server_started; then
  pass "zabbix_server runs as zabbix (pid $server_pid)"
else
  fail "zabbix_server" "not started within 60 s; it wrote:"
  tail -20 "$server_dir/zabbix_server.log" "$work/zabbix_server.out" 2>/dev/null | sed 's/^/    /'
  end_checks "zabbix"
  exit 1
fi

echo "== frontend under Apache with mod_php"
web=$work/web
cp -r /usr/share/zabbix "$web"
cat >"$web/conf/zabbix.conf.php" <<'EOF'
<?php
$DB['TYPE'] = 'POSTGRESQL';
$DB['SERVER'] = '127.0.0.1';
$DB['PORT'] = '5432';
$DB['DATABASE'] = 'zabbix';
$DB['USER'] = 'zabbix';
$DB['PASSWORD'] = 'zabbix';
$DB['SCHEMA'] = '';
$DB['ENCRYPTION'] = false;
$DB['KEY_FILE'] = '';
$DB['CERT_FILE'] = '';
$DB['CA_FILE'] = '';
$DB['VERIFY_HOST'] = false;
$DB['CIPHER_LIST'] = '';
$DB['VAULT_URL'] = '';
$DB['VAULT_DB_PATH'] = '';
$DB['VAULT_TOKEN'] = '';
$DB['DOUBLE_IEEE754'] = true;
$ZBX_SERVER = '127.0.0.1';
$ZBX_SERVER_PORT = '10051';
$ZBX_SERVER_NAME = 'velkaro test';
$IMAGE_FORMAT_DEFAULT = IMAGE_FORMAT_PNG;
EOF
# Debian's frontend reads its configuration from /etc/zabbix; this copy
# reads the file above, and the system's configuration stays untouched.
config_class=$web/include/classes/core/CConfigFile.php
grep -q "CONFIG_FILE_PATH = '/etc/zabbix/zabbix.conf.php'" "$config_class" ||
  die "the frontend names no /etc/zabbix/zabbix.conf.php in $config_class"
sed -i "s|CONFIG_FILE_PATH = '/etc/zabbix/zabbix.conf.php'|CONFIG_FILE_PATH = '$web/conf/zabbix.conf.php'|" \
  "$config_class"
apache=$work/apache
mkdir "$apache"
modules=/usr/lib/apache2/modules
php_module=$(ls "$modules"/libphp*.so | sort -V | tail -1)
cat >"$apache/httpd.conf" <<EOF
ServerRoot "$apache"
ServerName 127.0.0.1
Listen 127.0.0.1:8080
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule dir_module $modules/mod_dir.so
LoadModule mime_module $modules/mod_mime.so
LoadModule php_module $php_module
PidFile $apache/httpd.pid
Mutex file:$apache default
ErrorLog $apache/error.log
LogLevel warn
User www-data
Group www-data
StartServers 2
MinSpareServers 1
MaxSpareServers 4
TypesConfig /etc/mime.types
DocumentRoot "$web"
DirectoryIndex index.php
<Directory "$web">
  Require all granted
</Directory>
<FilesMatch "\.php\$">
  SetHandler application/x-httpd-php
</FilesMatch>
php_value memory_limit 256M
php_value post_max_size 16M
php_value max_execution_time 300
php_value date.timezone UTC
EOF
start_daemon apache2 "$work/apache.out" /usr/sbin/apache2 -f "$apache/httpd.conf" -DFOREGROUND
apache_pid=$daemon_pid
api_url=http://127.0.0.1:8080/api_jsonrpc.php
auth=null
# api METHOD PARAMS: the "result" of the API call, as JSON, with the session
# of user.login once there is one; the status is 1 when the answer has none
# (its error goes to standard error).
api() {
  local answer
  answer=$(jq -cn --arg method "$1" --argjson params "$2" --argjson auth "$auth" \
      '{jsonrpc: "2.0", method: $method, params: $params, id: 1} +
       (if $auth == null then {} else {auth: $auth} end)' |
    curl -sS --max-time 60 -H 'Content-Type: application/json-rpc' \
      --data-binary @- "$api_url") || return 1
  if ! jq -e 'has("result")' >/dev/null 2>&1 <<<"$answer"; then
    echo "API $1: ${answer:0:600}" >&2
    return 1
  fi
  jq -c .result <<<"$answer"
}
api_answers() { api apiinfo.version '[]' >/dev/null 2>&1; }
if waits_until 30 api_answers; then
  pass "the frontend API answers (Zabbix $(api apiinfo.version '[]' | jq -r .), Apache pid $apache_pid)"
else
  fail "frontend" "the API did not answer within 30 s; it says:"
  api apiinfo.version '[]' 2>&1 | sed 's/^/    /' || true
  tail -20 "$apache/error.log" "$work/apache.out" 2>/dev/null | sed 's/^/    /'
  end_checks "zabbix"
  exit 1
fi
auth=$(api user.login '{"username": "Admin", "password": "zabbix"}' | jq -c .) ||
  die "user.login failed"

echo "== the template"
template_file=hosts/json/velkaro-zabbix-template.yaml
template_name='Velkaro S7 by JSON'
rules='{"groups": {"createMissing": true},
        "templates": {"createMissing": true, "updateExisting": true},
        "items": {"createMissing": true, "updateExisting": true},
        "triggers": {"createMissing": true, "updateExisting": true},
        "discoveryRules": {"createMissing": true, "updateExisting": true},
        "valueMaps": {"createMissing": true, "updateExisting": true},
        "templateLinkage": {"createMissing": true}}'
if api configuration.import "$(jq -cn --rawfile source "$template_file" --argjson rules "$rules" \
    '{format: "yaml", source: $source, rules: $rules}')" >/dev/null; then
  pass "configuration.import takes $template_file"
else
  fail "template" "configuration.import refused $template_file"
  end_checks "zabbix"
  exit 1
fi
template_id=$(api template.get "$(jq -cn --arg name "$template_name" \
  '{filter: {host: [$name]}, output: ["templateid"]}')" | jq -r '.[0].templateid')
count_of() { api "$1" "$(jq -cn --arg id "$template_id" '{templateids: [$id], countOutput: true}')" | jq -r .; }
template_items=$(count_of item.get)
template_triggers=$(count_of trigger.get)
template_rules=$(count_of discoveryrule.get)
template_prototypes=$(count_of itemprototype.get)
if [[ $template_items == 9 && $template_triggers == 4 && $template_rules == 1 &&
      $template_prototypes == 2 ]]; then
  pass "the template has 9 items, 4 triggers, 1 discovery rule, 2 item prototypes"
else
  fail "template" "items $template_items, triggers $template_triggers, rules $template_rules, prototypes $template_prototypes"
fi

echo "== hosts"
group_id=$(api hostgroup.create '{"name": "Velkaro test"}' | jq -r '.groupids[0]')
declare -A host_id
for case in "${cases[@]}"; do
  IFS='|' read -r host profile_name request <<<"$case"
  host_id[$host]=$(api host.create "$(jq -cn --arg host "$host" --arg group "$group_id" \
      --arg template "$template_id" --arg profile "$profile_name" --arg request "$request" '{
      host: $host, groups: [{groupid: $group}], templates: [{templateid: $template}],
      interfaces: [{type: 1, main: 1, useip: 1, ip: "127.0.0.1", dns: "", port: "10050"}],
      macros: [{macro: "{$VELKARO.PROFILE}", value: $profile},
               {macro: "{$VELKARO.REQUEST}", value: $request},
               {macro: "{$VELKARO.INTERVAL}", value: "5s"}]}')" | jq -r '.hostids[0]') ||
    die "host.create $host failed"
done
pass "host.create made ${#cases[@]} hosts with the template"

# item KEY HOST: the item of HOST with KEY as JSON (itemid, value_type,
# units, flags), or nothing.
item() {
  api item.get "$(jq -cn --arg host "${host_id[$2]}" --arg key "$1" \
    '{hostids: [$host], filter: {key_: [$key]}, output: ["itemid", "value_type", "units", "flags", "name"]}')" |
    jq -c '.[0] // empty'
}
# last_value KEY HOST: the newest value Zabbix stored for the item, or
# nothing (status 1).
last_value() {
  local found
  found=$(item "$1" "$2")
  [[ -n $found ]] || return 1
  api history.get "$(jq -cn --argjson item "$found" '{itemids: [$item.itemid],
      history: ($item.value_type | tonumber), sortfield: "clock", sortorder: "DESC", limit: 1}')" |
    jq -er '.[0].value'
}
has_value() { last_value "$1" "$2" >/dev/null 2>&1; }
# discovered HOST: how many items the discovery rule made on HOST.
discovered() {
  api item.get "$(jq -cn --arg host "${host_id[$1]}" \
    '{hostids: [$host], filter: {flags: 4}, countOutput: true}')" | jq -r .
}
# channel_values HOST: how many discovered items of HOST have a value.
channel_values() {
  local ids
  ids=$(api item.get "$(jq -cn --arg host "${host_id[$1]}" \
    '{hostids: [$host], filter: {flags: 4}, output: ["itemid", "lastclock"]}')")
  jq '[.[] | select(.lastclock != "0")] | length' <<<"$ids"
}
# all_discovered_have_values HOST COUNT: COUNT items made and all with a value.
all_discovered_have_values() {
  [[ $(discovered "$1") == "$2" && $(channel_values "$1") == "$2" ]]
}
# problem HOST NAME: whether a trigger of HOST named NAME is in problem state.
problem() {
  api trigger.get "$(jq -cn --arg host "${host_id[$1]}" --arg name "$2" \
    '{hostids: [$host], filter: {value: 1}, output: ["description"], expandDescription: true}')" |
    jq -e --arg name "$2" 'any(.[]; .description | startswith($name))' >/dev/null
}

# The channels of each case's document, as velkaro-json gives them here.
declare -A channels
for case in "${cases[@]}"; do
  IFS='|' read -r host profile_name request <<<"$case"
  channels[$host]=$( (cd "$profiles" && "$bin/velkaro-json" "$profile_name" "$request") |
    jq '.channels | length')
done

echo "== what Zabbix stored"
checks_started=$(date +%s)
for case in "${cases[@]}"; do
  IFS='|' read -r host _ <<<"$case"
  if ! waits_until 120 has_value velkaro.state "$host"; then
    fail "$host" "no value of velkaro.state within 120 s"
    grep -iE "velkaro|external|not supported" "$server_dir/zabbix_server.log" | tail -5 | sed 's/^/    /'
    continue
  fi
  if waits_until 120 all_discovered_have_values "$host" $((2 * ${channels[$host]})); then
    pass "$host: the discovery rule made $((2 * ${channels[$host]})) items for ${channels[$host]} channels, each with a value"
  else
    fail "$host" "discovered $(discovered "$host") items, $(channel_values "$host") with a value; expected $((2 * ${channels[$host]}))"
  fi
done
echo "   (values stored within $(($(date +%s) - checks_started)) s)"

# expect HOST KEY VALUE: the newest value of KEY on HOST is VALUE.
expect() {
  local got
  got=$(last_value "$2" "$1" 2>/dev/null) || got="<none>"
  if [[ $got == "$3" ]]; then
    pass "$1: $2 = '$3'"
  else
    fail "$1: $2" "'$got', expected '$3'"
  fi
}
# expect_problem HOST NAME: a trigger of HOST named NAME... fires.
expect_problem() {
  if waits_until 30 problem "$1" "$2"; then
    pass "$1: trigger '$2' fires"
  else
    fail "$1: trigger '$2'" "not in problem state within 30 s"
  fi
}
expect health velkaro.state 0
expect health velkaro.state_set_by ""
expect health velkaro.errors "[]"
expect health velkaro.identity.module_type "CPU 315-2 PN/DP"
expect health velkaro.identity.order_number "6ES7 315-2EH14-0AB0"
expect health velkaro.identity.firmware "V3.2.6"
expect health 'velkaro.channel["Operating_mode"]' 8
expect health 'velkaro.channel["Cycle_watchdog"]' 150
expect health 'velkaro.channel.state["Stations_failed_DP1"]' 0
units=$(item 'velkaro.channel["Cycle_time"]' health | jq -r .units)/$(item 'velkaro.channel["Operating_mode"]' health | jq -r .units)
if [[ $units == "ms/" ]]; then
  pass "health: the discovered items take the channel's unit (ms), or none"
else
  fail "health: units" "'$units', expected 'ms/'"
fi
expect values velkaro.state 1
expect values velkaro.state_set_by "Tank level"
expect values 'velkaro.channel["Tank_level"]' 50
expect values 'velkaro.channel.state["Tank_level"]' 1
expect values 'velkaro.channel["Batches"]' 42
expect values velkaro.identity.module_type ""
expect_problem values "S7 controller: warning"
expect_problem values "S7 Tank level: warning"
expect stopped velkaro.state 2
expect stopped velkaro.state_set_by "Operating mode"
expect stopped 'velkaro.channel.state["Operating_mode"]' 2
expect_problem stopped "S7 controller: critical"
expect_problem stopped "S7 Operating mode: critical"
expect refused velkaro.state 2
expect refused velkaro.errors '["Unit Connection: SPS TCP : Connection refused"]'
expect refused velkaro.channels 0
expect_problem refused "S7 controller: critical"

# Every document the master items stored, checked against the schema.
documents=$work/documents
mkdir "$documents"
stored=0
for case in "${cases[@]}"; do
  IFS='|' read -r host _ <<<"$case"
  master=$(item 'velkaro-json.sh["{$VELKARO.PROFILE}","{$VELKARO.REQUEST}"]' "$host")
  api history.get "$(jq -cn --argjson item "$master" \
    '{itemids: [$item.itemid], history: 4, sortfield: "clock", sortorder: "ASC"}')" >"$work/history.json"
  n=$(jq length "$work/history.json")
  for ((i = 0; i < n; i++)); do
    jq -j ".[$i].value + \"\n\"" "$work/history.json" >"$documents/$host-$i.json"
  done
  stored=$((stored + n))
done
if ((stored > 0)) && python3 tools/check-json-documents.py "$documents"/*.json; then
  pass "the $stored documents the master items stored are valid under the schema"
else
  fail "documents" "$stored stored, not all valid"
fi

# What the external check writes when it cannot run velkaro-json: a
# document of the same schema, state unknown, the reason its error entry.
wrapper_documents=()
for kind in folder program; do
  if [[ $kind == folder ]]; then
    env -i PATH="$bin:/usr/bin:/bin" VELKARO_PROFILES="$work/nowhere" \
      /bin/sh "$externalscripts/velkaro-json.sh" Plc1.Prf Health >"$documents/wrapper-$kind.json"
    reason="velkaro-json.sh: cannot change into the profile folder $work/nowhere"
  else
    # A PATH with the tools the check uses, and no velkaro-json.
    mkdir -p "$work/tools-only"
    for tool in cat sed tr; do ln -sf "$(command -v "$tool")" "$work/tools-only/$tool"; done
    env -i PATH="$work/tools-only" /bin/sh "$externalscripts/velkaro-json.sh" Plc1.Prf Health \
      >"$documents/wrapper-$kind.json"
    reason="velkaro-json.sh: velkaro-json not found in PATH ($work/tools-only)"
  fi
  wrapper_documents+=("$documents/wrapper-$kind.json")
  if jq -e --arg reason "$reason" '.state == "unknown" and .errors == [$reason]' \
      "$documents/wrapper-$kind.json" >/dev/null; then
    pass "velkaro-json.sh without its $kind: state unknown, '$reason'"
  else
    fail "velkaro-json.sh without its $kind" "$(tr '\n' ' ' <"$documents/wrapper-$kind.json")"
  fi
done
if python3 tools/check-json-documents.py "${wrapper_documents[@]}"; then
  pass "the documents of velkaro-json.sh itself are valid under the schema"
else
  fail "velkaro-json.sh documents" "not valid under the schema"
fi

# The figures: items and values.
items=$(api item.get "$(jq -cn --arg group "$group_id" '{groupids: [$group], countOutput: true}')" | jq -r .)
made=0
for case in "${cases[@]}"; do
  IFS='|' read -r host _ <<<"$case"
  made=$((made + $(discovered "$host")))
done
values=0
for type in 0 1 3 4; do
  ids=$(api item.get "$(jq -cn --arg group "$group_id" --argjson type "$type" \
    '{groupids: [$group], filter: {value_type: $type}, output: ["itemid"]}')" | jq -c '[.[].itemid]')
  [[ $ids != "[]" ]] || continue
  n=$(api history.get "$(jq -cn --argjson ids "$ids" --argjson type "$type" \
    '{itemids: $ids, history: $type, countOutput: true}')" | jq -r .)
  values=$((values + n))
done
echo "   figures: $items items on ${#cases[@]} hosts ($made made by discovery), $values values stored"

stop_process "$server_pid" TERM 20 && pass "zabbix_server ended at SIGTERM" ||
  fail "zabbix_server" "did not end cleanly at SIGTERM"
echo "== $(elapsed) s"
end_checks "zabbix"
