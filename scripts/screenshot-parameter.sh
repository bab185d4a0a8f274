#!/usr/bin/env bash
# Screenshots of Download Parameter, taken inside the lab: portelle runs in the lab's PC
# namespace on a private Xvfb against a simulated QS7116 whose FTP server (lab/ftpserver.py) runs
# in the device namespace on the device's address. The first row is focused, Firmware >
# Download Parameter is chosen, the question confirmed; the parameter form, the Authorize form
# and the result are saved.
#
#   bash scripts/screenshot-parameter.sh OUT_DIR [BUILD_DIR]
#
# Needs root (network namespaces), Xvfb, xdotool, ImageMagick's import and python3-pyftpdlib.
SHOT_NAME=pshot
# shellcheck source=shotlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/shotlib.sh"
cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "QS7116", "ipAddress": "10.77.16.1", "netmask": "255.255.0.0", "gateway": "10.77.0.1",
   "macAddress": "02:00:00:00:04:01", "modelCategory": 3}
]}
JSON
lab sim --fleet "$STATE/fleet.json"
mkdir -p "$STATE/ftp"
lab dev /usr/bin/python3 "$REPO/lab/ftpserver.py" --address 10.77.16.1 --port 21 \
    --root "$STATE/ftp" --user admin --password pw >"$STATE/ftp.out" 2>&1 </dev/null &
ftp=$!
SHOT_PIDS+=("$ftp")
printf 'baud=9600\n' >"$STATE/dev1.par"
version=$(sed -n 's/^project(portelle VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")
mkdir -p "$XDG_CONFIG_HOME/Tavo"
printf '[PARAMETERDOWNLOADDLG]\nPARAMETERPATH=%s\n' "$STATE/dev1.par" \
    >"$XDG_CONFIG_HOME/Tavo/Portelle Console V$version.ini"

start_portelle
xdotool mousemove "${ROW_X:-220}" "${ROW_Y:-188}" click 1
sleep 1
key alt+f
shot firmware-menu.png
key p
shot question.png
key Return
shot parameter-form.png
key Return
shot authorize-form.png
# The password field has the focus and holds what the record had (nothing): type it.
xdotool type --delay 40 pw
PAUSE=3 key Return
shot result.png
key Return
cmp -s "$STATE/dev1.par" "$STATE/ftp/dev1.par" && echo "dev1.par reached the FTP server"
