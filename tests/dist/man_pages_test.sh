#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages format without a warning, the tarvioctl page has a part for every
# command its help lists and every key of its JSON output, the hand-written tarvkeep page
# names every parameter that tarvkeep's parser knows, and tarvio.ini(5) every key the
# client reads.
#   man_pages_test.sh <man folder> <tarvioctl> <service/ServiceParams.cpp> <client/store>
set -euo pipefail
man=$1 ctl=$2 params=$3 store=$4
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

for page in "$man"/tarvioupdate.1 "$man"/tarvioctl.1 "$man"/tarvkeep.8 "$man"/tarvio.ini.5; do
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
# Every key of status --json over a host list, as a bold term of the page.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf '[Domains]\r\nCount=1\r\n1-Domain=a.example\r\n1-UpdateURL=u\r\n' >"$home/tarvio.ini"
json_keys=$(TARVIO_HOME=$home XDG_RUNTIME_DIR=$home "$ctl" status --json |
    grep -o '"[a-z_]*":' | tr -d '":' | sort -u)
[[ -n $json_keys ]] || fail "no keys in 'tarvioctl status --json'"
for key in $json_keys; do
    grep -qF "\\fB$key\\fR" "$man/tarvioctl.1" || fail "tarvioctl.1 does not list '$key'"
done

# Every key the client reads from [Main] and [Servers].
ini_keys=$(grep -ho 'read("[A-Za-z]*"\|QStringLiteral("\(Firewall\|MinStart\|LogStatus\|UpdateInterval\|UserName\)")' \
    "$store"/ServerSettings.cpp "$store"/SettingsStorage.cpp | sed 's/.*("\(.*\)")*/\1/' | tr -d '"' | sort -u)
[[ -n $ini_keys ]] || fail "no tarvio.ini keys found in $store"
for key in $ini_keys Count LastVersionCheck; do
    grep -q "^\.B $key\$" "$man/tarvio.ini.5" || fail "tarvio.ini.5 does not describe $key"
done
exit $failed
