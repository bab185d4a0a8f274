#!/usr/bin/env bash
# The demo: installs what is missing, builds, brings up the lab (lab/lab.sh) with a mixed fleet
# of 40 simulated devices, discovers them from the command line and prints the device table,
# opens the main window on them (see below), then removes the lab again.
#
#   bash scripts/demo.sh [--keep]     --keep leaves the lab up to explore with lab/lab.sh
#
# Needs root (network namespaces); touches no network outside its own lab.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${PORTELLE_BUILD_DIR:-$REPO/build}
KEEP=0
for arg in "$@"; do
    case $arg in
        --keep) KEEP=1 ;;
        *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
    esac
done
[[ $(id -u) -eq 0 ]] || { echo "demo: the lab needs root (run with sudo)" >&2; exit 1; }

bash "$REPO/scripts/install-deps.sh"
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The programs the demo runs.
cmake --build "$BUILD" --target portelle-sim portelle-cli portelle portelle-redirector

export PORTELLE_SIM=$BUILD/src/portelle-sim
export LAB_NAME=demo
lab() { bash "$REPO/lab/lab.sh" "$@"; }
if ((!KEEP)); then
    trap 'lab down' EXIT
fi

# A mixed fleet: serial device servers of 1 to 16 ports, gateways (one model with extra
# addresses), wireless units, some on DHCP, terminal servers with port status; one pair of
# devices shares an IPv4 address and one pair a MAC, so the marks show. The serial ports echo
# what a virtual COM port sends them.
lab up --devices 40 -- --seed 2024 --dup-ip 1 --dup-mac 1 --serial-echo

echo
echo "== portelle-cli search (in the lab's PC namespace) =="
lab pc "$BUILD/src/portelle-cli" search --wait 2
echo

# The main window, inside the lab's PC namespace. X clients there reach the X server through its
# socket file (/tmp/.X11-unix/X<n>), so a local display works; a TCP display (ssh -X) does not.
#   - with $DISPLAY set: portelle opens on that display; the demo goes on when it is closed;
#   - without one, when Xvfb and ImageMagick are there: portelle runs on a private Xvfb for a few
#     seconds and the demo saves a screenshot of it ($BUILD/portelle-demo.png);
#   - otherwise the command-line output above is the demo.
PORTELLE=$BUILD/src/portelle
RUNTIME_DIR=$(mktemp -d)
chmod 700 "$RUNTIME_DIR"
run_portelle() {
    lab pc env DISPLAY="$1" XDG_RUNTIME_DIR="$RUNTIME_DIR" QT_QPA_PLATFORM=xcb "$PORTELLE"
}
if [[ ! -x $PORTELLE ]]; then
    echo "(portelle was not built: Qt 6 is missing; the command-line output above is the demo)"
elif [[ -n ${DISPLAY:-} ]]; then
    echo "== portelle (in the lab's PC namespace); close its window to end the demo =="
    run_portelle "$DISPLAY" || true
elif command -v Xvfb >/dev/null && command -v import >/dev/null; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    run_portelle "$display" >/dev/null 2>&1 &
    portelle=$!
    sleep 4
    DISPLAY=$display import -window root "$BUILD/portelle-demo.png" &&
        echo "== portelle ran on a virtual display: see $BUILD/portelle-demo.png =="
    kill "$portelle" 2>/dev/null || true
    wait "$portelle" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
fi
# A port redirector the window started for virtual COM lives in this runtime folder: stop it.
source "$REPO/lab/redirectors.sh"
stop_redirectors "$RUNTIME_DIR"
rm -rf "$RUNTIME_DIR"

if ((KEEP)); then
    echo "The lab stays up. Try:"
    echo "  LAB_NAME=demo PORTELLE_SIM=$PORTELLE_SIM bash lab/lab.sh pc $BUILD/src/portelle-cli search --format json"
    echo "  LAB_NAME=demo PORTELLE_SIM=$PORTELLE_SIM bash lab/lab.sh ctl silent 10.77.16.5 on"
    echo "  LAB_NAME=demo bash lab/lab.sh down"
fi
