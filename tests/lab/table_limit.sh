#!/usr/bin/env bash
# The table holds at most 512 records: with 513 distinct devices answering, exactly 512 are
# listed (each a real device of the fleet, none twice), although all 513 answers were sent.
source "$(dirname "$0")/../../lab/testlib.sh"

lab sim --devices 513 --seed 23
for run in 1 2 3; do
    cli_pc search --wait 1.5 --format json >"$STATE/rows.json" || fail "portelle-cli failed"
    check rows "$STATE/rows.json" "$STATE/fleet.json" --count 512 --subset ||
        fail "run $run: expected 512 of the 513 devices"
done
lab ctl stats | grep -q "repliesSent=$((3 * 513)) " ||
    fail "the simulator did not send all 513 answers each time: $(lab ctl stats)"
echo "ok: 513 devices answered, 512 listed"
