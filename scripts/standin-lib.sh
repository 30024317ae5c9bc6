# SPDX-License-Identifier: MIT
# Sourced by the scripts that run the client against the local stand-in.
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
