#!/usr/bin/env bash
# The time limits of the configuration connection: a device that accepts and never answers costs
# the greeting wait and five waits of 2 s; a device that drops connection attempts ends with the
# retry message after the time-outs were raised step by step (time base shortened to 20 ms).
source "$(dirname "$0")/../../lab/testlib.sh"

cat >"$STATE/fleet.json" <<'JSON'
{"devices": [
  {"modelName": "SD1101", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:02:20", "modelCategory": 1,
   "config": {"silent": true}},
  {"modelName": "SD1102", "ipAddress": "10.77.16.21", "macAddress": "02:00:00:00:02:21", "modelCategory": 1,
   "config": {"connectTimeout": true}}
]}
JSON
lab sim --fleet "$STATE/fleet.json"

now_ms() { date +%s%3N; }

start=$(now_ms)
if cli_pc port get --ip 10.77.16.20 --port 1 --model SD1101 >/dev/null 2>"$STATE/silent.err"; then
    fail "a silent device gave a record"
fi
took=$(($(now_ms) - start))
# 2 s greeting wait + 5 x 2 s, then the new-form delimiter read's first 2-second wait, and
# nothing more.
silent=$took
((silent >= 13500 && silent <= 15500)) || fail "a silent device took ${silent} ms, expected about 14000"
grep -q '"event": *"config-connect"' "$STATE/sim.log" ||
    grep -q '"event":"config-connect"' "$STATE/sim.log" || fail "the silent device saw no connection"

start=$(now_ms)
if PORTELLE_DEBUG=1 cli_pc port get --ip 10.77.16.21 --port 1 --model SD1102 --time-base-ms 20 \
    >/dev/null 2>"$STATE/timeout.err"; then
    fail "a device that drops connects gave a record"
fi
took=$(($(now_ms) - start))
grep -qx 'Connect failed after retry SO_RCVTIMEO from 1 sec to 8 sec' "$STATE/timeout.err" ||
    fail "no retry message: $(cat "$STATE/timeout.err")"
steps=$(grep -o 'receive time-out now [0-9]* ms' "$STATE/timeout.err" | grep -o '[0-9]*' | tr '\n' ' ')
[[ $steps == "20 40 80 160 320 640 1280 " ]] || fail "time-outs raised as: $steps"
# Eight attempts, each ending after its own time-out: 20 + 20 + 40 + ... + 1280 ms.
((took >= 2540 && took <= 6000)) || fail "the retries took ${took} ms, expected about 2560"
echo "ok: silent device ${silent} ms, connect retries ${took} ms"
