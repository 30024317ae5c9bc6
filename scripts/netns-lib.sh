# SPDX-License-Identifier: MIT
# Sourced (after standin-lib.sh) by the scripts that run the client in a network namespace
# of their own: a tun device carries a documentation address (203.0.113.x) that the
# stand-in, listening on 127.0.0.1 in the same namespace, also reports as the remote one,
# so the client chooses local detection and sees every change of the device's address.
NETNS_DEVICE=tw0
NETNS_FIRST=203.0.113.10
NETNS_SECOND=203.0.113.20

# Prints why no namespace with a tun device can be made here; prints nothing when it can.
netns_unavailable() {
    local tool
    if [[ $(id -u) != 0 ]]; then
        echo "a network namespace needs root"
        return
    fi
    for tool in unshare ip; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing (Debian: util-linux, iproute2)"
            return
        fi
    done
    if ! unshare -n true 2>/dev/null; then
        echo "unshare -n is not allowed here"
    elif ! unshare -n ip tuntap add dev "$NETNS_DEVICE" mode tun 2>/dev/null; then
        echo "ip tuntap cannot make a tun device here"
    fi
}

# Inside the namespace: loopback up, the tun device up with the first address.
netns_setup() {
    ip link set lo up &&
        ip tuntap add dev "$NETNS_DEVICE" mode tun &&
        ip link set "$NETNS_DEVICE" up &&
        ip addr add "$NETNS_FIRST/24" dev "$NETNS_DEVICE"
}

# The stand-in's requests that contain the text $1, counted.
netns_requests() { grep -c -F -- "$1" "$work/standin.log"; }
netns_requests_at_least() { (($(netns_requests "$1") >= $2)); }

# netns_start_client CLIENT STANDIN INTERVAL: starts the stand-in and the client (offscreen,
# in $work/home, update interval INTERVAL minutes) with two sample hosts recorded on an old
# address, and waits until the start-up has updated both to the first address. The
# processes are added to the array pids.
netns_start_client() {
    local client=$1 standin=$2 interval=$3
    mkdir -p "$work/home" "$work/run"
    chmod 700 "$work/run"
    standin_start "$standin" "$work/standin.log" --ip "$NETNS_FIRST" --host localhost \
        --host 127.0.0.2 || return 1
    pids+=("$STANDIN_PID")
    sample_account_ini "$work/home/tarvio.ini" "$STANDIN_URL" \
        "UpdateInterval=$interval"$'\r\nLogStatus=1\r\n'
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TARVIO_HOME="$work/home" \
        XDG_RUNTIME_DIR="$work/run" "$client" >"$work/client.log" 2>&1 &
    pids+=($!)
    if ! wait_for 30 netns_requests_at_least "address=$NETNS_FIRST " 2; then
        echo "no start-up update to $NETNS_FIRST:" >&2
        cat "$work/client.log" "$work/home/logs/"* >&2
        return 1
    fi
}

# netns_time_change LIMIT: replaces the first address by the second and prints the
# milliseconds until the stand-in receives the update request for it; fails after LIMIT
# seconds without one.
netns_time_change() {
    local t0
    ip addr del "$NETNS_FIRST/24" dev "$NETNS_DEVICE"
    t0=$(now_ms)
    ip addr add "$NETNS_SECOND/24" dev "$NETNS_DEVICE"
    wait_for "$1" netns_requests_at_least "address=$NETNS_SECOND " 1 || return 1
    echo $(($(now_ms) - t0))
}
