#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A host the user added with family ipv6, updated over dyndns2 by the real client in a
# network namespace of the test's own (see scripts/netns-lib.sh). The namespace's device
# holds a stable global address, a deprecated one (preferred_lft 0) and a unique local
# one; the stand-in listens on both families and answers each IP check with the
# requester's own address, which a private /etc/hosts sends to the device's addresses.
#   1. the start-up finds the stable address (local detection, which the IPv6 check
#      confirms) and sends it; the deprecated and the unique local one are never sent;
#   2. the stable address is replaced: the time from the new address to the dyndns2
#      request that carries it is measured (printed as "IPv6 address change to update
#      request: N ms"; allowed 10 s);
#   3. tarvioctl status, from the running client, shows both current addresses and the
#      IPv6 address the provider confirmed for the host.
#
# Usage: ipv6_test.sh TARVIOUPDATE TARVIO-STANDIN TARVIOCTL
# Exit status 77 (skipped), with the reason, without root, unshare or tun devices.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"
source "$here/../../scripts/netns-lib.sh"

STABLE=2001:db8:33::10
DEPRECATED=2001:db8:33::20
UNIQUE_LOCAL=fd33::10
NEW_STABLE=2001:db8:33::11
HOST=v6.example

if [[ ${1:-} != --inside ]]; then
    reason=$(netns_unavailable)
    if [[ -z $reason ]] && ! unshare -m -n true 2>/dev/null; then
        reason="unshare -m is not allowed here"
    fi
    if [[ -n $reason ]]; then
        echo "ipv6: skipped: $reason"
        exit 77
    fi
    for file in "$1" "$2" "$3"; do
        [[ -x $file ]] || { echo "ipv6: $file is missing; build it first" >&2; exit 1; }
    done
    # A mount namespace too, for the /etc/hosts of the test's own.
    exec unshare -m -n -- bash "$0" --inside "$1" "$2" "$3"
fi
program=$2
standin=$3
ctl=$4

work=$(mktemp -d /tmp/tarvio-ipv6.XXXXXX)
chmod 700 "$work"
pids=()
failures=0
trap 'stop_and_tidy ipv6' EXIT

note() { echo "ipv6: $*"; }
fail() {
    echo "ipv6: FAILED: $*" >&2
    failures=$((failures + 1))
}
status_lines() { cat "$work/home/logs/"* 2>/dev/null | grep -c -F -- "$1"; }
# The log file is written a moment after the entry: a request the entry led to may be
# seen first.
logged() { (($(status_lines "$1") >= 1)); }
# The stand-in's dyndns2 requests for the host that carry the address $1.
sent_to() { grep -F "/nic/update?hostname=$HOST" "$work/standin.log" | grep -c -F -- "$1"; }
sent_at_least() { (($(sent_to "$1") >= $2)); }

netns_setup || { echo "ipv6: cannot set up the namespace's devices" >&2; exit 1; }
# No duplicate detection on a device without a carrier: it would never end, and the
# addresses would stay tentative.
ip -6 addr add "$STABLE/64" dev "$NETNS_DEVICE" nodad &&
    ip -6 addr add "$DEPRECATED/64" dev "$NETNS_DEVICE" nodad preferred_lft 0 valid_lft 3600 &&
    ip -6 addr add "$UNIQUE_LOCAL/64" dev "$NETNS_DEVICE" nodad ||
    { echo "ipv6: cannot give the device its IPv6 addresses" >&2; exit 1; }

# check.test is this machine to the client over each family, from its device's address.
printf '127.0.0.1 localhost\n::1 localhost\n%s check.test\n%s check.test\n' \
    "$NETNS_FIRST" "$STABLE" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts || { echo "ipv6: cannot bind /etc/hosts" >&2; exit 1; }

standin_start "$standin" "$work/standin.log" --listen :: --dyndns-account me:secret \
    --dyndns-host "$HOST" || exit 1
pids+=("$STANDIN_PID")
port=${STANDIN_URL##*:}
server="http://check.test:$port"

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
printf '[Servers]\r\nMakerServer=%s\r\nProviderAPI=%s\r\n' "$server" "$server" >"$work/home/tarvio.ini"
printf '[Main]\r\nUpdateInterval=10\r\nLogStatus=1\r\nPasswordStore=file\r\n' >>"$work/home/tarvio.ini"
# The host as a user adds it: the password kept enciphered in its section. The update
# goes to the stand-in over IPv6 loopback (a password travels in the clear to a loopback
# address only).
if ! printf 'secret\n' | TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$ctl" hosts add "$HOST" \
    --protocol dyndns2 --server "http://[::1]:$port" --user me --password-stdin --family ipv6 \
    >"$work/ctl.log" 2>&1; then
    fail "tarvioctl hosts add: $(cat "$work/ctl.log")"
    exit 1
fi
grep -q -F "[Host $HOST]" "$work/home/tarvio.ini" || { fail "no [Host $HOST] section"; exit 1; }
grep -q -F "secret" "$work/home/tarvio.ini" && fail "the password stands in the clear in tarvio.ini"

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TARVIO_HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/run" "$program" >"$work/client.log" 2>&1 &
pids+=($!)

# 1. The start-up sends the stable address, and never the deprecated or unique local one.
if ! wait_for 30 sent_at_least "$STABLE" 1; then
    fail "no update request for $STABLE within 30 s"
    cat "$work/client.log" "$work/standin.log" >&2
    exit 1
fi
wait_for 5 logged "Using Local IPv6 Detection." &&
    (($(status_lines "Using Local IPv6 Detection.") == 1)) || fail "local IPv6 detection was not chosen"
(($(status_lines "Remote IPv6 Detected as $STABLE") == 1)) ||
    fail "the IPv6 check did not answer the stable address"
(($(status_lines "Remote IP Detected as $NETNS_FIRST") == 1)) ||
    fail "the IPv4 check did not answer the IPv4 address"
sleep 1

# 2. The stable address is replaced: time to the request that carries the new one.
ip -6 addr del "$STABLE/64" dev "$NETNS_DEVICE"
t0=$(now_ms)
ip -6 addr add "$NEW_STABLE/64" dev "$NETNS_DEVICE" nodad
if wait_for 10 sent_at_least "$NEW_STABLE" 1; then
    note "IPv6 address change to update request: $(($(now_ms) - t0)) ms"
else
    fail "no update request for $NEW_STABLE within 10 s"
fi
wait_for 5 logged "New IPv6 address detected ($NEW_STABLE)." || fail "the new address was not announced"
for never in "$DEPRECATED" "$UNIQUE_LOCAL"; do
    (($(sent_to "$never") == 0)) || fail "$never was sent"
done

# 3. tarvioctl status, answered by the running client, shows both addresses and the one the
#    provider confirmed for the host.
ctl_status() { TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$ctl" status "$@" 2>/dev/null; }
confirmed_new() { ctl_status --json | grep -q -F "\"confirmed_ipv6\": \"$NEW_STABLE\""; }
if wait_for 10 confirmed_new; then
    json=$(ctl_status --json)
    grep -q -F "\"current_ipv6\": \"$NEW_STABLE\"" <<<"$json" || fail "status --json: no current_ipv6 $NEW_STABLE"
    grep -q -F "\"current_ip\": \"$NETNS_FIRST\"" <<<"$json" || fail "status --json: no current_ip $NETNS_FIRST"
    grep -q -F "Current IPv6:     $NEW_STABLE" <<<"$(ctl_status)" || fail "status: no Current IPv6 line"
else
    fail "status --json never showed $NEW_STABLE confirmed: $(ctl_status --json)"
fi

if ((failures > 0)); then
    note "client status log:"
    cat "$work/home/logs/"* >&2
    note "stand-in log:"
    cat "$work/standin.log" >&2
    exit 1
fi
note "passed"
