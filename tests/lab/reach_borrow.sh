#!/usr/bin/env bash
# A device in a foreign subnet (10.78.0.0/16, refused from the lab LAN) is reached through an
# address the PC borrows in its subnet; the address is gone after a normal exit, after Ctrl-C
# (SIGINT) and SIGTERM, and after a kill -9 once the program starts again. --keep leaves it.
source "$(dirname "$0")/../../lab/testlib.sh"

# The record of borrowed addresses lives in the lab's own folder.
export XDG_RUNTIME_DIR=$STATE/run
mkdir -p "$XDG_RUNTIME_DIR"
RECORD=$XDG_RUNTIME_DIR/portelle/borrowed-addresses
PC=pl-$LAB_NAME-pc
FOREIGN=10.78.16.5

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.78.16.5", "macAddress": "02:00:00:00:02:05",
   "netmask": "255.255.0.0", "modelCategory": 1},
  {"modelName": "SD1104", "ipAddress": "10.77.16.9", "macAddress": "02:00:00:00:02:09",
   "netmask": "255.255.0.0", "modelCategory": 1}
]}
JSON
lab sim --fleet "$STATE/fleet.json"
lab foreign 10.78.0.0/16

pc_addresses() { lab pc ip -4 -o addr show dev veth-pc | awk '{print $4}' | sort | tr '\n' ' '; }
reachable() { cli_pc category --ip "$FOREIGN" --timeout-ms 400 >"$STATE/reach.out" 2>&1; }
has_borrowed() { pc_addresses | grep -q '10\.78\.'; }
no_borrowed() { ! has_borrowed; }
BEFORE=$(pc_addresses)

reachable && fail "the foreign device answers before an address is borrowed: the lab is wrong"

# --- A local device borrows nothing ------------------------------------------------------------
cli_pc reach --ip 10.77.16.9 --mask 255.255.0.0 --format json >"$STATE/local.json" ||
    fail "reach of a local device failed"
[[ $(<"$STATE/local.json") == '{"local":true}' ]] || fail "local device: $(<"$STATE/local.json")"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "local device: the addresses changed"

# --- Borrow, use, return at exit ---------------------------------------------------------------
ip netns exec "$PC" "$CLI" reach --ip "$FOREIGN" --mask 255.255.0.0 --format json --hold 30 \
    >"$STATE/hold.json" 2>"$STATE/hold.err" &
pid=$!
wait_until 10 has_borrowed || fail "no address was borrowed: $(cat "$STATE/hold.err")"
python3 - "$STATE/hold.json" <<'PY' || fail "reach output: $(cat "$STATE/hold.json")"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc == {"adapter": "veth-pc", "borrowed": "10.78.254.254", "mask": "255.255.0.0",
               "added": True}, doc
PY
pc_addresses | grep -q '10.78.254.254/16' || fail "the borrowed address is not on veth-pc"
grep -q ' 10.78.254.254 16 ' "$RECORD" || fail "the borrowed address is not recorded"
# The first connection after the address appears may meet a neighbour entry that failed before
# the address was borrowed; the kernel resolves it again within a second or two.
wait_until 5 reachable ||
    fail "the foreign device is not reachable through the borrowed address: $(cat "$STATE/reach.out")"

# Ctrl-C: the address goes, the exit status says SIGINT.
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[[ $status == 130 ]] || fail "SIGINT: exit status $status, wanted 130"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "SIGINT: the address stayed: $(pc_addresses)"
[[ ! -s $RECORD ]] || fail "SIGINT: the record still lists $(cat "$RECORD")"

# SIGTERM likewise.
ip netns exec "$PC" "$CLI" reach --ip "$FOREIGN" --mask 255.255.0.0 --hold 30 >/dev/null &
pid=$!
wait_until 10 has_borrowed || fail "SIGTERM run: no address was borrowed"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status == 143 ]] || fail "SIGTERM: exit status $status, wanted 143"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "SIGTERM: the address stayed: $(pc_addresses)"

# A normal exit returns it as well.
cli_pc reach --ip "$FOREIGN" --mask 255.255.0.0 >"$STATE/once.txt" || fail "reach failed"
grep -q '^borrowed 10.78.254.254 mask 255.255.0.0 on veth-pc$' "$STATE/once.txt" ||
    fail "reach output: $(cat "$STATE/once.txt")"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "exit: the address stayed: $(pc_addresses)"
reachable && fail "the foreign device is still reachable after the address was returned"

# --- kill -9: the address stays until the next start returns it -------------------------------
ip netns exec "$PC" "$CLI" reach --ip "$FOREIGN" --mask 255.255.0.0 --hold 30 >/dev/null &
pid=$!
wait_until 10 has_borrowed || fail "kill -9 run: no address was borrowed"
kill -KILL "$pid"
wait "$pid" || true
has_borrowed || fail "kill -9: the address vanished by itself"
grep -q ' 10.78.254.254 16 ' "$RECORD" || fail "kill -9: the record lost the address"
# Any new start returns what the dead run left, even one that borrows nothing itself.
cli_pc reach --ip 10.77.16.9 --mask 255.255.0.0 >/dev/null || fail "the next start failed"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "next start: the address stayed: $(pc_addresses)"
[[ ! -s $RECORD ]] || fail "next start: the record still lists $(cat "$RECORD")"

# --- A running owner's address is not taken away by another start ------------------------------
ip netns exec "$PC" "$CLI" reach --ip "$FOREIGN" --mask 255.255.0.0 --hold 30 >/dev/null &
pid=$!
wait_until 10 has_borrowed || fail "owner run: no address was borrowed"
cli_pc reach --ip 10.77.16.9 --mask 255.255.0.0 >/dev/null || fail "second start failed"
has_borrowed || fail "a second start took the running owner's address away"
kill -INT "$pid"
wait "$pid" || true
wait_until 5 no_borrowed || fail "owner run: the address stayed after SIGINT"

# --- --keep leaves the address and forgets it --------------------------------------------------
cli_pc reach --ip "$FOREIGN" --mask 255.255.0.0 --keep >/dev/null || fail "reach --keep failed"
has_borrowed || fail "--keep: the address was returned"
[[ ! -s $RECORD ]] || fail "--keep: the address is still recorded for return"
# With the kept address the device's subnet is local now: nothing more is borrowed or removed.
cli_pc reach --ip "$FOREIGN" --mask 255.255.0.0 --format json >"$STATE/again.json" ||
    fail "reach with the address present failed"
[[ $(<"$STATE/again.json") == '{"local":true}' ]] || fail "kept address: $(<"$STATE/again.json")"
has_borrowed || fail "an address that was there before was removed"
echo "PASS $TEST_NAME"
