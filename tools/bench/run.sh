#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release, in build-release/ unless TARVIO_BENCH_BUILD names another
# folder) and prints every figure: the update run over 200 and 1000 hosts at 50 ms provider
# latency, tarvio.ini save and load of 1000 entries, the HTML reader's MB/s, the client's
# start-up time to its first check and its idle resident memory, with ratios against a
# simple reference where there is one; then, from reaction.sh, the time from an address
# change to the update request and the idle context switches; then, from ctl_bench.sh,
# tarvioctl's start-to-exit time and its 200-host update beside the desktop client's.
#   tools/bench/run.sh [--quick] [--baseline=BINARY]
#     --quick leaves out the 1000-host run (about 50 s) and shortens the idle count
#     --baseline=BINARY another build of tarvioupdate (say, one from main), measured beside
#       this one for the reaction to an address change and the idle context switches
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARVIO_BENCH_BUILD:-$root/build-release}
quick=0
reaction_args=()
for arg in "$@"; do
    case $arg in
    --quick)
        quick=1
        reaction_args+=(--quick)
        ;;
    --baseline=*) reaction_args+=("$arg") ;;
    *)
        echo "usage: tools/bench/run.sh [--quick] [--baseline=BINARY]" >&2
        exit 2
        ;;
    esac
done

targets=(tarvio_engine_bench store_bench tarvio_provider_bench tarvioupdate tarvio-standin
    tarvio_tray_reference tarvioctl)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIO_BUILD_TESTS=OFF \
    -DTARVIO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

section() { printf '\n== %s\n' "$*"; }
gbench() { "$@" --benchmark_counters_tabular=true 2>/dev/null | grep -v '^-*$'; }

section "Update run at 50 ms provider latency (reference: the floor, hosts x latency)"
if ((quick)); then
    "$build/tools/bench/engine/tarvio_engine_bench" --latency-ms 50 200
else
    "$build/tools/bench/engine/tarvio_engine_bench" --latency-ms 50 200 1000
fi

section "tarvio.ini: save and load of a 1000-entry domain list"
gbench "$build/tools/bench/store/store_bench" --benchmark_filter='DomainList'

section "HTML reader throughput (bytes_per_second) and the domain-list reader"
gbench "$build/tools/bench/provider/tarvio_provider_bench"

# ---- The client as a whole: start-up to its first check, idle memory ----
source "$root/scripts/standin-lib.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
standin_start "$build/tools/standin/tarvio-standin" "$work/standin.log" --ip 203.0.113.7
pids+=("$STANDIN_PID")
checks() { grep -c 'ipcheck' "$work/standin.log" || true; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Starts a program in a fresh folder and waits until the stand-in sees its IP check.
# Prints the milliseconds taken; leaves the process running with its id in $started.
start_and_time() {
    local home=$work/home.$RANDOM$RANDOM
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    standin_ini "$home"
    local before t0
    before=$(checks)
    t0=$(now_ms)
    TARVIO_HOME=$home XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen "$@" \
        >"$home/out.log" 2>&1 &
    started=$!
    pids+=("$started")
    local _
    for _ in $(seq 2000); do
        (($(checks) > before)) && break
        sleep 0.005
    done
    if (($(checks) <= before)); then
        echo "no IP check within 10 s from $1" >&2
        cat "$home/out.log" >&2
        return 1
    fi
    echo $(($(now_ms) - t0))
}
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

client=("$build/client/shell/tarvioupdate")
reference=("$build/tools/bench/shell/tarvio_tray_reference" "$STANDIN_URL/tarvio/ipcheck.asp")
rounds=5
section "Start-up to the first check, median of $rounds (offscreen; reference: a bare Qt tray program making one request)"
for ((i = 0; i < rounds; ++i)); do
    start_and_time "${client[@]}" >>"$work/client.ms"
    stop "$started"
    start_and_time "${reference[@]}" >>"$work/reference.ms"
    stop "$started"
done
client_ms=$(median <"$work/client.ms")
reference_ms=$(median <"$work/reference.ms")
printf 'client     %5d ms   (runs: %s)\n' "$client_ms" "$(tr '\n' ' ' <"$work/client.ms")"
printf 'reference  %5d ms   (runs: %s)\n' "$reference_ms" "$(tr '\n' ' ' <"$work/reference.ms")"
awk -v c="$client_ms" -v r="$reference_ms" 'BEGIN {printf "ratio      %.2f\n", c / r}'

settle=10
section "Resident memory idle in the tray, ${settle} s after the first check (offscreen)"
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
start_and_time "${client[@]}" >/dev/null
client_pid=$started
start_and_time "${reference[@]}" >/dev/null
reference_pid=$started
sleep "$settle"
client_kb=$(rss_kb "$client_pid")
reference_kb=$(rss_kb "$reference_pid")
stop "$client_pid"
stop "$reference_pid"
awk -v c="$client_kb" -v r="$reference_kb" 'BEGIN {
    printf "client     %6.1f MB\nreference  %6.1f MB\nratio      %.2f\n", c / 1024, r / 1024, c / r }'

# ---- Reaction to network changes, and the idle cost of watching for them ----
bash "$root/tools/bench/reaction.sh" "${reaction_args[@]}" "$build/client/shell/tarvioupdate" \
    "$build/tools/standin/tarvio-standin"

# ---- tarvioctl beside the desktop client: status start to exit, a 200-host update ----
bash "$root/tools/bench/ctl_bench.sh" "$build" 200 50
