#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy with the repository's .clang-tidy over the project's own sources, using
# the compile commands of a configured and built folder (generated sources must exist).
# Any warning fails.   scripts/tidy.sh <build folder> [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tidy.sh <build folder> [jobs]}" && pwd)
jobs=${2:-2}
[[ -f $build/compile_commands.json ]] || {
    echo "tidy: $build/compile_commands.json is missing; configure and build first" >&2
    exit 2
}
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
# The programs and tools; the test suites are left out to keep the run short.
own="$root/(client|service|tools|tests)/"
"$tidy" -quiet -p "$build" -j "$jobs" -header-filter="^$own" "^$root/(client|service|tools)/.*\.cpp$" \
    >"$build/clang-tidy.log" 2>&1 && status=0 || status=$?
# Only the findings, once each (a header's finding shows for every file that includes it).
sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E ': (warning|error): ' | sort -u || true
if ((status != 0)); then
    echo "tidy: clang-tidy reported problems (full log: $build/clang-tidy.log)" >&2
    exit 1
fi
echo "tidy: no findings"
