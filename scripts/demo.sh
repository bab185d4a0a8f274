#!/usr/bin/env bash
# The demo: installs what is missing, builds, brings up the lab (lab/lab.sh) with a mixed fleet
# of 40 simulated devices, discovers them from the command line and prints the device table,
# then removes the lab again.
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
# The programs the demo runs. When the main window exists, add its target here.
cmake --build "$BUILD" --target portelle-sim portelle-cli

export PORTELLE_SIM=$BUILD/src/portelle-sim
export LAB_NAME=demo
lab() { bash "$REPO/lab/lab.sh" "$@"; }
if ((!KEEP)); then
    trap 'lab down' EXIT
fi

# A mixed fleet: serial device servers of 1 to 16 ports, gateways (one model with extra
# addresses), wireless units, some on DHCP, terminal servers with port status; one pair of
# devices shares an IPv4 address and one pair a MAC, so the marks show.
lab up --devices 40 -- --seed 2024 --dup-ip 1 --dup-mac 1

echo
echo "== portelle-cli search (in the lab's PC namespace) =="
lab pc "$BUILD/src/portelle-cli" search --wait 2
echo

# Front-end hook: the main window joins here once it is built, e.g.
#   lab pc env QT_QPA_PLATFORM=xcb "$BUILD/src/portelle"
# For now the command-line discovery above is the demo.

if ((KEEP)); then
    echo "The lab stays up. Try:"
    echo "  LAB_NAME=demo PORTELLE_SIM=$PORTELLE_SIM bash lab/lab.sh pc $BUILD/src/portelle-cli search --format json"
    echo "  LAB_NAME=demo PORTELLE_SIM=$PORTELLE_SIM bash lab/lab.sh ctl silent 10.77.16.5 on"
    echo "  LAB_NAME=demo bash lab/lab.sh down"
fi
