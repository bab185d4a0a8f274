#!/usr/bin/env bash
# portelle's main window, offscreen in the lab's PC namespace, against 100 simulated devices (one
# pair sharing an IPv4 address, one pair sharing a MAC): after a few seconds the window writes
# the rows of its list (PORTELLE_DUMP_ROWS) and quits. The list must hold one row per device,
# numbered and ordered by IPv4 address then MAC, with every cell as the fleet implies it, the
# marks included, and the status bar must count 100 devices. Closing writes the settings.
source "$(dirname "$0")/../../lab/testlib.sh"

PORTELLE=$BUILD/src/portelle
[[ -x $PORTELLE ]] || fail "no portelle at $PORTELLE"

lab sim --devices 100 --seed 31 --dup-ip 1 --dup-mac 1
mkdir -p "$STATE/run"
chmod 700 "$STATE/run"
lab pc env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$STATE/run" \
    PORTELLE_DUMP_ROWS="$STATE/list.json" PORTELLE_DUMP_AFTER=3 \
    timeout 60 "$PORTELLE" >"$STATE/portelle.out" 2>&1 ||
    fail "portelle failed: $(tail -5 "$STATE/portelle.out")"
[[ -s $STATE/list.json ]] || fail "portelle wrote no list"

python3 - "$STATE/list.json" "$STATE/fleet.json" "$REPO/lab" <<'PY' || fail "the list is not the fleet"
import ipaddress, json, sys
sys.path.insert(0, sys.argv[3])
from fleetcheck import expected_row

dump = json.load(open(sys.argv[1]))
fleet = json.load(open(sys.argv[2]))["devices"]
errors = []
if dump["columns"] != ["No.", "Caution", "Model", "IP Address", "MAC Address", "Host Name",
                       "Kernel", "AP Information"]:
    errors.append(f"columns {dump['columns']}")
if dump["status"] != "Ready, Total 100 devices":
    errors.append(f"status bar {dump['status']!r}")

rows = [expected_row(d) for d in fleet]
rows.sort(key=lambda e: (int(ipaddress.ip_address(e["ipAddress"])), int(e["macAddress"].replace(":", ""), 16)))
want = []
for i, e in enumerate(rows):
    same_ip = sum(1 for o in rows if o["ipAddress"] == e["ipAddress"]) > 1
    same_mac = sum(1 for o in rows if o["macAddress"] == e["macAddress"]) > 1
    caution = ("@ " if e["dhcp"] else "") + ("! " if same_ip else "") + ("? " if same_mac else "")
    address = e["ipAddress"]
    if e["addressCount"] > 1:
        address += " (" + ",".join(e["extraAddresses"]) + ")"
    kernel = "" if (e["kernelMajor"], e["kernelMinor"]) == (0, 0) else f"V{e['kernelMajor']}.{e['kernelMinor']}"
    want.append([str(i + 1), caution, e["modelName"], address, e["macAddress"], e["hostName"],
                 kernel, e["apInfo"]])

got = dump["rows"]
if len(got) != 100:
    errors.append(f"{len(got)} rows, expected 100")
for i, (g, w) in enumerate(zip(got, want)):
    if g != w:
        errors.append(f"row {i + 1}: {g} expected {w}")
marks = sum(1 for w in want if "!" in w[1]), sum(1 for w in want if "?" in w[1])
if marks != (2, 2):
    errors.append(f"the fleet should hold one duplicate pair of each kind, got {marks}")
for e in errors[:10]:
    print(e, file=sys.stderr)
sys.exit(1 if errors else 0)
PY
# Closing the window wrote the document's settings.
settings="$XDG_CONFIG_HOME/Tavo/Portelle Console V5.13.ini"
[[ -f $settings ]] || fail "no settings written at exit"
grep -qx 'SORTTYPE=4' "$settings" && grep -qx 'ORDERFROMSMALL=1' "$settings" &&
    grep -qx 'SEARCHTYPE=1' "$settings" || fail "settings at exit: $(cat "$settings")"
echo "ok: 100 rows as the fleet implies"
