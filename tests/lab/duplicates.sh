#!/usr/bin/env bash
# Duplicate IPv4 and MAC addresses among the fleet: "! " on exactly the rows whose address
# another row shares, "? " likewise for MACs, after "@ " for a DHCP device.
source "$(dirname "$0")/../../lab/testlib.sh"

# A hand-made fleet whose marks are known, row by row.
cat >"$STATE/dups.json" <<'JSON'
{"devices": [
  {"modelName": "QS7116", "ipAddress": "10.77.16.10", "macAddress": "02:00:00:00:00:01", "hostName": "ip-shared-a"},
  {"modelName": "QS7116", "ipAddress": "10.77.16.10", "macAddress": "02:00:00:00:00:02", "hostName": "ip-shared-dhcp", "dhcp": true},
  {"modelName": "QS7416", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:00:aa", "hostName": "mac-shared-a"},
  {"modelName": "QS7416", "ipAddress": "10.77.16.21", "macAddress": "02:00:00:00:00:AA", "hostName": "mac-shared-dhcp", "dhcp": true},
  {"modelName": "QS7608", "ipAddress": "10.77.16.30", "macAddress": "02:00:00:00:00:bb", "hostName": "both-a"},
  {"modelName": "GW2110", "ipAddress": "10.77.16.30", "macAddress": "02:00:00:00:00:bb", "hostName": "both-b"},
  {"modelName": "WL7110", "ipAddress": "10.77.16.40", "macAddress": "02:00:00:00:00:c1", "hostName": "three-a"},
  {"modelName": "WL7110", "ipAddress": "10.77.16.40", "macAddress": "02:00:00:00:00:c2", "hostName": "three-b"},
  {"modelName": "WL7110", "ipAddress": "10.77.16.40", "macAddress": "02:00:00:00:00:c3", "hostName": "three-c"},
  {"modelName": "QS7216", "ipAddress": "10.77.16.50", "macAddress": "02:00:00:00:00:d1", "hostName": "alone"},
  {"modelName": "QS7216", "ipAddress": "10.77.16.51", "macAddress": "02:00:00:00:00:d2", "hostName": "alone-dhcp", "dhcp": true}
]}
JSON
lab sim --fleet "$STATE/dups.json"
cli_pc search --wait 1 --format json >"$STATE/rows.json" || fail "portelle-cli failed"
check rows "$STATE/rows.json" "$STATE/fleet.json" || fail "hand-made fleet: rows or marks wrong"
check cautions "$STATE/rows.json" \
    ip-shared-a="! " ip-shared-dhcp="@ ! " \
    mac-shared-a="? " mac-shared-dhcp="@ ? " \
    both-a="! ? " both-b="! ? " \
    three-a="! " three-b="! " three-c="! " \
    alone="" alone-dhcp="@ " ||
    fail "hand-made fleet: marks wrong"

# A generated fleet with injected duplicates, in several random answer orders.
lab sim --devices 60 --seed 5 --dup-ip 4 --dup-mac 4
for run in 1 2 3; do
    cli_pc search --wait 1 --format json >"$STATE/rows.json" || fail "portelle-cli failed"
    check rows "$STATE/rows.json" "$STATE/fleet.json" ||
        fail "generated fleet, run $run: rows or marks wrong"
done
marked=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(sum(1 for x in r if "!" in x["caution"]), sum(1 for x in r if "?" in x["caution"]))' "$STATE/rows.json")
[[ $marked == "8 8" ]] || fail "generated fleet: expected 8 rows with \"! \" and 8 with \"? \", got $marked"
echo "ok: duplicate marks"
