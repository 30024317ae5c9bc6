#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds, and runs every test; then the
# hardening checks: the .deb, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, clang-tidy and a short fuzzing run. Every step runs even when an earlier one failed; the end
# repeats each test suite's summary and failed tests, and the last line counts the steps.
#   TARVIO_FUZZ_SECONDS=20 (per target)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$root/build/test-logs
fuzz_seconds=${TARVIO_FUZZ_SECONDS:-20}
passed=()
failed=()

step() {
    local name=$1
    shift
    local start=$SECONDS
    echo
    echo "===== $name"
    if "$@"; then
        passed+=("$name")
        echo "===== $name: passed in $((SECONDS - start)) s"
    else
        failed+=("$name")
        echo "===== $name: FAILED after $((SECONDS - start)) s"
    fi
}

"$root/scripts/install-deps.sh" || exit 1
step "format" "$root/scripts/check-format.sh"
step "build" "$root/scripts/build.sh" "$root/build"
mkdir -p "$logs"
if [[ ! " ${failed[*]-} " =~ " build " ]]; then
    tests() (
        cd "$root/build" &&
            QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" 2>&1 |
            tee "$logs/tests.log"
    )
    step "tests" tests
    step "package" "$root/scripts/check-package.sh" "$root/build"
    step "clang-tidy" "$root/scripts/tidy.sh" "$root/build" "$(nproc)"
fi
sanitized() { "$root/scripts/sanitize.sh" "$root/build-asan" 2>&1 | tee "$logs/sanitized-tests.log"; }
step "sanitized tests" sanitized
step "fuzzing" env TARVIO_FUZZ_BUILD="$root/build-fuzz" "$root/tools/fuzz/run.sh" "$fuzz_seconds"

echo
echo "===== summary"
for log in tests sanitized-tests; do
    [[ -f $logs/$log.log ]] || continue
    echo "$log: $(grep -E 'tests passed, [0-9]+ tests failed' "$logs/$log.log" | tail -n1)"
    sed -n '/The following tests FAILED/,$p' "$logs/$log.log" | grep -E '^\s+[0-9]+ - ' || true
done
((${#failed[@]} == 0)) || echo "failed steps: ${failed[*]}"
echo "${#passed[@]} passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
