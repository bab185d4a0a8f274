#!/usr/bin/env bash
# The framed transfer on the lab link, inside the lab (root, network namespaces):
#  (a) bytes per second of one Intel HEX download against the limit that the block size and the
#      measured acknowledgement round trip allow (block bytes / round trip), as a ratio;
#  (b) twenty devices with --parallel 10 against one after another, as a ratio of wall times.
#
#   sudo bash bench/firmware_transfer.sh [BUILD_DIR] [IMAGE_KIB]
#
# Not a ctest test: it takes about half a minute and prints figures, it asserts nothing.
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIB=${2:-1024}
set -- "${1:-$REPO/build}"
# shellcheck source=../lab/testlib.sh
source "$REPO/lab/testlib.sh"
TEST_NAME=bench_firmware

PW=bench
python3 - "$STATE/fleet.json" "$PW" <<'PY'
import json, sys
devices = [{"modelName": "SD1104", "ipAddress": "10.77.16.20", "macAddress": "02:00:00:00:02:20",
            "modelCategory": 1, "config": {"password": sys.argv[2]}}]
for i in range(20):
    devices.append({"modelName": "SD1108", "ipAddress": f"10.77.17.{i + 1}",
                    "macAddress": f"02:00:00:00:03:{i + 1:02x}", "modelCategory": 1,
                    "netmask": "255.255.0.0", "config": {"password": sys.argv[2]}})
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet.json" --log "$STATE/sim.jsonl"

head -c $((KIB * 1024)) /dev/urandom >"$STATE/image.bin"
objcopy -I binary -O ihex "$STATE/image.bin" "$STATE/image.hex"
download() {
    lab pc env PORTELLE_PASSWORD="$PW" "$CLI" firmware --wait 1 --await 0 --format json "$@" \
        >"$STATE/out.json" 2>"$STATE/out.err" || fail "download: $(cat "$STATE/out.json" "$STATE/out.err")"
}

# --- (a) one device: rate against block size / round trip ---------------------------------------
# The round trip of a block-sized message: a 500-byte data frame (with its checksum) that the
# device answers at once (a refusal, since no log-in came first), 300 times on one connection.
rtt=$(lab pc python3 - <<'PY'
import socket, statistics, struct, time
s = socket.create_connection(("10.77.16.20", 55952))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
frame = struct.pack("<HIH", 0, 0, 500) + bytes(500) + b"\0\0"
times = []
for _ in range(300):
    t = time.perf_counter()
    s.sendall(frame)
    got = b""
    while len(got) < 8:
        got += s.recv(1024)
    times.append(time.perf_counter() - t)
print(f"{statistics.median(times):.9f}")
PY
)
# A reference: a bare client that logs in and sends 2000 blocks of 496 bytes back to back, each
# waiting for its acknowledgement (what the link and the device allow a sender with no work).
reference=$(lab pc python3 - "$PW" <<'PY'
import os, socket, struct, sys, time
s = socket.create_connection(("10.77.16.20", 55952))
def reply():
    got = b""
    while len(got) < 8:
        got += s.recv(1024)
s.sendall(struct.pack("<HIH", 5, 0, 0)); reply()
cred = b"admin " + sys.argv[1].encode() + b"\0"
s.sendall(struct.pack("<HIH", 4, 0, len(cred)) + cred); reply()
data = os.urandom(496)
t = time.perf_counter()
for i in range(2000):
    s.sendall(struct.pack("<HIH", 0, i * 496 & 0xFFFF, 496) + data + struct.pack("<H", sum(data) & 0xFFFF))
    reply()
print(f"{496 * 2000 / (time.perf_counter() - t):.0f}")
PY
)
download --ip 10.77.16.20 --file "$STATE/image.hex"
python3 - "$STATE/sim.jsonl" "$rtt" "$reference" <<'PY'
import json, sys
frames = [e for e in map(json.loads, open(sys.argv[1]))
          if e.get("event") == "firmware-frame" and e.get("device") == "10.77.16.20"]
blocks = [e for e in frames if e["type"] == 0 and e["length"] > 0]
# The blocks of the download proper (the round-trip probe's refused frames came before the query).
query = max(i for i, e in enumerate(frames) if e["type"] == 5)
blocks = [e for e in frames[query:] if e["type"] == 0]
commit = [e for e in frames[query:] if e["type"] == 1][-1]
data = sum(e["length"] for e in blocks)
seconds = commit["time"] - blocks[0]["time"]
rtt = float(sys.argv[2])
rate = data / seconds if seconds > 0 else float("inf")
mean_block = data / len(blocks)
print(f"(a) {data} bytes in {len(blocks)} blocks (mean {mean_block:.0f} bytes) in {seconds:.3f} s: "
      f"{rate / 1024:.0f} KiB/s")
print(f"    acknowledgement round trip (median of 300): {rtt * 1e6:.0f} us; "
      f"limit 500 / rtt = {500 / rtt / 1024:.0f} KiB/s, ratio {rate / (500 / rtt):.2f} "
      f"(with the mean block: {rate / (mean_block / rtt):.2f})")
reference = float(sys.argv[3])
print(f"    a bare reference client: {reference / 1024:.0f} KiB/s, ratio {reference / (500 / rtt):.2f}; "
      f"portelle-cli against it: {rate / reference:.2f}")
PY

# --- (b) twenty devices: --parallel 10 against one after another -------------------------------
twenty=$(seq -s, -f '10.77.17.%g' 1 20)
small=$STATE/small.hex
head -c 65536 /dev/urandom >"$STATE/small.bin"
objcopy -I binary -O ihex "$STATE/small.bin" "$small"
t0=$EPOCHREALTIME
download --ip "$twenty" --file "$small"
t1=$EPOCHREALTIME
download --ip "$twenty" --file "$small" --parallel 10
t2=$EPOCHREALTIME
python3 -c "
s = $t1 - $t0; p = $t2 - $t1
print(f'(b) twenty devices, 64 KiB each: one after another {s:.2f} s, --parallel 10 {p:.2f} s, '
      f'ratio {s / p:.2f} (wall time, the search of about 1 s included in both)')"
