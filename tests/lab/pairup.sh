#!/usr/bin/env bash
# Pair-Up against simulated wireless units: a wrong password changes nothing; two access points
# are linked by WDS (both then report the link in their AP text, with the name and key the CLI
# printed) and Pair-Up-Un gives them their roles back; an access point and a station get WPS;
# Pair-Up-Un refuses a pair that is not linked.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "WL7110", "ipAddress": "10.77.16.31", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:3c:0a:31", "apInfo": "Wireless AP ver2.1.4 ^-^AW",
   "config": {"password": "pw"}},
  {"modelName": "WL7110", "ipAddress": "10.77.16.32", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:3c:0a:32", "apInfo": "Wireless AP ver2.1.4 ^-^AW",
   "config": {"password": "pw"}},
  {"modelName": "WL7110", "ipAddress": "10.77.16.33", "netmask": "255.255.0.0",
   "macAddress": "02:00:00:3c:0a:33", "apInfo": "Wireless ver2.1.4 ^-^SW",
   "config": {"password": "pw"}}
]}
JSON
lab sim --fleet "$STATE/fleet.json"

# The AP texts a search shows, one "address text" line per device.
roles() {
    cli_pc search --mode broadcast --broadcast 10.77.255.255 --wait 1 --format json |
        python3 -c 'import json,sys; [print(d["ipAddress"], d["apInfo"]) for d in sorted(json.load(sys.stdin), key=lambda d: d["ipAddress"])]'
}
pairup() { lab pc env PORTELLE_PASSWORD="$1" "$CLI" pairup --wait 1 "${@:2}"; }
ORIGINAL=$'10.77.16.31 Wireless AP ver2.1.4 ^-^AW\n10.77.16.32 Wireless AP ver2.1.4 ^-^AW\n10.77.16.33 Wireless ver2.1.4 ^-^SW'
[[ $(roles) == "$ORIGINAL" ]] || fail "the units do not advertise their roles: $(roles)"

# --- Bad input: exactly two devices ------------------------------------------------------------
status=0
pairup pw --ip 10.77.16.31 2>"$STATE/one.err" || status=$?
[[ $status == 2 ]] || fail "one address: exit $status, expected 2"

# --- A wrong password changes nothing ----------------------------------------------------------
pairup wrong --ip 10.77.16.31,10.77.16.32 --domain 0 >/dev/null 2>&1 ||
    fail "pairup with a wrong password did not send"
[[ $(roles) == "$ORIGINAL" ]] || fail "a wrong password changed the units: $(roles)"
python3 - "$STATE/sim.log" <<'PY' || fail "the wrong password was not refused by both units"
import json, sys
refused = [e for e in map(json.loads, open(sys.argv[1]))
           if e.get("event") == "refused" and e.get("op") == 11]
assert sorted(e["device"] for e in refused) == ["10.77.16.31", "10.77.16.32"], refused
assert all(e["reason"] == "credentials" for e in refused), refused
PY

# --- WDS between two access points -------------------------------------------------------------
pairup pw --ip 10.77.16.31,10.77.16.32 --domain 1 --format json >"$STATE/wds.json" \
    2>"$STATE/wds.err" || fail "pairup (WDS) failed: $(cat "$STATE/wds.err")"
python3 - "$STATE/wds.json" "$STATE/sim.log" <<'PY' || fail "the WDS pairing is not the expected one"
import json, re, sys
out = json.load(open(sys.argv[1]))
assert out["kind"] == "wds" and out["domain"] == 1, out
first, second = out["devices"]
assert sorted(out["devices"]) == ["10.77.16.31", "10.77.16.32"], out
assert out["ssid"] == "3c0a%sWDS" % first.split(".")[3], out  # the first device's MAC
assert re.fullmatch(r"[A-Za-z0-9]{13}", out["key"]), out
pairs = [e for e in map(json.loads, open(sys.argv[2])) if e.get("event") == "pair"]
assert [p["device"] for p in pairs] == [first, second], pairs  # the first device first
for p, is_first in zip(pairs, (True, False)):
    assert p["kind"] == "wds" and p["first"] == is_first and p["domain"] == 1, p
    assert p["ssid"] == out["ssid"] and p["key"] == out["key"], p
peer = {p["device"]: p["peer"] for p in pairs}
assert peer[first].endswith(second.split(".")[3]) and peer[second].endswith(first.split(".")[3]), peer
PY
grep -q "New SSID will be" "$STATE/wds.err" || fail "no closing message: $(cat "$STATE/wds.err")"
SSID=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ssid"])' "$STATE/wds.json")
LINKED=$'10.77.16.31 Wireless AP ver2.1.4 ^-^AW@'"$SSID"$'\n10.77.16.32 Wireless AP ver2.1.4 ^-^AW@'"$SSID"$'\n10.77.16.33 Wireless ver2.1.4 ^-^SW'
[[ $(roles) == "$LINKED" ]] || fail "a search does not show the WDS link: $(roles)"

# --- Pair-Up-Un: refused for a pair that is not linked, then the link is taken down ------------
status=0
pairup pw --undo --ip 10.77.16.31,10.77.16.33 2>"$STATE/notlinked.err" || status=$?
[[ $status == 1 ]] || fail "undo of an unlinked pair: exit $status, expected 1"
grep -q "The unclick function is just for the linked AW-AW pair." "$STATE/notlinked.err" ||
    fail "no message for an unlinked pair: $(cat "$STATE/notlinked.err")"
pairup pw --undo --ip 10.77.16.31,10.77.16.32 --format json >"$STATE/undo.json" ||
    fail "pairup --undo failed"
grep -q '"kind":"wds-unpair"' "$STATE/undo.json" || fail "undo printed $(cat "$STATE/undo.json")"
[[ $(roles) == "$ORIGINAL" ]] || fail "Pair-Up-Un did not restore the roles: $(roles)"

# --- WPS between an access point and a station -------------------------------------------------
pairup pw --ip 10.77.16.31,10.77.16.33 >"$STATE/wps.out" 2>"$STATE/wps.err" ||
    fail "pairup (WPS) failed: $(cat "$STATE/wps.err")"
grep -q "^kind: wps$" "$STATE/wps.out" || fail "WPS printed $(cat "$STATE/wps.out")"
grep -q "This function will enable WPS mode of AP!" "$STATE/wps.err" || fail "no WPS message"
WPS=$'10.77.16.31 Wireless AP ver2.1.4 ^-^AW+WPS\n10.77.16.32 Wireless AP ver2.1.4 ^-^AW\n10.77.16.33 Wireless ver2.1.4 ^-^SW+WPS'
[[ $(roles) == "$WPS" ]] || fail "a search does not show WPS: $(roles)"
echo "PASS"
