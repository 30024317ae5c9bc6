#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tarvioctl's figures beside the desktop client's, from the programs as a user runs them,
# against the stand-in on 127.0.0.1:
#   - "tarvioctl status", start to exit (median of 15), beside "tarvioupdate --version";
#   - "tarvioctl update" of HOSTS hosts at LATENCY ms per request: wall time against the
#     floor (the requests it made x latency) and peak resident memory, beside the desktop
#     client (offscreen) making the same update run at its start;
#   - "tarvioctl status" handed to that running client, start to exit (median of 15);
#   - "tarvioctl get" over a tarvio.ini of about 50 MB: peak resident memory against the
#     file's size, beside "tarvioctl get" over a small file.
#   tools/bench/ctl_bench.sh BUILD-FOLDER [HOSTS] [LATENCY-MS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
hosts=${2:-200}
latency=${3:-50}
ctl=$build/client/ctl/tarvioctl
client=$build/client/shell/tarvioupdate
source "$root/scripts/standin-lib.sh"

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen TARVIO_HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$work/run"
chmod 700 "$work/run"

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# Milliseconds from start to exit, median of 15 runs.
start_to_exit_ms() {
    local i t0
    for ((i = 0; i < 15; ++i)); do
        t0=$(now_ns)
        "$@" >/dev/null 2>&1
        echo $((($(now_ns) - t0) / 1000000))
    done | median
}
# Peak resident memory (VmHWM, KiB) of a running process, read until it ends; the last
# reading stands. Read by the shell itself, ten times a second, so that the watch takes
# no time from the run it measures.
peak_kb() {
    local kb=0 key value
    while [[ -r /proc/$1/status ]]; do
        while read -r key value _; do
            [[ $key == VmHWM: ]] && kb=$value
        done <"/proc/$1/status" 2>/dev/null
        sleep 0.1
    done
    echo "$kb"
}
requests() { grep -c '^#' "$work/standin.log" || true; }
updates() { grep -c 'GET /nic/update' "$work/standin.log" || true; }
report() {
    awk -v who="$1" -v ms="$2" -v n="$3" -v l="$latency" -v kb="$4" -v note="$5" 'BEGIN {
        printf "%-8s %6d ms for %d requests, floor %d ms, ratio %.3f%s; peak RSS %.1f MB\n",
            who, ms, n, n * l, ms / (n * l), note, kb / 1024 }'
}

host_args=()
for ((i = 1; i <= hosts; ++i)); do host_args+=(--host "127.0.$((i / 250 + 1)).$((i % 250 + 1))"); done
standin_start "$build/tools/standin/tarvio-standin" "$work/standin.log" --account bench:pw \
    --ip 203.0.113.7 --latency-ms "$latency" "${host_args[@]}"
pids+=("$STANDIN_PID")
standin_ini "$work/home"
printf 'pw\n' | "$ctl" login --user bench --password-stdin >/dev/null
"$ctl" domains --fetch >/dev/null

printf '\n== tarvioctl status, start to exit, median of 15 (goal < 50 ms; reference: tarvioupdate --version)\n'
printf 'tarvioctl status        %5d ms\n' "$(start_to_exit_ms "$ctl" status)"
printf 'tarvioupdate --version  %5d ms\n' "$(start_to_exit_ms "$client" --version)"

printf '\n== update of %d hosts at %d ms per request (goal: ratio <= 1.05, peak RSS < 15 MB)\n' \
    "$hosts" "$latency"
# tarvioctl alone: detection, version check and every host, start to exit.
before=$(requests)
t0=$(now_ns)
"$ctl" update >"$work/update.out" 2>&1 &
ctl_pid=$!
kb=$(peak_kb "$ctl_pid")
wait "$ctl_pid" || { cat "$work/update.out" >&2; exit 1; }
report tarvioctl $((($(now_ns) - t0) / 1000000)) $(($(requests) - before)) "$kb" ""

# The desktop client offscreen over the same hosts, whose start-up runs the same update:
# from its start until the stand-in has seen every host's update.
before=$(requests)
done_at=$(($(updates) + hosts))
t0=$(now_ns)
"$client" >/dev/null 2>&1 &
client_pid=$!
pids+=("$client_pid")
while (($(updates) < done_at)); do sleep 0.01; done
ms=$((($(now_ns) - t0) / 1000000))
made=$(($(requests) - before))
kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$client_pid/status")
report client "$ms" "$made" "$kb" " (start-up included)"

# The same command handed to the running client, which runs it on its own state and
# answers what to print.
printf '\n== tarvioctl status handed to the running client, median of 15 (reference: alone, above)\n'
printf 'tarvioctl status        %5d ms\n' "$(start_to_exit_ms "$ctl" status)"
"$client" shutdown >/dev/null 2>&1 || true

printf '\n== tarvioctl get over a tarvio.ini of about 50 MB (goal: peak RSS a small multiple of its size)\n'
mkdir -p "$work/big"
awk 'BEGIN {
    printf "[Main]\r\nUserName=bench\r\n[Domains]\r\nCount=32767\r\n"
    for (n = 1; n <= 340000; ++n)
        printf "%d-Domain=host%d.example.net\r\n%d-UpdateURL=http://127.0.0.1:9/nic/update?host=host%d.example.net\r\n%d-CurrentIP=192.0.2.%d\r\n%d-Enabled=True\r\n", n, n, n, n, n, n % 250, n
}' >"$work/big/tarvio.ini"
for home in "$work/home" "$work/big"; do
    t0=$(now_ns)
    TARVIO_HOME=$home "$ctl" get >/dev/null &
    get_pid=$!
    kb=$(peak_kb "$get_pid")
    wait "$get_pid"
    file_kb=$(($(stat -c %s "$home/tarvio.ini") / 1024))
    awk -v ms=$((($(now_ns) - t0) / 1000000)) -v kb="$kb" -v f="$file_kb" 'BEGIN {
        printf "file %8.1f MB: %6d ms, peak RSS %6.1f MB\n", f / 1024, ms, kb / 1024 }'
done
