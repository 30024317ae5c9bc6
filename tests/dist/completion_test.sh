#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of tarvioctl: commands, options, and the host names of tarvio.ini.
#   completion_test.sh <completion file> <folder of tarvioctl>
set -euo pipefail
source "$1"
export PATH="$2:$PATH"
TARVIO_HOME=$(mktemp -d)
export TARVIO_HOME
trap 'rm -rf "$TARVIO_HOME"' EXIT
printf '[Domains]\r\nCount=2\r\n1-Domain=home.example.net\r\n1-UpdateURL=u1\r\n2-Domain=nas.example.net\r\n2-UpdateURL=u2\r\n' \
    >"$TARVIO_HOME/tarvio.ini"
printf '[Host dyn.example]\r\nProtocol=dyndns2\r\nServer=s.example\r\n' >>"$TARVIO_HOME/tarvio.ini"

failed=0
# The completions of the command line typed so far (its last word is being completed).
check() {
    local line=$1 expected=$2
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarvioctl
    local got="${COMPREPLY[*]}"
    if [[ $got != "$expected" ]]; then
        echo "FAILED: '$line' completed to '$got', expected '$expected'" >&2
        failed=1
    fi
}
check "tarvioctl " "status login domains enable disable check update get set hosts run"
check "tarvioctl d" "domains disable"
check "tarvioctl --v" "--version"
check "tarvioctl --s" "--service"
check "tarvioctl --service " "status login domains enable disable check update get set hosts"
check "tarvioctl domains --" "--fetch --json --quiet --help"
check "tarvioctl update -" "--help"
check "tarvioctl login --user " ""
check "tarvioctl enable " "home.example.net nas.example.net dyn.example"
check "tarvioctl disable n" "nas.example.net"
check "tarvioctl disable home.example.net n" "nas.example.net"
check "tarvioctl set M" "MinStart MakerServer"
check "tarvioctl set Firewall " "on off"
check "tarvioctl set UpdateInterval " ""
check "tarvioctl get Firewall " ""
check "tarvioctl hosts " "add set remove list"
check "tarvioctl hosts list -" "--json --quiet --help"
check "tarvioctl hosts add h.example --protocol " "dyndns2 url"
check "tarvioctl hosts add h.example --protocol url --family " "ipv4 ipv6 both"
check "tarvioctl hosts add h.example --server " ""
check "tarvioctl hosts set " "dyn.example"
check "tarvioctl hosts remove d" "dyn.example"
check "tarvioctl hosts remove dyn.example " ""
check "tarvioctl hosts set dyn.example --u" "--url --user"
check "tarvioctl run " "shutdown --help"
check "tarvioctl run shutdown " ""
exit $failed
