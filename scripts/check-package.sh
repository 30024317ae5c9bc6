#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two .deb packages from a build folder (default build/): tarvioupdate-headless
# (tarvioctl, tarvkeep) and tarvioupdate (the window). Checks them with lintian, the
# metainfo with appstreamcli and the desktop entries with desktop-file-validate, and that
# the headless one pulls in no graphical library on a bare system. As root, installs the
# headless package alone, then the desktop one, checks the installed files and that the
# programs run, rates the service tarvkeep writes with systemd-analyze (verify, and
# security at most 2.0), removes them and checks that nothing is left but the services
# tarvkeep installed, which a purge then stops and removes. Without root only the
# packages are built and looked into.
#   scripts/check-package.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
headless_pkg=tarvioupdate-headless
desktop_pkg=tarvioupdate
say() { echo "check-package: $*"; }
fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target tarvioupdate tarvioctl tarvkeep tarvio-standin man_pages >/dev/null
rm -f "$build"/${headless_pkg}_*.deb "$build"/${desktop_pkg}_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || {
    cat "$build/cpack.log" >&2
    fail "cpack could not build the packages"
}
headless_deb=$(ls "$build"/${headless_pkg}_*.deb)
desktop_deb=$(ls "$build"/${desktop_pkg}_*.deb)
say "built $(basename "$headless_deb") and $(basename "$desktop_deb")"

headless_files=(
    /usr/bin/tarvioctl
    /usr/bin/tarvkeep
    /usr/libexec/tarvio-keyring
    /usr/share/man/man1/tarvioctl.1.gz
    /usr/share/man/man5/tarvio.ini.5.gz
    /usr/share/man/man8/tarvkeep.8.gz
    /usr/share/bash-completion/completions/tarvioctl
    /usr/share/bash-completion/completions/tarvkeep
    /usr/share/doc/$headless_pkg/copyright
    /usr/share/doc/$headless_pkg/changelog.Debian.gz
)
desktop_files=(
    /usr/bin/tarvioupdate
    /usr/share/man/man1/tarvioupdate.1.gz
    /usr/share/bash-completion/completions/tarvioupdate
    /usr/share/applications/tarvioupdate.desktop
    /usr/share/metainfo/example.tarvio.TarvioUpdate.metainfo.xml
    /usr/share/icons/hicolor/16x16/apps/tarvioupdate.png
    /usr/share/icons/hicolor/32x32/apps/tarvioupdate.png
    /usr/share/icons/hicolor/48x48/apps/tarvioupdate.png
    /usr/share/icons/hicolor/64x64/apps/tarvioupdate.png
    /usr/share/icons/hicolor/scalable/apps/tarvioupdate.svg
    /usr/share/tarvioupdate/autostart/tarvioupdate.desktop
    /usr/share/doc/$desktop_pkg/copyright
    /usr/share/doc/$desktop_pkg/changelog.Debian.gz
)
check_contents() {
    local deb=$1
    shift
    local contents
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||')
    for f in "$@"; do
        grep -qx "$f" <<<"$contents" || fail "$f is missing from $(basename "$deb")"
    done
    # Starting with every user's session is each user's own choice.
    if grep -q '^/etc/' <<<"$contents"; then
        fail "$(basename "$deb") installs into /etc: $(grep '^/etc/' <<<"$contents" | tr '\n' ' ')"
    fi
}
check_contents "$headless_deb" "${headless_files[@]}"
check_contents "$desktop_deb" "${desktop_files[@]}"
head -n1 "$root/dist/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "dist/copyright is not in Debian's machine-readable format"
dpkg-deb -I "$headless_deb" postrm >/dev/null || fail "$headless_pkg has no postrm"
version=$(dpkg-deb -f "$headless_deb" Version)
[[ $(head -n1 "$root/dist/debian/changelog") == "tarvioupdate ($version) "* ]] ||
    fail "dist/debian/changelog does not begin with version $version"
headless_depends=$(dpkg-deb -f "$headless_deb" Depends)
for lib in libqt6network6 libqt6core6 libc6; do
    grep -q "$lib" <<<"$headless_depends" || fail "$headless_pkg's Depends lacks $lib: $headless_depends"
done
if grep -qE 'libqt6widgets6|libqt6gui6|libx11|libxcb' <<<"$headless_depends"; then
    fail "$headless_pkg depends on a graphical library: $headless_depends"
fi
desktop_depends=$(dpkg-deb -f "$desktop_deb" Depends)
for lib in "$headless_pkg (= $version)" libqt6widgets6; do
    grep -qF "$lib" <<<"$desktop_depends" || fail "$desktop_pkg's Depends lacks $lib: $desktop_depends"
done
say "both packages hold their files; $headless_pkg depends on no graphical library"

# Debian's own checks: any error or warning fails.
out=$(lintian --tag-display-limit 0 "$headless_deb" "$desktop_deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z $out ]] || fail "lintian: $out"
out=$(appstreamcli validate --no-net "$root/dist/example.tarvio.TarvioUpdate.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
out=$(desktop-file-validate "$root/dist/tarvioupdate.desktop" "$root/dist/tarvioupdate-autostart.desktop" 2>&1) &&
    [[ -z $out ]] || fail "desktop-file-validate: $out"
say "lintian, appstreamcli validate and desktop-file-validate find nothing"

# What installing the headless package brings onto a bare system: apt resolves it against
# an empty package database, so every dependency shows, down to libc. The desktop package
# must pull in the graphical libraries, or the check would prove nothing.
pulled() {
    : >"$build/empty-status"
    apt-get -s -q -o Dir::State::status="$build/empty-status" -o Debug::NoLocking=1 \
        install --no-install-recommends "$@" 2>&1 | awk '$1 == "Inst" {print $2}'
}
headless_pulls=$(pulled "$headless_deb")
# Package lists that were never fetched (a fresh image) are fetched once.
if ! grep -qx libqt6network6 <<<"$headless_pulls" && [[ $(id -u) -eq 0 ]]; then
    apt-get update -qq >/dev/null 2>&1 || true
    headless_pulls=$(pulled "$headless_deb")
fi
grep -qx libqt6network6 <<<"$headless_pulls" ||
    fail "apt could not resolve $headless_pkg on a bare system (apt-get update first?): $headless_pulls"
gui=$(grep -xE 'libqt6widgets6|libqt6gui6|libx11-6' <<<"$headless_pulls" || true)
[[ -z $gui ]] || fail "$headless_pkg pulls in $(tr '\n' ' ' <<<"$gui")"
[[ $(grep -cxE 'libqt6widgets6|libqt6gui6|libx11-6' <<<"$(pulled "$headless_deb" "$desktop_deb")") -eq 3 ]] ||
    fail "the desktop package does not pull in the graphical libraries: the check is broken"
say "$headless_pkg installs on a bare system with $(wc -l <<<"$headless_pulls") packages, none of libqt6widgets6, libqt6gui6, libx11-6"

if [[ $(id -u) -ne 0 ]]; then
    say "skipped dpkg -i and dpkg -r: they need root"
    exit 0
fi
for pkg in $headless_pkg $desktop_pkg; do
    if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        say "skipped dpkg -i and dpkg -r: $pkg is already installed on this machine"
        exit 0
    fi
done

work=$(mktemp -d)
standin_pid=
client_pid=
units=/etc/systemd/system
svc=svcTarvioPkgCheck
cleanup() {
    [[ -n $client_pid ]] && kill "$client_pid" 2>/dev/null || true
    [[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null || true
    for pkg in $desktop_pkg $headless_pkg; do
        if dpkg-query -W "$pkg" >/dev/null 2>&1; then
            dpkg -P "$pkg" >/dev/null 2>&1 || true
        fi
    done
    # What the package's check wrote into the machine's unit and state folders.
    rm -f $units/svcTarvioPkg* $units/multi-user.target.wants/svcTarvioPkg*
    rm -rf /var/lib/$svc
    rm -rf "$work"
}
trap cleanup EXIT

install_deb() {
    dpkg -i "$1" >"$work/dpkg-i.log" 2>&1 || {
        cat "$work/dpkg-i.log" >&2
        fail "dpkg -i $(basename "$1")"
    }
}
check_installed() {
    for f in "$@"; do
        [[ -f $f ]] || fail "$f was not installed"
    done
}
registers() {
    bash -c "source /usr/share/bash-completion/completions/$1 && complete -p $1" >/dev/null ||
        fail "the $1 completion does not register"
}
show_page() {
    # shellcheck disable=SC2086 # section and name are two words
    out=$(MANWIDTH=80 man -P cat $1 2>&1) || fail "man $1: $out"
    grep -q "^NAME" <<<"$out" || fail "man $1 shows no page: $out"
}

# The headless package alone: what a server gets.
install_deb "$headless_deb"
check_installed "${headless_files[@]}"
[[ ! -e /usr/bin/tarvioupdate ]] || fail "$headless_pkg brought the window"
out=$(/usr/bin/tarvioctl --version)
grep -q "^tarvioctl (Tarvio Update) " <<<"$out" || fail "tarvioctl --version printed: $out"
for page in "1 tarvioctl" "5 tarvio.ini" "8 tarvkeep"; do
    show_page "$page"
done
grep -q "tarvioctl login --user NAME" <<<"$(MANWIDTH=80 man -P cat 1 tarvioctl)" ||
    fail "the tarvioctl page lacks its commands"
registers tarvioctl
registers tarvkeep
say "$headless_pkg installed alone: tarvioctl runs; its pages and completions work"

# tarvkeep: the usage message, and a typing error that starts nothing. The unit folder
# and systemctl are kept away from the machine's own.
out=$(TARVKEEP_UNIT_DIR="$work/units" TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep -help 2>&1 </dev/null) ||
    fail "tarvkeep -help failed: $out"
grep -q "^Usage: tarvkeep -install" <<<"$out" || fail "tarvkeep -help printed no usage: $out"
status=0
out=$(TARVKEEP_UNIT_DIR="$work/units" TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep --instal 2>&1 </dev/null) ||
    status=$?
[[ $status -eq 2 && ! -e $work/units ]] || fail "tarvkeep --instal ended with $status: $out"
# Without the window the default command has no program: the install says which.
status=0
out=$(TARVKEEP_UNIT_DIR="$work/units" TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep -install 2>&1 </dev/null) ||
    status=$?
[[ $status -eq 2 && ! -e $work/units && $out == *"/usr/bin/tarvioupdate is not an executable file."* ]] ||
    fail "tarvkeep -install without the window ended with $status: $out"
say "tarvkeep -help prints its usage; a wrong action and a missing program are usage errors"

install_deb "$desktop_deb"
check_installed "${desktop_files[@]}"
out=$(/usr/bin/tarvioupdate --version)
grep -q "^tarvioupdate (Tarvio Update) " <<<"$out" || fail "tarvioupdate --version printed: $out"
show_page "1 tarvioupdate"
registers tarvioupdate
out=$(appstreamcli validate --no-net /usr/share/metainfo/example.tarvio.TarvioUpdate.metainfo.xml 2>&1) ||
    fail "appstreamcli validate of the installed metainfo: $out"
say "$desktop_pkg installed: tarvioupdate, its page, completion and metainfo are in place"

# A system service that tarvkeep installs (systemd is not asked: it may not run here), and
# a unit of the administrator's own beside it, which the packages never touch.
foreign=$units/svcTarvioPkgForeign.service
printf '[Service]\nExecStart=/bin/true\n' >"$foreign"
out=$(TARVKEEP_SYSTEMCTL=true /usr/bin/tarvkeep -install -sname=$svc 2>&1) ||
    fail "tarvkeep -install: $out"
[[ -f $units/$svc.service && -f $units/$svc.parameters ]] ||
    fail "tarvkeep -install wrote no unit or parameters"
# Also resolves Documentation=man:tarvkeep(8) against the installed page.
out=$(systemd-analyze verify "$units/$svc.service" 2>&1) || fail "systemd-analyze verify: $out"
rating=$(systemd-analyze security --offline=yes --no-pager "$units/$svc.service" 2>&1) ||
    fail "systemd-analyze security: $rating"
exposure=$(sed -n "s/^→ Overall exposure level for $svc.service: \([0-9.]*\).*/\1/p" <<<"$rating")
[[ -n $exposure ]] || fail "systemd-analyze security gave no rating: $rating"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    fail "the service's exposure is $exposure, above 2.0: $rating"
say "tarvkeep -install writes a unit that systemd accepts, rated $exposure (at most 2.0)"

# tarvioupdate: a start against the local stand-in in a folder of its own, then a second
# copy's "shutdown" ends it.
source "$root/scripts/standin-lib.sh"
standin_start "$build/tools/standin/tarvio-standin" "$work/standin.log" --ip 203.0.113.9 ||
    fail "no stand-in"
standin_pid=$STANDIN_PID
standin_ini "$work/home"
mkdir -p "$work/run"
chmod 700 "$work/run"
(
    export TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
    exec /usr/bin/tarvioupdate >"$work/client.log" 2>&1
) &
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
TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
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

# The service's state folder, as systemd makes it at the first start.
mkdir -p /var/lib/$svc
: >/var/lib/$svc/tarvio.ini
dpkg -r "$desktop_pkg" "$headless_pkg" >"$work/dpkg-r.log" 2>&1 || {
    cat "$work/dpkg-r.log" >&2
    fail "dpkg -r"
}
for f in "${headless_files[@]}" "${desktop_files[@]}"; do
    [[ ! -e $f ]] || fail "$f is still there after dpkg -r"
done
for pkg in $headless_pkg $desktop_pkg; do
    ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
        fail "$pkg is still registered"
done
grep -q "the service $svc.service that tarvkeep installed remains" "$work/dpkg-r.log" || {
    cat "$work/dpkg-r.log" >&2
    fail "dpkg -r did not say that the service remains"
}
[[ -f $units/$svc.service && -f $units/$svc.parameters && -f /var/lib/$svc/tarvio.ini ]] ||
    fail "dpkg -r removed the service or its settings"
say "removed; nothing left but the service, as the administrator is told"

dpkg -P "$desktop_pkg" "$headless_pkg" >"$work/dpkg-P.log" 2>&1 || {
    cat "$work/dpkg-P.log" >&2
    fail "dpkg -P"
}
grep -q "stopped and removed the service $svc.service" "$work/dpkg-P.log" || {
    cat "$work/dpkg-P.log" >&2
    fail "dpkg -P did not report the service"
}
for f in "$units/$svc.service" "$units/$svc.parameters" /var/lib/$svc; do
    [[ ! -e $f && ! -L $f ]] || fail "$f is still there after dpkg -P"
done
[[ -f $foreign ]] || fail "dpkg -P removed a unit that tarvkeep did not write"
for pkg in $headless_pkg $desktop_pkg; do
    ! dpkg-query -W "$pkg" >/dev/null 2>&1 || fail "$pkg is still known to dpkg"
done
say "purged; the service tarvkeep installed is gone with its state, the administrator's own unit stays"
