#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb from a build folder (default build/), installs it with dpkg, checks the
# installed files and that the programs run, removes it and checks that nothing is left
# but the services tarvkeep installed, which a purge then stops and removes. Installing
# needs root; without it only the package is built and looked into.
#   scripts/check-package.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pkg=tarvioupdate
say() { echo "check-package: $*"; }
fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target tarvioupdate tarvioctl tarvkeep tarvio-standin man_pages >/dev/null
rm -f "$build"/${pkg}_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || {
    cat "$build/cpack.log" >&2
    fail "cpack could not build the package"
}
deb=$(ls "$build"/${pkg}_*.deb)
say "built $(basename "$deb")"

expected=(
    /usr/bin/tarvioupdate
    /usr/bin/tarvioctl
    /usr/bin/tarvkeep
    /usr/share/man/man1/tarvioupdate.1.gz
    /usr/share/man/man1/tarvioctl.1.gz
    /usr/share/man/man5/tarvio.ini.5.gz
    /usr/share/man/man8/tarvkeep.8.gz
    /usr/share/bash-completion/completions/tarvioctl
    /usr/share/applications/tarvioupdate.desktop
    /usr/share/icons/hicolor/16x16/apps/tarvioupdate.png
    /usr/share/icons/hicolor/32x32/apps/tarvioupdate.png
    /usr/share/icons/hicolor/64x64/apps/tarvioupdate.png
    /usr/share/tarvioupdate/autostart/tarvioupdate.desktop
    /usr/share/doc/tarvioupdate/copyright
)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||')
for f in "${expected[@]}"; do
    grep -qx "$f" <<<"$contents" || fail "$f is missing from the package"
done
# Starting with every user's session is each user's own choice.
if grep -q '^/etc/' <<<"$contents"; then
    fail "the package installs into /etc: $(grep '^/etc/' <<<"$contents" | tr '\n' ' ')"
fi
head -n1 "$root/dist/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "dist/copyright is not in Debian's machine-readable format"
dpkg-deb -I "$deb" postrm >/dev/null || fail "the package has no postrm"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/dist/tarvioupdate.desktop" "$root/dist/tarvioupdate-autostart.desktop"
fi

if [[ $(id -u) -ne 0 ]]; then
    say "skipped dpkg -i and dpkg -r: they need root"
    exit 0
fi
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    say "skipped dpkg -i and dpkg -r: $pkg is already installed on this machine"
    exit 0
fi

work=$(mktemp -d)
standin_pid=
client_pid=
cleanup() {
    [[ -n $client_pid ]] && kill "$client_pid" 2>/dev/null || true
    [[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null || true
    if dpkg-query -W "$pkg" >/dev/null 2>&1; then
        dpkg -P "$pkg" >/dev/null 2>&1 || true
    fi
    # What the package's check wrote into the machine's unit folder.
    rm -f /etc/systemd/system/svcTarvioPkg* /etc/systemd/system/multi-user.target.wants/svcTarvioPkg*
    rm -rf "$work"
}
trap cleanup EXIT

dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 || {
    cat "$work/dpkg-i.log" >&2
    fail "dpkg -i"
}
for f in "${expected[@]}"; do
    [[ -f $f ]] || fail "$f was not installed"
done
[[ -x /usr/bin/tarvioupdate && -x /usr/bin/tarvioctl && -x /usr/bin/tarvkeep ]] ||
    fail "the programs are not executable"
say "installed; files in place"

# The help, the manual pages and the completion, as a user reaches them. Outputs are read
# whole first: grep -q ending a pipe early would fail it under pipefail.
for program in tarvioupdate tarvioctl; do
    out=$(/usr/bin/$program --version)
    grep -q "^$program (Tarvio Update) " <<<"$out" || fail "$program --version printed: $out"
done
for page in "1 tarvioupdate" "1 tarvioctl" "8 tarvkeep"; do
    # shellcheck disable=SC2086 # section and name are two words
    out=$(MANWIDTH=80 man -P cat $page 2>&1) || fail "man $page: $out"
    grep -q "^NAME" <<<"$out" || fail "man $page shows no page: $out"
done
grep -q "tarvioctl login --user NAME" <<<"$(MANWIDTH=80 man -P cat 1 tarvioctl)" ||
    fail "the tarvioctl page lacks its commands"
bash -c 'source /usr/share/bash-completion/completions/tarvioctl && complete -p tarvioctl' \
    >/dev/null || fail "the tarvioctl completion does not register"
say "man tarvioupdate, man tarvioctl, man 8 tarvkeep and the tarvioctl completion work"

# tarvkeep: the usage message, and a typing error that starts nothing. The unit folder
# and systemctl are kept away from the machine's own.
out=$(TARVKEEP_UNIT_DIR="$work/units" TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep -help 2>&1 </dev/null) ||
    fail "tarvkeep -help failed: $out"
grep -q "^Usage: tarvkeep -install" <<<"$out" || fail "tarvkeep -help printed no usage: $out"
status=0
out=$(TARVKEEP_UNIT_DIR="$work/units" TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep --instal 2>&1 </dev/null) ||
    status=$?
[[ $status -eq 2 && ! -e $work/units ]] || fail "tarvkeep --instal ended with $status: $out"
say "tarvkeep -help prints its usage; a wrong action is a usage error"

# A system service that tarvkeep installs (systemd is not asked: it may not run here), and
# a unit of the administrator's own beside it, which the package never touches.
units=/etc/systemd/system
svc=svcTarvioPkgCheck
foreign=$units/svcTarvioPkgForeign.service
printf '[Service]\nExecStart=/bin/true\n' >"$foreign"
out=$(TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep -install -sname=$svc 2>&1) ||
    fail "tarvkeep -install: $out"
[[ -f $units/$svc.service && -f $units/$svc.parameters && -L $units/multi-user.target.wants/$svc.service ]] ||
    fail "tarvkeep -install wrote no unit, parameters or link"
if command -v systemd-analyze >/dev/null; then
    # Also resolves Documentation=man:tarvkeep(8) against the installed page.
    out=$(systemd-analyze verify "$units/$svc.service" 2>&1) || fail "systemd-analyze verify: $out"
fi
say "tarvkeep -install writes a unit that systemd accepts"

# tarvioupdate: a start against the local stand-in in a folder of its own, then a second
# copy's "shutdown" ends it.
source "$root/scripts/standin-lib.sh"
standin_start "$build/tools/standin/tarvio-standin" "$work/standin.log" --ip 203.0.113.9 ||
    fail "no stand-in"
standin_pid=$STANDIN_PID
standin_ini "$work/home"
mkdir -p "$work/run"
chmod 700 "$work/run"
export TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
/usr/bin/tarvioupdate >"$work/client.log" 2>&1 &
client_pid=$!
for _ in $(seq 100); do
    grep -q "ipcheck" "$work/standin.log" && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "ipcheck" "$work/standin.log" || {
    cat "$work/client.log" >&2
    fail "tarvioupdate made no IP check against the stand-in"
}
/usr/bin/tarvioupdate shutdown >/dev/null 2>&1 || fail "the second copy's shutdown failed"
for _ in $(seq 100); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$client_pid" 2>/dev/null; then
    fail "tarvioupdate did not end on shutdown"
fi
wait "$client_pid" || fail "tarvioupdate ended with status $?"
client_pid=
say "tarvioupdate starts, checks the address and ends on shutdown"

dpkg -r "$pkg" >"$work/dpkg-r.log" 2>&1 || {
    cat "$work/dpkg-r.log" >&2
    fail "dpkg -r"
}
for f in "${expected[@]}"; do
    [[ ! -e $f ]] || fail "$f is still there after dpkg -r"
done
! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$pkg is still registered"
grep -q "the service $svc.service that tarvkeep installed remains" "$work/dpkg-r.log" || {
    cat "$work/dpkg-r.log" >&2
    fail "dpkg -r did not say that the service remains"
}
[[ -f $units/$svc.service && -f $units/$svc.parameters ]] || fail "dpkg -r removed the service"
say "removed; nothing left but the service, as the administrator is told"

dpkg -P "$pkg" >"$work/dpkg-P.log" 2>&1 || {
    cat "$work/dpkg-P.log" >&2
    fail "dpkg -P"
}
grep -q "stopped and removed the service $svc.service" "$work/dpkg-P.log" || {
    cat "$work/dpkg-P.log" >&2
    fail "dpkg -P did not report the service"
}
for f in "$units/$svc.service" "$units/$svc.parameters" "$units/multi-user.target.wants/$svc.service"; do
    [[ ! -e $f && ! -L $f ]] || fail "$f is still there after dpkg -P"
done
[[ -f $foreign ]] || fail "dpkg -P removed a unit that tarvkeep did not write"
! dpkg-query -W "$pkg" >/dev/null 2>&1 || fail "$pkg is still known to dpkg"
say "purged; the service tarvkeep installed is gone, the administrator's own unit stays"
