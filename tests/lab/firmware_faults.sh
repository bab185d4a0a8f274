#!/usr/bin/env bash
# Firmware downloads that do not go as planned, and several at once: Ctrl-C while a slow device
# takes its blocks sends the abort and the device keeps nothing; a device that never answers a
# search again after its download is reported within the --await bound; an image the device
# cannot take is refused before anything is sent; --parallel 5 over five devices gives five
# successes with the kept images equal to the file.
source "$(dirname "$0")/../../lab/testlib.sh"

PW=fw-pass
{
    echo '{"devices": ['
    echo '  {"modelName": "SD1104", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:02:20", "modelCategory": 1,
   "config": {"password": "'$PW'"}, "firmware": {"slowBlocks": true, "slowMs": 150}},'
    echo '  {"modelName": "SD1104", "ipAddress": "10.77.16.21", "macAddress": "02:00:00:00:02:21", "modelCategory": 1,
   "apInfo": "AP ver1.45", "config": {"password": "'$PW'"}, "firmware": {"silentAfterDownload": true}},'
    for i in 0 1 2 3 4; do
        echo '  {"modelName": "SD1108", "ipAddress": "10.77.16.3'$i'", "macAddress": "02:00:00:00:02:3'$i'", "modelCategory": 1,
   "config": {"password": "'$PW'"}}'"$([[ $i -lt 4 ]] && echo ,)"
    done
    echo ']}'
} >"$STATE/fleet.json"
lab sim --fleet "$STATE/fleet.json" --log "$STATE/sim.jsonl"

# A real program as Intel HEX over two segments, and the program itself.
printf 'int main(void) { return 0; }\n' >"$STATE/prog.c"
cc -O0 -o "$STATE/prog.bin" "$STATE/prog.c" || fail "no C compiler for the test image"
objcopy -I binary -O ihex --change-addresses 0xF000 "$STATE/prog.bin" "$STATE/prog.hex"

# firmware OUT ARGS...: the download verb in the PC namespace (its pid in OUT.pid); exit status.
firmware() {
    local out=$1
    shift
    lab pc bash -c 'echo $$ >"$1"; shift; exec "$@"' _ "$out.pid" \
        env PORTELLE_PASSWORD="$PW" "$CLI" firmware --wait 1 --format json "$@" \
        >"$out" 2>"$out.err"
}
row() {
    python3 -c 'import json,sys; print([r for r in json.load(open(sys.argv[1])) if r["ip"] == sys.argv[2]][0][sys.argv[3]])' "$@"
}
# events IP EVENT [TYPE]: how many such events the simulator logged for the device so far.
events() {
    python3 - "$STATE/sim.jsonl" "$@" <<'PY'
import json, sys
n = 0
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") == sys.argv[3] and e.get("device") == sys.argv[2] and \
            (len(sys.argv) < 5 or e.get("type") == int(sys.argv[4])):
        n += 1
print(n)
PY
}
# frames IP TYPE: how many framed messages of TYPE the device has taken so far.
frames() { events "$1" firmware-frame "$2"; }

# --- Ctrl-C mid-transfer ---------------------------------------------------------------------
firmware "$STATE/cancel.json" --ip 10.77.16.20 --file "$STATE/prog.hex" &
job=$!
blocks_at_least() { [[ -f $STATE/sim.jsonl && $(frames "$1" 0) -ge $2 ]]; }
wait_until 15 blocks_at_least 10.77.16.20 3 || fail "cancel: no blocks reached the slow device"
kill -INT "$(cat "$STATE/cancel.json.pid")"
status=0
wait "$job" || status=$?
[[ $status -eq 1 ]] || fail "cancel: exit status $status: $(cat "$STATE/cancel.json.err")"
[[ $(row "$STATE/cancel.json" 10.77.16.20 result) -eq 0 ]] || fail "cancel: $(cat "$STATE/cancel.json")"
[[ $(frames 10.77.16.20 2) -eq 1 ]] || fail "cancel: the abort was not sent once: $(grep 10.77.16.20 "$STATE/sim.jsonl" | tail -5)"
blocks=$(frames 10.77.16.20 0)
[[ $blocks -lt 20 ]] || fail "cancel: $blocks blocks went out after Ctrl-C"
lab ctl firmware-state 10.77.16.20 | grep -q "downloads=0 .*size=0" ||
    fail "cancel: the device kept something: $(lab ctl firmware-state 10.77.16.20)"

# --- A device that never comes back ------------------------------------------------------------
start=$(date +%s)
if firmware "$STATE/gone.json" --ip 10.77.16.21 --file "$STATE/prog.hex" --await 3; then
    fail "a device that did not come back gave exit status 0"
fi
took=$(($(date +%s) - start))
[[ $(row "$STATE/gone.json" 10.77.16.21 message) == *"did not answer again within 3 s"* ]] ||
    fail "gone: $(cat "$STATE/gone.json" "$STATE/gone.json.err")"
[[ $took -le 12 ]] || fail "gone: the report took $took s for a 3 s bound"
lab ctl firmware-state 10.77.16.21 | grep -q "downloads=1" || fail "gone: the image was not kept"

# --- An image the device cannot take -----------------------------------------------------------
connects_before=$(events 10.77.16.30 firmware-connect)
if firmware "$STATE/unfit.json" --ip 10.77.16.30 --file "$STATE/prog.bin"; then
    fail "a binary image to an Intel HEX device gave exit status 0"
fi
[[ $(row "$STATE/unfit.json" 10.77.16.30 message) == *"takes an Intel HEX image"* ]] ||
    fail "unfit: $(cat "$STATE/unfit.json" "$STATE/unfit.json.err")"
[[ $(events 10.77.16.30 firmware-connect) -eq $connects_before ]] ||
    fail "unfit: the refused image was sent"

# --- Five devices at once -----------------------------------------------------------------------
five=10.77.16.34,10.77.16.30,10.77.16.31,10.77.16.32,10.77.16.33
firmware "$STATE/five.json" --ip "$five" --file "$STATE/prog.hex" --parallel 5 ||
    fail "parallel: $(cat "$STATE/five.json" "$STATE/five.json.err")"
python3 - "$STATE/five.json" "$five" <<'PY' || fail "parallel: $(cat "$STATE/five.json")"
import json, sys
rows = json.load(open(sys.argv[1]))
assert [r["ip"] for r in rows] == sys.argv[2].split(","), rows  # the order of --ip
assert all(r["result"] > 0 for r in rows), rows
PY
for ip in ${five//,/ }; do
    lab ctl firmware-image "$ip" "$STATE/kept-$ip.bin" >/dev/null || fail "$ip kept no image"
    cmp -s "$STATE/kept-$ip.bin" "$STATE/prog.bin" || fail "$ip kept another image"
done
echo "ok: Ctrl-C aborts, a device that does not come back, an unfit image, five at once"
