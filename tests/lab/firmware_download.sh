#!/usr/bin/env bash
# Firmware downloads against the simulated receivers: a device of each download category takes
# an image made from a real program and keeps it byte for byte (an Intel HEX file over several
# segments for the framed text transfer, the file itself for the others); a wrong password gives
# the credentials message; five selected devices of one model all take the image; a device
# answers the next search with its new version.
source "$(dirname "$0")/../../lab/testlib.sh"

PW=fw-pass
cat >"$STATE/fleet.json" <<JSON
{"devices": [
  {"modelName": "SD1104", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:02:20", "modelCategory": 1,
   "apInfo": "AP ver1.45", "kernelMajor": 2, "kernelMinor": 3, "config": {"password": "$PW"}},
  {"modelName": "HX31S-ZETA", "ipAddress": "10.77.16.21", "macAddress": "02:00:00:00:02:21", "modelCategory": 2,
   "config": {"password": "$PW"}},
  {"modelName": "QS7616", "ipAddress": "10.77.16.22", "macAddress": "02:00:00:00:02:22", "modelCategory": 3,
   "firmware": {"eraseMs": 200, "writeMs": 200}},
  {"modelName": "QS7516B2", "ipAddress": "10.77.16.23", "macAddress": "02:00:00:00:02:23", "modelCategory": 4,
   "firmware": {"eraseMs": 200, "writeMs": 200}},
  {"modelName": "SD1108", "ipAddress": "10.77.16.30", "macAddress": "02:00:00:00:02:30", "modelCategory": 1, "config": {"password": "$PW"}},
  {"modelName": "SD1108", "ipAddress": "10.77.16.31", "macAddress": "02:00:00:00:02:31", "modelCategory": 1, "config": {"password": "$PW"}},
  {"modelName": "SD1108", "ipAddress": "10.77.16.32", "macAddress": "02:00:00:00:02:32", "modelCategory": 1, "config": {"password": "$PW"}},
  {"modelName": "SD1108", "ipAddress": "10.77.16.33", "macAddress": "02:00:00:00:02:33", "modelCategory": 1, "config": {"password": "$PW"}},
  {"modelName": "SD1108", "ipAddress": "10.77.16.34", "macAddress": "02:00:00:00:02:34", "modelCategory": 1, "config": {"password": "$PW"}}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --log "$STATE/sim.jsonl"

# --- The images ---------------------------------------------------------------------------------
# A real program, and its bytes as Intel HEX loaded at 0xF000: the first records in segment 0,
# the rest after an extended segment address record (0x1000, linear 0x10000).
printf 'int main(void) { return 0; }\n' >"$STATE/prog.c"
cc -O0 -o "$STATE/prog.bin" "$STATE/prog.c" || fail "no C compiler for the test image"
[[ $(stat -c %s "$STATE/prog.bin") -gt 4096 ]] || fail "the test program is too small"
objcopy -I binary -O ihex --change-addresses 0xF000 "$STATE/prog.bin" "$STATE/prog.hex"
grep -q '^:020000021000' "$STATE/prog.hex" || fail "the HEX image does not span two segments"
# The binary variant checks its last 16 bytes for the device's magic text.
{ cat "$STATE/prog.bin"; printf 'ZETA-IMAGE-1.00\n'; } >"$STATE/zeta.bin"

# firmware PASSWORD OUT ARGS...: the download verb in the PC namespace; its exit status.
firmware() {
    local password=$1 out=$2
    shift 2
    lab pc env PORTELLE_PASSWORD="$password" "$CLI" firmware --wait 1 --format json "$@" \
        >"$out" 2>"$out.err"
}
# row FILE IP KEY: one field of a device's result.
row() {
    python3 -c 'import json,sys; print([r for r in json.load(open(sys.argv[1])) if r["ip"] == sys.argv[2]][0][sys.argv[3]])' "$@"
}
# same_image IP FILE: the image the device kept equals FILE byte for byte.
same_image() {
    lab ctl firmware-image "$1" "$STATE/kept-$1.bin" >/dev/null || fail "$1 kept no image"
    cmp -s "$STATE/kept-$1.bin" "$2" || fail "$1 kept another image than $(basename "$2")"
}

# --- A wrong password -------------------------------------------------------------------------
if firmware wrong "$STATE/wrong.json" --ip 10.77.16.20 --file "$STATE/prog.hex"; then
    fail "a wrong password gave exit status 0"
fi
row "$STATE/wrong.json" 10.77.16.20 message | grep -q "The username or password to the model SD1104 (10.77.16.20) is invalid!" ||
    fail "wrong password: $(cat "$STATE/wrong.json" "$STATE/wrong.json.err")"
! lab ctl firmware-image 10.77.16.20 >/dev/null || fail "a refused log-in left an image"

# --- One device of each category ---------------------------------------------------------------
firmware "$PW" "$STATE/normal.json" --ip 10.77.16.20 --file "$STATE/prog.hex" --await 5 ||
    fail "Normal: $(cat "$STATE/normal.json" "$STATE/normal.json.err")"
same_image 10.77.16.20 "$STATE/prog.bin"
row "$STATE/normal.json" 10.77.16.20 versionAfter | grep -q "AP ver1.46" ||
    fail "Normal: the version after: $(cat "$STATE/normal.json")"

for pair in 10.77.16.21=zeta.bin 10.77.16.22=prog.bin 10.77.16.23=prog.bin; do
    ip=${pair%%=*}
    firmware "$PW" "$STATE/$ip.json" --ip "$ip" --file "$STATE/${pair#*=}" ||
        fail "$ip: $(cat "$STATE/$ip.json" "$STATE/$ip.json.err")"
    [[ $(row "$STATE/$ip.json" "$ip" result) -gt 0 ]] || fail "$ip: $(cat "$STATE/$ip.json")"
    same_image "$ip" "$STATE/${pair#*=}"
done

# --- Five selected devices of one model --------------------------------------------------------
five=10.77.16.30,10.77.16.31,10.77.16.32,10.77.16.33,10.77.16.34
firmware "$PW" "$STATE/five.json" --ip "$five" --file "$STATE/prog.hex" ||
    fail "five devices: $(cat "$STATE/five.json" "$STATE/five.json.err")"
[[ $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$STATE/five.json") == 5 ]] ||
    fail "five devices: $(cat "$STATE/five.json")"
for ip in ${five//,/ }; do
    same_image "$ip" "$STATE/prog.bin"
done
echo "ok: firmware to each category, wrong password, five devices of one model"
