#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end run of the real programs on a virtual display with a tray host: the client
# against the local stand-in, driven through its tray menu and buttons like a user would,
# first at an XEmbed tray (trayer, started after the client), once under valgrind, then
# at a StatusNotifierItem host and a notification server of our own (tray_host.py) on a
# private session bus. One of the account's hosts is refused by the provider: the tray
# shows both states at both hosts. A host at another provider is added through the
# Settings page's dialog and sent through dyndns2. Leaves screenshots of the Status,
# Settings and About pages, of the host dialog, of the tray menu at both hosts, of a
# notification, of the tray healthy and with its warning mark, and of the header with an
# unknown address.
#
# Usage: desktop_test.sh TARVIOUPDATE TARVIO-STANDIN SCREENSHOT-FOLDER VERSION TARVIOCTL
# Exit status 77 (skipped) when the desktop tools are missing.
set -uo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/scripts/standin-lib.sh"
source "$(dirname "$0")/checks-lib.sh"
e2e_name=e2e

program=$1
standin=$2
shots=$3
version=$4
ctl=$5
refused=127.0.0.4
refusal="911 server busy, try again later"
useragent="Tarvio Update v$version"
remote_ip=203.0.113.7
user=demo
password=Quartz9pass
# A host at another provider that speaks dyndns2, added on the Settings page.
dyn_host=home.example.org
dyn_user=alice
dyn_password=Dyn5ecret

for tool in Xvfb trayer xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "e2e: skipped: $tool is missing (Debian packages: xvfb trayer xdotool imagemagick)"
        exit 77
    fi
done
for file in "$program" "$standin"; do
    [[ -x $file ]] || { echo "e2e: $file is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tarvio-e2e.XXXXXX)
chmod 700 "$work"
mkdir -p "$work/home" "$work/run" "$work/user" "$shots"
chmod 700 "$work/run"
rm -f "$shots"/*.png
pids=()
failures=0
started=$SECONDS

trap 'stop_and_tidy e2e' EXIT

# A screenshot of the moment an assertion failed.
on_failure() {
    [[ -n ${DISPLAY:-} ]] && import -window root "$shots/failure-$failures.png" 2>/dev/null
}
shot() {
    import -window root "$shots/$1.png" && note "screenshot $shots/$1.png"
}
# The tray host's corner of the display alone.
tray_shot() {
    import -window root -crop 128x40+896+728 +repage "$shots/$1.png" && note "screenshot $shots/$1.png"
}
differ() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) != 0 ]]; }
requests() { grep -c -F -- "$1" "$work/standin.out"; }
has_requests() { [[ $(requests "$1") -ge $2 ]]; }
window_visible() { xdotool search --onlyvisible --name "Tarvio Update v" >/dev/null 2>&1; }
window_hidden() { ! window_visible; }

# The virtual display on a free number.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
note "display $DISPLAY"
# The tray host at the display's bottom right, started after the client.
start_trayer() {
    trayer --edge bottom --align right --widthtype request --height 32 --tint 0x303030 \
        --transparent false >>"$work/trayer.log" 2>&1 &
    trayer_pid=$!
    pids+=($trayer_pid)
}
# The client's icon, docked in the tray (the main window has another name).
icon_docked() { xwininfo -root -tree | grep -q '"TarvioUpdate": ("tarvioupdate" "TarvioUpdate")'; }

# The stand-in: it reports $remote_ip (from a file the test changes) as the machine's
# address, while the account's hosts resolve locally to 127.0.0.x, so every host needs an
# update; it refuses $refused.
printf '%s' "$remote_ip" >"$work/ip"
"$standin" --port 0 --account "$user:$password" --ip "@$work/ip" \
    --host localhost --host 127.0.0.2 --host 127.0.0.3 --host "$refused=$refusal" \
    --dyndns-account "$dyn_user:$dyn_password" --dyndns-host "$dyn_host" \
    >"$work/standin.out" 2>&1 &
pids+=($!)
wait_for 10 "stand-in listening" grep -q '^Serving on http://127.0.0.1:' "$work/standin.out" ||
    exit 1
base=$(sed -n 's/^Serving on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/standin.out")

# Two of the account's three hosts are known already; the third comes with the download.
ini=$work/home/tarvio.ini
sample_account_ini "$ini" "$base" $'UpdateInterval=10\r\nLogStatus=0\r\n'

client_env=(env -u QT_QPA_PLATFORM -u LC_ALL LANG=C.UTF-8 HOME="$work/user"
    XDG_CONFIG_HOME="$work/user/config" XDG_STATE_HOME="$work/user/state"
    XDG_RUNTIME_DIR="$work/run" TARVIO_HOME="$work/home")
# start_client [SECONDS [COMMAND...]]: the client (under COMMAND, valgrind for instance),
# waiting up to SECONDS for its window.
start_client() {
    local limit=${1:-15}
    shift || true
    "${client_env[@]}" "$@" "$program" >>"$work/client.log" 2>&1 &
    client=$!
    pids+=($client)
    wait_for "$limit" "window shown" window_visible || exit 1
    window=$(xdotool search --onlyvisible --name "Tarvio Update v" | head -1)
    # Without a window manager the window stays where it is put; the clicks below are
    # relative to its top left corner and its size.
    xdotool windowmove "$window" 0 0
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$window")"
    note "window $WIDTH x $HEIGHT"
}
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; sleep "${4:-0.4}"; }
# Places inside the window (measured on its default size; the buttons follow its edges).
button_y() { echo $((HEIGHT - 19)); }
click_check_ip() { click 46 "$(button_y)"; }
click_update_now() { click 130 "$(button_y)"; }
click_hide() { click $((WIDTH - 47)) "$(button_y)"; }
tab() { case $1 in status) click 50 43 ;; settings) click 137 43 ;; about) click 225 43 ;; esac; }
# The tray icon sits in the tray host's bottom right corner; its menu opens above it.
tray_x=1012 tray_y=752
tray_menu() { click $tray_x $tray_y 3 0.7; }
tray_click() { click $tray_x $tray_y 1 0.9; }
tray_item() { case $1 in show) click 930 $((tray_y - 58)) ;; shutdown) click 930 $((tray_y - 12)) ;; esac; }

# ends_with_status SECONDS STATUS DESCRIPTION: the client ends, with that exit status.
ends_with_status() {
    wait_for "$1" "$3: the program ends" gone "$client" || return
    wait "$client"
    local status=$?
    check "$3: exit status $2 (was $status)" [ "$status" -eq "$2" ]
}

# 1. Start-up: detection, version check and the forced update run of both known hosts.
# The tray host comes after the client: the icon docks when it appears.
start_client
start_trayer
wait_for 10 "the icon docks in a tray that starts after the client" icon_docked
wait_for 20 "start-up update of both hosts" \
    has_requests "GET /nic/update?host=127.0.0.2&address=$remote_ip " 1
check "start-up update of localhost" has_requests "GET /nic/update?host=localhost&address=$remote_ip " 1
check "IP check and version check at start-up" \
    grep -q -F "GET /tarvio/update.php?v=$(printf '%d%02d%03d' ${version//./ }) " "$work/standin.out"
sleep 0.5
shot status
tray_shot tray-healthy

# 2. The tray menu, then hide the window and bring it back through the menu's first item.
tray_menu
shot traymenu
xdotool key Escape
sleep 0.3
click_hide
wait_for 5 "Hide puts the window away" window_hidden
tray_menu
tray_item show
wait_for 5 "the tray menu's Show brings the window back" window_visible
# A single click on the icon hides the window and brings it back; a double click shows it.
tray_click
wait_for 5 "a click on the icon hides the window" window_hidden
tray_click
wait_for 5 "a click on the icon brings the window back" window_visible
xdotool mousemove $tray_x $tray_y click --repeat 2 --delay 80 1
sleep 1
check "a double click leaves the window shown" window_visible

# 3. Settings: account typed in, logging on, the domain list downloaded.
tab settings
click 123 73
xdotool type --delay 15 "$user"
click 278 73
xdotool type --delay 15 "$password"
click 21 134 # Log Status Messages
click 405 73 # Get Domain List
wait_for 10 "domain list downloaded" has_requests "GET /api/?action=getdyndns&sha=" 1
digest=$(grep -o 'getdyndns&sha=[0-9A-F]*' "$work/standin.out" | head -1)
expected=$(printf '%s|%s' "$user" "$password" | sha1sum | cut -c1-40 | tr a-f A-F)
check "the digest is the SHA-1 of user|password" [ "$digest" = "getdyndns&sha=$expected" ]
sleep 0.5
shot settings

# 3b. A host at another provider, added through the Settings page's dialog; it is stored at
# once and goes with the next update run.
click 513 265 # Add...
click 318 111 # the host name
xdotool type --delay 15 "$dyn_host"
xdotool key Tab Tab # past the protocol (dyndns2) to the server
xdotool type --delay 15 "$base"
xdotool key Tab
xdotool type --delay 15 "$dyn_user"
xdotool key Tab
xdotool type --delay 15 "$dyn_password"
sleep 0.3
shot host-dialog
xdotool key Return
sleep 0.5
check "the added host is stored at once" grep -q -F "[Host $dyn_host]" "$ini"
check "its password is not in the clear" bash -c '! grep -q -F "$1" "$2"' _ "$dyn_password" "$ini"

# 4. Update Now sends every host whose name does not resolve to the address yet, in list
# order: the two updated at start-up once more, then the host new from the download.
click_update_now
wait_for 10 "Update Now updates the new host" \
    has_requests "GET /nic/update?host=127.0.0.3&address=$remote_ip " 1
sleep 0.5
wait_for 10 "Update Now sends the host new from the download that the provider refuses" \
    has_requests "GET /nic/update?host=$refused&address=$remote_ip " 1
wait_for 10 "Update Now sends the added host through dyndns2, with its login" \
    has_requests "GET /nic/update?hostname=$dyn_host&myip=$remote_ip " 1
sleep 0.5
shot settings-hosts-updated
for sent in localhost:2 127.0.0.2:2 127.0.0.3:1; do
    host=${sent%:*} count=${sent#*:}
    check "exactly $count update(s) of $host" \
        [ "$(requests "GET /nic/update?host=$host&")" -eq "$count" ]
done
# The refused host puts the warning mark on the tray icon.
sleep 0.5
tray_shot tray-warning
check "the tray icon changes while a host is not updated" \
    differ "$shots/tray-healthy.png" "$shots/tray-warning.png"
shot status-refused

# 5. Check IP: a fresh request of the IP-check page, no change.
checks_before=$(requests "GET /tarvio/ipcheck.asp ")
click_check_ip
wait_for 10 "Check IP asks the IP-check page" \
    has_requests "GET /tarvio/ipcheck.asp " $((checks_before + 1))
sleep 0.5
tab status
shot status-after-checks
tab about
shot about

# 5b. The IP-check page answers no address: the header shows the unknown address in the
# warning colour. Then the address is back.
tab status
printf 'no address here' >"$work/ip"
checks_before=$(requests "GET /tarvio/ipcheck.asp ")
click_check_ip
wait_for 10 "Check IP asks the IP-check page again" \
    has_requests "GET /tarvio/ipcheck.asp " $((checks_before + 1))
sleep 0.5
shot header-unknown-address
# The header's amber text (255,176,0) is on screen, and only now.
amber() {
    local pixels
    pixels=$(import -window root png:- | convert - -crop 1024x40+0+0 +repage -fuzz 12% \
        -fill black +opaque '#FFB000' -fill white -opaque '#FFB000' \
        -format '%[fx:round(mean*w*h)]' info:)
    ((pixels > 50))
}
no_amber() { ! amber; }
check "the header shows the unknown address in the warning colour" amber
printf '%s' "$remote_ip" >"$work/ip"
checks_before=$(requests "GET /tarvio/ipcheck.asp ")
click_check_ip
wait_for 10 "Check IP finds the address again" \
    has_requests "GET /tarvio/ipcheck.asp " $((checks_before + 1))
sleep 0.5
check "the header's warning colour is gone with the address known" no_amber

check "every request carries the User-Agent" \
    bash -c '! grep "^#" "$1" | grep -v -F -- "[$2]"' _ "$work/standin.out" "$useragent"

# 6. A second start with "shutdown" ends the running copy, which saves first.
"${client_env[@]}" "$program" shutdown
wait_for 15 "the running copy ends on \"shutdown\"" gone "$client"
check "the window is gone" window_hidden

main=$(sed -n '/^\[Main\]/,/^\[/p' "$ini" | tr -d '\r')
domains=$(sed -n '/^\[Domains\]/,/^\[/p' "$ini" | tr -d '\r')
check "tarvio.ini lines end in CR LF" bash -c '! grep -q -v $'"'"'\r$'"'"' "$1"' _ "$ini"
check "user name saved" grep -qx "UserName=$user" <<<"$main"
check "logging switch saved" grep -qx "LogStatus=1" <<<"$main"
check "no plain password entry" bash -c '! grep -qi "^Password=" <<<"$1"' _ "$main"
check "the password appears nowhere in clear" bash -c '! grep -q -F "$1" "$2"' _ "$password" "$ini"
check "an enciphered section holds one entry" \
    bash -c '[ "$(grep -c "^\[%" "$1")" -eq 1 ] && grep -A1 "^\[%" "$1" | tail -1 | grep -q "^%[^=]*=%"' _ "$ini"
check "four hosts stored" grep -qx "Count=4" <<<"$domains"
for n in 1 2 3; do
    check "host $n stored with the new address" grep -qx "$n-CurrentIP=$remote_ip" <<<"$domains"
done
dyn_section=$(sed -n "/^\[Host $dyn_host\]/,/^\[/p" "$ini" | tr -d '\r')
check "the added host is stored as typed, updated, with the address its provider confirmed" \
    bash -c 'grep -qx "Server=$2" <<<"$1" && grep -qx "User=$3" <<<"$1" &&
             grep -qx "State=updated" <<<"$1" && grep -qx "Confirmed4=$4" <<<"$1"' _ \
    "$dyn_section" "$base" "$dyn_user" "$remote_ip"
check "the added host's password is kept enciphered" grep -q "^Password=%" <<<"$dyn_section"
check "the refused host is stored refused, with its next try" \
    bash -c 'grep -qx "4-State=refused" <<<"$1" && grep -q "^4-NextAttempt=20" <<<"$1" &&
             ! grep -qx "4-CurrentIP=$2" <<<"$1"' _ "$domains" "$remote_ip"

logfile="$work/home/logs/$(LC_ALL=C date +'%Y %B').log"
check "the month's log file exists" [ -f "$logfile" ]
if [[ -f $logfile ]]; then
    check "log lines end in CR LF" bash -c '! grep -q -v $'"'"'\r$'"'"' "$1"' _ "$logfile"
    for text in "$user logged in." "Found '127.0.0.3'" "Update successful." \
        "No change detected ($remote_ip)." "------------------------------"; do
        check "log file has \"$text\"" grep -q -F -- "$text" "$logfile"
    done
    check "log file shows neither password nor digest" \
        bash -c '! grep -q -e "$1" -e "$2" "$3"' _ "$password" "$expected" "$logfile"
fi

# 7. A new start reads the enciphered password back: Get Domain List without typing
# sends the same digest. The tray menu's Shutdown then ends the program.
start_client
tab settings
click 405 73
wait_for 10 "a second download" has_requests "GET /api/?action=getdyndns&sha=" 2
check "the stored password gives the same digest" \
    [ "$(grep -o 'getdyndns&sha=[0-9A-F]*' "$work/standin.out" | sort -u | wc -l)" -eq 1 ]
# Update Now before it: its balloon and the menu's own click must both survive the unload.
click_update_now
sleep 1
tray_menu
tray_item shutdown
ends_with_status 15 0 "the tray menu's Shutdown after Update Now"

# 7b. The same under valgrind: no read or write of freed memory on the way out.
# A sanitized build brings its own checks and cannot run under valgrind.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
    note "the valgrind run is left to the plain build (this one is sanitized)"
elif command -v valgrind >/dev/null; then
    start_client 120 valgrind --error-exitcode=97 --leak-check=no \
        --suppressions="$(dirname "$0")/valgrind.supp" --log-file="$work/valgrind.%p.log"
    wait_for 60 "the icon docks under valgrind" icon_docked
    click_update_now
    sleep 5
    click $tray_x $tray_y 3 3
    tray_item shutdown
    ends_with_status 120 0 "the tray menu's Shutdown under valgrind"
    # With --error-exitcode, exit status 0 says valgrind found no error in the client.
    check "valgrind ran and saw no invalid read, write or free" \
        bash -c 'grep -q "ERROR SUMMARY" "$@" &&
                 ! grep -l -e "Invalid read" -e "Invalid write" -e "Invalid free" "$@"' _ \
        "$work"/valgrind.*.log
else
    note "valgrind is missing: the run under valgrind is skipped"
fi

# 7c. A StatusNotifierItem host and a notification server on a private session bus; the
# XEmbed tray is gone. The notification server runs from the start, the host comes after
# the client.
host_tool=(/usr/bin/python3 "$(dirname "$0")/tray_host.py")
if /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null; then
    kill "$trayer_pid"
    dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/bus.log" 2>&1 &
    pids+=($!)
    wait_for 5 "the private session bus" test -S "$work/bus"
    bus_env=(env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus")
    panel=()
    /usr/bin/python3 -c 'import tkinter' 2>/dev/null && panel=(--panel)
    "${bus_env[@]}" "${host_tool[@]}" notifications "${panel[@]}" >"$work/notifications.out" 2>&1 &
    pids+=($!)
    wait_for 5 "the notification server" grep -q '^ready' "$work/notifications.out"
    client_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus")
    tray_host() { "${bus_env[@]}" "${host_tool[@]}" "$@"; }
    # A desktop keyring of the test's own on that bus: the first save moves the password
    # typed in step 5 there.
    secrets=$(cd "$(dirname "$0")/../../tools/secrets" && pwd)
    "${bus_env[@]}" /usr/bin/python3 "$secrets/secret_service.py" --state "$work/keyring.json" \
        >"$work/keyring.out" 2>&1 &
    pids+=($!)
    wait_for 5 "the test's keyring" grep -q '^ready' "$work/keyring.out"
    start_client
    # Without any tray, the start-up run's balloon becomes a notification.
    wait_for 20 "the start-up balloon reaches the notification server" \
        grep -q '^notify .*"summary": "IP Update Status"' "$work/notifications.out"
    notice=$(grep -m1 '^notify ' "$work/notifications.out")
    check "the notification is named \"Tarvio Update\"" grep -q -F '"app_name": "Tarvio Update"' <<<"$notice"
    check "the notification names the desktop entry" grep -q -F '"desktop_entry": "tarvioupdate"' <<<"$notice"
    check "the notification's text has plain line ends and no trailing blank lines" \
        grep -q -F '"body": "Current IP: '"$remote_ip"'\n\nUpdated: ' <<<"$notice"
    check "no carriage return in the notification" bash -c '! grep -q -F "\\r" <<<"$1"' _ "$notice"

    "${bus_env[@]}" "${host_tool[@]}" watcher "${panel[@]}" >"$work/watcher.out" 2>&1 &
    watcher_pid=$!
    pids+=($watcher_pid)
    wait_for 10 "the item registers with a host that starts after the client" \
        grep -q '^item-registered' "$work/watcher.out"
    labels=$(tray_host menu | sed -n 's/.*"label": "\([^"]*\)".*/\1/p' | tr '\n' '|')
    check "its menu is exported with the program's entries ($labels)" \
        [ "$labels" = "Show  Tarvio Update|Copy IP to Clipboard||Shutdown|" ]
    # The refused host still waits for its next try: the item carries the warning.
    tip=$(tray_host property ToolTip)
    check "the item's tooltip says a host is not updated ($tip)" \
        grep -q -F "\"Current IP: $remote_ip \\u00b7 1 host not updated\"" <<<"$tip"
    warning_pixmap=$(tray_host property IconPixmap | md5sum)
    ((${#panel[@]})) && { sleep 1; tray_shot statusnotifier-warning; }
    # Unchecked, the host counts no more.
    "${client_env[@]}" "$ctl" disable "$refused" >>"$work/client.log" 2>&1
    tip_is_address() { tray_host property ToolTip | grep -q -F "\"Current IP: $remote_ip\""; }
    wait_for 5 "the item's tooltip is the address alone once the host is unchecked" tip_is_address
    check "the item's icon loses its warning mark" \
        [ "$(tray_host property IconPixmap | md5sum)" != "$warning_pixmap" ]
    ((${#panel[@]})) && { sleep 1; tray_shot statusnotifier-healthy; }
    tip=$(tray_host property ToolTip)
    check "the item's tooltip is the program's ($tip)" \
        grep -q -F "\"Current IP: $remote_ip\"" <<<"$tip"
    # The host restarts: the item registers again.
    kill "$watcher_pid"
    "${bus_env[@]}" "${host_tool[@]}" watcher "${panel[@]}" >"$work/watcher.out" 2>&1 &
    pids+=($!)
    wait_for 10 "the item registers again with a restarted host" \
        grep -q '^item-registered' "$work/watcher.out"

    click_hide
    wait_for 5 "Hide puts the window away" window_hidden
    tray_host activate
    wait_for 5 "Activate shows the hidden window" window_visible
    tray_host activate
    wait_for 5 "Activate hides the shown window" window_hidden
    tray_host choose "Show  Tarvio Update"
    wait_for 5 "the exported menu's Show brings the window back" window_visible
    click_hide
    wait_for 5 "Hide puts the window away" window_hidden
    tray_host click-notification "$(sed -n 's/^notify {.*"id": \([0-9]*\).*/\1/p' "$work/notifications.out" | tail -1)"
    wait_for 5 "a click on the notification shows the window" window_visible
    if ((${#panel[@]})); then
        # The host's panel: its menu, opened with the mouse, and a fresh notification.
        click_update_now
        sleep 1.5
        click 1006 752 3 1
        shot statusnotifier-host
        xdotool key Escape
    fi
    tray_host choose Shutdown
    ends_with_status 15 0 "the exported menu's Shutdown"

    # 7d. The password lives in the keyring now; a new start downloads without typing it.
    check "the keyring holds the password" grep -q -F "\"secret\": \"$password\"" "$work/keyring.json"
    check "tarvio.ini's password entry is the keyring marker" \
        bash -c 'grep -A1 "^\[%" "$1" | tail -1 | tr -d "\r" | grep -q "^%[^=]*=\"\"\$"' _ "$ini"
    check "the password appears nowhere in tarvio.ini" bash -c '! grep -q -F "$1" "$2"' _ "$password" "$ini"
    start_client
    # The running window's own download, asked for through tarvioctl (the host's panel may
    # still hold the pointer).
    tarvioctl=$(cd "$(dirname "$program")/../ctl" && pwd)/tarvioctl
    "${client_env[@]}" "$tarvioctl" domains --fetch >"$work/fetch.out" 2>&1
    check "the window's download with the keyring's password succeeds" grep -q "logged in" "$work/fetch.out"
    wait_for 10 "a download with the keyring's password" has_requests "GET /api/?action=getdyndns&sha=" 3
    status=$("${client_env[@]}" "$tarvioctl" status)
    check "tarvioctl status names the keyring" grep -q -F "Password:         the desktop keyring" <<<"$status"
    tab status
    shot keyring-status
    check "the keyring's password gives the same digest" \
        [ "$(grep -o 'getdyndns&sha=[0-9A-F]*' "$work/standin.out" | sort -u | wc -l)" -eq 1 ]
    "${client_env[@]}" "$program" shutdown
    wait_for 15 "the client ends after the keyring's download" gone "$client"
else
    note "python3-dbus or python3-gi is missing: the StatusNotifierItem host is skipped"
fi

# 8. The demo: its client updates the sample hosts and its stand-in ends with the client.
demo=$(cd "$(dirname "$0")/../../tools" && pwd)/demo.sh
build=$(cd "$(dirname "$program")/../.." && pwd)
env -u QT_QPA_PLATFORM HOME="$work/user" bash "$demo" "$build" >"$work/demo.log" 2>&1 &
demo_pid=$!
pids+=($demo_pid)
wait_for 10 "the demo starts its stand-in" grep -q 'demo: stand-in serving on' "$work/demo.log"
demo_standin_log=$(sed -n 's/.*(its requests: \(.*\))$/\1/p' "$work/demo.log")
if wait_for 20 "the demo's client updates its sample hosts" \
    grep -q "GET /nic/update?host=127.0.0.2&address=$remote_ip " "$demo_standin_log"; then
    demo_folder=$(dirname "$demo_standin_log")
    env -u QT_QPA_PLATFORM HOME="$work/user" TARVIO_HOME="$demo_folder/home" \
        XDG_RUNTIME_DIR="$demo_folder/run" "$program" shutdown
    wait_for 15 "the demo ends with its client" gone "$demo_pid"
    check "the demo stops its stand-in" grep -q 'demo: stand-in stopped' "$work/demo.log"
    rm -rf "$demo_folder"
fi

note "run time $((SECONDS - started)) s, screenshots in $shots"
if ((failures > 0)); then
    echo "e2e: $failures check(s) failed; client output:" >&2
    cat "$work/client.log" >&2
    exit 1
fi
