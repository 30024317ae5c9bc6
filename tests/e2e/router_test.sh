#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The client behind a home router, in network namespaces of the test's own:
#   LAN (client and stand-in) --veth-- router --veth-- a dead-end "Internet" namespace.
# The stand-in's IP-check page answers what the file $work/public holds, which the test
# changes together with the router's public address.
#   1. miniupnpd (a real router daemon) changes its WAN address and announces it: the time
#      to the provider's update request is printed ("announcing router: N ms", goal < 3 s);
#   1b. miniupnpd with NAT-PMP off, UPnP IGD only: "UPnP-only router: N ms" (< 35 s);
#   2. the fake router (tests/fakerouter) only answers: "answering router: N ms" (< 35 s);
#      then, from the same fake, a forged announcement (ignored), an announcement, an epoch
#      reset in a PCP announcement, malformed answers and a carrier-grade NAT address, a
#      change that is not announced, and floods of forged announcements;
#   3. a hostile gateway (the fake again) that speaks UPnP only and serves an endless or
#      oversized description or SOAP answer, or drips its description while the default
#      route moves to a working gateway.
#
# With TARVIO_ROUTER_IDLE_SECONDS=N (the benchmark sets it) the client's voluntary context
# switches over N idle seconds are printed behind each router, after its change.
#
# tarvioctl status shows the router the client found.
#
# Usage: router_test.sh TARVIOUPDATE TARVIO-STANDIN TARVIO-FAKEROUTER TARVIOCTL
# Exit status 77 (skipped), with the reason, without root, network namespaces or miniupnpd.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"
source "$here/../../scripts/netns-lib.sh"

program=$1
standin=$2
fakerouter=$3
ctl=$4
lan=rtlan$$
gw=rtgw$$
wan=rtwan$$
# The router's WAN side: miniupnpd refuses private, shared and documentation addresses as
# its public one. These exist only inside the dead-end namespace.
wan_first=5.0.0.10
wan_second=5.0.0.20

# Prints why the namespaces cannot be made here; prints nothing when they can.
router_unavailable() {
    if [[ $(id -u) != 0 ]]; then
        echo "network namespaces need root"
    elif ! command -v ip >/dev/null; then
        echo "ip is missing (Debian: iproute2)"
    elif ! ip netns add "rtprobe$$" 2>/dev/null; then
        echo "ip netns add is not allowed here"
    else
        ip netns exec "rtprobe$$" ip link add rtp0 type veth peer name rtp1 2>/dev/null ||
            echo "no veth pairs here"
        ip netns del "rtprobe$$"
    fi
}
reason=$(router_unavailable)
if [[ -z $reason ]] && ! command -v miniupnpd >/dev/null && [[ ! -x /usr/sbin/miniupnpd ]]; then
    reason="miniupnpd is missing (Debian: miniupnpd-nftables)"
fi
if [[ -n $reason ]]; then
    echo "router: skipped: $reason"
    exit 77
fi
for file in "$program" "$standin" "$fakerouter" "$ctl"; do
    [[ -x $file ]] || { echo "router: $file is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tarvio-router.XXXXXX)
chmod 700 "$work"
pids=()
failures=0
tidy() {
    stop_and_tidy router
    ip netns del "$lan" 2>/dev/null
    ip netns del "$gw" 2>/dev/null
    ip netns del "$wan" 2>/dev/null
}
trap tidy EXIT

note() { echo "router: $*"; }
fail() {
    echo "router: FAILED: $*" >&2
    failures=$((failures + 1))
}
status_lines() { cat "$work/home/logs/"* 2>/dev/null | grep -c -F -- "$1"; }
status_at_least() { (($(status_lines "$1") >= $2)); }
# Not for processes left running: "$!" of a function is a subshell's, not the program's.
in_lan() { ip netns exec "$lan" "$@"; }
in_gw() { ip netns exec "$gw" "$@"; }
# The address the IP-check page reports, replaced in one step.
set_public() {
    echo "$1" >"$work/public.new"
    mv "$work/public.new" "$work/public"
}

ip netns add "$lan" && ip netns add "$gw" && ip netns add "$wan" &&
    ip link add rtl0 netns "$lan" type veth peer name rtg0 netns "$gw" &&
    ip link add rtwan0 netns "$gw" type veth peer name rtw0 netns "$wan" &&
    in_lan ip link set lo up && in_lan ip link set rtl0 up &&
    in_lan ip addr add 192.168.77.2/24 dev rtl0 &&
    in_lan ip route add default via 192.168.77.1 &&
    in_gw ip link set lo up && in_gw ip link set rtg0 up &&
    in_gw ip addr add 192.168.77.1/24 dev rtg0 &&
    in_gw ip addr add 192.168.77.3/24 dev rtg0 &&
    in_gw ip link set rtwan0 up && in_gw ip addr add "$wan_first/24" dev rtwan0 &&
    in_gw sysctl -qw net.ipv4.conf.rtwan0.promote_secondaries=1 &&
    ip netns exec "$wan" ip link set rtw0 up ||
    { echo "router: cannot set up the namespaces" >&2; exit 1; }

# start_client: the stand-in and the client in the LAN namespace, two hosts recorded on an
# old address; waits for the start-up's update to what $work/public holds.
start_client() {
    local first
    first=$(cat "$work/public")
    rm -rf "$work/home" "$work/standin.log"
    mkdir -p "$work/home" "$work/run"
    chmod 700 "$work/run"
    printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$lan" "$standin" >"$work/standin-in-lan"
    chmod +x "$work/standin-in-lan"
    standin_start "$work/standin-in-lan" "$work/standin.log" --ip "@$work/public" \
        --host localhost --host 127.0.0.2 || return 1
    pids+=("$STANDIN_PID")
    sample_account_ini "$work/home/tarvio.ini" "$STANDIN_URL" $'UpdateInterval=60\r\nLogStatus=1\r\n'
    ip netns exec "$lan" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TARVIO_ASK_ROUTER=1 \
        TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$program" >"$work/client.log" 2>&1 &
    CLIENT_PID=$!
    pids+=("$CLIENT_PID")
    if ! wait_for 30 netns_requests_at_least "address=$first " 2; then
        echo "router: no start-up update to $first:" >&2
        cat "$work/client.log" "$work/home/logs/"* >&2
        return 1
    fi
}
# router_status TEXT: tarvioctl status's router line, asked of the running client, shows TEXT.
router_status() {
    local line
    line=$(ip netns exec "$lan" env TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        "$ctl" status | grep '^Router:')
    [[ $line == *"$1" ]] || fail "tarvioctl status shows '$line', not '$1'"
}
router_status_is() {
    ip netns exec "$lan" env TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        "$ctl" status | grep '^Router:' | grep -q -F -- "$1"
}
stop_client() {
    kill "$CLIENT_PID" "$STANDIN_PID" 2>/dev/null
    wait "$CLIENT_PID" "$STANDIN_PID" 2>/dev/null
}
# idle_figure WHAT: the client's voluntary context switches (all threads) over
# TARVIO_ROUTER_IDLE_SECONDS, when that is set.
idle_figure() {
    local seconds=${TARVIO_ROUTER_IDLE_SECONDS:-} before after
    [[ -n $seconds ]] || return 0
    switches_now() {
        cat /proc/"$CLIENT_PID"/task/*/status 2>/dev/null |
            awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
    }
    before=$(switches_now)
    sleep "$seconds"
    after=$(switches_now)
    note "idle behind $1: $((after - before)) context switches in $seconds s"
}

# time_update ADDRESS LIMIT: milliseconds from now until the update request for ADDRESS.
time_update() {
    local t0
    t0=$(now_ms)
    wait_for "$2" netns_requests_at_least "address=$1 " 1 || return 1
    echo $(($(now_ms) - t0))
}

# timed_update ADDRESS WAIT GOAL WHAT: the update request for ADDRESS must come within WAIT
# seconds; notes the time it took under WHAT and fails when it is GOAL ms or more.
timed_update() {
    local elapsed
    if elapsed=$(time_update "$1" "$2"); then
        note "$4: $elapsed ms"
        ((elapsed < $3)) || fail "$4: the update request came after $elapsed ms (goal $3)"
    else
        fail "$4: no update request for $1 within $2 s"
    fi
}
# swap_wan FROM TO: the router's WAN address changes from FROM to TO, and the IP-check page
# follows.
swap_wan() {
    set_public "$2"
    in_gw ip addr add "$2/24" dev rtwan0
    in_gw ip addr del "$1/24" dev rtwan0
}
# start_miniupnpd LOG: the real router daemon in the router namespace, with a pid file of
# its own: with the default one it refuses to start while another test's daemon runs.
start_miniupnpd() {
    ip netns exec "$gw" /usr/sbin/miniupnpd -f "$work/miniupnpd.conf" -d -P "$work/miniupnpd.pid" \
        >"$1" 2>&1 &
    router_pid=$!
    pids+=("$router_pid")
}

# 1. miniupnpd: an announcing router.
cat >"$work/miniupnpd.conf" <<CONF
ext_ifname=rtwan0
listening_ip=rtg0
enable_natpmp=yes
enable_upnp=yes
secure_mode=yes
system_uptime=yes
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
set_public "$wan_first"
start_miniupnpd "$work/miniupnpd.log"
start_client || { failures=1; exit 1; }
# The router's first answer, then the change.
sleep 2
swap_wan "$wan_first" "$wan_second"
timed_update "$wan_second" 10 3000 "announcing router (miniupnpd)"
[[ $(status_lines "Router reports a new Internet address; checking now.") == 1 ]] ||
    fail "one router-started check ($(status_lines "Router reports a new Internet address"))"
router_status "NAT-PMP, $wan_second, announces changes"
idle_figure "an announcing router (miniupnpd)"
stop_client
kill "$router_pid" 2>/dev/null
wait "$router_pid" 2>/dev/null

# 1b. miniupnpd with UPnP IGD only: asked every 30 s over SOAP after SSDP found it.
sed -i 's/^enable_natpmp=yes/enable_natpmp=no/' "$work/miniupnpd.conf"
start_miniupnpd "$work/miniupnpd-upnp.log"
start_client || { failures=1; exit 1; }
# NAT-PMP's unanswered asks (under 4 s), then SSDP discovery (2 s) and the first answer.
sleep 8
swap_wan "$wan_second" "$wan_first"
timed_update "$wan_first" 40 35000 "UPnP-only router (miniupnpd)"
router_status "UPnP, $wan_first, asked every 30 s"
stop_client
kill "$router_pid" 2>/dev/null
wait "$router_pid" 2>/dev/null

# 2. The fake router, which never announces on its own.
set_public 203.0.113.1
exec 3> >(exec ip netns exec "$gw" "$fakerouter" --listen 192.168.77.1 --public 203.0.113.1 --interface rtg0 \
    >"$work/fakerouter.log" 2>&1)
fake() { echo "$*" >&3; }
start_client || { failures=1; exit 1; }
sleep 1
set_public 203.0.113.2
fake public 203.0.113.2
timed_update 203.0.113.2 40 35000 "answering router (fake)"
idle_figure "a router that only answers (fake)"

# A forged announcement of another address, from a LAN host that is not the gateway.
router_checks() { status_lines "Router reports a new Internet address; checking now."; }
checks=$(router_checks)
fake public 203.0.113.66
fake forge 192.168.77.3
fake public 203.0.113.2
sleep 3
[[ $(router_checks) == "$checks" ]] || fail "a forged announcement started a check"
[[ $(status_lines "Ignored a router message from 192.168.77.3") == 1 ]] ||
    fail "the forged announcement was not noted once"

# The same router announcing: seconds, not the 30 s ask.
set_public 203.0.113.3
fake public 203.0.113.3
fake announce
timed_update 203.0.113.3 10 3000 "announcing router (fake)"

# An announcement heard, a later change not announced (lost on the way): the client still
# asks the router once a minute.
set_public 203.0.113.33
fake public 203.0.113.33
timed_update 203.0.113.33 70 70000 "unannounced change behind an announcing router"

# The router restarted: PCP's announcement carries only the epoch, the client asks.
sleep 2
set_public 203.0.113.4
fake public 203.0.113.4
fake reset-epoch
fake pcp
elapsed=$(time_update 203.0.113.4 10) || fail "no update request after an epoch reset"

# Malformed answers: noted once, the client runs on.
sleep 2
fake answers malformed
fake reset-epoch
fake pcp
wait_for 5 status_at_least "neither NAT-PMP nor PCP" 1 ||
    fail "malformed answers were not noted"
if ! kill -0 "$CLIENT_PID" 2>/dev/null; then
    wait "$CLIENT_PID"
    fail "the client ended (exit status $?) before the malformed answers were done"
fi

# Carrier-grade NAT: said once, naming the address, which is never sent anywhere.
fake answers address
fake public 100.64.7.7
fake announce
wait_for 5 status_at_least "100.64.7.7 is a shared address" 1 ||
    fail "the carrier-grade NAT address was not named"
fake announce
sleep 1
[[ $(status_lines "carrier-grade NAT") == 1 ]] || fail "carrier-grade NAT said more than once"
[[ $(netns_requests "100.64.7.7") == 0 ]] || fail "the shared address reached the provider"

# Announcements forged with the gateway's own address (any LAN host can send them):
# private addresses by turns write each warning once, a few an hour in all.
for ((n = 0; n < 50; n++)); do
    fake public 10.1.1.1
    fake announce
    fake public 10.2.2.2
    fake announce
done
sleep 3
(($(status_lines "carrier-grade NAT") <= 3)) ||
    fail "alternating private addresses wrote $(status_lines "carrier-grade NAT") warnings"
# Epochs that jump back and forth, each a restart: asks a few seconds apart, not one each.
fake public 203.0.113.2
requests_before=$(grep -c '^request' "$work/fakerouter.log")
for ((n = 0; n < 50; n++)); do
    fake epoch 100000
    fake pcp
    fake reset-epoch
    fake pcp
done
sleep 4
asks=$(($(grep -c '^request' "$work/fakerouter.log") - requests_before))
note "asks after 100 PCP announcements with epochs by turns: $asks"
((asks <= 3)) || fail "100 PCP announcements brought $asks asks"
router_status "NAT-PMP, 203.0.113.2, announces changes"
stop_client
exec 3>&-
sleep 1 # the fake ends and frees its port

# 3. A hostile gateway that answers SSDP, not NAT-PMP, and serves its UPnP answers
# without end: the client's memory stays bounded and it answers all the while.
set_public 203.0.113.5
exec 4> >(exec ip netns exec "$gw" "$fakerouter" --listen 192.168.77.1 --public 203.0.113.5 \
    --interface rtg0 --upnp-port 5000 >"$work/hostile.log" 2>&1)
hostile() { echo "$*" >&4; }
hostile answers silence
peak_kb() { awk '/^VmHWM/ { print $2 }' /proc/"$CLIENT_PID"/status; }
for mode in endless-description large-description endless-soap; do
    hostile upnp "$mode"
    asked_before=$(grep -c '^description' "$work/hostile.log")
    start_client || { failures=1; exit 1; }
    # NAT-PMP's unanswered asks (under 4 s), SSDP (2 s), then the answers.
    sleep 9
    (($(grep -c '^description' "$work/hostile.log") > asked_before)) ||
        fail "$mode: the client never asked for the description"
    peak=$(peak_kb)
    note "peak memory behind a gateway serving $mode: $((peak / 1024)) MB"
    ((peak < 150 * 1024)) || fail "$mode: the client's peak memory reached $((peak / 1024)) MB"
    router_status "none found"
    stop_client
done
# A description that drips a byte every 4 s keeps an ask under way; the default route then
# moves to a working gateway (a second router at 192.168.77.3), which is asked.
exec 5> >(exec ip netns exec "$gw" "$fakerouter" --listen 192.168.77.3 --public 203.0.113.6 \
    --interface rtg0 --upnp-port 5000 >"$work/second.log" 2>&1)
echo "answers silence" >&5
echo "upnp good" >&5
hostile upnp drip-description
start_client || { failures=1; exit 1; }
sleep 8
in_lan ip route replace default via 192.168.77.3
wait_for 20 grep -q '^soap' "$work/second.log" || fail "the new gateway was never asked over UPnP"
wait_for 5 router_status_is "UPnP, 203.0.113.6, asked every 30 s" ||
    router_status "UPnP, 203.0.113.6, asked every 30 s"
stop_client
in_lan ip route replace default via 192.168.77.1
exec 4>&- 5>&-

if ((failures > 0)); then
    note "client status log:"
    cat "$work/home/logs/"* >&2
    note "miniupnpd:"
    tail -20 "$work/miniupnpd.log" >&2
    exit 1
fi
note "passed"
