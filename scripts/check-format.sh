#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked C++ file is as clang-format (with the repository's
# .clang-format) would write it; prints the difference for each file that is not and
# fails. Fix with: clang-format -i <file>...      scripts/check-format.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=$(command -v clang-format-14 || command -v clang-format) || {
    echo "check-format: clang-format is not installed" >&2
    exit 2
}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
    echo "check-format: no C++ files found (is this a git checkout?)" >&2
    exit 2
fi
differ=()
for file in "${files[@]}"; do
    if ! "$format" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" \
        "$file" -; then
        differ+=("$file")
    fi
done
if ((${#differ[@]} != 0)); then
    echo "check-format: ${#differ[@]} of ${#files[@]} files differ from clang-format's output:" >&2
    printf '  %s\n' "${differ[@]}" >&2
    echo "check-format: run  clang-format -i  on them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
