#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The system service that tarvkeep -install writes, run where systemd does not: the test
# applies the unit's sandbox itself and runs its ExecStart (the wrapper, which starts the
# client) in network namespaces of its own, behind a fake home router:
#   - bubblewrap: a read-only system with the state and runtime folders writable, private
#     /tmp, /dev, IPC, host name and process list, the home folders hidden;
#   - setpriv: an unprivileged user of the service's own, without capabilities;
#   - tarvio-seccomp-exec: the unit's system-call filter, address families, W^X memory,
#     namespace, realtime, set-id and personality locks;
#   - the unit's environment, umask and a notify socket of the test's own.
# Every [Service] setting of the unit is either applied or named below as one that only
# systemd can apply; a setting the test does not know fails it. Inside: the start-up's
# update run against the stand-in, a network change, a router announcement, and the
# wrapper's stop through the client's shutdown; the notify socket receives READY=1,
# STATUS= and WATCHDOG=1 in that order, and STOPPING=1 at the stop.
#
# Usage: sandbox_test.sh TARVKEEP TARVIOUPDATE TARVIO-STANDIN TARVIO-FAKEROUTER SECCOMP-EXEC
# Exit status 77 (skipped), with the reason, without root, bwrap or network namespaces.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"
source "$here/../../scripts/netns-lib.sh"
tarvkeep=$1
program=$2
standin=$3
fakerouter=$4
seccomp=$5

skip() {
    echo "sandbox: skipped: $*"
    exit 77
}
[[ $(id -u) == 0 ]] || skip "the namespaces and the service's user need root"
for tool in bwrap setpriv ip systemd-analyze /usr/bin/python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (Debian: bubblewrap, util-linux, iproute2, systemd, python3)"
done
ip netns add "sbprobe$$" 2>/dev/null || skip "ip netns add is not allowed here"
ip netns del "sbprobe$$"
bwrap --ro-bind / / --unshare-pid --proc /proc true 2>/dev/null || skip "bwrap cannot make namespaces here"

svc=svcTarvioSandbox$$
lan=sblan$$
gw=sbgw$$
# The service's own user, as DynamicUser= picks one: unused, unprivileged.
uid=$((61184 + $$ % 1000))
state=/var/lib/$svc
runtime=/run/$svc
# What the test hands into the sandbox, read-only: the unit's folder, the notify socket,
# the filters' lists.
outside=/run/$svc-test
work=$(mktemp -d /tmp/tarvio-sandbox.XXXXXX)
chmod 755 "$work"
pids=()
failures=0
tidy() {
    exec 3>&- # the fake router ends with its input
    [[ -n ${service_pid:-} ]] && kill "$service_pid" 2>/dev/null
    stop_and_tidy sandbox
    ip netns del "$lan" 2>/dev/null
    ip netns del "$gw" 2>/dev/null
    rm -rf "$state" "$runtime" "$outside"
}
trap tidy EXIT
note() { echo "sandbox: $*"; }
fail() {
    echo "sandbox: FAILED: $*" >&2
    failures=$((failures + 1))
}
in_lan() { ip netns exec "$lan" "$@"; }
in_gw() { ip netns exec "$gw" "$@"; }
status_lines() { cat "$state/logs/"* 2>/dev/null | grep -c -F -- "$1"; }
status_at_least() { (($(status_lines "$1") >= $2)); }
notified() { grep -c -x -F -- "$1" "$work/notify.log"; }
notified_at_least() { (($(notified "$1") >= $2)); }
set_public() {
    echo "$1" >"$work/public.new"
    mv "$work/public.new" "$work/public"
}

# The unit, as tarvkeep writes it for root (systemd is not asked).
mkdir -m 755 "$outside" "$outside/units"
env -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u HTTPS_PROXY -u ALL_PROXY -u NO_PROXY \
    TARVKEEP_UNIT_DIR="$outside/units" TARVKEEP_SYSTEMCTL=true "$tarvkeep" -install -sname="$svc" \
    -command="$program" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "tarvkeep -install"; exit 1; }
unit=$outside/units/$svc.service

# How the test applies each setting of the unit's [Service] section.
bwrap_args=(--die-with-parent --unshare-ipc --unshare-uts --unshare-pid --unshare-cgroup-try)
seccomp_args=()
env_args=()
exec_line=
# An empty folder in place of each folder that is there.
hide() {
    local folder
    for folder in "$@"; do
        [[ -d $folder ]] && bwrap_args+=(--tmpfs "$folder")
    done
}
known_groups() {
    local group=$1 name
    systemd-analyze syscall-filter "$group" | tail -n +2 | grep -v '^ *#' | awk 'NF {print $1}' |
        while read -r name; do
            if [[ $name == @* ]]; then known_groups "$name"; else echo "$name"; fi
        done
}
while IFS= read -r line; do
    [[ $line == *=* ]] || continue
    key=${line%%=*}
    value=${line#*=}
    case $key in
    ExecStart) exec_line=$value ;;
    Environment)
        value=${value//%t/\/run}
        [[ $value == \"*\" ]] && value=${value:1:-1}
        env_args+=("$value")
        ;;
    DynamicUser) ;;                                                     # setpriv below
    StateDirectory | RuntimeDirectory) ;;                               # made and bound below
    StateDirectoryMode | RuntimeDirectoryMode) ;;                       # 0700, below
    ProtectSystem) bwrap_args=(--ro-bind / / "${bwrap_args[@]}") ;;     # strict: all read-only
    ProtectHome) hide /home /root /run/user ;;
    PrivateTmp) hide /tmp /var/tmp ;;
    PrivateDevices) bwrap_args+=(--dev /dev --symlink /run/systemd/journal/dev-log /dev/log) ;;
    DevicePolicy) ;;                                                    # the private /dev
    ProtectProc) bwrap_args+=(--proc /proc) ;;                          # its own processes only
    ProcSubset) ;;                                                      # the same /proc
    PrivateIPC | RemoveIPC | ProtectHostname | PrivateMounts) ;;        # the namespaces above
    NoNewPrivileges | CapabilityBoundingSet | AmbientCapabilities) ;;   # setpriv below
    ProtectKernelTunables | ProtectControlGroups) ;;                    # /proc/sys, /sys read-only to the user
    SystemCallFilter)
        if [[ $value == ~* ]]; then
            for group in ${value#\~}; do known_groups "$group"; done >>"$outside/deny.list"
            seccomp_args+=(--deny="$outside/deny.list")
        else
            for group in $value; do known_groups "$group"; done >>"$outside/allow.list"
            seccomp_args+=(--allow="$outside/allow.list")
        fi
        ;;
    SystemCallErrorNumber) [[ $value == EPERM ]] || { fail "the test refuses calls with EPERM, the unit with $value"; } ;;
    SystemCallArchitectures) ;;                                         # every filter refuses other architectures
    RestrictAddressFamilies) seccomp_args+=(--families="${value// /,}") ;;
    MemoryDenyWriteExecute) seccomp_args+=(--deny-write-execute) ;;
    RestrictNamespaces) seccomp_args+=(--restrict-namespaces) ;;
    RestrictRealtime) seccomp_args+=(--restrict-realtime) ;;
    RestrictSUIDSGID) seccomp_args+=(--restrict-suid-sgid) ;;
    LockPersonality) seccomp_args+=(--lock-personality) ;;
    UMask) umask_value=$value ;;
    # Only systemd can apply these: a user namespace of its own, the kernel's own locks
    # (clock, modules, kernel log) and the key ring, which an unprivileged user cannot
    # touch anyway; the service manager's own handling of its processes and their output.
    PrivateUsers | ProtectClock | ProtectKernelModules | ProtectKernelLogs | KeyringMode) ;;
    Type | NotifyAccess | WatchdogSec | Restart | RestartSec | KillMode | TimeoutStopSec) ;;
    StandardOutput | StandardError) ;;
    *) fail "the test does not apply the unit's setting $key" ;;
    esac
done < <(sed -n '/^\[Service\]/,/^\[/p' "$unit")
[[ -n $exec_line ]] || { fail "the unit has no ExecStart"; exit 1; }
# ExecStart="/path/tarvkeep" -start -sname=NAME
eval "exec_words=($exec_line)"

# The network: the client's LAN and the router's namespace.
ip netns add "$lan" && ip netns add "$gw" &&
    ip link add sbl0 netns "$lan" type veth peer name sbg0 netns "$gw" &&
    in_lan ip link set lo up && in_lan ip link set sbl0 up &&
    in_lan ip addr add 192.168.77.2/24 dev sbl0 &&
    in_lan ip route add default via 192.168.77.1 &&
    in_gw ip link set lo up && in_gw ip link set sbg0 up &&
    in_gw ip addr add 192.168.77.1/24 dev sbg0 ||
    { fail "cannot set up the namespaces"; exit 1; }

# The servers: the stand-in in the LAN, the router at the gateway, the notify socket.
set_public 203.0.113.1
printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$lan" "$standin" >"$work/standin-in-lan"
chmod +x "$work/standin-in-lan"
standin_start "$work/standin-in-lan" "$work/standin.log" --ip "@$work/public" \
    --host localhost --host 127.0.0.2 || { failures=1; exit 1; }
pids+=("$STANDIN_PID")
exec 3> >(exec ip netns exec "$gw" "$fakerouter" --listen 192.168.77.1 --public 203.0.113.1 \
    --interface sbg0 >"$work/fakerouter.log" 2>&1)
fake() { echo "$*" >&3; }
/usr/bin/python3 "$here/notify_listener.py" "$outside/notify" "$work/notify.log" &
pids+=($!)
for _ in $(seq 100); do [[ -S $outside/notify ]] && break; sleep 0.05; done

# What systemd makes for the service: its state folder with the settings, its runtime
# folder, both owned by its user.
mkdir -p "$state" "$runtime"
sample_account_ini "$state/tarvio.ini" "$STANDIN_URL" $'UpdateInterval=60\r\nLogStatus=1\r\n'
chown -R "$uid:$uid" "$state" "$runtime"
chmod 700 "$state" "$runtime"
bwrap_args+=(--bind "$state" "$state" --bind "$runtime" "$runtime"
    --ro-bind "$outside" "$outside")
# The programs stay reachable where the home folders or /tmp hide them (a build tree there).
for folder in "$(dirname "$tarvkeep")" "$(dirname "$program")" "$(dirname "$seccomp")"; do
    bwrap_args+=(--ro-bind "$folder" "$folder")
done

# In the sandbox: the command line given, as the service's user, under the unit's filters.
# A sanitized build keeps its options; LeakSanitizer's stop of the process needs ptrace,
# which the filter refuses as it should: the leaks are looked for by the rest of the suite.
sanitizers=()
[[ -n ${ASAN_OPTIONS:-} ]] && sanitizers+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
[[ -n ${UBSAN_OPTIONS:-} ]] && sanitizers+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
in_sandbox() {
    ip netns exec "$lan" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/ LANG=C.UTF-8 "${sanitizers[@]}" \
        NOTIFY_SOCKET="$outside/notify" WATCHDOG_USEC=2000000 \
        TARVKEEP_UNIT_DIR="$outside/units" "${env_args[@]}" \
        bwrap "${bwrap_args[@]}" "$@"
}
sandboxed() {
    in_sandbox -- setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all \
        --bounding-set=-all --no-new-privs -- "$seccomp" "${seccomp_args[@]}" -- "$@"
}

# The sandbox holds: what the unit forbids fails inside it.
probe=$(sandboxed /usr/bin/python3 -c '
import ctypes, errno, mmap, os, socket
libc = ctypes.CDLL(None, use_errno=True)
def refused(what, call, expected):
    if call() == -1 and ctypes.get_errno() == expected:
        return
    print(what, "was not refused")
refused("a packet socket", lambda: libc.socket(socket.AF_PACKET, socket.SOCK_RAW, 0), errno.EAFNOSUPPORT)
refused("writable and executable memory", lambda: -1 if libc.mmap(None, 4096, mmap.PROT_WRITE | mmap.PROT_EXEC, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0) in (None, -1, 2**64 - 1) else 0, errno.EPERM)
refused("a user namespace", lambda: libc.unshare(0x10000000), errno.EPERM)
refused("a new resource limit", lambda: libc.setpriority(0, 0, 5), errno.EPERM)
for path in ("/usr/lib", "/etc", "/home", os.environ["TARVIO_HOME"] + "/.."):
    try:
        open(path + "/tarvio-probe", "w")
        print("writing below", path, "was not refused")
    except OSError:
        pass
print("uid", os.getuid(), "caps", open("/proc/self/status").read().split("CapEff:")[1].split()[0])
' 2>&1)
if [[ $probe != "uid $uid caps 0000000000000000" ]]; then
    fail "the sandbox does not hold: $probe"
fi

(
    umask "${umask_value:-0077}"
    exec 3>&-
    in_sandbox --info-fd 4 -- setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        --inh-caps=-all --bounding-set=-all --no-new-privs -- "$seccomp" "${seccomp_args[@]}" \
        -- "${exec_words[@]}"
) >"$work/service.log" 2>&1 4>"$work/bwrap-info" &
service_pid=$!

if ! wait_for 30 notified_at_least READY=1 1; then
    fail "no READY=1 from the sandboxed client"
    cat "$work/service.log" >&2
    exit 1
fi
wait_for 30 netns_requests_at_least "address=203.0.113.1 " 2 ||
    fail "no start-up update run against the stand-in"
note "up: READY=1, and the start-up's update run reached the stand-in"

# A network change: a new address on the LAN's interface.
in_lan ip addr add 192.168.77.5/24 dev sbl0
wait_for 15 status_at_least "Network change detected; checking now." 1 ||
    fail "the network change was not noticed"

# The router announces a new public address.
sleep 2
set_public 203.0.113.2
fake public 203.0.113.2
fake announce
wait_for 15 status_at_least "Router reports a new Internet address; checking now." 1 ||
    fail "the router's announcement was not heard"
wait_for 15 netns_requests_at_least "address=203.0.113.2 " 2 || fail "no update run to 203.0.113.2"
wait_for 5 notified_at_least WATCHDOG=1 2 || fail "fewer than two WATCHDOG=1"
wait_for 5 grep -q -F "STATUS=203.0.113.2 · 2 hosts up to date · next check " "$work/notify.log" ||
    fail "no STATUS= with the new address"
note "a network change and a router announcement each brought a check; the hosts follow"

# The stop, as systemd makes it: SIGTERM to the wrapper, which has the client shut down.
sandbox_init=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$work/bwrap-info")
wrapper=$(cat /proc/"$sandbox_init"/task/*/children 2>/dev/null | awk '{print $1}')
if [[ -n $wrapper && $(basename "$(readlink /proc/"$wrapper"/exe)") == tarvkeep ]]; then
    kill -TERM "$wrapper"
    wait_for 30 bash -c "! kill -0 $service_pid 2>/dev/null" || fail "the service did not end"
    wait "$service_pid"
    status=$?
    service_pid=
    ((status == 0)) || fail "the service ended with status $status"
    [[ $(notified STOPPING=1) == 1 ]] || fail "no STOPPING=1 at the stop"
else
    fail "the wrapper was not found in the sandbox"
fi

# The order of the first messages, and nothing refused on the way.
first=$(grep -v -x LISTENING "$work/notify.log" | awk -F= '!seen[$1]++ {print $1}' | head -n3 | tr '\n' ' ')
[[ $first == "READY STATUS WATCHDOG " ]] || fail "the first messages came as: $first"
if grep -q -i -E 'not permitted|permission denied|read-only file system' "$work/service.log" "$state/logs/"*; then
    fail "something was refused inside the sandbox: $(grep -h -i -E 'not permitted|permission denied|read-only file system' "$work/service.log" "$state/logs/"* | head -3)"
fi
exec 3>&-
if ((failures > 0)); then
    note "service output:"
    cat "$work/service.log" >&2
    note "status log:"
    cat "$state/logs/"* >&2
    note "notify socket:"
    cat "$work/notify.log" >&2
    exit 1
fi
note "passed: the client runs, checks, hears the network and the router, and stops inside the unit's sandbox"
