# shellcheck shell=bash
# Shared set-up of the lab tests (tests/lab/*.sh): source it with the build directory as $1.
# Gives: BUILD, REPO, CLI (portelle-cli), LAB_NAME (unique per test run), STATE (the lab's
# folder), lab (lab.sh for this lab), cli_pc (portelle-cli inside the PC namespace), check
# (lab/fleetcheck.py), fail, wait_until (lab/wait.sh), serial_python, stop_redirectors
# (lab/redirectors.sh). The lab is removed when the test exits, pass or fail.

set -euo pipefail
# shellcheck source=wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
# shellcheck source=redirectors.sh
source "$(dirname "${BASH_SOURCE[0]}")/redirectors.sh"

BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CLI=$BUILD/src/portelle-cli
export PORTELLE_SIM=$BUILD/src/portelle-sim
TEST_NAME=$(basename "$0" .sh)
# Unique per run, so a developer's lab and CI (or two runs) never share namespaces.
LAB_NAME=$(printf '%s' "${TEST_NAME#lab_}" | tr -c 'A-Za-z0-9' '_' | cut -c1-9)$$
LAB_NAME=${LAB_NAME:0:16}
STATE=/run/portelle-lab/$LAB_NAME
# The programs read and write their per-user settings here, never in the developer's own store.
export XDG_CONFIG_HOME=/tmp/portelle-lab-config.$LAB_NAME

# portelle-redirector's socket and port links stay in the test's own runtime folder (in the lab's
# folder), also for a redirector that a program starts on demand; any such redirector is stopped
# with the lab.
export XDG_RUNTIME_DIR=$STATE/run

# The Python that has the Debian package's serial module (a python3 earlier on PATH may not).
serial_python() {
    local candidate
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c 'import serial' 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

fail() {
    echo "FAIL ($TEST_NAME): $*" >&2
    exit 1
}

lab() { bash "$REPO/lab/lab.sh" --name "$LAB_NAME" "$@"; }
cli_pc() { lab pc "$CLI" "$@"; }
check() { python3 "$REPO/lab/fleetcheck.py" "$@"; }

[[ $(id -u) -eq 0 ]] || fail "lab tests need root"
[[ -x $CLI ]] || fail "no portelle-cli at $CLI"
[[ -x $PORTELLE_SIM ]] || fail "no portelle-sim at $PORTELLE_SIM"

trap 'stop_redirectors "$XDG_RUNTIME_DIR"; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT
trap 'exit 130' INT TERM
lab up
mkdir -m 700 "$XDG_RUNTIME_DIR"
