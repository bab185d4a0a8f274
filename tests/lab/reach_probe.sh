#!/usr/bin/env bash
# The echo probe: an address whose host answers is in use (raw socket and ICMP datagram socket
# alike), a silent address is not, and a host that answers with another identifier does not
# count.
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.9", "macAddress": "02:00:00:00:02:09"}
]}
JSON
lab sim --fleet "$STATE/fleet.json"

# probe IP WANT_STATUS WANT_IN_USE WHAT
probe() {
    local status=0
    cli_pc probe --ip "$1" --format json >"$STATE/probe.json" 2>"$STATE/probe.err" || status=$?
    [[ $status == "$2" ]] || fail "$4: exit status $status, wanted $2 ($(cat "$STATE/probe.err"))"
    [[ $(<"$STATE/probe.json") == "{\"inUse\":$3,\"ip\":\"$1\"}" ]] ||
        fail "$4: $(<"$STATE/probe.json")"
}

# The kernel of the device side answers for its addresses; nobody owns 10.77.99.99.
probe 10.77.16.9 0 true "kernel answers (raw socket)"
probe 10.77.99.99 1 false "silent address"
lab pc sysctl -qw net.ipv4.ping_group_range="0 2147483647"
probe 10.77.16.9 0 true "kernel answers (datagram socket)"
lab pc sysctl -qw net.ipv4.ping_group_range="1 0"

# Now only the simulator answers: 10.77.16.9 with another identifier, 10.77.16.10 correctly.
lab sim --fleet "$STATE/fleet.json" --echo-other-id 10.77.16.9 --echo 10.77.16.10
lab dev sysctl -qw net.ipv4.icmp_echo_ignore_all=1
: >"$STATE/sim.log"
probe 10.77.16.9 1 false "other identifier (raw socket)"
[[ $(grep -c '"identifierChanged":true' "$STATE/sim.log") == 4 ]] ||
    fail "other identifier: the simulator did not answer all 4 requests"
probe 10.77.16.10 0 true "simulator answers with the same identifier"
lab pc sysctl -qw net.ipv4.ping_group_range="0 2147483647"
probe 10.77.16.9 1 false "other identifier (datagram socket)"
probe 10.77.16.10 0 true "same identifier (datagram socket)"
echo "PASS $TEST_NAME"
