#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release, in build-release/ unless TARVIO_BENCH_BUILD names another
# folder) and prints every figure: the engine's update run over 200 and 1000 hosts at 50 ms
# provider latency, tarvio.ini save and load of 1000 entries, the HTML reader's MB/s, then
# the whole program as a user runs it (tools/bench/program.sh: update runs, CPU per host,
# start-up, idle memory and wake-ups, the domain-list download) beside inadyn and a bare Qt
# tray program, with the ratios; then, from reaction.sh, the time from an address change
# to the update request and the idle context switches; then, from the home-router namespace
# test, the same behind miniupnpd and a fake router; then, from ctl_bench.sh,
# tarvioctl's start-to-exit time and its 200-host update beside the desktop client's.
#   tools/bench/run.sh [--quick] [--baseline=BINARY]   everything; --quick: fewer rounds, no
#                                                  1000-host engine run, 20 s of idle
#   tools/bench/run.sh --program [--quick] [--baseline=BINARY] [PART...]
#                                                  the whole program only (PARTs: see
#                                                  program.sh), e.g. --program download
#     --baseline=BINARY another build of tarvioupdate (say, one from main), measured beside
#       this one in the same rounds
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARVIO_BENCH_BUILD:-$root/build-release}
quick=0
program_only=0
program_args=()
reaction_args=()
for arg in "$@"; do
    case $arg in
    --quick)
        quick=1
        program_args+=(--quick)
        reaction_args+=(--quick)
        ;;
    --baseline=*)
        program_args+=("$arg")
        reaction_args+=("$arg")
        ;;
    --program) program_only=1 ;;
    update200 | update500 | start | idle | download)
        ((program_only)) || {
            echo "tools/bench/run.sh: $arg needs --program" >&2
            exit 2
        }
        program_args+=("$arg")
        ;;
    *)
        echo "usage: tools/bench/run.sh [--quick] [--baseline=BINARY] | --program [--quick]" \
            "[--baseline=BINARY] [PART...]" >&2
        exit 2
        ;;
    esac
done

targets=(tarvio_engine_bench store_bench tarvio_provider_bench tarvioupdate tarvio-standin
    tarvio_tray_reference tarvio_core_reference tarvioctl tarvio-fakerouter)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIO_BUILD_TESTS=OFF \
    -DTARVIO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
if ((program_only)); then
    exec "$root/tools/bench/program.sh" "$build" "${program_args[@]}"
fi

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

# ---- The whole program as a user runs it, beside inadyn and a bare Qt tray program ----
"$root/tools/bench/program.sh" "$build" "${program_args[@]}"

# ---- Reaction to network changes, and the idle cost of watching for them ----
bash "$root/tools/bench/reaction.sh" "${reaction_args[@]}" "$build/client/shell/tarvioupdate" \
    "$build/tools/standin/tarvio-standin"

# ---- Behind a home router: its address change to the update request, and the idle cost ----
printf '\n== Home router: address change to update request, idle context switches\n'
TARVIO_ROUTER_IDLE_SECONDS=$((quick ? 20 : 120)) bash "$root/tests/e2e/router_test.sh" \
    "$build/client/shell/tarvioupdate" "$build/tools/standin/tarvio-standin" \
    "$build/tests/fakerouter/tarvio-fakerouter" "$build/client/ctl/tarvioctl" | grep -E 'ms$|context switches|skipped' || true

# ---- tarvioctl beside the desktop client: status start to exit, a 200-host update ----
bash "$root/tools/bench/ctl_bench.sh" "$build" 200 50
