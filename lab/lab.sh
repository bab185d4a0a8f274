#!/usr/bin/env bash
# The lab: a private network in two network namespaces, so the programs can broadcast and
# connect without touching a real LAN.
#
#   PC namespace  pl-<name>-pc   veth-pc  10.77.0.250/16, default and 224.0.0.0/4 routes
#   device ns     pl-<name>-dev  veth-dev 10.77.0.1/16, the device block 10.77.16.0/20 local
#                                on lo, portelle-sim listening on 0.0.0.0:55954
#
# Usage: lab/lab.sh [--name NAME] COMMAND [ARGS...]
#   up [--devices N | --fleet FILE] [--name NAME] [-- SIM ARGS...]
#                       make the namespaces (again: no change); with --devices/--fleet also
#                       start the simulator with that fleet
#   down                stop the simulator, delete the namespaces and the lab's files
#   pc CMD...           run CMD in the PC namespace
#   dev CMD...          run CMD in the device namespace
#   sim ARGS...         (re)start portelle-sim in the device namespace with ARGS, wait for its
#                       ready line, add routes for fleet addresses outside the device block
#   sim-stop            stop the simulator
#   ctl COMMAND...      send a control command to the running simulator
#   foreign [NET]       make NET (default 10.78.0.0/16) a foreign subnet: devices placed there
#                       (fleet addresses) answer the PC only from an address in NET, i.e. after
#                       the PC borrowed one; the device side refuses NET traffic from the lab LAN
#   proxy-gateway [NET] give the PC a default gateway (the device side, 10.77.0.1) that answers
#                       ARP for every address of NET (default 10.79.0.0/16) by proxy ARP
#   status              what exists
#   dir                 print the lab's state folder (sim.log, fleet.json, sim.out, sim.err)
#
# Environment: LAB_NAME (default "lab"), PORTELLE_SIM (the simulator binary; default
# <repo>/build/src/portelle-sim). Needs root. Only ever touches its own two namespaces.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NAME=${LAB_NAME:-lab}
PC_ADDR=10.77.0.250
DEV_ADDR=10.77.0.1
LAN_PREFIX=16
DEVICE_BLOCK=10.77.16.0/20
NEIGH_PRELOAD_ABOVE=900
# shellcheck source=wait.sh
source "$REPO/lab/wait.sh"

die() { echo "lab: $*" >&2; exit 1; }

set_name() {
    [[ $1 =~ ^[A-Za-z0-9_]{1,16}$ ]] || die "lab name must be 1-16 letters, digits or _: '$1'"
    NAME=$1
}

paths() {
    PC=pl-$NAME-pc
    DEV=pl-$NAME-dev
    STATE=/run/portelle-lab/$NAME
    SIM=${PORTELLE_SIM:-$REPO/build/src/portelle-sim}
    # Installed from the portelle-lab package: the simulator sits beside the lab folder.
    [[ -n ${PORTELLE_SIM:-} || -x $SIM || ! -x $REPO/portelle-sim ]] || SIM=$REPO/portelle-sim
}

ns_exists() { [[ -e /run/netns/$1 ]]; }

need_root() { [[ $(id -u) -eq 0 ]] || die "the lab needs root"; }

need_lab() { ns_exists "$PC" && ns_exists "$DEV" || die "lab '$NAME' is not up (lab.sh --name $NAME up)"; }

cmd_up() {
    local devices="" fleet=""
    while (($#)); do
        case $1 in
            --devices) devices=$2; shift 2 ;;
            --fleet) fleet=$2; shift 2 ;;
            --name) set_name "$2"; paths; shift 2 ;;
            --) shift; break ;;
            *) die "up: unknown option $1" ;;
        esac
    done
    need_root
    mkdir -p "$STATE"
    if ! ns_exists "$PC" || ! ns_exists "$DEV" || ! ip -n "$PC" link show veth-pc &>/dev/null; then
        trap 'echo "lab: up failed, removing lab $NAME" >&2; cmd_down' ERR
        ns_exists "$PC" || ip netns add "$PC"
        ns_exists "$DEV" || ip netns add "$DEV"
        # Both ends are made inside their namespaces: nothing appears in the host's namespace.
        ip -n "$PC" link show veth-pc &>/dev/null ||
            ip link add veth-pc netns "$PC" type veth peer name veth-dev netns "$DEV"
        ip -n "$PC" link set lo up
        ip -n "$DEV" link set lo up
        ip -n "$PC" addr replace "$PC_ADDR/$LAN_PREFIX" dev veth-pc
        ip -n "$DEV" addr replace "$DEV_ADDR/$LAN_PREFIX" dev veth-dev
        ip -n "$PC" link set veth-pc up
        ip -n "$DEV" link set veth-dev up
        # A socket bound to 0.0.0.0 needs a route for 255.255.255.255; multicast joins on
        # interface 0 need one for 224.0.0.0/4.
        ip -n "$PC" route replace default dev veth-pc
        ip -n "$PC" route replace 224.0.0.0/4 dev veth-pc
        ip -n "$DEV" route replace default dev veth-dev
        ip -n "$DEV" route replace 224.0.0.0/4 dev veth-dev
        # Every address of the device block is the device namespace's own.
        ip -n "$DEV" route replace local "$DEVICE_BLOCK" dev lo
        trap - ERR
    fi
    if [[ -n $devices && -n $fleet ]]; then
        die "up: give --devices or --fleet, not both"
    elif [[ -n $devices ]]; then
        cmd_sim --devices "$devices" "$@"
    elif [[ -n $fleet ]]; then
        cmd_sim --fleet "$fleet" "$@"
    fi
}

sim_pid() {
    local pid
    [[ -f $STATE/sim.pid ]] || return 1
    pid=$(<"$STATE/sim.pid")
    [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q portelle-sim || return 1
    echo "$pid"
}

cmd_sim_stop() {
    local pid
    if pid=$(sim_pid); then
        kill -TERM "$pid" 2>/dev/null || true
        wait_until 5 process_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$STATE/sim.pid"
}

# Routes for fleet addresses outside the device block, and permanent neighbour entries on the
# PC side for big fleets (the kernel's neighbour table is shared by all namespaces and
# overflows above about 1000 entries).
fleet_routes() {
    local dump=$1 count mac
    python3 - "$dump" "$DEVICE_BLOCK" >"$STATE/routes.batch" <<'PY'
import ipaddress, json, sys
doc = json.load(open(sys.argv[1]))
block = ipaddress.ip_network(sys.argv[2])
seen = set()
for d in doc.get("devices", []):
    a = ipaddress.ip_address(d["ipAddress"])
    if a not in block and a not in seen:
        seen.add(a)
        print(f"route replace local {a}/32 dev lo")
PY
    [[ -s $STATE/routes.batch ]] && ip -n "$DEV" -batch "$STATE/routes.batch"
    count=$(python3 -c 'import json,sys; print(len({d["ipAddress"] for d in json.load(open(sys.argv[1])).get("devices",[])}))' "$dump")
    if ((count > NEIGH_PRELOAD_ABOVE)); then
        mac=$(ip -n "$DEV" -j link show veth-dev | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])')
        python3 - "$dump" "$mac" >"$STATE/neigh.batch" <<'PY'
import json, sys
for a in sorted({d["ipAddress"] for d in json.load(open(sys.argv[1])).get("devices", [])}):
    print(f"neigh replace {a} lladdr {sys.argv[2]} dev veth-pc nud permanent")
PY
        ip -n "$PC" -batch "$STATE/neigh.batch"
    fi
}

sim_settled() { grep -qx 'portelle-sim ready' "$STATE/sim.out" || process_gone "$1"; }

cmd_sim() {
    need_root
    need_lab
    [[ -x $SIM ]] || die "no simulator at $SIM (build it, or set PORTELLE_SIM)"
    cmd_sim_stop
    local args=("$@") dump="" has_log=0 has_control=0 i pid
    for ((i = 0; i < ${#args[@]}; i++)); do
        case ${args[i]} in
            --dump-fleet) dump=${args[i + 1]} ;;
            --dump-fleet=*) dump=${args[i]#--dump-fleet=} ;;
            --log | --log=*) has_log=1 ;;
            --control | --control=*) has_control=1 ;;
        esac
    done
    if [[ -z $dump ]]; then
        dump=$STATE/fleet.json
        args+=(--dump-fleet "$dump")
    fi
    ((has_log)) || args+=(--log "$STATE/sim.log")
    ((has_control)) || args+=(--control "$STATE/ctl.sock")
    : >"$STATE/sim.out"
    ip netns exec "$DEV" "$SIM" "${args[@]}" >"$STATE/sim.out" 2>"$STATE/sim.err" </dev/null &
    pid=$!
    echo "$pid" >"$STATE/sim.pid"
    # Ready (its ready line) or gone, whichever comes first.
    wait_until 15 sim_settled "$pid" || true
    if grep -qx 'portelle-sim ready' "$STATE/sim.out"; then
        fleet_routes "$dump"
        return 0
    fi
    cat "$STATE/sim.err" >&2
    if process_gone "$pid"; then
        die "portelle-sim exited before it was ready"
    fi
    cmd_sim_stop
    die "portelle-sim was not ready within 15 s"
}

# Devices in NET keep their addresses (fleet routes make them local), but packets from the lab
# LAN to NET are refused on the device side: ARP requests from 10.77.0.250 go unanswered and
# connections fail until the PC speaks from an address inside NET.
cmd_foreign() {
    local net=${1:-10.78.0.0/16}
    need_root
    need_lab
    # The local table is looked up first (rule 0), and the devices' addresses are local: the
    # refusal goes before it, the local table moves behind it.
    ip -n "$DEV" rule del pref 10 2>/dev/null || true
    ip -n "$DEV" rule add pref 10 from "$PC_ADDR/$LAN_PREFIX" to "$net" iif veth-dev prohibit
    if ip -n "$DEV" rule show pref 0 | grep -q 'lookup local'; then
        ip -n "$DEV" rule add pref 20 lookup local
        ip -n "$DEV" rule del pref 0
    fi
}

# Proxy ARP on the device side's veth for NET, routed to a link of its own (a veth pair inside
# the device namespace), and that side as the PC's default gateway: the gateway answers ARP for
# every address of NET with its own MAC, as a VPN gateway does.
cmd_proxy_gateway() {
    local net=${1:-10.79.0.0/16}
    need_root
    need_lab
    ip -n "$DEV" link show gwa &>/dev/null ||
        ip -n "$DEV" link add gwa type veth peer name gwb
    ip -n "$DEV" link set gwa up
    ip -n "$DEV" link set gwb up
    ip -n "$DEV" route replace "$net" dev gwa
    ip netns exec "$DEV" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.veth-dev.proxy_arp=1 \
        net.ipv4.neigh.veth-dev.proxy_delay=0
    ip -n "$PC" route replace default via "$DEV_ADDR" dev veth-pc
}

cmd_down() {
    need_root
    cmd_sim_stop
    ns_exists "$PC" && ip netns del "$PC"
    ns_exists "$DEV" && ip netns del "$DEV"
    rm -rf "$STATE"
    rmdir /run/portelle-lab 2>/dev/null || true
    return 0
}

cmd_status() {
    local pid
    echo "lab $NAME: state $STATE"
    for ns in "$PC" "$DEV"; do
        if ns_exists "$ns"; then
            echo "  $ns: $(ip -n "$ns" -br addr show | grep -v '^lo' | tr -s ' ' | tr '\n' ';')"
        else
            echo "  $ns: absent"
        fi
    done
    if pid=$(sim_pid); then
        echo "  portelle-sim: running, pid $pid, $(grep -c '"ipAddress"' "$STATE/fleet.json" 2>/dev/null || echo '?') devices"
    else
        echo "  portelle-sim: not running"
    fi
}

while [[ ${1:-} == --name ]]; do
    set_name "${2:-}"
    shift 2
done
paths
command=${1:-}
(($#)) && shift
case $command in
    up) cmd_up "$@" ;;
    down) cmd_down ;;
    pc) need_lab; exec ip netns exec "$PC" "$@" ;;
    dev) need_lab; exec ip netns exec "$DEV" "$@" ;;
    sim) cmd_sim "$@" ;;
    sim-stop) cmd_sim_stop ;;
    ctl) [[ -x $SIM ]] || die "no simulator at $SIM"; exec "$SIM" ctl "$STATE/ctl.sock" "$@" ;;
    foreign) cmd_foreign "$@" ;;
    proxy-gateway) cmd_proxy_gateway "$@" ;;
    status) cmd_status ;;
    dir) echo "$STATE" ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
