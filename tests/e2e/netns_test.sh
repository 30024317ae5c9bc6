#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The client reacting to an address change within seconds, in a network namespace of the
# test's own (see scripts/netns-lib.sh), with local detection. Then:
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
source "$here/../../scripts/netns-lib.sh"

if [[ ${1:-} != --inside ]]; then
    reason=$(netns_unavailable)
    if [[ -n $reason ]]; then
        echo "netns: skipped: $reason"
        exit 77
    fi
    for file in "$1" "$2"; do
        [[ -x $file ]] || { echo "netns: $file is missing; build it first" >&2; exit 1; }
    done
    exec unshare -n -- bash "$0" --inside "$1" "$2"
fi
program=$2
standin=$3

netns_setup || { echo "netns: cannot set up the namespace's devices" >&2; exit 1; }
work=$(mktemp -d /tmp/tarvio-netns.XXXXXX)
chmod 700 "$work"
pids=()
failures=0
trap 'stop_and_tidy netns' EXIT

note() { echo "netns: $*"; }
fail() {
    echo "netns: FAILED: $*" >&2
    failures=$((failures + 1))
}
status_lines() { cat "$work/home/logs/"* 2>/dev/null | grep -c -F -- "$1"; }
checks_since() { echo $(($(status_lines "Checking for IP Change.") - $1)); }

# The update interval stays far off: every check below is one that a change started.
if ! netns_start_client "$program" "$standin" 10; then
    failures=1
    exit 1
fi
if (($(status_lines "Using Local IP Detection.") != 1)); then
    fail "local detection was not chosen"
    exit 1
fi
sleep 1

# 1. A new address: time to the provider's update request.
checks=$(status_lines "Checking for IP Change.")
if elapsed=$(netns_time_change 10); then
    note "address change to update request: $elapsed ms"
    ((elapsed < 5000)) || fail "the update request came after $elapsed ms (limit 5000)"
else
    fail "no update request for $NETNS_SECOND within 10 s"
fi
wait_for 10 netns_requests_at_least "address=$NETNS_SECOND " 2 || fail "not both hosts updated to $NETNS_SECOND"
sleep 3
[[ $(status_lines "Network change detected; checking now.") == 1 ]] ||
    fail "one check announced for the change ($(status_lines "Network change detected"))"
[[ $(checks_since "$checks") == 1 ]] || fail "one check for the change ($(checks_since "$checks"))"

# 2. Gone and back within the settling time: one check, which finds nothing new.
checks=$(status_lines "Checking for IP Change.")
updates=$(netns_requests "/nic/update")
ip addr del "$NETNS_SECOND/24" dev "$NETNS_DEVICE"
sleep 0.5
ip addr add "$NETNS_SECOND/24" dev "$NETNS_DEVICE"
sleep 5
[[ $(checks_since "$checks") == 1 ]] ||
    fail "one check for an address that went and came back ($(checks_since "$checks"))"
[[ $(netns_requests "/nic/update") == "$updates" ]] || fail "an update request for an unchanged address"
[[ $(status_lines "No change detected ($NETNS_SECOND).") -ge 1 ]] || fail "the check did not find $NETNS_SECOND"

if ((failures > 0)); then
    note "client status log:"
    cat "$work/home/logs/"* >&2
    exit 1
fi
note "passed"
