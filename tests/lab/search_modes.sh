#!/usr/bin/env bash
# The three search modes and the periodic search through portelle-cli against the simulator:
# what was asked on the wire, and what the table kept.
source "$(dirname "$0")/../../lab/testlib.sh"

python3 - "$STATE/fleet-in.json" <<'PY'
import json, sys
devices = [{"modelName": "QS7116", "ipAddress": f"10.77.16.{n}",
            "macAddress": f"02:00:00:00:01:{n:02x}", "hostName": f"dev-{n}"} for n in range(1, 13)]
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet-in.json"
log=$STATE/sim.log

# Requests the simulator received since line $1: "destination count" lines, sorted.
requests_since() {
    python3 - "$log" "$1" <<'PY'
import json, sys, collections
lines = open(sys.argv[1]).read().splitlines()[int(sys.argv[2]):]
seen = collections.Counter()
for line in lines:
    e = json.loads(line)
    if e.get("event") == "datagram" and e["length"] == 300 and e["hex"].startswith("0201"):
        seen[e["to"]] += 1
for to, n in sorted(seen.items()):
    print(to, n)
PY
}
mark() { wc -l <"$log"; }

# By IP: one request to the listed address, one to every address of the range (both ends), paced.
start=$(mark)
cli_pc search --ip "10.77.16.10, 10.77.16.3 ~ 10.77.16.6" --rate 100 --wait 1.5 --format json \
    >"$STATE/ip.json" || fail "search by IP failed"
check ips "$STATE/ip.json" 10.77.16.3,10.77.16.4,10.77.16.5,10.77.16.6,10.77.16.10 ||
    fail "search by IP listed the wrong devices"
got=$(requests_since "$start" | tr '\n' ' ')
want="10.77.16.10 1 10.77.16.3 1 10.77.16.4 1 10.77.16.5 1 10.77.16.6 1 "
[[ $got == "$want" ]] || fail "search by IP sent: $got (expected: $want)"

# A range check of the dialog refuses equal ends, with the dialog's own text and no traffic.
start=$(mark)
if out=$(cli_pc search --ip 10.77.16.9~10.77.16.9 --wait 0.2 2>&1); then
    fail "an empty range was accepted"
fi
[[ $out == *"The IP Address is invalid."* ]] || fail "wrong message for an empty range: $out"
[[ -z $(requests_since "$start") ]] || fail "a refused search still sent requests"

# By MAC: one broadcast, the replies filtered by the list or the range.
start=$(mark)
cli_pc search --mac 02:00:00:00:01:02,02:00:00:00:01:0b --wait 1 --format json \
    >"$STATE/mac.json" || fail "search by MAC failed"
check ips "$STATE/mac.json" 10.77.16.2,10.77.16.11 || fail "MAC list filter wrong"
[[ $(requests_since "$start") == "255.255.255.255 1" ]] || fail "search by MAC must broadcast once"
cli_pc search --mac-range "02:00:00:00:01:09~02:00:00:00:01:0C" --wait 1 --format json \
    >"$STATE/range.json" || fail "search by MAC range failed"
check ips "$STATE/range.json" 10.77.16.9,10.77.16.10,10.77.16.11,10.77.16.12 ||
    fail "MAC range filter wrong"

# Watching: every 5 s a new search; a changed AP text shows as a change, a device that falls
# silent goes at the third periodic search after its last reply.
# The changes come once the first search was answered, so they show at the periodic ones.
searches() { lab ctl stats | sed -n 's/.*searchRequests=\([0-9]*\).*/\1/p'; }
before=$(searches)
cli_pc search --watch 5 --wait 17.5 --format json >"$STATE/watch.jsonl" &
watcher=$!
wait_until 4 eval '(($(searches) > before))' || fail "the first periodic search never came"
lab ctl ap 10.77.16.5 "AP V9.9" >/dev/null
lab ctl silent 10.77.16.3 on >/dev/null
wait "$watcher" || fail "watching failed"
python3 - "$STATE/watch.jsonl" <<'PY' || fail "watch events wrong"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
added = [e["device"]["ipAddress"] for e in events if e["event"] == "added"]
changed = [e["device"] for e in events if e["event"] == "changed"]
removed = [e["row"] for e in events if e["event"] == "removed"]
errors = []
if sorted(added) != sorted(f"10.77.16.{n}" for n in range(1, 13)):
    errors.append(f"added: {added}")
if [(d["ipAddress"], d["apInfo"]) for d in changed] != [("10.77.16.5", "AP V9.9")]:
    errors.append(f"changed: {changed}")
if removed != ["3"]:
    errors.append(f"removed rows: {removed}")
print("\n".join(errors))
sys.exit(1 if errors else 0)
PY
echo "search modes: ok"
