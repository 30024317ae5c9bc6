#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang in a build folder of their own and runs each for the
# given number of seconds (default 60). The committed seeds in corpus/ are read, never
# written: new inputs go to the build folder, and so do crash files.
#   tools/fuzz/run.sh [seconds]        TARVIO_FUZZ_BUILD=folder to choose the build folder
set -eu

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "run.sh: the time must be a whole number of seconds, not '$seconds'" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TARVIO_FUZZ_BUILD:-${TMPDIR:-/tmp}/tarvio-fuzz-build}

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVIO_BUILD_FUZZERS=ON -DTARVIO_BUILD_TESTS=OFF -DTARVIO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzz_html_document fuzz_domain_list fuzz_update_answers \
    fuzz_route_messages fuzz_router_messages -j2

status=0
for name in html_document domain_list update_answers route_messages router_messages; do
    work="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name/"
    mkdir -p "$work" "$artifacts"
    echo "== fuzz_$name for $seconds s"
    "$build/tools/fuzz/fuzz_$name" "$work" "$here/corpus/$name" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -artifact_prefix="$artifacts" -print_final_stats=1 || status=1
done
exit $status
