#!/usr/bin/env bash
# portelle-redirector in the PC namespace against the simulator's serial side (--serial-echo):
# a pyserial client on the redirector's link name writes bytes that reach a 4-port device over TCP
# and come back, in server mode (COM5 connects to port 1 on 4001) and in client mode (port 2 set
# to TCP client through `portelle-cli port set`, COM6 listens); the device's links drop
# (serial-drop) and return while the client keeps COM5 open, and no byte written after the link
# returned is lost.
source "$(dirname "$0")/../../lab/testlib.sh"

REDIRECTOR=$BUILD/src/portelle-redirector
[[ -x $REDIRECTOR ]] || fail "no $REDIRECTOR"
PYTHON=$(serial_python) || fail "python3-serial is missing (scripts/install-deps.sh)"
DEVICE=10.77.16.40

cat >"$STATE/fleet.json" <<JSON
{"devices": [
  {"modelName": "SD1104", "ipAddress": "$DEVICE", "macAddress": "02:00:00:00:04:40", "modelCategory": 1}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --serial-echo

# The redirector's own folders, as a user's session would have them.
mkdir -m 700 "$STATE/config"
export XDG_RUNTIME_DIR=$STATE/run XDG_CONFIG_HOME=$STATE/config
redir() { lab pc env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$REDIRECTOR" "$@"; }
# lab.sh execs into the program: $! is the redirector itself.
bash "$REPO/lab/lab.sh" --name "$LAB_NAME" pc env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$REDIRECTOR" serve >"$STATE/redir.out" 2>"$STATE/redir.err" &
REDIR_PID=$!
trap 'kill $REDIR_PID 2>/dev/null; wait $REDIR_PID 2>/dev/null; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT
wait_until 5 grep -q '^portelle-redirector ready' "$STATE/redir.out" ||
    fail "the redirector did not start: $(cat "$STATE/redir.err")"
[[ $(stat -c %a "$STATE/run/portelle") == 700 && $(stat -c %a "$STATE/run/portelle/redirector.sock") == 600 ]] ||
    fail "the runtime folder or socket is open to others"

# linked COM: the port's link is connected, as the status reports it.
linked() {
    redir status --format json | python3 -c "
import json, sys
sys.exit(next(p['link'] for p in json.load(sys.stdin)['ports'] if p['name'] == '$1') != 'connected')"
}

# --- Server mode --------------------------------------------------------------------------------
redir add COM5 --connect $DEVICE:4001 --restore || fail "add COM5"
wait_until 5 linked COM5 ||
    fail "COM5 did not connect: $(redir status)"

# --- Client mode: port 2 connects to the PC, COM6 listens ---------------------------------------
cat >"$STATE/port2.json" <<'JSON'
{"linkMode": {"mode": "tcp-client", "destination": "10.77.0.250", "destinationPort": 4662}}
JSON
PORTELLE_PASSWORD="" cli_pc port set --ip $DEVICE --model SD1104 --port 2 --from "$STATE/port2.json" \
    --models "$BUILD/src/Portelle.ini" >"$STATE/port2.out" 2>&1 || fail "port set: $(cat "$STATE/port2.out")"
redir add COM6 --listen 4662 --restore || fail "add COM6"
wait_until 8 linked COM6 ||
    fail "the device did not connect to COM6: $(redir status)"

# --- Bytes through both, then the outage on COM5 ------------------------------------------------
cat >"$STATE/client.py" <<'PY'
import json, os, subprocess, sys, time
import serial

repo, lab_name, redirector, device = sys.argv[1:5]
run = os.environ["XDG_RUNTIME_DIR"] + "/portelle/"

def echo(port, data, what):
    port.write(data)
    got = b""
    until = time.time() + 5
    while len(got) < len(data) and time.time() < until:
        got += port.read(len(data) - len(got))
    assert got == data, f"{what}: sent {len(data)} bytes, {len(got)} came back"

def status(name):
    out = subprocess.run([redirector, "status", "--format", "json"], check=True,
                         capture_output=True, text=True).stdout
    return next(p for p in json.loads(out)["ports"] if p["name"] == name)

every_byte = bytes(range(256)) * 64
com6 = serial.Serial(run + "COM6", 115200, timeout=0.2)
echo(com6, every_byte, "client mode")
com6.close()

com5 = serial.Serial(run + "COM5", 115200, timeout=0.2)
echo(com5, every_byte, "server mode")
assert status("COM5")["open"], "the status does not show COM5 held open"

# The link drops for two seconds while COM5 stays open.
subprocess.run(["bash", repo + "/lab/lab.sh", "--name", lab_name, "ctl", "serial-drop", device, "2"],
               check=True, capture_output=True)
until = time.time() + 10
while time.time() < until and status("COM5")["link"] == "connected":
    time.sleep(0.05)
assert status("COM5")["link"] != "connected", "the drop went unnoticed"
during = b"written during the outage\n"
com5.write(during)
until = time.time() + 10
while time.time() < until and status("COM5")["link"] != "connected":
    time.sleep(0.05)
s = status("COM5")
assert s["link"] == "connected" and s["reconnects"] >= 1, s
after = bytes(range(256)) * 16
com5.write(after)
got = b""
until = time.time() + 5
while not got.endswith(after) and time.time() < until:
    got += com5.read(4096)
assert got.endswith(after), f"bytes written after the link returned were lost: {len(got)} came back"
print("outage: the bytes written during it", "came back" if got.startswith(during) else "were lost")
com5.close()
assert not status("COM5")["open"]
PY
lab pc env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    "$PYTHON" "$STATE/client.py" "$REPO" "$LAB_NAME" "$REDIRECTOR" $DEVICE >"$STATE/client.out" 2>&1 ||
    fail "serial client: $(cat "$STATE/client.out")"
cat "$STATE/client.out"

# The counters saw it all, and the settings are kept for the next start.
redir status --format json >"$STATE/status.json"
python3 - "$STATE/status.json" "$STATE/config/portelle/redirector.json" <<'PY' || fail "status or stored ports"
import json, sys
ports = {p["name"]: p for p in json.load(open(sys.argv[1]))["ports"]}
assert ports["COM5"]["toDevice"] >= 16384 + 4096 and ports["COM5"]["fromDevice"] >= 16384 + 4096, ports["COM5"]
assert ports["COM6"]["fromDevice"] == 16384, ports["COM6"]
stored = {p["name"]: p for p in json.load(open(sys.argv[2]))["ports"]}
assert stored["COM5"]["connect"] and stored["COM5"]["remoteHost"] == "10.77.16.40" and stored["COM5"]["remotePort"] == 4001, stored
assert stored["COM6"]["listen"] and stored["COM6"]["listenPort"] == 4662 and stored["COM6"]["restore"], stored
PY
redir remove COM6 || fail "remove COM6"
[[ ! -e $STATE/run/portelle/COM6 ]] || fail "COM6's link stayed"
redir remove COM7 2>"$STATE/remove.err" && fail "removing COM7 succeeded"
grep -q "^Error accessing COM API: Remove(COM7): COM7 is no redirector port$" "$STATE/remove.err" ||
    fail "remove COM7 said: $(cat "$STATE/remove.err")"
echo "PASS vcom_redirector"
