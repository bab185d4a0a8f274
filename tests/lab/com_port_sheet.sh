#!/usr/bin/env bash
# COM Port against the simulator: a 4-port plain device and a 16-port QS device edited through
# the sheet (the QTest program, offscreen, in the PC namespace) and written, the ports read back
# equal to what the pages showed; `port set` over four selected devices (the first, a second of
# its model, one of another model, one of its model whose password differs) writes and restarts
# exactly the first two; `port set --all-ports` moves the local port by the port distance with
# the wrap at 65535.
source "$(dirname "$0")/../../lab/testlib.sh"

UI_TEST=$BUILD/tests/ui_ComPortWindowTest
[[ -x $UI_TEST ]] || fail "no $UI_TEST"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.21", "macAddress": "02:00:00:00:02:15", "modelCategory": 1},
  {"modelName": "QS7616", "ipAddress": "10.77.16.22", "macAddress": "02:00:00:00:02:16", "modelCategory": 3},
  {"modelName": "SD1104", "ipAddress": "10.77.16.31", "macAddress": "02:00:00:00:03:31", "modelCategory": 1},
  {"modelName": "SD1104", "ipAddress": "10.77.16.32", "macAddress": "02:00:00:00:03:32", "modelCategory": 1},
  {"modelName": "QS7116", "ipAddress": "10.77.16.33", "macAddress": "02:00:00:00:03:33", "modelCategory": 3},
  {"modelName": "SD1104", "ipAddress": "10.77.16.34", "macAddress": "02:00:00:00:03:34", "modelCategory": 1,
   "config": {"password": "other"}},
  {"modelName": "QS7616", "ipAddress": "10.77.16.35", "macAddress": "02:00:00:00:03:35", "modelCategory": 3}
]}
JSON
lab sim --fleet "$STATE/fleet.json"
MODELS=$BUILD/src/Portelle.ini

# --- The sheet, through its widgets -------------------------------------------------------------
mkdir -m 700 "$STATE/xdg"
lab pc env QT_QPA_PLATFORM=offscreen PORTELLE_LAB_SHEET=1 PORTELLE_MODELS="$MODELS" \
    XDG_RUNTIME_DIR="$STATE/xdg" "$UI_TEST" labPlainAndQsSheets >"$STATE/sheet.out" 2>&1 ||
    fail "the sheet against the simulator: $(tail -20 "$STATE/sheet.out")"
grep -q "^PASS   : ComPortWindowTest::labPlainAndQsSheets" "$STATE/sheet.out" ||
    fail "the sheet case did not run: $(tail -5 "$STATE/sheet.out")"

# reboots [SINCE]: the devices restarted, in order, after line SINCE of the log.
reboots() {
    python3 - "$STATE/sim.log" "${1:-0}" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()[int(sys.argv[2]):]
print(" ".join(json.loads(l)["device"] for l in lines if '"reboot"' in l))
PY
}
[[ $(reboots) == "10.77.16.21 10.77.16.22" ]] || fail "the sheet restarted: $(reboots)"

# --- Four selected devices: exactly two written, exactly those two restarted --------------------
cat >"$STATE/port1.json" <<'JSON'
{"baudRate": 38400, "linkMode": {"mode": "tcp-server", "localPort": 4711}}
JSON
since=$(wc -l <"$STATE/sim.log")
PORTELLE_PASSWORD="" cli_pc port set --ip 10.77.16.31,10.77.16.32,10.77.16.33,10.77.16.34 \
    --port 1 --from "$STATE/port1.json" --models "$MODELS" --format json \
    >"$STATE/four.json" 2>"$STATE/four.err" ||
    fail "port set over four devices: $(cat "$STATE/four.err")"
python3 - "$STATE/four.json" "$STATE/sim.log" "$since" <<'PY' || fail "four devices: not exactly two written"
import json, sys
out = json.load(open(sys.argv[1]))
assert [(w["ip"], w["port"], w["ok"]) for w in out["writes"]] == [
    ("10.77.16.31", 1, True), ("10.77.16.32", 1, True)], out
assert out["restarted"] == ["10.77.16.31", "10.77.16.32"], out
events = [json.loads(l) for l in open(sys.argv[2]).read().splitlines()[int(sys.argv[3]):]]
baud = sorted({e["device"] for e in events if e.get("event") == "config-request" and e["sub"] == 1})
assert baud == ["10.77.16.31", "10.77.16.32"], baud
PY
[[ $(reboots "$since") == "10.77.16.31 10.77.16.32" ]] || fail "four devices restarted: $(reboots "$since")"
for ip in 10.77.16.31 10.77.16.32; do
    cli_pc port get --ip $ip --port 1 --model SD1104 --models "$MODELS" --format json >"$STATE/g.json"
    python3 - "$STATE/g.json" <<'PY' || fail "$ip port 1 does not hold the settings"
import json, sys
p = json.load(open(sys.argv[1]))
assert p["baudRate"] == 38400 and p["linkMode"]["localPort"] == 4711, p
PY
done
cli_pc port get --ip 10.77.16.34 --port 1 --model SD1104 --models "$MODELS" --format json \
    >"$STATE/g34.json" 2>/dev/null || true # its password is another one: nothing to read is fine

# --- Every port, with the local-port arithmetic and the wrap ------------------------------------
cat >"$STATE/all.json" <<'JSON'
{"baudRate": 230400, "linkMode": {"mode": "tcp-server", "localPort": 65535}}
JSON
PORTELLE_PASSWORD="" cli_pc port set --ip 10.77.16.35 --port 2 --all-ports \
    --from "$STATE/all.json" --models "$MODELS" >"$STATE/all.out" 2>"$STATE/all.err" ||
    fail "port set --all-ports: $(cat "$STATE/all.err")"
[[ $(grep -c "written" "$STATE/all.out") == 16 ]] || fail "not every port written: $(cat "$STATE/all.out")"
for pair in 1=65534 2=65535 3=1 16=14; do
    cli_pc port get --ip 10.77.16.35 --port "${pair%%=*}" --model QS7616 --models "$MODELS" \
        --format json >"$STATE/a.json"
    python3 - "$STATE/a.json" "${pair#*=}" <<'PY' || fail "port ${pair%%=*}: wrong local port"
import json, sys
p = json.load(open(sys.argv[1]))
assert p["baudRate"] == 230400 and p["linkMode"]["localPort"] == int(sys.argv[2]), p
PY
done
echo "ok: COM port sheet, four selected devices, every port"
