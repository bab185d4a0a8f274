#!/usr/bin/env bash
# A gateway that answers ARP for a whole subnet (proxy ARP, as a VPN gateway does) gives the
# reserved-segment message and borrows nothing. Without CAP_NET_RAW / CAP_NET_ADMIN every
# privileged step names the missing capability, and nothing is left half-done.
source "$(dirname "$0")/../../lab/testlib.sh"

export XDG_RUNTIME_DIR=$STATE/run
mkdir -p "$XDG_RUNTIME_DIR"
RECORD=$XDG_RUNTIME_DIR/portelle/borrowed-addresses
cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.78.16.5", "macAddress": "02:00:00:00:02:05",
   "netmask": "255.255.0.0"}
]}
JSON
lab sim --fleet "$STATE/fleet.json"
lab foreign 10.78.0.0/16
lab proxy-gateway 10.79.0.0/16
pc_addresses() { lab pc ip -4 -o addr show dev veth-pc | awk '{print $4}' | sort | tr '\n' ' '; }
BEFORE=$(pc_addresses)

# --- The gateway answers for the segment ------------------------------------------------------
status=0
cli_pc reach --ip 10.79.16.5 --mask 255.255.0.0 >"$STATE/gw.out" 2>"$STATE/gw.err" || status=$?
[[ $status == 1 ]] || fail "gateway: exit status $status, wanted 1"
expected=$'Warning -- the network segment 10.79.0.0 seems to be reserved by Gateway. (such as VPN configuration)\nRecommend to isolate Gateway to use this feature!\n\n'
[[ $(head -c ${#expected} "$STATE/gw.err"; echo .) == "$expected." ]] ||
    fail "gateway: message is $(cat "$STATE/gw.err")"
[[ ! -s $STATE/gw.out ]] || fail "gateway: something was printed as borrowed"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "gateway: the addresses changed"

# The foreign subnet beside it still works: its candidates get no answer from the gateway.
cli_pc reach --ip 10.78.16.5 --mask 255.255.0.0 >/dev/null || fail "foreign subnet beside the gateway"

# --- Without the capabilities ---------------------------------------------------------------------
# dropped CMD...: run in the PC namespace with capabilities dropped from the bounding set.
dropped() {
    local caps=$1
    shift
    lab pc capsh --drop="$caps" -- -c '"$@"' capsh "$@"
}
lab pc sysctl -qw net.ipv4.ping_group_range="1 0"
# The network helper beside the programs has no capabilities in a build folder either: the
# refusal says how to grant them.
GRANT="grant it with: sudo setcap cap_net_admin,cap_net_raw=ep $BUILD/src/portelle-netpriv"
status=0
dropped cap_net_admin,cap_net_raw "$CLI" reach --ip 10.78.16.5 --mask 255.255.0.0 \
    2>"$STATE/noraw.err" || status=$?
[[ $status == 1 ]] || fail "no CAP_NET_RAW: reach exit status $status"
grep -qxF "The device cannot be made reachable: needs the CAP_NET_RAW capability to send an ARP request for 10.77.0.1 (Operation not permitted; $GRANT)." \
    "$STATE/noraw.err" || fail "no CAP_NET_RAW: $(cat "$STATE/noraw.err")"

status=0
dropped cap_net_admin "$CLI" reach --ip 10.78.16.5 --mask 255.255.0.0 2>"$STATE/noadmin.err" ||
    status=$?
[[ $status == 1 ]] || fail "no CAP_NET_ADMIN: reach exit status $status"
grep -qxF "The device cannot be made reachable: needs the CAP_NET_ADMIN capability to add the address 10.78.254.254/16 on veth-pc (Operation not permitted; $GRANT)." \
    "$STATE/noadmin.err" || fail "no CAP_NET_ADMIN: $(cat "$STATE/noadmin.err")"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "without capabilities the addresses changed"
[[ ! -s $RECORD ]] || fail "without capabilities something was recorded: $(cat "$RECORD")"

status=0
dropped cap_net_raw "$CLI" probe --ip 10.78.16.5 >"$STATE/probe.out" 2>"$STATE/probe.err" ||
    status=$?
[[ $status == 2 ]] || fail "no CAP_NET_RAW: probe exit status $status, wanted 2"
grep -qxF "The address could not be checked for use by another host: needs the CAP_NET_RAW capability to open a raw ICMP socket (Operation not permitted; $GRANT)." \
    "$STATE/probe.err" || fail "no CAP_NET_RAW: probe said $(cat "$STATE/probe.err")"
[[ ! -s $STATE/probe.out ]] || fail "no CAP_NET_RAW: probe printed a result"

# An address left by a killed run cannot be returned without CAP_NET_ADMIN: the message names
# the permission, the record keeps it, and a start with the permission returns it.
ip netns exec "pl-$LAB_NAME-pc" "$CLI" reach --ip 10.78.16.5 --mask 255.255.0.0 --hold 30 \
    >/dev/null &
pid=$!
has_borrowed() { pc_addresses | grep -q '10\.78\.'; }
wait_until 10 has_borrowed || fail "no address was borrowed"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
status=0
dropped cap_net_admin "$CLI" reach --ip 10.79.16.5 --mask 255.255.0.0 2>"$STATE/left.err" ||
    status=$?
grep -q '^A temporary address could not be removed: needs the CAP_NET_ADMIN capability to remove the address 10.78.254.254/16 on veth-pc' \
    "$STATE/left.err" || fail "leftover without permission: $(cat "$STATE/left.err")"
grep -q ' 10.78.254.254 16 ' "$RECORD" || fail "leftover without permission: record lost it"
cli_pc reach --ip 10.79.16.5 --mask 255.255.0.0 2>/dev/null || true
[[ $(pc_addresses) == "$BEFORE" ]] || fail "leftover: not returned with the permission"
[[ ! -s $RECORD ]] || fail "leftover: still recorded"
echo "PASS $TEST_NAME"
