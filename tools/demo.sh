#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole cycle without an account: starts the local stand-in with a sample account
# (user "demo", password "demo") and Tarvio Update pointed at it, in a fresh folder.
# Builds the two programs first when they are missing. The stand-in stops when the
# client ends (its Shutdown button or the tray menu's Shutdown).
#
# Usage: tools/demo.sh [build folder]      (default: build/ in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/standin-lib.sh"
build=${1:-$root/build}
program=$build/client/shell/tarvioupdate
standin=$build/tools/standin/tarvio-standin

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    cat >&2 <<EOF
demo: there is no display to show the window on. To watch the demo on a virtual one:

    sudo apt-get install --no-install-recommends xvfb trayer x11vnc
    Xvfb :5 -screen 0 1024x768x24 -nolisten tcp &
    DISPLAY=:5 trayer --edge bottom --align right --widthtype request --height 32 &
    x11vnc -display :5 -localhost -nopw &     # then connect a VNC viewer to 127.0.0.1:5900
    DISPLAY=:5 $0 ${1:-}

or take pictures of it with "DISPLAY=:5 import -window root shot.png" (imagemagick).
EOF
    exit 1
fi

if [[ ! -x $program || ! -x $standin ]]; then
    echo "demo: building into $build (about a minute or two the first time)"
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    cmake --build "$build" -j"$(nproc)" --target tarvioupdate tarvio-standin
fi

work=$(mktemp -d /tmp/tarvio-demo.XXXXXX)
chmod 700 "$work"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
standin_pid=
cleanup() {
    if [[ -n $standin_pid ]]; then
        kill "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
    fi
    echo "demo: stand-in stopped; the demo's files are in $work"
}
trap cleanup EXIT

# The stand-in reports 203.0.113.7 as this machine's address; the account's hosts are
# names that resolve here without any network (localhost, 127.0.0.x), so each of them
# needs an update. Answers come after 300 ms so that each step can be watched.
"$standin" --port 0 --account demo:demo --ip 203.0.113.7 --latency-ms 300 \
    --host localhost --host 127.0.0.2 --host 127.0.0.3 >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 50); do
    grep -q '^Serving on ' "$work/standin.log" 2>/dev/null && break
    sleep 0.1
done
base=$(sed -n 's/^Serving on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/standin.log")
[[ -n $base ]] || { echo "demo: the stand-in did not start:" >&2; cat "$work/standin.log" >&2; exit 1; }

# A fresh tarvio.ini: the servers, the user name, status logging on, and two of the
# account's three hosts (the download brings the third).
sample_account_ini "$work/home/tarvio.ini" "$base" $'UserName=demo\r\nUpdateInterval=1\r\nLogStatus=1\r\n'

cat <<EOF
demo: stand-in serving on $base (its requests: $work/standin.log)
demo: starting Tarvio Update with its files in $work/home. Watch for:
  - Status page: the address detection, the version check and an update run of the
    two known hosts, ending in the "IP Update Status" balloon at the tray icon;
  - Settings page: type the password "demo" and click "Get Domain List": the account's
    three hosts appear in green; then "Update Now" updates the new one;
  - "Check IP", and a timed check every minute; the tray icon's menu (right click);
  - the log file in $work/home/logs/.
  Click "Shutdown" (or the tray menu's Shutdown) to end the demo.
EOF
# A run folder of its own, so a Tarvio Update already running for you is left alone; the
# session bus stays the desktop's, so the tray icon still finds the panel.
bus=${DBUS_SESSION_BUS_ADDRESS:-}
if [[ -z $bus && -S ${XDG_RUNTIME_DIR:-/nonexistent}/bus ]]; then
    bus=unix:path=$XDG_RUNTIME_DIR/bus
fi
env ${bus:+DBUS_SESSION_BUS_ADDRESS="$bus"} TARVIO_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    "$program"
