#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the desktop keyring costs the client as a user starts it: process start to the
# first request at the stand-in, and resident memory 3 s after the start, with the
# password in a keyring that answers at once (the tests' own Secret Service on a private
# session bus), beside another build (say, one from before the keyring) started the same
# way with the password enciphered in tarvio.ini. Interleaved rounds; medians.
#
#   tools/bench/keyring_bench.sh BUILD BASELINE_TARVIOUPDATE [ROUNDS]
#
# With DISPLAY set the window shows there (as on a desktop, where the client has the
# session bus open for its tray and notifications anyway); otherwise it runs offscreen.
set -euo pipefail
build=$(realpath "$1")
baseline=$(realpath "$2")
rounds=${3:-15}
root=$(cd "$(dirname "$0")/../.." && pwd)
client=$build/client/shell/tarvioupdate
ctl=$build/client/ctl/tarvioctl
standin=$build/tools/standin/tarvio-standin
for program in "$client" "$ctl" "$standin" "$baseline"; do
    [[ -x $program ]] || { echo "keyring bench: $program is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tarvio-keyring-bench.XXXXXX)
pids=()
tidy() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap tidy EXIT

dbus-daemon --config-file="$root/tools/secrets/session-bus.conf" --nofork \
    --address="unix:path=$work/bus" >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/bus ]] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
# A session bus without a keyring, for the runs that keep the password in tarvio.ini.
dbus-daemon --config-file="$root/tools/secrets/session-bus.conf" --nofork \
    --address="unix:path=$work/plain-bus" >"$work/plain-bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/plain-bus ]] && break; sleep 0.05; done
/usr/bin/python3 "$root/tools/secrets/secret_service.py" >"$work/keyring.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/keyring.out" 2>/dev/null && break; sleep 0.05; done

"$standin" --port 0 --log-times --ip 203.0.113.9 --account bench:s3cret >"$work/standin.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    base=$(sed -n 's/^Serving on \(http:[^ ]*\).*/\1/p' "$work/standin.log" | head -n1)
    [[ -n $base ]] && break
    sleep 0.02
done

median() { sort -n | awk '{a[NR] = $1} END {m = (NR + 1) / 2; print (NR % 2) ? a[m] : (a[m - 0.5] + a[m + 0.5]) / 2}'; }

# One start: run <keyring|nokeyring|baseline> <round>; prints "ms-to-first-request rss-MB
# private-MB" (private: the pages of this process alone, without the shared libraries'
# pages that the desktop's other programs hold resident anyway).
run() {
    local who=$1 home=$work/$1.$2 program=$client
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    printf '[Servers]\r\nMakerServer=%s\r\nProviderAPI=%s\r\n[Main]\r\nUpdateInterval=10\r\n' \
        "$base" "$base" >"$home/tarvio.ini"
    local env=(env -u QT_QPA_PLATFORM HOME="$home" XDG_RUNTIME_DIR="$home/run"
        TARVIO_HOME="$home" TARVIO_ASK_ROUTER=0)
    [[ -n ${DISPLAY:-} ]] || env+=(QT_QPA_PLATFORM=offscreen)
    # The keyring build finds the password in the keyring (tarvio.ini holds the marker),
    # the baseline in tarvio.ini.
    printf 's3cret\n' | "${env[@]}" "$ctl" login --user bench --password-stdin >/dev/null
    if [[ $who != keyring ]]; then
        # No keyring on the session bus: the password in tarvio.ini.
        env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$work/plain-bus")
        [[ $who == baseline ]] && program=$baseline
        "${env[@]}" "$ctl" set PasswordStore file >/dev/null
        printf 's3cret\n' | "${env[@]}" "$ctl" login --user bench --password-stdin >/dev/null
    fi
    local before
    before=$(grep -c ' GET ' "$work/standin.log" || true)
    "${env[@]}" bash -c 'echo ${EPOCHREALTIME/[.,]/} >"$1"; shift; exec "$@"' _ "$home/t0" \
        "$program" >"$home/out.log" 2>&1 &
    local pid=$!
    for _ in $(seq 500); do
        (($(grep -c ' GET ' "$work/standin.log" || true) > before)) && break
        sleep 0.005
    done
    sleep 3
    local rss private first
    rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
    private=$(awk '/^Private_(Clean|Dirty):/ {kb += $2} END {printf "%.1f", kb / 1024}' \
        "/proc/$pid/smaps_rollup")
    first=$(grep ' GET ' "$work/standin.log" | sed -n "$((before + 1))p" | awk '{print $1}')
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((first - $(cat "$home/t0")) / 1000)) $rss $private"
}

for ((r = 0; r < rounds; r++)); do
    for who in keyring nokeyring baseline; do
        run "$who" "$r" >>"$work/$who.runs"
    done
done
echo "keyring: this build, the password in the keyring; nokeyring: this build, a session"
echo "bus without a keyring (tarvio.ini); baseline: $baseline, on that bus, tarvio.ini"
printf '%-10s %20s %14s %14s\n' build "start to 1st request" "RSS after 3 s" "private"
for who in keyring nokeyring baseline; do
    printf '%-10s %17s ms %11s MB %11s MB   (runs: %s)\n' "$who" \
        "$(awk '{print $1}' "$work/$who.runs" | median)" \
        "$(awk '{print $2}' "$work/$who.runs" | median)" \
        "$(awk '{print $3}' "$work/$who.runs" | median)" \
        "$(awk '{print $1}' "$work/$who.runs" | tr '\n' ' ')"
done
