#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The client's watchdog messages come from its event loop: while the loop runs they come
# every half of WATCHDOG_USEC; a client stopped with SIGSTOP sends none for longer than the
# watchdog time (so systemd would restart it); after SIGCONT they come again. Its stop says
# STOPPING=1.
#
# Usage: watchdog_test.sh TARVIOUPDATE TARVIO-STANDIN
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"
program=$1
standin=$2
if [[ ! -x /usr/bin/python3 ]]; then
    echo "watchdog: skipped: /usr/bin/python3 is missing"
    exit 77
fi

work=$(mktemp -d /tmp/tarvio-watchdog.XXXXXX)
chmod 700 "$work"
pids=()
failures=0
trap 'stop_and_tidy watchdog' EXIT
note() { echo "watchdog: $*"; }
fail() {
    echo "watchdog: FAILED: $*" >&2
    failures=$((failures + 1))
}
count() { grep -c -x -F -- "$1" "$work/notify.log"; }
at_least() { (($(count "$1") >= $2)); }

/usr/bin/python3 "$here/notify_listener.py" "$work/notify" "$work/notify.log" &
pids+=($!)
wait_for 5 test -S "$work/notify" || { fail "the listener did not start"; exit 1; }
standin_start "$standin" "$work/standin.log" || { failures=1; exit 1; }
pids+=("$STANDIN_PID")
standin_ini "$work/home"
mkdir -p "$work/run"
chmod 700 "$work/run"
client_env=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TARVIO_HOME="$work/home"
    XDG_RUNTIME_DIR="$work/run" NOTIFY_SOCKET="$work/notify")
# A watchdog time of 0.6 s: a message every 0.3 s.
"${client_env[@]}" WATCHDOG_USEC=600000 "$program" >"$work/client.log" 2>&1 &
client=$!
pids+=("$client")

wait_for 10 at_least READY=1 1 || fail "no READY=1"
wait_for 10 at_least WATCHDOG=1 3 || fail "fewer than 3 WATCHDOG=1 while the loop runs"
kill -STOP "$client"
sleep 0.4 # what was on its way has come
before=$(count WATCHDOG=1)
sleep 1.5
stopped=$(($(count WATCHDOG=1) - before))
((stopped == 0)) || fail "$stopped WATCHDOG=1 came from a stopped client"
note "no WATCHDOG=1 for 1.5 s (watchdog time 0.6 s) while the client was stopped"
kill -CONT "$client"
wait_for 3 at_least WATCHDOG=1 $((before + 2)) || fail "no WATCHDOG=1 after SIGCONT"

"${client_env[@]}" "$program" shutdown >/dev/null 2>&1 || fail "the shutdown copy failed"
wait_for 10 at_least STOPPING=1 1 || fail "no STOPPING=1 at the shutdown"
wait "$client" || fail "the client ended with status $?"
pids=("${pids[@]:0:2}")
[[ $(count READY=1) == 1 ]] || fail "READY=1 came $(count READY=1) times (the shutdown copy is not the service)"
if ((failures > 0)); then
    cat "$work/notify.log" "$work/client.log" >&2
    exit 1
fi
note "passed"
