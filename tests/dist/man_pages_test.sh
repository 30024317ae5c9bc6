#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages format without a warning, the tarvioctl page has a part for every
# command its help lists, and the hand-written tarvkeep page names every parameter that
# tarvkeep's parser knows.
#   man_pages_test.sh <man folder> <tarvioctl> <service/ServiceParams.cpp>
set -euo pipefail
man=$1 ctl=$2 params=$3
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

for page in "$man"/tarvioupdate.1 "$man"/tarvioctl.1 "$man"/tarvkeep.8; do
    [[ -s $page && -s $page.gz ]] || fail "$page or its .gz is missing"
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$page: $warnings"
done

commands=$("$ctl" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF && !/:$/ {print $1}')
[[ -n $commands ]] || fail "no commands in 'tarvioctl --help'"
for command in $commands; do
    grep -q "^\.SS \"tarvioctl $command" "$man/tarvioctl.1" || fail "tarvioctl.1 lacks '$command'"
done

keys=$(grep -o 'key == "[a-z]*"' "$params" | sed 's/.*"\(.*\)"/\1/')
[[ -n $keys ]] || fail "no parameter keys found in $params"
for key in $keys; do
    grep -q "\\\\-$key=" "$man/tarvkeep.8" || fail "tarvkeep.8 does not name -$key="
done
exit $failed
