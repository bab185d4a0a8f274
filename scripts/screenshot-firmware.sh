#!/usr/bin/env bash
# A screenshot of the "Download Firmware" progress window in the middle of a transfer, taken
# inside the lab: portelle runs in the lab's PC namespace on a private Xvfb against one simulated
# SD1104 that acknowledges every block slowly; Firmware Download (Ctrl+D) with an Intel HEX image,
# then a shot while the blocks go out (the main window disabled behind it), and one more after
# Cancel (Esc), which shows the failure message over the main window, still disabled.
#
#   bash scripts/screenshot-firmware.sh OUT_DIR [BUILD_DIR]
#
# Needs root (network namespaces), Xvfb, xdotool, objcopy and ImageMagick's import.
SHOT_NAME=fwshot
# shellcheck source=shotlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/shotlib.sh"
cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:02:20",
   "netmask": "255.255.0.0", "gateway": "10.77.0.1",
   "modelCategory": 1, "apInfo": "AP ver1.45", "kernelMajor": 2, "kernelMinor": 3,
   "hostName": "line-20",
   "firmware": {"loginRequired": false, "slowBlocks": true, "slowMs": 120}}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --log "$STATE/sim.jsonl"
head -c 65536 /dev/urandom >"$STATE/ap.bin"
objcopy -I binary -O ihex "$STATE/ap.bin" "$STATE/ap.hex"

start_portelle
xdotool mousemove "${ROW_X:-300}" "${ROW_Y:-188}" click 1
sleep 1
PAUSE=2 key ctrl+d
shot firmware-form.png
# The AP path field has the focus: the image's path, then OK.
key ctrl+a
xdotool type --delay 20 "$STATE/ap.hex"
PAUSE=4 key Return
shot firmware-progress.png
sleep 2
shot firmware-progress-later.png
key Escape
sleep 3
shot firmware-cancelled.png
