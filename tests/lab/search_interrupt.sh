#!/usr/bin/env bash
# Ctrl-C (SIGINT) and SIGTERM during a long range walk: portelle-cli stops within a second,
# prints the devices it found so far and exits 130 / 143. A walk longer than a minute says so
# before it starts.
source "$(dirname "$0")/../../lab/testlib.sh"

lab sim --devices 32 --seed 5
pc_ns=pl-$LAB_NAME-pc

for signal in INT TERM; do
    expected=$((128 + $(kill -l "$signal")))
    # 4094 addresses at 50 per second: about 82 s, so the walk is announced.
    ip netns exec "$pc_ns" "$CLI" search --ip 10.77.16.1~10.77.31.254 --rate 50 --wait 1 \
        --format json >"$STATE/rows.$signal.json" 2>"$STATE/err.$signal.txt" &
    pid=$!
    # Let the walk pass the simulated devices (the first 32 addresses take under a second).
    sleep 3
    kill -0 "$pid" 2>/dev/null || fail "$signal: the search ended before the signal"
    sent=$(date +%s%N)
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    took_ms=$((($(date +%s%N) - sent) / 1000000))
    [[ $status -eq $expected ]] || fail "$signal: exit status $status, not $expected"
    ((took_ms < 1000)) || fail "$signal: stopping took $took_ms ms"
    grep -q "sends 4094 requests at 50 per second: about 82 s" "$STATE/err.$signal.txt" ||
        fail "$signal: no notice of the long walk: $(cat "$STATE/err.$signal.txt")"
    python3 - "$STATE/rows.$signal.json" <<'PY' || fail "$signal: the partial result is wrong"
import json, sys
doc = json.load(open(sys.argv[1]))
rows = doc if isinstance(doc, list) else next(v for v in doc.values() if isinstance(v, list))
addresses = sorted(int(r["ipAddress"].split(".")[3]) for r in rows)
assert all(r["ipAddress"].startswith("10.77.16.") for r in rows), addresses
assert len(rows) == 32, f"{len(rows)} devices: {addresses}"
PY
    echo "ok: $signal stopped the walk in $took_ms ms with exit status $status"
done
