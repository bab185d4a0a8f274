#!/usr/bin/env bash
# Virtual COM against the simulator: `vcom add` lists two devices and maps their ports to COM
# names of the redirector, which it starts on demand (COM1 on, TCP ports from 4660 per device);
# `vcom apply` with the password writes each mapped port's link to the devices (TCP server with
# the local port, TCP client towards the PC, the Virtual COM option on, off for a disabled port)
# as Devices.ini holds it, and marks the devices applied; a device that is not found, or not
# logged in, stops Apply with its message before anything is written. At the end the whole way:
# a serial client on the mapped port's link name talks through the redirector to the device's
# serial side and gets its bytes back.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.41", "macAddress": "02:00:00:00:04:41", "modelCategory": 1},
  {"modelName": "QS7616", "ipAddress": "10.77.16.42", "macAddress": "02:00:00:00:04:42", "modelCategory": 3},
  {"modelName": "SD1104", "ipAddress": "10.77.16.43", "macAddress": "02:00:00:00:04:43", "modelCategory": 1,
   "config": {"password": "other"}}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --serial-echo
INI=$STATE/Devices.ini

# --- add: two devices listed, their ports mapped by the redirector started on demand -------------
cli_pc vcom add --devices-ini "$INI" --ip 10.77.16.41,10.77.16.42 >"$STATE/add.out" \
    2>"$STATE/add.err" || fail "vcom add: $(cat "$STATE/add.err")"
[[ -S $XDG_RUNTIME_DIR/portelle/redirector.sock ]] || fail "no redirector was started"
cli_pc vcom list --devices-ini "$INI" --format json >"$STATE/list.json"
python3 - "$STATE/list.json" <<'PY' || fail "vcom list after add: $(cat "$STATE/list.json")"
import json, sys
devices = json.load(open(sys.argv[1]))
assert [(d["ip"], d["model"], len(d["ports"])) for d in devices] == [
    ("10.77.16.41", "SD1104", 4), ("10.77.16.42", "QS7616", 16)], devices
coms = [(p["com"], p["tcpPort"], p["mode"], p["restore"]) for d in devices for p in d["ports"]]
expected = [(f"COM{n + 1}", 4660 + n, "server", True) for n in range(4)]
expected += [(f"COM{n + 5}", 4660 + n, "server", True) for n in range(16)]
assert coms == expected, coms
assert not any(d["applied"] for d in devices), devices
PY
[[ -e $XDG_RUNTIME_DIR/portelle/COM1 && -e $XDG_RUNTIME_DIR/portelle/COM20 ]] ||
    fail "no links for COM1 and COM20: $(ls "$XDG_RUNTIME_DIR/portelle")"

# --- apply: the mappings of an earlier session, written to the devices ---------------------------
cat >"$INI" <<'INI'
[Device1]
MODEL=SD1104
IP=10.77.16.41
HOSTNAME=
APPLY=0
PORTS=2
DOWNLOADTYPE=1
Port1MapCOM=COM5
Port1Local=4660
Port1Mode=1
Port1Restore=1
Port1Enable=1
Port2MapCOM=COM6
Port2Local=4661
Port2Mode=0
Port2Restore=1
Port2Enable=1
[Device2]
MODEL=QS7616
IP=10.77.16.42
HOSTNAME=
APPLY=0
PORTS=2
DOWNLOADTYPE=3
Port1MapCOM=COM7
Port1Local=4670
Port1Mode=0
Port1Restore=0
Port1Enable=1
Port2MapCOM=COM8
Port2Local=4671
Port2Mode=1
Port2Restore=0
Port2Enable=0
[TOTAL]
DEVICES=2
INI
PORTELLE_PASSWORD="" cli_pc vcom apply --devices-ini "$INI" >"$STATE/apply.out" \
    2>"$STATE/apply.err" || fail "vcom apply: $(cat "$STATE/apply.err")"
[[ $(grep -c "^Applying virtual COM settings to port" "$STATE/apply.err") == 4 ]] ||
    fail "apply progress: $(cat "$STATE/apply.err")"
grep -q "^APPLY=1" "$INI" || fail "devices not marked applied: $(cat "$INI")"
[[ $(grep -c "^APPLY=1" "$INI") == 2 ]] || fail "not both applied: $(cat "$INI")"

# port IP N MODEL: the port's settings as the device holds them.
port() {
    cli_pc port get --ip "$1" --port "$2" --model "$3" --format json
}
expect() { # IP PORT MODEL python-condition
    port "$1" "$2" "$3" >"$STATE/p.json" || fail "port get $1/$2"
    python3 - "$STATE/p.json" "$4" <<'PY' || fail "$1 port $2: $(cat "$STATE/p.json")"
import json, sys
p = json.load(open(sys.argv[1]))
m = p["linkMode"]
assert eval(sys.argv[2]), (sys.argv[2], m, p["virtualCom"])
PY
}
expect 10.77.16.41 1 SD1104 'm["mode"] == "tcp-server" and m["localPort"] == 4660 and p["virtualCom"] == 1'
expect 10.77.16.41 2 SD1104 'm["mode"] == "tcp-client" and m["destination"] == "10.77.0.250" and m["destinationPort"] == 4661 and p["virtualCom"] == 1'
expect 10.77.16.42 1 QS7616 'm["mode"] == "tcp-client" and m["destination"] == "10.77.0.250" and m["destinationPort"] == 4670 and p["virtualCom"] == 1'
expect 10.77.16.42 2 QS7616 'm["mode"] == "tcp-server" and m["localPort"] == 4671 and p["virtualCom"] == 2'

# An applied device is left alone by the next Apply.
since=$(wc -l <"$STATE/sim.log")
PORTELLE_PASSWORD="" cli_pc vcom apply --devices-ini "$INI" >/dev/null 2>"$STATE/again.err" ||
    fail "second apply: $(cat "$STATE/again.err")"
! grep -q "^Applying" "$STATE/again.err" || fail "applied devices configured again"

# --- not found (572) and not logged in (158): Apply stops before writing ------------------------
not_applied() { # DEVICES-INI-IP MESSAGE-REGEX
    sed -e "s/^IP=10.77.16.42/IP=$1/" -e 's/^APPLY=1/APPLY=0/' "$INI" >"$STATE/d.ini"
    rc=0
    PORTELLE_PASSWORD="" cli_pc vcom apply --devices-ini "$STATE/d.ini" --wait 1 \
        >/dev/null 2>"$STATE/d.err" || rc=$?
    [[ $rc == 1 ]] || fail "apply with $1: exit $rc"
    grep -q "$2" "$STATE/d.err" || fail "apply with $1: $(cat "$STATE/d.err")"
    ! grep -q "^Applying" "$STATE/d.err" || fail "apply with $1 went on"
}
not_applied 10.77.16.99 "Warning! Device with IP=10.77.16.99 can't be found. The settings might be incorrect!"
not_applied 10.77.16.43 "You haven't login to the device (SD1104, 10.77.16.43). "

# --- the whole way: add, apply, then bytes through the mapped port ------------------------------
PYTHON=$(serial_python) || fail "python3-serial is missing (scripts/install-deps.sh)"
INI2=$STATE/Devices2.ini
cli_pc vcom add --devices-ini "$INI2" --ip 10.77.16.41 >/dev/null 2>"$STATE/add2.err" ||
    fail "second vcom add: $(cat "$STATE/add2.err")"
COM=$(cli_pc vcom list --devices-ini "$INI2" --format json |
    python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["ports"][0]["com"])')
[[ $COM == COM21 ]] || fail "the next free name after COM20 was $COM"
PORTELLE_PASSWORD="" cli_pc vcom apply --devices-ini "$INI2" >/dev/null 2>"$STATE/apply2.err" ||
    fail "second vcom apply: $(cat "$STATE/apply2.err")"
expect 10.77.16.41 1 SD1104 'm["mode"] == "tcp-server" and m["localPort"] == 4660 and p["virtualCom"] == 1'
# The redirector reconnects with back-off while the port was not yet a TCP server.
linked() {
    "$BUILD/src/portelle-redirector" status --format json | python3 -c "
import json, sys
sys.exit(next(p['link'] for p in json.load(sys.stdin)['ports'] if p['name'] == '$COM') != 'connected')"
}
wait_until 12 linked || fail "$COM did not connect: $("$BUILD/src/portelle-redirector" status)"
cat >"$STATE/echo.py" <<'PY'
import sys, time
import serial
port = serial.Serial(sys.argv[1], 115200, timeout=0.2)
data = bytes(range(256)) * 8
port.write(data)
got = b""
until = time.time() + 5
while len(got) < len(data) and time.time() < until:
    got += port.read(len(data) - len(got))
assert got == data, f"{len(got)} of {len(data)} bytes came back"
PY
lab pc "$PYTHON" "$STATE/echo.py" "$XDG_RUNTIME_DIR/portelle/$COM" >"$STATE/echo.out" 2>&1 ||
    fail "serial client on $COM: $(cat "$STATE/echo.out")"
echo "ok: vcom add (redirector on demand), apply, the applied device left alone, not found, not logged in, bytes through $COM"
