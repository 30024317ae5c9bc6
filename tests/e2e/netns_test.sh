#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The client reacting to an address change within seconds, in a network namespace of the
# test's own: a tun device carries a documentation address (203.0.113.x) that the
# stand-in, listening on 127.0.0.1 in the same namespace, also reports as the remote one,
# so the client chooses local detection. Then:
#   1. the address is replaced: the time from the new address to the provider's update
#      request is measured (printed as "address change to update request: N ms") and must
#      stay under 5 s, with one check for the burst;
#   2. the address goes away and comes back within the settling time: one check, no
#      update request.
#
# Usage: netns_test.sh TARVIOUPDATE TARVIO-STANDIN
# Exit status 77 (skipped), with the reason, without root, unshare or tun devices.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"

program=$1
standin=$2
skip() {
    echo "netns: skipped: $*"
    exit 77
}

if [[ ${1:-} != --inside ]]; then
    [[ $(id -u) == 0 ]] || skip "a network namespace needs root"
    for tool in unshare ip; do
        command -v "$tool" >/dev/null || skip "$tool is missing (Debian: util-linux, iproute2)"
    done
    unshare -n true 2>/dev/null || skip "unshare -n is not allowed here"
    for file in "$program" "$standin"; do
        [[ -x $file ]] || { echo "netns: $file is missing; build it first" >&2; exit 1; }
    done
    exec unshare -n -- bash "$0" --inside "$program" "$standin"
fi
program=$2
standin=$3

ip link set lo up || { echo "netns: cannot bring lo up" >&2; exit 1; }
ip tuntap add dev tw0 mode tun 2>/dev/null || skip "ip tuntap cannot make a tun device here"
ip link set tw0 up
first=203.0.113.10
second=203.0.113.20
ip addr add "$first/24" dev tw0

work=$(mktemp -d /tmp/tarvio-netns.XXXXXX)
chmod 700 "$work"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
pids=()
failures=0
trap 'stop_and_tidy netns' EXIT

note() { echo "netns: $*"; }
fail() {
    echo "netns: FAILED: $*" >&2
    failures=$((failures + 1))
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
requests() { grep -c -F -- "$1" "$work/standin.log"; }
status_lines() { cat "$work/home/logs/"* 2>/dev/null | grep -c -F -- "$1"; }
# wait_for SECONDS COMMAND...: polls every 20 ms.
wait_for() {
    local limit=$(($1 * 50))
    shift
    for ((n = 0; n < limit; n++)); do
        "$@" && return 0
        sleep 0.02
    done
    return 1
}
at_least() { (($("$1" "$2") >= $3)); }

standin_start "$standin" "$work/standin.log" --ip "$first" --host localhost --host 127.0.0.2 || exit 1
pids+=("$STANDIN_PID")
sample_account_ini "$work/home/tarvio.ini" "$STANDIN_URL" $'UpdateInterval=10\r\nLogStatus=1\r\n'

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TARVIO_HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/run" "$program" >"$work/client.log" 2>&1 &
pids+=($!)
# Start-up: local detection, then the update of both sample hosts to the first address.
if ! wait_for 30 at_least requests "address=$first " 2; then
    fail "no start-up update to $first"
    cat "$work/client.log" "$work/home/logs/"* >&2
    exit 1
fi
if (($(status_lines "Using Local IP Detection.") != 1)); then
    fail "local detection was not chosen"
    exit 1
fi
sleep 1

# 1. A new address: time to the provider's update request.
checks=$(status_lines "Checking for IP Change.")
ip addr del "$first/24" dev tw0
t0=$(now_ms)
ip addr add "$second/24" dev tw0
if wait_for 10 at_least requests "address=$second " 1; then
    elapsed=$(($(now_ms) - t0))
    note "address change to update request: $elapsed ms"
    ((elapsed < 5000)) || fail "the update request came after $elapsed ms (limit 5000)"
else
    fail "no update request for $second within 10 s"
fi
wait_for 10 at_least requests "address=$second " 2 || fail "not both hosts updated to $second"
sleep 3
[[ $(status_lines "Network change detected; checking now.") == 1 ]] ||
    fail "one check announced for the change ($(status_lines "Network change detected"))"
[[ $(($(status_lines "Checking for IP Change.") - checks)) == 1 ]] ||
    fail "one check for the change"

# 2. Gone and back within the settling time: one check, which finds nothing new.
checks=$(status_lines "Checking for IP Change.")
updates=$(requests "/nic/update")
ip addr del "$second/24" dev tw0
sleep 0.5
ip addr add "$second/24" dev tw0
sleep 5
[[ $(($(status_lines "Checking for IP Change.") - checks)) == 1 ]] ||
    fail "one check for an address that went and came back ($(($(status_lines "Checking for IP Change.") - checks)))"
[[ $(requests "/nic/update") == "$updates" ]] || fail "an update request for an unchanged address"
[[ $(status_lines "No change detected ($second).") -ge 1 ]] || fail "the check did not find $second"

if ((failures > 0)); then
    note "client status log:"
    cat "$work/home/logs/"* >&2
    exit 1
fi
note "passed"
