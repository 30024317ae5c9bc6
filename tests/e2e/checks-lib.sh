# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts: their assertions, counted in $failures, each line
# opening with $e2e_name. A script may define on_failure to keep evidence of a failure.
note() { echo "$e2e_name: $*"; }
fail() {
    echo "$e2e_name: FAILED: $*" >&2
    failures=$((failures + 1))
    if declare -F on_failure >/dev/null; then on_failure; fi
}
# check DESCRIPTION COMMAND...: one assertion.
check() {
    local what=$1
    shift
    if "$@"; then note "ok: $what"; else fail "$what"; fi
}
# wait_for SECONDS DESCRIPTION COMMAND...: polls every 0.1 s.
wait_for() {
    local limit=$(($1 * 10)) what=$2 n
    shift 2
    for ((n = 0; n < limit; n++)); do
        "$@" && { note "ok: $what"; return 0; }
        sleep 0.1
    done
    fail "$what (waited $((limit / 10)) s)"
    return 1
}
running() { kill -0 "$1" 2>/dev/null; }
gone() { ! running "$1"; }
