#!/usr/bin/env bash
# Who answers which search request: a unicast-only device is found by a request to its own
# address but not by a broadcast; silent, late, other-subnet and out-of-block devices; switches
# flipped while the simulator runs; a reset acknowledgement in answer to a reboot request.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet-in.json" <<'JSON'
{"devices": [
  {"modelName": "QS7116", "ipAddress": "10.77.16.7",  "macAddress": "02:00:00:00:07:07", "netmask": "255.255.240.0", "hostName": "unicast-only", "unicastOnly": true},
  {"modelName": "QS7116", "ipAddress": "10.77.16.8",  "macAddress": "02:00:00:00:08:08", "netmask": "255.255.240.0", "hostName": "silent", "silent": true},
  {"modelName": "QS7216", "ipAddress": "10.77.16.9",  "macAddress": "02:00:00:00:09:09", "netmask": "255.255.240.0", "hostName": "late", "replyDelayMs": 1500},
  {"modelName": "QS7216", "ipAddress": "10.77.16.10", "macAddress": "02:00:00:00:0a:0a", "netmask": "255.255.240.0", "hostName": "terminal", "apInfo": "TerminalSrv ver1.40", "portStatus": "SA"},
  {"modelName": "QS7416", "ipAddress": "10.77.16.11", "macAddress": "02:00:00:00:0b:0b", "netmask": "255.255.240.0", "hostName": "acks-reset"},
  {"modelName": "QS7416", "ipAddress": "10.77.16.12", "macAddress": "02:00:00:00:0c:0c", "netmask": "255.255.240.0", "hostName": "plain"},
  {"modelName": "GW2110", "ipAddress": "10.77.16.13", "macAddress": "02:00:00:00:0d:0d", "netmask": "255.255.255.0", "hostName": "small-subnet"},
  {"modelName": "WL7110", "ipAddress": "192.168.127.254", "macAddress": "02:00:00:00:0e:0e", "netmask": "255.255.255.0", "hostName": "outside"}
]}
JSON
lab sim --fleet "$STATE/fleet-in.json" --set "reset-ack 10.77.16.11 on"

# expect WAIT DESTINATION IP,IP,... : the rows a search to DESTINATION lists, in order.
expect() {
    cli_pc search --wait "$1" --broadcast "$2" --format json >"$STATE/rows.json" ||
        fail "portelle-cli search --broadcast $2 failed"
    check ips "$STATE/rows.json" "$3" || fail "search to $2 (wait $1 s): wrong devices"
    check rows "$STATE/rows.json" "$STATE/fleet.json" --subset || fail "search to $2: rows wrong"
}

all_but_late=10.77.16.10,10.77.16.11,10.77.16.12,10.77.16.13,192.168.127.254
# The late device answers 1.5 s after each request it hears, so a short search after one it
# heard may still see its answer: each short search it hears is followed by a long one.
#      wait  destination       rows
expect 0.6   255.255.255.255   "$all_but_late"
expect 2.5   10.77.16.9        10.77.16.9
expect 0.6   10.77.16.7        10.77.16.7
expect 0.6   10.77.16.8        ""
expect 0.6   10.77.16.100      ""
expect 0.6   192.168.127.254   192.168.127.254
expect 0.6   10.77.31.255      10.77.16.10,10.77.16.11,10.77.16.12
expect 2.5   255.255.255.255   10.77.16.9,$all_but_late

# Switches flipped through the control channel while the simulator runs.
lab ctl silent 10.77.16.12 on >/dev/null
expect 0.6 255.255.255.255 10.77.16.10,10.77.16.11,10.77.16.13,192.168.127.254
lab ctl silent 10.77.16.12 off >/dev/null
lab ctl unicast-only 10.77.16.7 off >/dev/null
lab ctl delay 10.77.16.9 0 >/dev/null
expect 0.6 255.255.255.255 10.77.16.7,10.77.16.9,$all_but_late
lab ctl silent nosuchdevice on >/dev/null 2>&1 && fail "a control command for an unknown device succeeded"

# The AP text changes after the next answer; the port status stays.
lab ctl ap-change 10.77.16.10 1 TerminalSrv ver2.00 >/dev/null
for want in "TerminalSrv ver1.40" "TerminalSrv ver2.00"; do
    cli_pc search --wait 0.6 --broadcast 10.77.16.10 --format json >"$STATE/rows.json"
    python3 - "$STATE/rows.json" "$want" <<'PY' || fail "AP text of 10.77.16.10 is not '$want'"
import json, sys
rows = json.load(open(sys.argv[1]))
sys.exit(0 if len(rows) == 1 and rows[0]["apInfo"] == sys.argv[2] and rows[0]["portStatus"] == "SA" else 1)
PY
done

# A reboot request naming a device with the reset-acknowledgement switch gets an op 0x03 frame
# from that device; one naming a device without it gets nothing.
lab pc python3 - <<'PY' || fail "reset acknowledgement"
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("0.0.0.0", 55954))
s.settimeout(0.1)

def reboot(ip, mac):
    frame = bytearray(300)
    frame[0:3] = b"\x05\x01\x06"
    frame[4:8] = b"\x92\xda\x00\x00"
    frame[20:24] = socket.inet_aton(ip)
    frame[28:34] = bytes.fromhex(mac.replace(":", ""))
    frame[70] = 2                # credential block: the default user, no password
    frame[71:77] = b"admin "
    s.sendto(bytes(frame), ("255.255.255.255", 55954))
    got, end = [], time.time() + 0.8
    while time.time() < end:
        try:
            data, source = s.recvfrom(2048)
        except socket.timeout:
            continue
        if data[0] == 0x03:
            got.append((source[0], data))
    return got

acks = reboot("10.77.16.11", "02:00:00:00:0b:0b")
ok = (len(acks) == 1 and acks[0][0] == "10.77.16.11" and len(acks[0][1]) == 300
      and acks[0][1][4:8] == b"\x92\xda\x00\x00" and acks[0][1][12:16] == socket.inet_aton("10.77.16.11"))
if not ok:
    print("reset ack expected from 10.77.16.11, got", [(a, d[:16].hex()) for a, d in acks], file=sys.stderr)
    sys.exit(1)
acks = reboot("10.77.16.12", "02:00:00:00:0c:0c")
if acks:
    print("a device without the switch acknowledged a reset", file=sys.stderr)
    sys.exit(1)
PY
echo "ok: search switches"
