# shellcheck shell=bash
# Shared set-up of the screenshot scripts (scripts/screenshot-*.sh): source it with the script's
# arguments (OUT_DIR [BUILD_DIR]) and a lab name prefix in SHOT_NAME. Gives: REPO, OUT, BUILD,
# LAB_NAME, STATE, lab (lab.sh for this lab), display (a free-looking X display number),
# start_portelle, key and shot (below), and a lab that is up; on exit every process whose pid the script put into SHOT_PIDS is killed, the
# lab goes down and the private settings folder is removed.
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:?usage: $0 OUT_DIR [BUILD_DIR]}
BUILD=${2:-$REPO/build}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
export PORTELLE_SIM=$BUILD/src/portelle-sim
LAB_NAME=${SHOT_NAME:-shot}$$
export XDG_CONFIG_HOME=/tmp/portelle-shot-config.$$
lab() { bash "$REPO/lab/lab.sh" --name "$LAB_NAME" "$@"; }
STATE=/run/portelle-lab/$LAB_NAME
display=:$((90 + RANDOM % 100))
SHOT_PIDS=()
shot_cleanup() {
    local pid
    for pid in "${SHOT_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    lab down || true
    rm -rf "$XDG_CONFIG_HOME"
}
trap shot_cleanup EXIT

# start_portelle: a private Xvfb at $display and portelle on it in the lab's PC namespace (its own
# runtime folder, the script's settings folder); DISPLAY is then that display for xdotool.
start_portelle() {
    Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    SHOT_PIDS+=("$!")
    sleep 1
    RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$RUNTIME_DIR"
    lab pc env DISPLAY="$display" XDG_RUNTIME_DIR="$RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
        QT_QPA_PLATFORM=xcb "$BUILD/src/portelle" >/dev/null 2>&1 &
    SHOT_PIDS+=("$!")
    sleep 5
    export DISPLAY=$display
}
# key KEYS…: typed into the focused window, then a pause (PAUSE seconds, 1 by default).
key() { xdotool key --clearmodifiers "$@"; sleep "${PAUSE:-1}"; }
# shot NAME: the whole screen into OUT/NAME.
shot() { import -window root "$OUT/$1"; echo "saved $OUT/$1"; }

lab up
