#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer (Debug) in
# build-asan/ (or the folder given) and runs the whole test suite there. Extra arguments
# go to ctest, e.g. -R store.   scripts/sanitize.sh [build folder] [ctest options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
shift || true
jobs=$(nproc)
((jobs > 2)) && jobs=2 # the sanitized objects are big; more jobs mostly swap

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DTARVIO_WERROR=ON -DTARVIO_BUILD_BENCHMARKS=OFF \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >/dev/null
cmake --build "$build" -j"$jobs"

# Every process the tests start (the client, tarvkeep, the stand-in) inherits these.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$jobs" "$@"
