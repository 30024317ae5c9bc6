#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end run of the server path with no display at all: tarvioctl sets up the account
# and runs the updates against the local stand-in, the client runs offscreen beside it
# and takes tarvioctl's commands, and the service wrapper's run path starts the client
# with its status entries on standard error: the window's, then tarvioctl run.
#
# Usage: headless_test.sh TARVIOCTL TARVIOUPDATE TARVKEEP TARVIO-STANDIN
set -uo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/standin-lib.sh"
source "$(dirname "$0")/checks-lib.sh"
e2e_name=headless

ctl=$(realpath "$1")
program=$(realpath "$2")
keep=$(realpath "$3")
standin=$(realpath "$4")
remote_ip=203.0.113.7
user=demo
password=Quartz9pass

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM JOURNAL_STREAM
work=$(mktemp -d /tmp/tarvio-headless.XXXXXX)
chmod 700 "$work"
mkdir -p "$work/home" "$work/run" "$work/user" "$work/units"
chmod 700 "$work/run"
export HOME=$work/user XDG_RUNTIME_DIR=$work/run TARVIO_HOME=$work/home LANG=C.UTF-8
unset LC_ALL
ini=$work/home/tarvio.ini
pids=()
failures=0
trap 'stop_and_tidy headless' EXIT

requests() { grep -c -F -- "$1" "$work/standin.out"; }
# run NAME ARGS...: tarvioctl with its output in $work/NAME.out and .err, its status in $rc.
run() {
    local name=$1
    shift
    "$ctl" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
    rc=$?
}
has() { grep -q -F -- "$2" "$work/$1"; }
journal_lines() { grep -q '^<6>.* Tarvio Update Initialized\.$' "$1" 2>/dev/null; }

standin_start "$standin" "$work/standin.out" --account "$user:$password" --ip "$remote_ip" \
    --host localhost --host 127.0.0.2 || exit 1
pids+=("$STANDIN_PID")
standin_ini "$work/home"

# 1. The account, the host list and the update runs, all without a client.
"$ctl" login --user "$user" --password-stdin <<<"$password" >"$work/login.out" 2>&1
check "login with the password on standard input" [ $? -eq 0 ]
check "the password is not stored in clear" bash -c '! grep -q -F "$1" "$2"' _ "$password" "$ini"
run fetch domains --fetch
check "domains --fetch exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "the download reached the stand-in" [ "$(requests 'GET /api/?action=getdyndns&sha=')" -ge 1 ]
check "domains --fetch prints the run and the list" has fetch.out "[x] localhost"
run list domains --quiet
check "the downloaded hosts are stored" [ "$(sort "$work/list.out" | tr '\n' ' ')" = "127.0.0.2 localhost " ]
run update update
check "update exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "update prints the run's entries" has update.out "Update successful."
for host in localhost 127.0.0.2; do
    check "the update of $host reached the stand-in" \
        [ "$(requests "GET /nic/update?host=$host&address=$remote_ip ")" -ge 1 ]
done
check "the hosts' new address is stored" [ "$(grep -c "CurrentIP=$remote_ip" "$ini")" -eq 2 ]
updates=$(requests "GET /nic/update")
run check check
check "check exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "check finds the address unchanged" has check.out "No change detected ($remote_ip)."
check "check updates nothing that is current" [ "$(requests "GET /nic/update")" -eq "$updates" ]

# 2. The client offscreen: tarvioctl sees its state and hands its commands to it.
"$program" >/dev/null 2>"$work/client.err" &
client=$!
pids+=("$client")
client_checked() {
    "$ctl" status --json >"$work/status.json" 2>/dev/null &&
        grep -q '"client_running": true' "$work/status.json" &&
        grep -q "\"current_ip\": \"$remote_ip\"" "$work/status.json"
}
wait_for 20 "status --json shows the running client and its address" client_checked
check "status --json shows the account" grep -q "\"user_name\": \"$user\"" "$work/status.json"
check "status --json shows the time of the last check" \
    grep -q '"last_checked": "[0-9]\{4\}-' "$work/status.json"
checks_before=$(requests "GET /tarvio/ipcheck.asp")
run client-update update
check "update through the running client exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "the client answers with its run's entries" has client-update.out "Update successful."
run client-check check
check "check through the running client exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "the client's check reached the stand-in" \
    [ "$(requests "GET /tarvio/ipcheck.asp")" -gt "$checks_before" ]
"$ctl" login --user other --password-stdin <<<"Other7pass" >"$work/login2.out" 2>&1
check "login while the client runs" [ $? -eq 0 ]
"$program" shutdown
wait_for 15 "the client ends on \"shutdown\"" gone "$client"
check "the login survived the client's shutdown save" grep -q "^UserName=other" "$ini"
check "the client's entries reached standard error with their priorities" \
    journal_lines "$work/client.err"

# 3. The service wrapper's run path starts the client; its status reaches standard error.
printf '[Parameters]\nDisplayName=Run\nTimerInterval=100\nCommand=%s\nVisible=no\nProcess=%s\n' \
    "$program" "$(basename "$program")" >"$work/units/Run.parameters"
TARVKEEP_UNIT_DIR=$work/units TARVKEEP_SYSTEMCTL=/bin/false TARVKEEP_EVENT_LOG=$work/units/events \
    "$keep" -start -sname=Run >/dev/null 2>"$work/keep.err" &
wrapper=$!
pids+=("$wrapper")
wait_for 20 "the wrapper's client logs with priorities on standard error" \
    journal_lines "$work/keep.err"
check "no password or digest in the journal lines" \
    bash -c '! grep -q -e "$1" -e "sha=" "$2"' _ "Other7pass" "$work/keep.err"
# Stopping the service ends the wrapper, which stops its client.
kill -TERM "$wrapper"
wait "$wrapper"
client_gone() { ! "$ctl" status --json 2>/dev/null | grep -q '"client_running": true'; }
wait_for 15 "the wrapper ended its client" client_gone || "$program" shutdown

# 4. The server set-up: the service wrapper runs tarvioctl run, the client without a window,
# which takes tarvioctl's commands, keeps a window from starting beside it, and ends on
# the wrapper's "tarvioctl run shutdown" after saving.
printf '[Parameters]\nDisplayName=Run\nTimerInterval=100\nCommand=%s run\nVisible=no\nProcess=%s\n' \
    "$ctl" "$(basename "$ctl")" >"$work/units/Headless.parameters"
TARVKEEP_UNIT_DIR=$work/units TARVKEEP_SYSTEMCTL=/bin/false TARVKEEP_EVENT_LOG=$work/units/events \
    "$keep" -start -sname=Headless >/dev/null 2>"$work/keep-run.err" &
wrapper=$!
pids+=("$wrapper")
wait_for 20 "tarvioctl run under the wrapper logs with priorities on standard error" \
    journal_lines "$work/keep-run.err"
wait_for 20 "status --json shows tarvioctl run and its address" client_checked
run run-update update
check "update through tarvioctl run exits 0 (was $rc)" [ "$rc" -eq 0 ]
check "tarvioctl run answers with its run's entries" has run-update.out "Update successful."
run run-set set UpdateInterval 12
check "set through tarvioctl run exits 0 (was $rc)" [ "$rc" -eq 0 ]
"$program" >/dev/null 2>"$work/beside.err" </dev/null
beside=$?
check "a window does not start beside tarvioctl run (exit $beside)" [ "$beside" -eq 1 ]
check "the window says why" has beside.err "a client without a window (tarvioctl run) runs on this tarvio.ini"
kill -TERM "$wrapper"
wait "$wrapper"
wait_for 15 "the wrapper's stop ended tarvioctl run" client_gone
check "the setting made through tarvioctl run is in tarvio.ini" grep -q "^UpdateInterval=12" "$ini"
check "no password or digest in tarvioctl run's lines" \
    bash -c '! grep -q -e "$1" -e "sha=" "$2"' _ "Other7pass" "$work/keep-run.err"

# 5. A service that tarvkeep installed: its client runs with the service's own runtime
# folder and tarvio.ini, and tarvioctl --service reaches it from another runtime folder.
svc=TarvioE2E$$
svc_home=$work/svc-home
mkdir -p "$svc_home" "$work/svc-run"
chmod 700 "$work/svc-run"
standin_ini "$svc_home"
TARVKEEP_UNIT_DIR=$work/units TARVKEEP_SYSTEMCTL=/bin/true \
    "$keep" -install -sname="$svc" -command="$program" -start=manual >"$work/install.out" 2>&1
check "tarvkeep installs the service (was $?)" [ -f "$work/units/$svc.service" ]
# The administrator's own drop-in (systemctl edit) keeps the test's settings out of /var/lib.
mkdir -p "$work/units/$svc.service.d"
printf '[Service]\nEnvironment="TARVIO_HOME=%s"\n' "$svc_home" >"$work/units/$svc.service.d/home.conf"
TARVKEEP_UNIT_DIR=$work/units TARVKEEP_SYSTEMCTL=/bin/false TARVIO_HOME=$svc_home \
    XDG_RUNTIME_DIR=$work/svc-run "$keep" -start -sname="$svc" >/dev/null 2>"$work/svc.err" &
service=$!
pids+=("$service")
export TARVKEEP_UNIT_DIR=$work/units
service_runs() {
    "$ctl" --service="$svc" status --json >"$work/svc-status.json" 2>"$work/svc-status.err" &&
        grep -q '"client_running": true' "$work/svc-status.json"
}
wait_for 20 "tarvioctl --service sees the service's client" service_runs
check "status --service shows the service's tarvio.ini" \
    grep -q -F "\"settings_file\": \"$svc_home/tarvio.ini\"" "$work/svc-status.json"
run svc-set --service="$svc" set UpdateInterval 10
check "set through --service exits 0 (was $rc)" [ "$rc" -eq 0 ]
run svc-get --service="$svc" get UpdateInterval
check "get through --service shows the client's value" [ "$(cat "$work/svc-get.out")" = 10 ]
run own-get get UpdateInterval
check "the user's own tarvio.ini is another file" [ "$(cat "$work/own-get.out")" != 10 ]
run svc-missing --service=NoSuch$$ status
check "a service that is not installed is a settings error (was $rc)" [ "$rc" -eq 2 ]
check "and says so" has svc-missing.err "the service NoSuch$$ is not installed"
kill -TERM "$service"
wait "$service"
check "the service's shutdown save kept the change" grep -q "^UpdateInterval=10" "$svc_home/tarvio.ini"
# The wrapper may end its client before the client removes its lock file: a lock file
# left so holds nothing.
service_ended() { "$ctl" --service="$svc" status --json 2>/dev/null | grep -q '"client_running": false'; }
wait_for 15 "the claim on the service's tarvio.ini went with its client" service_ended
unset TARVKEEP_UNIT_DIR

((failures == 0)) || { echo "headless: $failures check(s) failed"; exit 1; }
echo "headless: all checks passed"
