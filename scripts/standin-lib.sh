# SPDX-License-Identifier: MIT
# Sourced by the scripts that run the client against the local stand-in.
# They run it on this machine's own network, whose router is not theirs to ask.
export TARVIO_ASK_ROUTER=0
#   standin_start <tarvio-standin> <log file> [stand-in options...]
# starts it on a free port of 127.0.0.1 and sets STANDIN_PID and STANDIN_URL.
standin_start() {
    local exe=$1 log=$2
    shift 2
    "$exe" --port 0 "$@" >"$log" 2>&1 &
    STANDIN_PID=$!
    STANDIN_URL=
    local _
    for _ in $(seq 100); do
        STANDIN_URL=$(sed -n 's/^Serving on \(http:[^ ]*\).*/\1/p' "$log" | head -n1)
        [[ -n $STANDIN_URL ]] && return 0
        kill -0 "$STANDIN_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "the stand-in did not start:" >&2
    cat "$log" >&2
    return 1
}

# Writes a tarvio.ini into the folder $1 that points both servers at the stand-in.
standin_ini() {
    mkdir -p "$1"
    printf '[Servers]\nMakerServer=%s\nProviderAPI=%s\n' "$STANDIN_URL" "$STANDIN_URL" \
        >"$1/tarvio.ini"
}

# Writes the file $1 as a tarvio.ini for the stand-in at $2: both servers, the [Main]
# lines given in $3 (CR LF ended), and two of the sample account's hosts, recorded on an
# old address so that the first start updates them.
sample_account_ini() {
    local file=$1 base=$2 main=$3 n=0 host
    {
        printf '[Servers]\r\nMakerServer=%s\r\nProviderAPI=%s\r\n' "$base" "$base"
        printf '[Main]\r\n%s[Domains]\r\nCount=2\r\n' "$main"
        for host in localhost 127.0.0.2; do
            n=$((n + 1))
            printf '%s-Domain=%s\r\n%s-UpdateURL=%s/nic/update?host=%s\r\n' "$n" "$host" "$n" "$base" "$host"
            printf '%s-CurrentIP=192.0.2.10\r\n%s-Enabled=True\r\n' "$n" "$n"
        done
    } >"$file"
}

# For a test script's exit: ends the processes listed in the array pids, the last started
# first, and removes the folder $work, or keeps it and says so when $failures is not 0.
#   trap 'stop_and_tidy NAME' EXIT        NAME starts the message
stop_and_tidy() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if ((failures == 0)); then rm -rf "$work"; else echo "$1: files kept in $work"; fi
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_for SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds. (The end-to-end
# scripts' checks-lib.sh, sourced after this file, has its own that also reports.)
wait_for() {
    local limit=$(($1 * 50)) n
    shift
    for ((n = 0; n < limit; n++)); do
        "$@" && return 0
        sleep 0.02
    done
    return 1
}
