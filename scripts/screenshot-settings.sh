#!/usr/bin/env bash
# Screenshots of the SNMP dialog and of the import form with its preview, taken inside the lab:
# portelle runs in the lab's PC namespace on a private Xvfb against a few simulated QS7116
# devices, logs in to the first one, opens SNMP (Ctrl+S), then Import Setting with a file
# exported from another device and presses Preview, then Export Setting.
#
#   bash scripts/screenshot-settings.sh OUT_DIR [BUILD_DIR]
#
# Needs root (network namespaces), Xvfb, xdotool and ImageMagick's import.
SHOT_NAME=shot
# shellcheck source=shotlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/shotlib.sh"
python3 - "$STATE/fleet.json" <<'PY'
import json, sys
devices = []
for k in (1, 2, 3):
    devices.append({"modelName": "QS7116", "ipAddress": f"10.77.16.{k}", "netmask": "255.255.0.0",
                    "gateway": "10.77.0.1", "macAddress": f"02:00:00:00:03:{k:02x}",
                    "modelCategory": 3,
                    "config": {"password": "pw", "snmpName": f"unit-{k}",
                               "snmpLocation": f"hall {k}", "snmpContact": "ops",
                               "portSettings": [{"port": 1, "baudRate": 9600 * k,
                                                 "aliasName": f"line{k}"}]}})
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet.json"

# A file exported from device 2, remembered as the last imported file.
lab pc env PORTELLE_PASSWORD=pw "$BUILD/src/portelle-cli" export --ip 10.77.16.2 \
    --out "$STATE/unit-2.adm" --wait 0.5 >/dev/null
version=$(sed -n 's/^project(portelle VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")
mkdir -p "$XDG_CONFIG_HOME/Tavo"
printf '[IMPORTDEVICESETTINGSDLG]\nFULLPATH=%s\n' "$STATE/unit-2.adm" \
    >"$XDG_CONFIG_HOME/Tavo/Portelle Console V$version.ini"

start_portelle
shot main.png
# The first row: log in (double click), with the password.
read -r x y < <(python3 -c "print(${ROW_X:-120}, ${ROW_Y:-120})")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
sleep 1
xdotool type --delay 40 pw
PAUSE=2 key Return
shot login-result.png
key Return
# Without a window manager the focus does not come back by itself: click the row again.
xdotool mousemove "$x" "$y" click 1
sleep 1
PAUSE=3 key ctrl+s
shot snmp-dialog.png
key Escape
xdotool mousemove "$x" "$y" click 1
sleep 1
key alt+c
key i
sleep 1
shot import-form.png
PAUSE=3 key alt+p
shot import-preview.png
key Escape
xdotool mousemove "$x" "$y" click 1
sleep 1
key alt+c
PAUSE=3 key e
shot export-form.png
key Escape
