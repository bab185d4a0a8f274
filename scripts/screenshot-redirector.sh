#!/usr/bin/env bash
# Screenshots of the redirector's tools, taken inside the lab: portelle-redirector runs in the
# PC namespace with COM5 connected to a simulated device's serial echo (TCP server mode) and COM6
# waiting for a device in client mode; a client writes to COM5 while the port monitor, the
# control panel and the trace window (the QTest program's monitorForShot case) are shown in turn
# on a private Xvfb and captured.
#
#   bash scripts/screenshot-redirector.sh OUT_DIR [BUILD_DIR]
#
# Needs root (network namespaces), Xvfb and ImageMagick's import.
SHOT_NAME=rshot
# shellcheck source=shotlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/shotlib.sh"
cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.40", "macAddress": "02:00:00:00:04:40", "modelCategory": 1}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --serial-echo
mkdir -m 700 "$STATE/run" "$STATE/config"
env=(env XDG_RUNTIME_DIR="$STATE/run" XDG_CONFIG_HOME="$STATE/config")
# lab.sh execs into the program: $! is the redirector itself.
bash "$REPO/lab/lab.sh" --name "$LAB_NAME" pc "${env[@]}" "$BUILD/src/portelle-redirector" serve \
    >"$STATE/redir.out" 2>&1 &
redirector=$!
SHOT_PIDS+=("$redirector")
source "$REPO/lab/wait.sh"
wait_until 5 grep -qs ready "$STATE/redir.out"
lab pc "${env[@]}" "$BUILD/src/portelle-redirector" add COM5 --connect 10.77.16.40:4001 --restore
lab pc "${env[@]}" "$BUILD/src/portelle-redirector" add COM6 --listen 4662 --restore
sleep 0.5
lab pc python3 -c "
import os, time, tty
fd = os.open('$STATE/run/portelle/COM5', os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
os.write(fd, bytes(range(256)) * 12)
time.sleep(0.5)
os.read(fd, 65536)
os.close(fd)"
# Someone holds COM5 open while the pictures are taken, and writes to it for the trace.
lab pc python3 -c "
import os, time, tty
fd = os.open('$STATE/run/portelle/COM5', os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
for i in range(60):
    os.write(fd, b'AT+POLL=%d\r\n' % i)
    time.sleep(0.25)
    os.read(fd, 4096)
" &
holder=$!

Xvfb "$display" -screen 0 960x440x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
SHOT_PIDS+=("$xvfb")
sleep 1
for tool in monitor panel trace; do
    rm -f "$STATE/shot.done"
    lab pc "${env[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb PORTELLE_SHOT_DONE="$STATE/shot.done" \
        PORTELLE_SHOT_TOOL=$tool "$BUILD/tests/ui_RedirectorToolsTest" monitorForShot \
        >"$STATE/window.out" 2>&1 &
    window=$!
    SHOT_PIDS+=("$window")
    sleep 2.5
    name=$([[ $tool == monitor ]] && echo port-monitor || echo "$tool")
    DISPLAY=$display import -window root "$OUT/$name.png"
    touch "$STATE/shot.done"
    wait "$window" || true
    window=
done
kill "$holder" 2>/dev/null || true
echo "wrote $OUT/port-monitor.png $OUT/panel.png $OUT/trace.png"
