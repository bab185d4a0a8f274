#!/usr/bin/env python3
"""Checks for the lab tests: what portelle-cli listed against the fleet portelle-sim served,
and what the simulator logged against the bytes the CLI should have sent.

  fleetcheck.py rows CLI.json FLEET.json [--count N] [--subset] [--absent IP,...]
  fleetcheck.py request SIM.log SKIP PC_ADDRESS [DESTINATION]
  fleetcheck.py cautions CLI.json HOSTNAME=CAUTION ...
  fleetcheck.py ips CLI.json IP,...        (the rows' addresses, in order, must be exactly these)

Exit status 0 when every check holds; otherwise the failures are printed and the status is 1.
"""
import ipaddress
import json
import sys


def ip_key(text):
    return int(ipaddress.ip_address(text))


def mac_key(text):
    return int(text.replace(":", ""), 16)


def expected_row(d):
    """The record a search reply of fleet device d yields."""
    ap = d["apInfo"]
    if d["modelName"] == "HX31S-ZETA":
        count = d["addressCount"]
        count = min(count, 3) if count > 1 else count
        extras = d["extraAddresses"][: max(count - 1, 0)]
    else:
        count, extras = 0, []
    return {
        "modelName": d["modelName"],
        "ipAddress": d["ipAddress"],
        "macAddress": d["macAddress"].upper(),
        "hostName": d["hostName"][:16],
        "kernelMajor": d["kernelMajor"],
        "kernelMinor": d["kernelMinor"],
        "apInfo": ap,
        "gateway": d["gateway"],
        "netmask": d["netmask"],
        "dhcp": d["dhcp"],
        "modelCategory": d["modelCategory"],
        "portOption": d["portOption"],
        "reserved89": d["reserved89"],
        "portStatus": d["portStatus"] if "TerminalSrv" in ap else "",
        "addressCount": count,
        "extraAddresses": extras,
    }


def identity(r):
    return (r["modelName"], r["ipAddress"], r["macAddress"].upper())


def normalise(field, value):
    if field == "dhcp":
        return bool(value)
    return value


def check_rows(rows, fleet, count, subset, absent):
    errors = []
    expected = {}
    for d in fleet["devices"]:
        e = expected_row(d)
        expected.setdefault(identity(e), e)
    if count is not None and len(rows) != count:
        errors.append(f"{len(rows)} rows, expected {count}")
    seen = set()
    for r in rows:
        key = identity(r)
        if key in seen:
            errors.append(f"row {r['row']}: {key} listed twice")
        seen.add(key)
        e = expected.get(key)
        if e is None:
            errors.append(f"row {r['row']}: {key} is no device of the fleet")
            continue
        for field, value in e.items():
            if normalise(field, r.get(field)) != normalise(field, value):
                errors.append(f"row {r['row']} {key}: {field} = {r.get(field)!r}, expected {value!r}")
    if not subset and count is None:
        missing = set(expected) - seen
        if missing:
            errors.append(f"{len(missing)} devices missing, e.g. {sorted(missing)[:3]}")
    for ip in absent:
        if any(r["ipAddress"] == ip for r in rows):
            errors.append(f"{ip} is listed but must not be")
    # Rows: numbered 1.. in order, sorted by IPv4 address, then MAC.
    for i, r in enumerate(rows):
        if r["row"] != str(i + 1):
            errors.append(f"row {i + 1} is numbered {r['row']!r}")
    keys = [(ip_key(r["ipAddress"]), mac_key(r["macAddress"])) for r in rows]
    if keys != sorted(keys):
        errors.append("rows are not sorted by IPv4 address, then MAC")
    # Marks: "@ " for DHCP, "! " when another row has the same address, "? " when another row
    # has the same MAC, in that order.
    for r in rows:
        same_ip = sum(1 for o in rows if o["ipAddress"] == r["ipAddress"]) > 1
        same_mac = sum(1 for o in rows if o["macAddress"] == r["macAddress"]) > 1
        want = ("@ " if r["dhcp"] else "") + ("! " if same_ip else "") + ("? " if same_mac else "")
        if r["caution"] != want:
            errors.append(f"row {r['row']} {identity(r)}: caution {r['caution']!r}, expected {want!r}")
        if bool(r["dupIp"]) != same_ip or bool(r["dupMac"]) != same_mac:
            errors.append(f"row {r['row']}: dupIp/dupMac {r['dupIp']}/{r['dupMac']} wrong")
    return errors


def search_request(pc_address):
    frame = bytearray(300)
    frame[0:3] = b"\x02\x01\x06"
    frame[4:8] = b"\x92\xda\x00\x00"
    frame[20:24] = ipaddress.ip_address(pc_address).packed
    return frame.hex()


def check_request(log_path, skip, pc_address, destination):
    with open(log_path) as f:
        events = [json.loads(line) for line in f.readlines()[skip:]]
    datagrams = [e for e in events if e.get("event") == "datagram"]
    errors = []
    if len(datagrams) != 1:
        return [f"the simulator received {len(datagrams)} datagrams, expected exactly 1"]
    d = datagrams[0]
    if d["length"] != 300:
        errors.append(f"request of {d['length']} bytes, expected 300")
    want = search_request(pc_address)
    if d["hex"] != want:
        diff = [i // 2 for i in range(0, min(len(want), len(d["hex"])), 2) if want[i:i + 2] != d["hex"][i:i + 2]]
        errors.append(f"request bytes differ at offsets {diff[:10]}: {d['hex'][:96]}...")
    if not d["from"].startswith(pc_address + ":") or not d["from"].endswith(":55954"):
        errors.append(f"request came from {d['from']}, expected {pc_address}:55954")
    if destination and d["to"] != destination:
        errors.append(f"request went to {d['to']}, expected {destination}")
    return errors


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    what = argv[1]
    if what == "rows":
        rows = json.load(open(argv[2]))
        fleet = json.load(open(argv[3]))
        count, subset, absent = None, False, []
        rest = argv[4:]
        while rest:
            if rest[0] == "--count":
                count = int(rest[1]); rest = rest[2:]
            elif rest[0] == "--subset":
                subset = True; rest = rest[1:]
            elif rest[0] == "--absent":
                absent = [a for a in rest[1].split(",") if a]; rest = rest[2:]
            else:
                print(f"unknown option {rest[0]}", file=sys.stderr)
                return 2
        errors = check_rows(rows, fleet, count, subset, absent)
    elif what == "request":
        errors = check_request(argv[2], int(argv[3]), argv[4], argv[5] if len(argv) > 5 else None)
    elif what == "cautions":
        rows = json.load(open(argv[2]))
        errors = []
        for pair in argv[3:]:
            host, want = pair.split("=", 1)
            found = [r for r in rows if r["hostName"] == host]
            if len(found) != 1:
                errors.append(f"{host} listed {len(found)} times, expected once")
            for r in found:
                if r["caution"] != want:
                    errors.append(f"{host} at {r['ipAddress']}: caution {r['caution']!r}, expected {want!r}")
    elif what == "ips":
        rows = json.load(open(argv[2]))
        want = [a for a in argv[3].split(",") if a]
        got = [r["ipAddress"] for r in rows]
        errors = [] if got == want else [f"rows {got}, expected {want}"]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for e in errors[:40]:
        print("  " + e, file=sys.stderr)
    if len(errors) > 40:
        print(f"  ... and {len(errors) - 40} more", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
