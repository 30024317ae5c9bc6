#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completions of tarvkeep and tarvioupdate: actions, parameters and their values,
# the services tarvkeep installed, the commands of a running copy.
#   program_completion_test.sh <folder of the completion files>
set -euo pipefail
source "$1/tarvkeep"
source "$1/tarvioupdate"
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
# A user's services: one tarvkeep installed, one of the user's own.
mkdir -p "$XDG_CONFIG_HOME/systemd/user"
printf '# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n[Unit]\n' \
    >"$XDG_CONFIG_HOME/systemd/user/TarvioHome.service"
printf '[Unit]\n' >"$XDG_CONFIG_HOME/systemd/user/TarvioOther.service"

failed=0
check() {
    local function=$1 line=$2 expected=$3
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    $function 2>/dev/null
    local got="${COMPREPLY[*]}"
    if [[ $got != "$expected" ]]; then
        echo "FAILED: '$line' completed to '$got', expected '$expected'" >&2
        failed=1
    fi
}
check _tarvkeep "tarvkeep " "-install -uninstall -help"
check _tarvkeep "tarvkeep -u" "-uninstall"
check _tarvkeep "tarvkeep -install -st" "-start="
check _tarvkeep "tarvkeep -install -start=m" "-start=manual"
check _tarvkeep "tarvkeep -install -visible=" "-visible=yes -visible=no"
check _tarvkeep "tarvkeep -install -t" "-timeout="
check _tarvkeep "tarvkeep -uninstall -" "-sname="
if ((EUID != 0)); then
    check _tarvkeep "tarvkeep -uninstall -sname=T" "-sname=TarvioHome"
fi
check _tarvioupdate "tarvioupdate " "-systray -nosystray shutdown"
check _tarvioupdate "tarvioupdate s" "shutdown"
check _tarvioupdate "tarvioupdate --" "--help --version"
check _tarvioupdate "tarvioupdate shutdown " ""
exit $failed
