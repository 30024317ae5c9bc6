#!/usr/bin/env bash
# Starts tarvioupdate on a virtual display with a tray host and takes screenshots of
# the window's three pages, the dialog of a host of the user's own and the tray menu. Needs xvfb, trayer, xdotool and
# imagemagick. Usage: tools/screenshot.sh [build folder] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/build/screenshots}
program=$build/client/shell/tarvioupdate
[[ -x $program ]] || { echo "screenshot: $program is missing; build first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
chmod 700 "$work"
display=:$((90 + RANDOM % 9))
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Settings of a demo account; the outside servers point at a closed local port.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
printf '[Main]\r\nUserName=demo\r\nUpdateInterval=10\r\nLogStatus=0\r\n[Domains]\r\nCount=2\r\n1-Domain=localhost\r\n1-UpdateURL=http://127.0.0.1:9/u?id=1\r\n1-CurrentIP=192.0.2.10\r\n1-Enabled=True\r\n2-Domain=office.demo.example\r\n2-UpdateURL=http://127.0.0.1:9/u?id=2\r\n2-CurrentIP=192.0.2.11\r\n2-Enabled=False\r\n[Servers]\r\nMakerServer=http://127.0.0.1:9\r\nProviderAPI=http://127.0.0.1:9\r\n' \
    >"$work/home/tarvio.ini"
# Two hosts of the user's own: dyndns2 over IPv6, updated before, and an update URL whose
# token was refused.
printf '[Host home.example.org]\r\nProtocol=dyndns2\r\nServer=http://127.0.0.1:9\r\nUser=demo\r\nFamily=ipv6\r\nEnabled=True\r\nState=updated\r\nLastAttempt=2027-01-03T12:00:00Z\r\nConfirmed6=2001:db8::7\r\n[Host nas.example.net]\r\nProtocol=url\r\nURL=http://127.0.0.1:9/update?token=T0K&ip={address}\r\nSuccess=OK\r\nFamily=ipv4\r\nEnabled=True\r\nState=refused\r\nLastAttempt=2027-01-03T12:00:00Z\r\nNextAttempt=2027-01-03T12:30:00Z\r\nRetryMinutes=30\r\nAnswer=badtoken\r\n' \
    >>"$work/home/tarvio.ini"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 32 \
    --tint 0x303030 --transparent false >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

export DISPLAY=$display TARVIO_HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset QT_QPA_PLATFORM
"$program" >"$work/program.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --name "Tarvio Update v" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
window=$(xdotool search --name "Tarvio Update v" | head -1)
xdotool windowmove "$window" 40 40
sleep 0.5

shot() { import -window root "$out/$1.png"; echo "screenshot: $out/$1.png"; }
shot status
# Alt+E and Alt+A pick the Settings and About tabs by their mnemonics.
xdotool windowfocus "$window" 2>/dev/null || true
xdotool key alt+e; sleep 0.5; shot settings
# Alt+D: the Settings page's Add button, the dialog of a new host of the user's own.
xdotool key alt+d; sleep 0.5; shot hostdialog
xdotool key Escape; sleep 0.3
xdotool key alt+a; sleep 0.5; shot about
# Right-click the tray icon (bottom right, inside the tray host).
xdotool mousemove 1008 752 click 3; sleep 0.7; shot traymenu
xdotool key Escape
# Another user cannot command this copy: its private folder and socket are closed to them.
if [[ $(id -u) -eq 0 ]] && command -v runuser >/dev/null; then
    chmod 755 "$work"
    # Their copy finds no usable folder of ours, so it starts as their own first copy
    # (which ignores its command line); it is stopped after a moment.
    timeout 3 runuser -u nobody -- env XDG_RUNTIME_DIR="$work/run" TARVIO_HOME=/nonexistent \
        QT_QPA_PLATFORM=offscreen "$program" shutdown >/dev/null 2>&1 || true
    if kill -0 "${pids[2]}" 2>/dev/null; then
        echo "screenshot: a copy of another user could not shut this one down"
    else
        echo "screenshot: FAILED: another user's copy ended this one" >&2
    fi
fi
"$program" -nosystray; sleep 0.7; shot notray
"$program" shutdown
sleep 1
if grep -q '\[Main\]' "$work/home/tarvio.ini"; then echo "screenshot: tarvio.ini saved on shutdown"; fi
