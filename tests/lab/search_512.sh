#!/usr/bin/env bash
# 512 simulated devices answer one broadcast search at once (no pacing in the simulator): the
# table holds exactly 512 records, every one as the device described itself, in every one of
# 10 runs; each run puts exactly one 300-byte search request with the expected bytes on the
# wire.
source "$(dirname "$0")/../../lab/testlib.sh"

lab sim --devices 512 --seed 11
runs=10
for ((run = 1; run <= runs; run++)); do
    before=$(wc -l <"$STATE/sim.log")
    cli_pc search --wait 1.5 --format json >"$STATE/rows.json" || fail "run $run: portelle-cli failed"
    check rows "$STATE/rows.json" "$STATE/fleet.json" --count 512 ||
        fail "run $run: the table is not the fleet"
    check request "$STATE/sim.log" "$before" 10.77.0.250 255.255.255.255 ||
        fail "run $run: the search request on the wire is wrong"
done
lab ctl stats | grep -q "searchRequests=$runs repliesSent=$((runs * 512)) " ||
    fail "the simulator did not answer every request with 512 replies: $(lab ctl stats)"
echo "ok: 512 devices in each of $runs runs"
