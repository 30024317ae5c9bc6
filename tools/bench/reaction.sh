#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the client's watch on the network gains and what it costs, as a user runs it:
#   - the time from a new address on an interface to the provider's update request, in a
#     network namespace of its own with local detection (root only; skipped with the
#     reason otherwise);
#   - the voluntary context switches of an idle client (all its threads, offscreen) over
#     2 minutes, 20 s with --quick.
# With --baseline=BINARY another build of the client (say, one from main) is measured the
# same way beside this one; --quick leaves out the baseline's reaction time, which waits
# for its timed check (up to 2 minutes).
#   tools/bench/reaction.sh [--quick] [--baseline=BINARY] TARVIOUPDATE TARVIO-STANDIN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/standin-lib.sh"
source "$here/../../scripts/netns-lib.sh"

# In the namespace: prints the milliseconds to the update request, or "none" after LIMIT s.
if [[ ${1:-} == --inside ]]; then
    client=$2 standin=$3 limit=$4
    netns_setup
    work=$(mktemp -d /tmp/tarvio-reaction.XXXXXX)
    pids=()
    failures=0
    trap 'stop_and_tidy reaction >&2' EXIT
    # The shortest interval, so that a client without the watch is measured in 2 minutes.
    netns_start_client "$client" "$standin" 1 >&2
    sleep 1
    if ! netns_time_change "$limit"; then
        echo none
        failures=1 # keeps the client's files for a look
    fi
    exit 0
fi

quick=0
baseline=
args=()
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    --baseline=*) baseline=${arg#--baseline=} ;;
    *) args+=("$arg") ;;
    esac
done
if ((${#args[@]} != 2)); then
    echo "usage: tools/bench/reaction.sh [--quick] [--baseline=BINARY] TARVIOUPDATE TARVIO-STANDIN" >&2
    exit 2
fi
client=${args[0]}
standin=${args[1]}
if [[ -n $baseline && ! -x $baseline ]]; then
    echo "reaction: the baseline $baseline is not an executable" >&2
    exit 2
fi

printf '\n== Address change to update request (network namespace, local detection)\n'
reason=$(netns_unavailable)
if [[ -n $reason ]]; then
    echo "skipped: $reason"
else
    reaction() {
        local ms
        ms=$(unshare -n -- bash "$0" --inside "$2" "$standin" "$3") || true
        case $ms in
        none) printf '%-10s no update request within %d s\n' "$1" "$3" ;;
        '' | *[!0-9]*) printf '%-10s not measured (see above)\n' "$1" ;;
        *) printf '%-10s %6d ms\n' "$1" "$ms" ;;
        esac
    }
    reaction "this build" "$client" 10
    if [[ -n $baseline ]] && ((quick)); then
        echo "baseline   left out with --quick (it waits for its timed check)"
    elif [[ -n $baseline ]]; then
        reaction "baseline" "$baseline" 150
        echo "(interval 1 minute, the change 1 s after the start-up's update)"
    fi
fi

# ---- Idle cost: the clients side by side against one stand-in, after their first check ----
work=$(mktemp -d /tmp/tarvio-idle.XXXXXX)
pids=()
failures=0
trap 'stop_and_tidy idle' EXIT
standin_start "$standin" "$work/standin.log" --ip 203.0.113.7
pids+=("$STANDIN_PID")
ipchecks() { grep -c 'ipcheck' "$work/standin.log" || true; }

# start_idle NAME BINARY: in a home of its own (interval 5 minutes: no timed check before
# the sixth minute); waits for its IP check.
start_idle() {
    local home=$work/$1 before
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    standin_ini "$home"
    before=$(ipchecks)
    TARVIO_HOME=$home XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen "$2" \
        >"$home/out.log" 2>&1 &
    pids+=($!)
    idle_pid[$1]=$!
    wait_for 10 eval '(($(ipchecks) > before))' || {
        echo "reaction: $2 made no IP check within 10 s" >&2
        cat "$home/out.log" >&2
        exit 1
    }
}
# One line per thread: id, name, voluntary context switches.
snapshot() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" \
            "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")"
    done 2>/dev/null
}
# The switches between two snapshots: the total, then per thread name. A thread that ended
# in between is left out, one that started counts from zero.
switches() {
    awk 'NR == FNR { before[$1] = $3; next }
         { d = $3 - before[$1]; total += d; by[$2] += d }
         END { printf "%6d   (", total
               sep = ""; for (name in by) { printf "%s%s %d", sep, name, by[name]; sep = ", " }
               print ")" }' "$1" "$2"
}

declare -A idle_pid
names=(this)
start_idle this "$client"
if [[ -n $baseline ]]; then
    names+=(baseline)
    start_idle baseline "$baseline"
fi
seconds=$((quick ? 20 : 120))
sleep 5 # the start-up's version check and its separator
for name in "${names[@]}"; do
    snapshot "${idle_pid[$name]}" >"$work/$name.before"
done
sleep "$seconds"
for name in "${names[@]}"; do
    snapshot "${idle_pid[$name]}" >"$work/$name.after"
done

printf '\n== Idle context switches over %d s (voluntary, all threads; offscreen, after the first check)\n' "$seconds"
for name in "${names[@]}"; do
    label=$name
    [[ $name != this ]] || label="this build"
    printf '%-10s %s\n' "$label" "$(switches "$work/$name.before" "$work/$name.after")"
done
early=$(grep -c 'checking now' "$work/this/out.log" || true)
((early == 0)) || echo "(this build brought $early checks forward meanwhile: the machine's network changed)"
