#!/usr/bin/env bash
# Serial-port settings over the configuration connection against the simulator: read a port,
# write baud rate, delimiter and link mode and read them back, on a plain, a ZETA and a QS
# device; replies split inside an IAC SE and garbage before the reply; a refused password and a
# connection reset give no record; the category probe.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "QS7116", "ipAddress": "10.77.16.10", "macAddress": "02:00:00:00:01:10", "modelCategory": 3,
   "config": {"password": "se\u00e7ret"}},
  {"modelName": "SD1104", "ipAddress": "10.77.16.11", "macAddress": "02:00:00:00:01:11", "modelCategory": 1,
   "config": {"portSettings": [{"port": 3, "baudRate": 19200, "aliasName": "belt"}]}},
  {"modelName": "HX3304S-ZETA", "ipAddress": "10.77.16.12", "macAddress": "02:00:00:00:01:12", "modelCategory": 2},
  {"modelName": "QS7616", "ipAddress": "10.77.16.13", "macAddress": "02:00:00:00:01:13", "modelCategory": 3,
   "config": {"split": "iac-se", "splitDelayMs": 300}},
  {"modelName": "QS7616", "ipAddress": "10.77.16.14", "macAddress": "02:00:00:00:01:14", "modelCategory": 3,
   "config": {"garbage": true, "newDelimiter": true}},
  {"modelName": "QS7516B2", "ipAddress": "10.77.16.17", "macAddress": "02:00:00:00:01:17", "modelCategory": 4,
   "config": {"resetMidExchange": true}}
]}
JSON
lab sim --fleet "$STATE/fleet.json"
PW=$(printf 'se\xc3\xa7ret')

# get_field FILE KEY: one value of a port's JSON.
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"; }

# --- Read, write, read back -------------------------------------------------------------------
cli_pc port get --ip 10.77.16.11 --port 3 --model SD1104 --format json >"$STATE/p3.json" ||
    fail "plain device: port get failed"
[[ $(field "$STATE/p3.json" baudRate) == 19200 && $(field "$STATE/p3.json" aliasName) == belt ]] ||
    fail "plain device: the read record is not the device's"

# plain: baud rate, a two-character old-form delimiter, UDP in the plain form.
cat >"$STATE/plain.json" <<'JSON'
{"baudRate": 115200, "snDelimiterType": 3, "snDelimiterValue": 3338,
 "linkMode": {"mode": "udp", "localPort": 4100, "groups": [{"port": 5000, "from": "10.77.0.250"}]}}
JSON
# QS: baud rate, a one-character delimiter, TCP client in the packed form (13 bytes).
cat >"$STATE/qs.json" <<'JSON'
{"baudRate": 57600, "snDelimiterType": 2, "snDelimiterValue": 3328,
 "linkMode": {"mode": "tcp-client", "destination": "10.77.0.250", "destinationPort": 5000,
              "secondEnabled": 1}}
JSON
# ZETA: baud rate, a timer delimiter, the second Ethernet port, TCP server.
cat >"$STATE/zeta.json" <<'JSON'
{"baudRate": 4800, "snDelimiterType": 1, "snDelimiterValue": 250, "ethernetPort": 2,
 "linkMode": {"mode": "tcp-server", "localPort": 4950}}
JSON
check_set() { # NAME IP PORT MODEL PASSWORD FILE
    local name=$1 ip=$2 port=$3 model=$4 password=$5 file=$6
    PORTELLE_PASSWORD=$password cli_pc port set --ip "$ip" --port "$port" --model "$model" \
        --from "$file" --format json >"$STATE/$name.set.json" ||
        fail "$name: port set failed"
    PORTELLE_PASSWORD=$password cli_pc port get --ip "$ip" --port "$port" --model "$model" \
        --format json >"$STATE/$name.get.json" || fail "$name: read back failed"
    python3 - "$file" "$STATE/$name.set.json" "$STATE/$name.get.json" <<'PY' || fail "$name: read back differs"
import json, sys
wanted = json.load(open(sys.argv[1]))
printed, again = json.load(open(sys.argv[2])), json.load(open(sys.argv[3]))
def holds(got, value):  # every field given is there with that value (objects and lists alike)
    if isinstance(value, dict):
        return isinstance(got, dict) and all(k in got and holds(got[k], v) for k, v in value.items())
    if isinstance(value, list):
        return isinstance(got, list) and len(got) >= len(value) and all(map(holds, got, value))
    return got == value
for key, value in wanted.items():
    for name, got in (("printed", printed), ("read again", again)):
        if not holds(got.get(key), value):
            sys.exit(f"{name}: {key} is {got.get(key)!r}, wanted {value!r}")
PY
}
check_set plain 10.77.16.11 3 SD1104 "" "$STATE/plain.json"
check_set qs 10.77.16.10 1 QS7116 "$PW" "$STATE/qs.json"
check_set zeta 10.77.16.12 4 HX3304S-ZETA "" "$STATE/zeta.json"

# What the device saw: SET-BAUDRATE 115200 as 00 01 c2 00, the delimiter as 03 0a 0d.
python3 - "$STATE/sim.log" <<'PY' || fail "the simulator did not see the expected set requests"
import json, sys
seen = [json.loads(l) for l in open(sys.argv[1])]
req = [(e["sub"], e["hex"]) for e in seen if e.get("event") == "config-request" and e["device"] == "10.77.16.11"]
assert (1, "0001c200") in req, req
assert (0x62, "030a0d") in req, req
assert (0x5c, "030a4d00fa88130410") in req, req
PY

# --- Split replies, garbage, new delimiter form -----------------------------------------------
cli_pc port get --ip 10.77.16.13 --port 16 --model QS7616 --format json >"$STATE/split.json" ||
    fail "a reply split inside an IAC SE was not read"
python3 - "$STATE/split.json" <<'PY' || fail "split reply: wrong link mode"
import json, sys
mode = json.load(open(sys.argv[1]))["linkMode"]
assert mode["mode"] == "tcp-server" and mode["maxConnections"] == 1, mode  # the packed form
PY
cli_pc port get --ip 10.77.16.14 --port 2 --model QS7616 --format json >"$STATE/garbage.json" ||
    fail "garbage before the reply broke the read"
[[ $(field "$STATE/garbage.json" newDelimiter) == 1 && $(field "$STATE/garbage.json" snMask) == 5 ]] ||
    fail "new delimiter form not read"

# --- Failures give no record ------------------------------------------------------------------
if PORTELLE_PASSWORD=wrong cli_pc port get --ip 10.77.16.10 --port 1 --model QS7116 \
    --format json >"$STATE/wrong.json" 2>"$STATE/wrong.err"; then
    fail "a wrong password gave a record"
fi
[[ ! -s $STATE/wrong.json ]] || fail "a wrong password printed a record"
if cli_pc port get --ip 10.77.16.17 --port 1 --model QS7516B2 --format json >"$STATE/reset.json"; then
    fail "a connection reset mid-exchange gave a record"
fi

# --- Category probe ---------------------------------------------------------------------------
for pair in 10.77.16.10=QS_Normal 10.77.16.11=Normal 10.77.16.12=Normal 10.77.16.17=QS_Special; do
    got=$(cli_pc category --ip "${pair%%=*}") || fail "category probe of ${pair%%=*} failed"
    [[ $got == "${pair#*=}" ]] || fail "category of ${pair%%=*}: $got, wanted ${pair#*=}"
done
echo "ok: configuration connection, port get/set, faults, category probe"
