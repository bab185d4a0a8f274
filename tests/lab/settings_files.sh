#!/usr/bin/env bash
# SNMP texts and settings files against the simulator: the SNMP texts read and written, a device
# that echoes a text in another letter case, one that leaves out its last reply item; three
# devices exported with automatic names into a folder that already holds the first name; the
# preview of an import, the import into two devices of the model, the preview again (nothing
# left), a file whose model differs in letter case, and a device that restarts after its ports
# were written.
source "$(dirname "$0")/../../lab/testlib.sh"

python3 - "$STATE/fleet.json" <<'PY'
import json, sys
devices = []
def dev(k, config, model="QS7116"):
    config = dict({"password": "pw", "snmpName": f"unit-{k}", "snmpLocation": f"hall {k}",
                   "snmpContact": "ops"}, **config)
    devices.append({"modelName": model, "ipAddress": f"10.77.16.{k}",
                    "netmask": "255.255.0.0", "gateway": "10.77.0.1",
                    "macAddress": f"02:00:00:00:03:{k:02x}", "modelCategory": 3,
                    "config": config})
dev(1, {})
dev(2, {"portSettings": [{"port": 1, "baudRate": 19200, "aliasName": "two", "localPort": 4102}]})
dev(3, {"portSettings": [{"port": 1, "baudRate": 38400}]})
dev(4, {})
dev(5, {"echoOtherCase": True})
dev(6, {"dropLastItem": True})
dev(7, {"resetAfterPorts": True})
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet.json"

OUT=$STATE/out.json
ERR=$STATE/err.txt
# run ARGS...: portelle-cli inside the PC namespace with the devices' password; stdout to $OUT.
run() {
    lab pc env PORTELLE_PASSWORD=pw "$CLI" "$@" --wait 0.5 >"$OUT" 2>"$ERR"
}
expect() { # EXIT_WANTED ACTUAL WHAT
    [[ $1 == "$2" ]] || fail "$3: exit $2, wanted $1 (stdout: $(cat "$OUT"); stderr: $(cat "$ERR"))"
}
json_check() { python3 - "$OUT" "$@" || fail "$(cat "$OUT") / $(cat "$ERR")"; }
t_start=$(date +%s%N)

# --- SNMP texts --------------------------------------------------------------------------------
rc=0; run snmp get --ip 10.77.16.1 --format json || rc=$?
expect 0 $rc "snmp get"
json_check <<'PY'
import json, sys
assert json.load(open(sys.argv[1])) == {"name": "unit-1", "location": "hall 1", "contact": "ops"}
PY
rc=0; run snmp set --ip 10.77.16.4 --location "roof 4" --format json || rc=$?
expect 0 $rc "snmp set"
rc=0; run snmp get --ip 10.77.16.4 --format json || rc=$?
json_check <<'PY'
import json, sys
assert json.load(open(sys.argv[1])) == {"name": "unit-4", "location": "roof 4", "contact": "ops"}
PY
for ip in 10.77.16.5 10.77.16.6; do
    rc=0; run snmp set --ip $ip --contact Ops || rc=$?
    expect 1 $rc "snmp set to $ip"
    grep -qF "Can not successfully set SNMP properties to the device(QS7116, $ip)!" "$ERR" ||
        fail "$ip: no failure message: $(cat "$ERR")"
done
rc=0; run snmp set --ip 10.77.16.4 --name 12345678901234567 || rc=$?
expect 2 $rc "a 17-character name"
grep -qF "The characters of SNMP name is too long!" "$ERR" || fail "no length message"

# --- Export with automatic names ----------------------------------------------------------------
folder=$STATE/exports
mkdir -p "$folder"
echo "[Information]" >"$folder/QS7116.adm"
rc=0; run export --ip 10.77.16.1,10.77.16.2,10.77.16.3 --out "$folder" --format json || rc=$?
expect 0 $rc "export of three devices"
json_check "$folder" <<'PY'
import json, sys, os
rows = json.load(open(sys.argv[1]))
folder = sys.argv[2]
assert [(r["ip"], r["file"]) for r in rows] == [
    ("10.77.16.1", f"{folder}/QS7116_1.adm"), ("10.77.16.2", f"{folder}/QS7116_2.adm"),
    ("10.77.16.3", f"{folder}/QS7116_3.adm")], rows
assert open(f"{folder}/QS7116.adm").read() == "[Information]\n"
for k in (1, 2, 3):
    text = open(f"{folder}/QS7116_{k}.adm").read()
    assert f"SNMP_Name=unit-{k}\n" in text and f"IP=10.77.16.{k}\n" in text, text
assert "Baudrate=19200\n" in open(f"{folder}/QS7116_2.adm").read()
assert not [n for n in os.listdir(folder) if n not in
            ("QS7116.adm", "QS7116_1.adm", "QS7116_2.adm", "QS7116_3.adm")], os.listdir(folder)
PY

# --- Preview, import, preview again -------------------------------------------------------------
file=$folder/QS7116_2.adm
rc=0; run diff "$file" --ip 10.77.16.1 --format json || rc=$?
expect 1 $rc "diff before the import"
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
keys = [(r["section"], r["key"], r["file"], r["device"]) for r in rows]
assert keys == [
    ("Information", "IP", "10.77.16.2", "10.77.16.1"),
    ("Information", "SNMP_Name", "unit-2", "unit-1"),
    ("Information", "SNMP_Location", "hall 2", "hall 1"),
    ("COM1Setting", "AliasName", "two", ""),
    ("COM1Setting", "Baudrate", "19200", "9600"),
    ("COM1Setting", "LocalPort", "4102", "4001"),
], keys
PY
rc=0; run import "$file" --ip 10.77.16.1,10.77.16.4 --format json || rc=$?
expect 0 $rc "import into two devices"
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert [(r["ip"], r["ok"], r["written"]) for r in rows] == [
    ("10.77.16.1", True, ["COM1", "SNMP, IP"]), ("10.77.16.4", True, ["COM1", "SNMP, IP"])], rows
PY
grep -qF "Successfully set the device setting to devices!" "$ERR" || fail "no success message"
for ip in 10.77.16.1 10.77.16.4; do
    rc=0; run diff "$file" --ip $ip --format json || rc=$?
    expect 0 $rc "diff after the import on $ip"
    [[ $(cat "$OUT") == "[]" ]] || fail "diff after the import on $ip: $(cat "$OUT")"
done
python3 - "$STATE/sim.log" <<'PY' || fail "the simulator did not see the import's writes and restarts"
import json, sys
seen = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
for ip in ("10.77.16.1", "10.77.16.4"):
    subs = [e["sub"] for e in seen if e.get("event") == "config-request" and e.get("device") == ip]
    # The port write (baud rate) before the address write, the closing value after it.
    assert 1 in subs, subs
    after = subs[subs.index(1):]
    assert 0x58 in after and 0x56 in after and after.index(0x58) < after.index(0x56), subs
    assert any(e.get("event") == "reboot" and e.get("device") == ip
               for e in seen), [e for e in seen if e.get("event") in ("reboot", "refused")]
PY

# --- A model that differs in letter case ---------------------------------------------------------
sed 's/^Model=QS7116$/Model=qs7116/' "$file" >"$STATE/lower.adm"
rc=0; run import "$STATE/lower.adm" --ip 10.77.16.3 || rc=$?
expect 1 $rc "a file of model qs7116"
grep -qF "Can not apply to the device which has different model!" "$ERR" || fail "no model message"

# --- A device that restarts once its ports are written --------------------------------------------
rc=0; run import "$file" --ip 10.77.16.7 --format json || rc=$?
expect 1 $rc "import into a device that restarts after its ports"
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert rows[0]["written"] == ["COM1"], rows
assert rows[0]["message"] == ("Failed to set device setting to the device (QS7116, 10.77.16.7) !\n"
    "The import stopped while writing the SNMP texts and IP settings. Already written: COM1."), rows
PY

t_end=$(date +%s%N)
echo "settings files: $(( (t_end - t_start) / 1000000 )) ms"
