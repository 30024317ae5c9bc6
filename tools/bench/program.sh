#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole program as a user runs it, against the local stand-in on 127.0.0.1, side by
# side with a bare Qt tray program (tools/bench/shell) and with inadyn (Debian's package,
# configured with a custom provider at the same stand-in). Every client starts fresh with
# a forced update of every host; a run is timed from the process start to the stand-in's
# last answer, read from the stand-in's own time-stamped request log. CPU is the
# process's user and system time (all threads) right after that answer.
#
#   tools/bench/program.sh BUILD [--quick] [--baseline=BINARY [--baseline=BINARY]] [--perf DIR]
#                          [PART...]
#
# BUILD holds a Release build of tarvioupdate, tarvioctl, tarvio-standin,
# tarvio_tray_reference and tarvio_core_reference (tools/bench/run.sh makes it). Windows are shown on a virtual
# display (Xvfb) with a tray host (trayer); "offscreen" runs use Qt's offscreen platform;
# the idle part also runs the client without a window (tarvioctl run, "tarvio-headless"). --quick: fewer rounds, the
# download of 10,000 hosts only, and 20 s instead of 2 minutes for the idle wake-ups.
# --baseline=BINARY: another build of tarvioupdate (say, one from main) runs beside this
# one in every round ("baseline" rows; a second --baseline adds "baseline2" rows). PARTs
# (default: all of them): update200, update500, start, idle, download. --perf DIR: every
# update and download run of the clients also records a profile (perf record, DWARF call
# graphs) into DIR; its times are then not comparable. The idle part also runs the bare
# program with a plain window of the client's kinds of controls ("window-shown"), to tell
# what any window on screen costs.
set -euo pipefail
# The client runs on this machine's own network here, whose router is not ours to ask.
export TARVIO_ASK_ROUTER=0
build=$1
shift
quick=0
parts=()
perf_dir=
baselines=()
while (($#)); do
    arg=$1
    shift
    case $arg in
    --quick) quick=1 ;;
    --baseline=*)
        baselines+=("$(realpath "${arg#--baseline=}")")
        [[ -x ${baselines[-1]} ]] || {
            echo "program bench: the baseline ${baselines[-1]} is not an executable" >&2
            exit 2
        }
        ;;
    --perf)
        perf_dir=$(realpath "${1:?--perf needs a folder}")
        mkdir -p "$perf_dir"
        shift
        ;;
    update200 | update500 | start | idle | download) parts+=("$arg") ;;
    *)
        echo "usage: program.sh BUILD [--quick] [--baseline=BINARY]... [--perf DIR]" \
            "[update200|update500|start|idle|download...]" >&2
        exit 2
        ;;
    esac
done
((${#parts[@]})) || parts=(update200 update500 start idle download)
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }

client=$build/client/shell/tarvioupdate
ctl=$build/client/ctl/tarvioctl
standin=$build/tools/standin/tarvio-standin
reference=$build/tools/bench/shell/tarvio_tray_reference
core_reference=$build/tools/bench/shell/tarvio_core_reference
# Lists of 5,000, 10,000 and 20,000 hosts show whether the download grows linearly; the
# answer for 40,000 is over the client's 2 MB cap on an answer and is refused.
rounds=5 idle_s=120 download_rounds=3 download_sizes=(5000 10000 20000)
((quick)) && rounds=3 idle_s=20 download_rounds=1 download_sizes=(10000)
# The builds of the client measured: this one, and the baselines beside it.
builds=(tarvio)
((${#baselines[@]} > 0)) && builds+=(baseline)
((${#baselines[@]} > 1)) && builds+=(baseline2)
remote_ip=203.0.113.7

# inadyn and the desktop tools come from Debian; installed here when missing.
needed=()
command -v inadyn >/dev/null || needed+=(inadyn)
command -v Xvfb >/dev/null || needed+=(xvfb)
command -v trayer >/dev/null || needed+=(trayer)
command -v xdotool >/dev/null || needed+=(xdotool)
if ((${#needed[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "program bench: missing ${needed[*]}; install them (apt-get) or run as root" >&2
        exit 1
    fi
    apt-get install -y --no-install-recommends "${needed[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/tarvio-bench.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

section() { printf '\n== %s\n' "$*"; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# The virtual display and its tray host, shared by every shown run.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=:$(head -1 "$work/display")
DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 32 \
    --tint 0x303030 --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)

# Host names that resolve without asking a name server: dotted quads of 127/8.
host_names() {
    local i
    for ((i = 0; i < $1; i++)); do echo "127.1.$((i / 250)).$((i % 250 + 1))"; done
}

# A fresh stand-in: standin <log> <latency ms> <hosts> [options]. Sets base.
standin_up() {
    local log=$1 latency=$2 n=$3
    shift 3
    local args=() name
    while read -r name; do args+=(--host "$name"); done < <(host_names "$n")
    "$standin" --port 0 --log-times --ip $remote_ip --latency-ms "$latency" "${args[@]}" "$@" \
        >"$log" 2>&1 &
    standin_pid=$!
    pids+=("$standin_pid")
    base=
    for _ in $(seq 200); do
        base=$(sed -n 's/^Serving on \(http:[^ ]*\).*/\1/p' "$log" 2>/dev/null | head -n1 || true)
        [[ -n $base ]] && return 0
        sleep 0.02
    done
    echo "the stand-in did not start" >&2
    cat "$log" >&2
    return 1
}

# tarvio.ini for the stand-in at $base: tarvio_ini <folder> <hosts> [[Main] lines].
tarvio_ini() {
    local n=0 name
    mkdir -p "$1/run"
    chmod 700 "$1/run"
    {
        printf '[Servers]\r\nMakerServer=%s\r\nProviderAPI=%s\r\n' "$base" "$base"
        printf '[Main]\r\nUpdateInterval=10\r\nLogStatus=1\r\n%s' "${3:-}"
        printf '[Domains]\r\nCount=%d\r\n' "$2"
        while read -r name; do
            n=$((n + 1))
            printf '%d-Domain=%s\r\n%d-UpdateURL=%s/nic/update?host=%s\r\n' \
                $n "$name" $n "$base" "$name"
            printf '%d-CurrentIP=192.0.2.10\r\n%d-Enabled=True\r\n' $n $n
        done < <(host_names "$2")
    } >"$1/tarvio.ini"
}

# inadyn.conf for the stand-in at $base: inadyn_conf <file> <hosts>. inadyn takes at most
# 50 names per provider section, so the hosts are spread over sections of 50, each of
# which asks the IP-check page once.
inadyn_conf() {
    local port=${base##*:}
    echo "period = 600" >"$1"
    host_names "$2" | sed 's/.*/"&"/' | paste -d, - - - - - - - - - - | paste -d, - - - - - |
        sed 's/,*$//' | awk -v port="$port" '{
            print "custom bench" NR " {"
            print "    ssl = false"
            print "    checkip-ssl = false"
            print "    checkip-server = 127.0.0.1:" port
            print "    checkip-path = /tarvio/ipcheck.asp"
            print "    ddns-server = 127.0.0.1:" port
            print "    ddns-path = \"/nic/update?host=%h&address=%i\""
            print "    username = bench"
            print "    password = bench"
            print "    hostname = { " $0 " }"
            print "}"
        }' >>"$1"
}

# Starts a program in the background, its start time (epoch microseconds) in $t0 and its
# process id in $started: launch <offscreen|shown> <home> <command...>.
launch() {
    local mode=$1 home=$2
    shift 2
    local env=(env -u QT_QPA_PLATFORM HOME="$home" XDG_RUNTIME_DIR="$home/run"
        TARVIO_HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state")
    if [[ $mode == offscreen ]]; then
        env+=(QT_QPA_PLATFORM=offscreen)
    else
        env+=(DISPLAY="$display")
    fi
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    ("${env[@]}" bash -c 'echo ${EPOCHREALTIME/[.,]/} >"$1"; shift; exec "$@"' _ \
        "$home/t0" "$@" >"$home/out.log" 2>&1) &
    started=$!
    pids+=("$started")
    for _ in $(seq 500); do [[ -s $home/t0 ]] && break; sleep 0.002; done
    t0=$(cat "$home/t0")
}

# The binary of a build: binary <tarvio|baseline|baseline2>.
binary() {
    case $1 in
    baseline) echo "${baselines[0]}" ;;
    baseline2) echo "${baselines[1]}" ;;
    *) echo "$client" ;;
    esac
}

# A build's command, under perf when profiles are asked for: profiled <build> <name>.
profiled() {
    if [[ -n $perf_dir ]]; then
        echo perf record -q -F 1000 --call-graph dwarf,16384 -o "$perf_dir/$2.data" -- \
            "$(binary "$1")"
    else
        binary "$1"
    fi
}

# CPU of a process and all its threads so far (also those that have ended), in
# milliseconds: the process's CPU clock, which counts nanoseconds. (/proc/PID/stat counts
# clock ticks of 10 ms, a third of a whole 500-host run.)
cpu_ms() {
    python3 -c 'import sys, time
pid = int(sys.argv[1])
print("%.2f" % (time.clock_gettime_ns((~pid << 3) | 2) / 1e6))' "$1"
}

# Waits until the stand-in's log holds $2 answers whose target contains $3; returns 2 when
# the process $watched (when set) has ended before.
wait_answers() {
    local log=$1 count=$2 what=$3 limit=${4:-600}
    local deadline=$((SECONDS + limit))
    while (($(grep -c -F -- " answered $what" "$log" || true) < count)); do
        if ((SECONDS > deadline)); then
            echo "timed out waiting for $count answers to $what" >&2
            return 1
        fi
        if [[ -n ${watched:-} && $(awk '{print $3}' "/proc/$watched/stat" 2>/dev/null) == Z ]]; then
            return 2
        fi
        sleep 0.01
    done
}

# From a stand-in log and a start time: wall ms to the last answer, requests, ms to the
# first request, the longest and the median pause between an answer and the next request
# of the update run (a host's answer to the next host's request), the pauses over 5 ms, and
# the ms the stand-in itself took to answer, all requests together (its latency as its timers
# kept it: the floor that no client can beat).
timing() {
    local med
    med=$(awk '$2 ~ /^#/ && $3 == "answered" {a = ($4 ~ /^\/nic\/update/) ? $1 : 0; next}
        $2 ~ /^#/ && $3 == "GET" {if (a && $4 ~ /^\/nic\/update/) print ($1 - a) / 1000; a = 0}' \
        "$1" | median)
    awk -v t0="$2" -v med="${med:-0}" '
        $2 ~ /^#/ && $3 == "answered" {
            last = $1
            answered = ($4 ~ /^\/nic\/update/) ? $1 : 0
            if ($2 in asked) served += $1 - asked[$2]
            delete asked[$2]
            next
        }
        $2 ~ /^#/ && $3 == "GET" {
            asked[$2] = $1
            if (!n++) first = $1
            if (answered && $4 ~ /^\/nic\/update/) {
                if ($1 - answered > max) max = $1 - answered
                if ($1 - answered > 5000) stalls++
            }
            answered = 0
        }
        END {printf "%.1f %d %.1f %.2f %.2f %d %.1f\n", (last - t0) / 1000, n,
            (first - t0) / 1000, max / 1000, med, stalls, served / 1000}' "$1"
}

# One forced update of every host: update_run <tarvio-offscreen|tarvio-shown|baseline-...|
# inadyn> <hosts> <latency ms>. Prints: wall-ms requests first-request-ms max-gap-ms
# median-gap-ms stalls served-ms cpu-ms.
update_run() {
    local who=$1 n=$2 latency=$3 dir attempt outcome
    for attempt in 1 2 3; do
        dir=$(mktemp -d "$work/run.XXXXXX")
        standin_up "$dir/standin.log" "$latency" "$n"
        case $who in
        tarvio-headless)
            tarvio_ini "$home" 5
            launch offscreen "$home" "$ctl" run
            ;;
        tarvio-* | baseline*-*)
            tarvio_ini "$dir" "$n"
            # shellcheck disable=SC2046
            launch "${who#*-}" "$dir" $(profiled "${who%%-*}" "$who.$n.$latency")
            ;;
        inadyn)
            inadyn_conf "$dir/inadyn.conf" "$n"
            launch offscreen "$dir" inadyn --force -n -f "$dir/inadyn.conf" \
                --cache-dir "$dir/cache" -P "$dir/inadyn.pid"
            ;;
        esac
        outcome=0
        watched=$started wait_answers "$dir/standin.log" "$n" "/nic/update?" || outcome=$?
        ((outcome != 1)) || return 1
        ((outcome == 2)) || break
        # Something outside ended the client (a signal from another program on a shared
        # machine): the run is taken again, and its last lines shown.
        echo "program bench: $who ended before its last answer (attempt $attempt):" \
            "$(tail -n 1 "$dir/out.log")" >&2
        stop "$started"
        stop "$standin_pid"
        rm -rf "$dir"
    done
    ((outcome == 0)) || return 1
    # The run's end (its summary and last entries) belongs to it.
    sleep 0.3
    local cpu
    cpu=$(cpu_ms "$started")
    stop "$started"
    stop "$standin_pid"
    echo "$(timing "$dir/standin.log" "$t0") $cpu"
    rm -rf "$dir"
}

# Runs the update for every client $rounds times, interleaved, and prints the medians.
compare_runs() {
    local n=$1 latency=$2 who r
    shift 2
    for ((r = 0; r < rounds; r++)); do
        for who in "$@"; do update_run "$who" "$n" "$latency" >>"$work/$who.$n.$latency"; done
    done
    # floor-x: wall over requests x latency; served-x: wall over the stand-in's own answer
    # times (its timers fire a little late on a busy machine).
    printf '%-19s %8s %5s %7s %9s %8s %8s %7s %7s %9s %8s\n' client wall-ms reqs floor-x \
        served-x max-gap med-gap stalls cpu-ms cpu/host first-ms
    for who in "$@"; do
        local f=$work/$who.$n.$latency col
        local -a m=()
        for col in 1 2 3 4 5 6 7 8; do m+=("$(awk -v c=$col '{print $c}' "$f" | median)"); done
        local floor=$((m[1] * latency))
        printf '%-19s %8.0f %5d %7s %9s %8.2f %8.2f %7d %7.1f %9.3f %8.1f\n' "$who" "${m[0]}" \
            "${m[1]}" "$( ((latency > 0)) && ratio "${m[0]}" "$floor" || echo -)" \
            "$( ((latency > 0)) && ratio "${m[0]}" "${m[6]}" || echo -)" "${m[3]}" "${m[4]}" \
            "${m[5]}" "${m[7]}" \
            "$(awk -v c="${m[7]}" -v n="$n" 'BEGIN {printf "%.3f", c / n}')" "${m[2]}"
        echo "  rounds (wall/cpu/max-gap): $(awk '{printf "%s/%s/%s ", $1, $8, $4}' "$f")"
    done
}

# Every build shown and offscreen, then inadyn.
update_clients() {
    local mode b
    for mode in shown offscreen; do
        for b in "${builds[@]}"; do echo "$b-$mode"; done
    done
    echo inadyn
}

part_update200() {
    section "200 hosts, 50 ms per request: wall / (requests x 50 ms), pauses between a host's" \
        "answer and the next host's request, stalls over 5 ms (medians of $rounds" \
        "interleaved rounds)"
    # shellcheck disable=SC2046
    compare_runs 200 50 $(update_clients)
}

part_update500() {
    section "500 hosts, no latency: wall and CPU per host (medians of $rounds interleaved" \
        "rounds)"
    # shellcheck disable=SC2046
    compare_runs 500 0 $(update_clients)
}

# ---- Start-up: process start to the first request, against the bare tray program ----
first_request() {
    local who=$1 mode=$2 dir
    dir=$(mktemp -d "$work/start.XXXXXX")
    standin_up "$dir/standin.log" 0 0
    if [[ $who != reference ]]; then
        tarvio_ini "$dir" 0
        launch "$mode" "$dir" "$(binary "$who")"
    else
        launch "$mode" "$dir" "$reference" "$base/tarvio/ipcheck.asp"
    fi
    wait_answers "$dir/standin.log" 1 "/tarvio/ipcheck.asp" 20
    timing "$dir/standin.log" "$t0" | awk '{print $3}'
    stop "$started"
    stop "$standin_pid"
    rm -rf "$dir"
}

part_start() {
    section "Start to the first request, median of $rounds (reference: a bare Qt tray program" \
        "making one request)"
    local mode r who c ref
    for mode in offscreen shown; do
        for ((r = 0; r < rounds; r++)); do
            for who in "${builds[@]}" reference; do
                first_request "$who" $mode >>"$work/first.$who.$mode"
            done
        done
        ref=$(median <"$work/first.reference.$mode")
        for who in "${builds[@]}" reference; do
            c=$(median <"$work/first.$who.$mode")
            printf '%-9s %-9s %6.1f ms  ratio to reference %s   (runs: %s)\n' "$mode" "$who" \
                "$c" "$(ratio "$c" "$ref")" "$(tr '\n' ' ' <"$work/first.$who.$mode")"
        done
    done
}

# ---- Idle: resident memory and wake-ups ----
# Context switches (voluntary and not) of each thread, "tid count" per line: each is a
# wake-up.
thread_switches() {
    local status
    for status in /proc/"$1"/task/*/status; do
        awk -v tid="$(basename "$(dirname "$status")")" \
            '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print tid, s + 0}' "$status" \
            2>/dev/null || true
    done
}
# Wake-ups between two snapshots; a thread that ended in between woke at least to end.
wakeups() {
    awk 'NR == FNR {before[$1] = $2; next}
        {total += $2 - before[$1]; seen[$1] = 1}
        END {for (t in before) if (!(t in seen)) total++; print total + 0}' "$1" "$2"
}
rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

part_idle() {
    section "Idle: resident memory 10 s after start-up, wake-ups over the next $idle_s s"
    local dir=$work/idle who home ref
    mkdir -p "$dir"
    standin_up "$dir/standin.log" 0 5
    local -A idle_pid rss
    local -a programs=() b
    for b in "${builds[@]}"; do programs+=("$b-offscreen" "$b-shown" "$b-minimized"); done
    # The client without a window (tarvioctl run), beside the window's offscreen run and
    # beside the bare program without a window ("reference-core").
    programs+=(tarvio-headless reference-core reference-offscreen reference-shown window-shown
        inadyn)
    for who in "${programs[@]}"; do
        home=$dir/$who
        mkdir -p "$home"
        case $who in
        *-minimized)
            tarvio_ini "$home" 5 $'MinStart=1\r\n'
            launch shown "$home" "$(binary "${who%%-*}")"
            ;;
        tarvio-headless)
            tarvio_ini "$home" 5
            launch offscreen "$home" "$ctl" run
            ;;
        tarvio-* | baseline*-*)
            tarvio_ini "$home" 5
            launch "${who#*-}" "$home" "$(binary "${who%%-*}")"
            ;;
        reference-core) launch offscreen "$home" "$core_reference" "$base/tarvio/ipcheck.asp" ;;
        reference-*) launch "${who#reference-}" "$home" "$reference" "$base/tarvio/ipcheck.asp" ;;
        window-shown) launch shown "$home" "$reference" --window "$base/tarvio/ipcheck.asp" ;;
        inadyn)
            inadyn_conf "$home/inadyn.conf" 5
            launch offscreen "$home" inadyn --force -n -f "$home/inadyn.conf" \
                --cache-dir "$home/cache" -P "$home/inadyn.pid"
            ;;
        esac
        idle_pid[$who]=$started
    done
    sleep 10
    for who in "${!idle_pid[@]}"; do
        rss[$who]=$(rss_mb "${idle_pid[$who]}")
        thread_switches "${idle_pid[$who]}" >"$dir/$who.before"
    done
    sleep "$idle_s"
    # "window-shown" is the bare program with a plain window of the same kinds of controls:
    # the second ratio tells what a window on screen costs from what the client adds.
    printf '%-20s %8s %13s %16s %10s\n' program rss-MB "ratio-to-ref" "ratio-to-window" \
        wake-ups
    local window
    for who in "${programs[@]}"; do
        thread_switches "${idle_pid[$who]}" >"$dir/$who.after"
        window=
        case $who in
        *offscreen | *headless) ref=${rss[reference-offscreen]} ;;
        inadyn | reference-core) ref= ;;
        *) ref=${rss[reference-shown]} window=${rss[window-shown]} ;;
        esac
        printf '%-20s %8s %13s %16s %10d\n' "$who" "${rss[$who]}" \
            "$([[ -n $ref ]] && ratio "${rss[$who]}" "$ref" || echo -)" \
            "$([[ -n $window ]] && ratio "${rss[$who]}" "$window" || echo -)" \
            "$(wakeups "$dir/$who.before" "$dir/$who.after")"
    done
    printf 'tarvioctl run beside the window offscreen: %s of its resident memory (goal: at most 0.60)\n' \
        "$(ratio "${rss[tarvio-headless]}" "${rss[tarvio-offscreen]}")"
    printf 'the bare program without a window beside the window offscreen: %s (0.60 of it: %s MB)\n' \
        "$(ratio "${rss[reference-core]}" "${rss[tarvio-offscreen]}")" \
        "$(awk -v w="${rss[tarvio-offscreen]}" 'BEGIN {printf "%.1f", w * 0.6}')"
    for who in "${!idle_pid[@]}"; do stop "${idle_pid[$who]}"; done
    stop "$standin_pid"
}

# ---- The domain-list download with the window shown ----
# Clicks "Get Domain List" on the Settings page (places as in tests/e2e/desktop_test.sh) and
# waits until tarvio.ini holds the whole list: download_run <build> <hosts>. Prints: ms from
# the click to the save, CPU ms.
download_run() {
    local build=$1 n=$2 dir window=
    dir=$(mktemp -d "$work/download.XXXXXX")
    standin_up "$dir/standin.log" 0 "$n" --account bench:
    tarvio_ini "$dir" 0 $'UserName=bench\r\n'
    # shellcheck disable=SC2046
    launch shown "$dir" $(profiled "$build" "$build.download.$n")
    wait_answers "$dir/standin.log" 1 "/tarvio/update.php" 20
    for _ in $(seq 100); do
        window=$(DISPLAY=$display xdotool search --onlyvisible --name "Tarvio Update v" | head -1)
        [[ -n $window ]] && break
        sleep 0.1
    done
    DISPLAY=$display xdotool windowmove "$window" 0 0
    sleep 0.5
    DISPLAY=$display xdotool mousemove 137 43 click 1
    sleep 0.5
    local start cpu0 saved
    cpu0=$(cpu_ms "$started")
    start=${EPOCHREALTIME/[.,]/}
    DISPLAY=$display xdotool mousemove 405 73 click 1
    local deadline=$((SECONDS + 900))
    until grep -q "^Count=$n"$'\r' "$dir/tarvio.ini"; do
        ((SECONDS < deadline)) || { echo "download of $n hosts timed out" >&2; return 1; }
        sleep 0.02
    done
    saved=$(stat -c %.6Y "$dir/tarvio.ini")
    saved=${saved/[.,]/}
    echo "$(((saved - start) / 1000)) $(awk -v a="$(cpu_ms "$started")" -v b="$cpu0" \
        'BEGIN {print a - b}')"
    stop "$started"
    stop "$standin_pid"
    rm -rf "$dir"
}

part_download() {
    section "Domain-list download, window shown: click to the list saved (median of" \
        "$download_rounds interleaved rounds for 10,000 hosts, one run for the other sizes)"
    local n r b f
    for n in "${download_sizes[@]}"; do
        for ((r = 0; r < (n == 10000 ? download_rounds : 1); r++)); do
            for b in "${builds[@]}"; do download_run "$b" "$n" >>"$work/download.$b.$n"; done
        done
        for b in "${builds[@]}"; do
            f=$work/download.$b.$n
            printf '%-9s %6d hosts: %8.0f ms, CPU %6.0f ms, %6.1f us per host   (runs: %s)\n' \
                "$b" "$n" "$(awk '{print $1}' "$f" | median)" "$(awk '{print $2}' "$f" | median)" \
                "$(awk '{print $1}' "$f" | median | awk -v n="$n" '{print $1 * 1000 / n}')" \
                "$(awk '{printf "%s ", $1}' "$f")"
        done
    done
}

for part in "${parts[@]}"; do "part_$part"; done
