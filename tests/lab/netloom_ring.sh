#!/usr/bin/env bash
# netloom against simulated switches: a ring of six with three neighbours that never answer,
# scanned headless (text export, ring check, JPEG), a double click in the window that sends a
# locate frame the simulator logs, and a fleet of more than 150 switches.
# The lab's own set-up (lab/testlib.sh) also insists on portelle-cli, which this test does not use.
set -euo pipefail
# shellcheck source=../../lab/wait.sh
source "$(dirname "$0")/../../lab/wait.sh"
BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
REPO=$(cd "$(dirname "$0")/../.." && pwd)
export PORTELLE_SIM=$BUILD/src/portelle-sim
LAB_NAME=netloom$$
STATE=/run/portelle-lab/$LAB_NAME
fail() {
    echo "FAIL (netloom_ring): $*" >&2
    exit 1
}
lab() { bash "$REPO/lab/lab.sh" --name "$LAB_NAME" "$@"; }
[[ $(id -u) -eq 0 ]] || fail "lab tests need root"
[[ -x $PORTELLE_SIM ]] || fail "no portelle-sim at $PORTELLE_SIM"
trap 'lab down' EXIT
lab up

NETLOOM=$BUILD/src/netloom
WINDOW_TEST=$BUILD/tests/ui_NetloomWindowTest
[[ -x $NETLOOM ]] || fail "no netloom at $NETLOOM"
[[ -x $WINDOW_TEST ]] || fail "no ui_NetloomWindowTest at $WINDOW_TEST"
# netloom's single-instance lock and settings stay inside the lab's folder.
mkdir -m 700 -p "$STATE/run"
RUN=(env XDG_RUNTIME_DIR="$STATE/run" XDG_CONFIG_HOME="$STATE/config" HOME="$STATE")

lab sim --switches ring:6 --silent-neighbours 3 --dump-switches "$STATE/switches.json"

lab pc "${RUN[@]}" "$NETLOOM" --scan 1.5 --ring-check --save-text "$STATE/switch.txt" \
    --save-jpeg "$STATE/switch.jpg" >"$STATE/netloom.out" 2>"$STATE/netloom.err" ||
    fail "netloom --scan failed: $(cat "$STATE/netloom.err")"
[[ $(cat "$STATE/netloom.out") == "Ring Found! There are 6 switches in a ring loop." ]] ||
    fail "ring check said: $(cat "$STATE/netloom.out")"

# The text export against what the simulator served: nine switches, every answering switch with
# its ports, neighbours named by MAC and by their place in the list.
python3 - "$STATE/switch.txt" "$STATE/switches.json" <<'PY' || fail "text export wrong"
import json, re, sys
raw = open(sys.argv[1], "rb").read()
assert b"\n" not in raw.replace(b"\r\n", b""), "lines must end in CR LF"
lines = raw.decode("latin-1").split("\r\n")
assert lines[0] == "Number of switches found = 9", lines[0]
served = {s["macAddress"]: s for s in json.load(open(sys.argv[2]))["switches"]}
sw = re.compile(r"^NO\[([ \d]\d)\] SWITCH - NAME=(.*), MAC=([0-9A-F:]{17}), IP=([\d.]+), pos=\((-?\d+), (-?\d+)\)$")
port = re.compile(r"^       Port\[([ \d]\d)\] - connect to ([0-9A-F:]{17}) \(NO\[([ \d]\d)\]-(.*)\)$")
order, ports = [], {}
for line in lines[1:]:
    if not line:
        continue
    m = sw.match(line)
    if m:
        order.append(m.group(3))
        s = served[m.group(3)]
        if s["silent"]:
            assert m.group(2) == "" and m.group(4) == "0.0.0.0", line
        else:
            assert m.group(2) == s["name"] and m.group(4) == s["ipAddress"], line
        ports[m.group(3)] = []
        continue
    m = port.match(line)
    assert m, "unexpected line: " + line
    ports[order[-1]].append((int(m.group(1)), m.group(2), int(m.group(3)), m.group(4)))
assert sorted(order) == sorted(served), order
assert sum(1 for s in served.values() if s["silent"]) == 3
for mac, s in served.items():
    want = [] if s["silent"] else [(p["port"], p["neighbour"], p["description"]) for p in s["ports"]]
    got = [(p, n, d) for p, n, i, d in ports[mac]]
    assert got == want, (mac, got, want)
    for p, n, i, d in ports[mac]:
        assert order[i] == n, ("neighbour index", mac, p, i, n)
PY

identify "$STATE/switch.jpg" >"$STATE/identify.out" 2>&1 || fail "identify: $(cat "$STATE/identify.out")"
grep -q " JPEG 1280x1280 " "$STATE/identify.out" || fail "not a 1280x1280 JPEG: $(cat "$STATE/identify.out")"

# A double click in the window sends one locate frame, which the simulator logs byte for byte.
lab pc "${RUN[@]}" NETLOOM_LAB=1 QT_QPA_PLATFORM=offscreen "$WINDOW_TEST" locateInLab \
    >"$STATE/window.out" 2>&1 || fail "window test failed: $(cat "$STATE/window.out")"
grep -q "^PASS   : NetloomWindowTest::locateInLab()" "$STATE/window.out" ||
    fail "locateInLab did not pass: $(cat "$STATE/window.out")"
located=$(sed -n 's/.*located \([0-9.]*\) \([0-9A-F:]*\).*/\1 \2/p' "$STATE/window.out")
[[ -n $located ]] || fail "the window test named no switch"
wait_until 3 file_has_line "$STATE/sim.log" '"event":"locate"' || fail "no locate frame logged"
python3 - "$STATE/sim.log" $located <<'PY' || fail "locate frame not logged as sent"
import json, sys
log, ip, mac = sys.argv[1], sys.argv[2], sys.argv[3]
events = [json.loads(l) for l in open(log)]
frame = bytearray(300)
frame[0:4] = bytes([7, 1, 6, 0])
frame[4:8] = bytes([0x92, 0xDA, 0, 0])
frame[20:24] = bytes(int(x) for x in ip.split("."))
frame[28:34] = bytes.fromhex(mac.replace(":", ""))
datagrams = [e for e in events if e.get("event") == "datagram" and e.get("toPort") == 55954]
assert len(datagrams) == 1, datagrams
assert datagrams[0]["hex"] == frame.hex(), datagrams[0]["hex"]
assert datagrams[0]["from"].endswith(":45954"), datagrams[0]["from"]
locates = [e for e in events if e.get("event") == "locate"]
assert len(locates) == 1 and locates[0]["macAddress"] == mac and locates[0]["ipAddress"] == ip, locates
PY

# More than 150 switches: the table stops at 150 and says so once.
lab sim --switches ring:160
lab pc "${RUN[@]}" "$NETLOOM" --scan 2 --save-text "$STATE/big.txt" >"$STATE/big.out" \
    2>"$STATE/big.err" || fail "netloom --scan (160 switches) failed: $(cat "$STATE/big.err")"
grep -qx "This utility can afford 150 switches at most! The number of switches found is more than 150 now!" \
    "$STATE/big.err" || fail "no table-full message: $(cat "$STATE/big.err")"
head -1 "$STATE/big.txt" | grep -q "^Number of switches found = 150" || fail "big table: $(head -1 "$STATE/big.txt")"

# Start-up: the address argument goes to the settings ("NIC"/"IP") and is the bind address.
lab pc "${RUN[@]}" QT_QPA_PLATFORM=offscreen "$NETLOOM" 10.77.0.250 >"$STATE/window-start.out" 2>&1 &
window=$!
settings="$STATE/config/Tavo/Netloom V1.31.ini"
window_bound() { lab pc ss -Hunl 2>/dev/null | grep -q "10.77.0.250:45954"; }
wait_until 10 window_bound || fail "the window is not bound to 10.77.0.250:45954"
# The background job is the lab wrapper; the window's own pid comes from its socket.
pid=$(lab pc ss -Hunlp | sed -n 's/.*10\.77\.0\.250:45954.*pid=\([0-9]*\).*/\1/p' | head -1)
[[ -n $pid ]] || fail "no pid for the window's socket"
kill "$pid"
wait "$window" 2>/dev/null || true
python3 - "$settings" <<'PY' || fail "settings: $(cat "$settings")"
import configparser, sys
ini = configparser.ConfigParser()
ini.optionxform = str
ini.read(sys.argv[1])
assert ini["NIC"]["IP"] == "10.77.0.250", dict(ini["NIC"])
PY

# An address that is not the PC's: the bind fails, the first request cannot be sent.
set +e
lab pc "${RUN[@]}" "$NETLOOM" --scan 0.2 --bind 10.1.2.3 >/dev/null 2>"$STATE/nobind.err"
code=$?
set -e
((code == 1)) || fail "unbindable address: exit code $code"
grep -qx "Unable to send packets! Please check the LAN connection!" "$STATE/nobind.err" ||
    fail "unbindable address: $(cat "$STATE/nobind.err")"

echo "netloom_ring: ok"
