#!/usr/bin/env bash
# One-shot device commands against the simulator: a device in a foreign subnet is readdressed by
# its MAC (not to an address that answers the echo probe) and answers the next search from its new
# address, while the watching session drops the row of the old one; DHCP sends zeros and the flag; a
# wrong password changes nothing; reboot of three devices sends three frames with each one's
# credentials and the acknowledgements come back; locate repeats every 3 s until it stops; erase
# needs --yes; a device added by hand is printed as search prints its devices.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "NX-5110", "ipAddress": "192.168.5.10", "netmask": "255.255.255.0",
   "macAddress": "02:00:00:00:02:10", "config": {"password": "pw"}},
  {"modelName": "NX-5110", "ipAddress": "10.77.16.21", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:00:02:21", "config": {"password": "pw"}},
  {"modelName": "AX-2000", "ipAddress": "10.77.16.22", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:00:02:22", "config": {"password": "pw"}},
  {"modelName": "AX-2000", "ipAddress": "10.77.16.23", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:00:02:23", "config": {"password": "other"}}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --erase-ms 2000
FOREIGN=02:00:00:00:02:10

state() { lab ctl state "$1"; }
search_ips() {
    cli_pc search --mode broadcast --broadcast 10.77.255.255 --wait 1.5 --format json |
        python3 -c 'import json,sys; print(" ".join(sorted(d["ipAddress"] for d in json.load(sys.stdin))))'
}
[[ $(search_ips) == "10.77.16.21 10.77.16.22 10.77.16.23" ]] ||
    fail "the foreign device answered a directed broadcast of the PC's subnet"

# --- A wrong password changes nothing ---------------------------------------------------------
PORTELLE_PASSWORD=wrong lab pc env PORTELLE_PASSWORD=wrong "$CLI" network set --mac "$FOREIGN" \
    --ip 10.77.20.5 --mask 255.255.0.0 --gateway 10.77.0.1 --host moved --no-probe ||
    fail "network set with a wrong password did not send"
state "$FOREIGN" | grep -q "ip=192.168.5.10 .*refused=1 " ||
    fail "a wrong password changed the device: $(state "$FOREIGN")"

# --- The collision probe: an address that answers stops the command ---------------------------
if lab pc env PORTELLE_PASSWORD=pw "$CLI" network set --mac "$FOREIGN" --ip 10.77.16.22 \
    --mask 255.255.0.0 --gateway 10.77.0.1 2>"$STATE/probe.err"; then
    fail "network set gave a device an address in use"
fi
grep -q "is already in use on the network" "$STATE/probe.err" ||
    fail "no in-use question: $(cat "$STATE/probe.err")"
state "$FOREIGN" | grep -q "ip=192.168.5.10 " || fail "the probe let the frame go: $(state "$FOREIGN")"
# From here on no address of the device block answers an echo, so the probe finds them free.
lab dev sysctl -qw net.ipv4.icmp_echo_ignore_all=1

# --- Readdress by MAC from a foreign subnet; the old row expires at the next periodic search ---
lab pc env PORTELLE_PASSWORD=pw "$CLI" network set --mac "$FOREIGN" --ip 10.77.20.5 \
    --mask 255.255.0.0 --gateway 10.77.0.1 --host moved --await 20 --format json \
    >"$STATE/net.json" 2>"$STATE/net.err" || fail "network set failed: $(cat "$STATE/net.err")"
grep -q "Please check these again !" "$STATE/net.err" || fail "no closing message"
state "$FOREIGN" | grep -q "ip=10.77.20.5 dhcp=0 host=moved " ||
    fail "the device did not take its new address: $(state "$FOREIGN")"
python3 - "$STATE/net.json" "$FOREIGN" <<'PY' || fail "the watching session did not swap the rows"
import json, sys
rows = [d for d in json.load(open(sys.argv[1])) if d["macAddress"] == sys.argv[2]]
assert [(r["ipAddress"], r["hostName"]) for r in rows] == [("10.77.20.5", "moved")], rows
PY
[[ $(search_ips) == "10.77.16.21 10.77.16.22 10.77.16.23 10.77.20.5" ]] ||
    fail "the device does not answer from its new address: $(search_ips)"

# --- DHCP: zeros and the flag -----------------------------------------------------------------
lab pc env PORTELLE_PASSWORD=pw "$CLI" network set --mac "$FOREIGN" --dhcp --host dyn ||
    fail "network set --dhcp failed"
python3 - "$STATE/sim.log" <<'PY' || fail "the DHCP frame is not what the device expects"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1]) if '"set-network"' in l]
last = events[-1]
assert last["dhcp"] is True and last["sentAddress"] == "0.0.0.0", last
assert last["netmask"] == "255.255.0.0" and last["hostName"] == "dyn" and last["marker"], last
PY
state "$FOREIGN" | grep -q "ip=10.77.31.1 dhcp=1 " || fail "no pool address: $(state "$FOREIGN")"

# --- Reboot three devices, each with its credentials ------------------------------------------
lab ctl reset-ack all on >/dev/null
lab pc env PORTELLE_PASSWORD=pw "$CLI" reboot --ip 10.77.16.21,10.77.16.22,10.77.16.23 \
    --ack-wait 1.5 >"$STATE/reboot.out" || true
python3 - "$STATE/sim.log" <<'PY' || fail "the reboot frames are not the expected ones"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
reboots = sorted(e["device"] for e in events if e.get("event") == "reboot")
refused = [e["device"] for e in events if e.get("event") == "refused" and e.get("op") == 5]
assert reboots == ["10.77.16.21", "10.77.16.22"], reboots
assert refused == ["10.77.16.23"], refused  # its own password is another one
PY
[[ $(grep -c "^Reset Ack from: 10.77.16.2[12]$" "$STATE/reboot.out") == 2 ]] ||
    fail "no reset acknowledgement lines: $(cat "$STATE/reboot.out")"

# --- Locate: a frame every 3 s while on, none after -------------------------------------------
start=$(date +%s)
cli_pc locate --ip 10.77.16.22 --seconds 7 || fail "locate failed"
frames=$(state 10.77.16.22 | sed -n 's/.*locateFrames=\([0-9]*\).*/\1/p')
[[ $frames == 3 ]] || fail "expected 3 locate frames in 7 s (0, 3, 6 s), saw $frames"
python3 - "$STATE/sim.log" <<'PY' || fail "locate frames are not 3 s apart"
import json, sys
times = [json.loads(l)["time"] for l in open(sys.argv[1]) if '"locate"' in l]
gaps = [b - a for a, b in zip(times, times[1:])]
assert len(gaps) == 2 and all(2.8 < g < 3.8 for g in gaps), gaps
PY
sleep 4
[[ $(state 10.77.16.22 | sed -n 's/.*locateFrames=\([0-9]*\).*/\1/p') == 3 ]] ||
    fail "locate frames went on after locate stopped"

# --- Erase: refused without --yes; with it the device is busy for a while ---------------------
if cli_pc erase --ip 10.77.16.21 2>/dev/null; then fail "erase ran without --yes"; fi
lab pc env PORTELLE_PASSWORD=pw "$CLI" erase --ip 10.77.16.21 --yes --no-wait ||
    fail "erase failed"
state 10.77.16.21 | grep -q "busy=erase" || fail "the device is not erasing: $(state 10.77.16.21)"

# --- A device added by hand -------------------------------------------------------------------
cli_pc add --ip 10.99.0.5 --mask 255.255.255.0 --gateway 10.99.0.1 --model NX-5110 \
    --format json >"$STATE/add.json" || fail "add failed"
python3 - "$STATE/add.json" <<'PY' || fail "the added device is not printed as search prints it"
import json, sys
rows = json.load(open(sys.argv[1]))
assert len(rows) == 1 and rows[0]["ipAddress"] == "10.99.0.5" and rows[0]["manual"] == 1, rows
PY
if cli_pc add --ip 10.99.0.0 --mask 255.255.255.0 --gateway 10.99.0.1 --model X 2>"$STATE/bad.err"; then
    fail "add took a network address"
fi
grep -q "Invalid settings of device address !" "$STATE/bad.err" || fail "no message for a bad address"
echo "PASS"
