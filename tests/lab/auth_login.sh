#!/usr/bin/env bash
# Log-in and password change against the simulator: one device; twenty devices that answer after
# half a second, at once (results in list order, total time close to one device's); a wrong
# password; a silent device costs at most the five reply waits; a slow device; a password change
# in both reply forms, then a log-in with the new password; a refused change keeps the old one.
source "$(dirname "$0")/../../lab/testlib.sh"

python3 - "$STATE/fleet.json" <<'PY'
import json, sys
devices = []
for k in range(1, 21):  # the twenty devices of the multi-device log-in
    devices.append({"modelName": "SD1101", "ipAddress": f"10.77.16.{k}",
                    "macAddress": f"02:00:00:00:01:{k:02x}", "modelCategory": 1,
                    "config": {"password": "pw", "replyDelayMs": 500}})
def dev(k, config, model="SD1101", category=1):
    devices.append({"modelName": model, "ipAddress": f"10.77.17.{k}",
                    "macAddress": f"02:00:00:00:02:{k:02x}", "modelCategory": category,
                    "config": config})
dev(1, {"password": "pw"})
dev(2, {"password": "pw", "silent": True})
dev(3, {"password": "pw", "replyDelayMs": 1500})
dev(4, {"password": "old"})                                  # plain reply
dev(5, {"password": "old", "passwordReply": "echo"})         # echo reply
dev(6, {"password": "old", "refuseNewPassword": True, "passwordReply": "echo"})
dev(7, {"password": "old", "refuseNewPassword": True})
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet.json"

# login IPS... : runs portelle-cli login with PORTELLE_PASSWORD=$PW, JSON into $STATE/out.json.
login() {
    local ips=$1
    lab pc env PORTELLE_PASSWORD="$PW" "$CLI" login --ip "$ips" \
        --format json >"$STATE/out.json" 2>"$STATE/err.txt"
}
expect() { # EXIT_WANTED ACTUAL WHAT
    [[ $1 == "$2" ]] || fail "$3: exit $2, wanted $1 ($(cat "$STATE/err.txt"))"
}
json_check() { python3 - "$STATE/out.json" "$@" || fail "$(cat "$STATE/out.json")"; }

# --- One device --------------------------------------------------------------------------------
PW=pw; rc=0; login 10.77.17.1 || rc=$?
expect 0 $rc "one device"
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert rows == [{"ip": "10.77.17.1", "accepted": True, "message":
    "Login to the device ( SD1101,  IP:10.77.17.1) successfully! Now you can config the settings of COMs!"}], rows
PY
python3 - "$STATE/sim.log" <<'PY' || fail "the simulator did not see SIGNATURE with the password"
import json, sys
seen = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(e.get("event") == "config-request" and e.get("device") == "10.77.17.1"
           and e.get("sub") == 0 and e.get("hex") == "7077" for e in seen)
PY

# --- A wrong password ----------------------------------------------------------------------------
PW=nope; rc=0; login 10.77.17.1 || rc=$?
expect 1 $rc "wrong password"
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert rows[0]["accepted"] is False and rows[0]["message"].endswith("Please try it later."), rows
PY
grep -q "Please try it later." "$STATE/err.txt" || fail "the refusal is not on stderr"

# --- Twenty devices at once, against one ----------------------------------------------------------
PW=pw
ips=$(seq -s, -f '10.77.16.%g' 1 20)
t0=$(date +%s%N); rc=0; login 10.77.16.1 || rc=$?; t1=$(date +%s%N)
expect 0 $rc "one of the twenty alone"
one=$(( (t1 - t0) / 1000000 ))
t0=$(date +%s%N); rc=0; login "$ips" || rc=$?; t1=$(date +%s%N)
expect 0 $rc "twenty devices"
twenty=$(( (t1 - t0) / 1000000 ))
json_check <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert [r["ip"] for r in rows] == [f"10.77.16.{k}" for k in range(1, 21)], rows
assert all(r["accepted"] for r in rows), rows
PY
echo "login: one device ${one} ms, twenty devices ${twenty} ms, ratio $(python3 -c "print(round($twenty/$one, 2))")"
(( twenty < 3 * one )) || fail "twenty devices took ${twenty} ms against ${one} ms for one"

# --- A silent device costs the five waits, a slow one is waited for --------------------------------
t0=$(date +%s%N); rc=0; login 10.77.17.2 || rc=$?; t1=$(date +%s%N)
expect 1 $rc "silent device"
silent=$(( (t1 - t0) / 1000000 ))
echo "silent device: ${silent} ms"
# The search's own time, the greeting wait (2 s) and the five waits (10 s), with some slack.
(( silent >= 10000 && silent < 16500 )) || fail "a silent device took ${silent} ms"
rc=0; login 10.77.17.3 || rc=$?
expect 0 $rc "slow device"

# --- Password changes ------------------------------------------------------------------------------
change() { # IP OLD NEW
    lab pc env PORTELLE_PASSWORD="$2" PORTELLE_NEW_PASSWORD="$3" "$CLI" password --ip "$1" \
        --format json >"$STATE/out.json" 2>"$STATE/err.txt"
}
for ip in 10.77.17.4 10.77.17.5; do
    rc=0; change $ip old n3w || rc=$?
    expect 0 $rc "password change on $ip"
    json_check "$ip" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert rows == [{"ip": sys.argv[2], "accepted": True, "message":
    f"The device (SD1101, {sys.argv[2]}) password has been changed.\nPlease use the new password to login from now on."}], rows
PY
    PW=n3w; rc=0; login $ip || rc=$?
    expect 0 $rc "log-in with the new password on $ip"
    PW=old; rc=0; login $ip || rc=$?
    expect 1 $rc "log-in with the old password on $ip"
done
for ip in 10.77.17.6 10.77.17.7; do
    rc=0; change $ip old n3w || rc=$?
    expect 1 $rc "refused password change on $ip"
    grep -q "can not change the password for you" "$STATE/err.txt" || fail "$ip: no refusal message"
    PW=old; rc=0; login $ip || rc=$?
    expect 0 $rc "the old password still works on $ip"
done
echo "PASS"
