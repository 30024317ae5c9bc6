#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tarvioctl, which is also the client on a server (tarvioctl run), loads no library of a
# display: neither Qt's Gui or Widgets nor X, Wayland, OpenGL or the font stack, directly
# or through another library.
#   links_no_gui_test.sh <tarvioctl>
set -euo pipefail
program=$1
libraries=$(ldd "$program")
echo "$libraries" | grep -q 'libQt6Core' || {
    echo "links_no_gui: ldd did not list the Qt libraries of $program:" >&2
    echo "$libraries" >&2
    exit 1
}
display=$(echo "$libraries" |
    grep -E 'libQt6(Gui|Widgets|OpenGL|XcbQpa)|libX11|libxcb|libwayland|libGL|libEGL|libxkbcommon|libfontconfig|libfreetype' ||
    true)
if [[ -n $display ]]; then
    echo "links_no_gui: $program loads display libraries:" >&2
    echo "$display" >&2
    exit 1
fi
echo "links_no_gui: $program loads no display library"
