#!/usr/bin/env bash
# portelle-redirector against socat doing the same job, in the lab (root): each presents a
# pseudo-terminal bridged to the simulator's echo on a device's serial port (TCP server mode,
# port 4001). Measured through each pty: the throughput of a 4 MB transfer (written and echoed
# back) and the round trip of a one-byte echo (median of 200), and both as ratios to socat in the
# same run. Goal: throughput ratio >= 1, round-trip ratio <= 1.2.
#
# Usage: bench/redirector_vs_socat.sh [BUILD_DIR]   (not a test: prints the figures)
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
set -- "${1:-$BENCH_DIR/../build}"
# The lab's set-up and clean-up are the tests' own.
source "$BENCH_DIR/../lab/testlib.sh"
command -v socat >/dev/null || fail "socat is missing (scripts/install-deps.sh)"
REDIRECTOR=$BUILD/src/portelle-redirector
DEVICE=10.77.16.40
ROUNDS=${ROUNDS:-3}

cat >"$STATE/fleet.json" <<JSON
{"devices": [
  {"modelName": "SD1101", "ipAddress": "$DEVICE", "macAddress": "02:00:00:00:04:40", "modelCategory": 1}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --serial-echo

mkdir -m 700 "$STATE/run" "$STATE/config"
export XDG_RUNTIME_DIR=$STATE/run XDG_CONFIG_HOME=$STATE/config
bash "$REPO/lab/lab.sh" --name "$LAB_NAME" pc env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$REDIRECTOR" serve >"$STATE/redir.out" 2>&1 &
REDIR_PID=$!
bash "$REPO/lab/lab.sh" --name "$LAB_NAME" pc socat pty,link="$STATE/socat-tty",raw,echo=0 \
    TCP:$DEVICE:4001 2>"$STATE/socat.err" &
SOCAT_PID=$!
trap 'kill $REDIR_PID $SOCAT_PID 2>/dev/null; wait 2>/dev/null; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT
wait_until 5 grep -q '^portelle-redirector ready' "$STATE/redir.out" || fail "the redirector did not start"
lab pc env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    "$REDIRECTOR" add COM5 --connect $DEVICE:4001 >/dev/null
wait_until 5 test -e "$STATE/socat-tty" || fail "socat made no pty: $(cat "$STATE/socat.err")"
wait_until 5 bash -c "lab() { bash '$REPO/lab/lab.sh' --name '$LAB_NAME' \"\$@\"; }; \
    lab pc env XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' '$REDIRECTOR' status | grep -q 'COM5.*connected'" ||
    fail "COM5 did not connect"

lab pc python3 - "$STATE/socat-tty" "$STATE/run/portelle/COM5" "$ROUNDS" <<'PY'
import os, select, statistics, sys, termios, threading, time, tty

def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    return fd

def read_exactly(fd, n, deadline):
    got = 0
    while got < n:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"{got} of {n} bytes came back")
        r, _, _ = select.select([fd], [], [], left)
        if r:
            got += len(os.read(fd, min(65536, n - got)))
    return got

def throughput(path, size=4 * 1024 * 1024):
    fd = open_raw(path)
    block = bytes(range(256)) * 16
    def writer():
        left = size
        while left > 0:
            left -= os.write(fd, block[: min(len(block), left)])
    start = time.monotonic()
    t = threading.Thread(target=writer)
    t.start()
    read_exactly(fd, size, start + 60)
    t.join()
    elapsed = time.monotonic() - start
    os.close(fd)
    return size / elapsed / 1e6

def rtt(path, count=200):
    fd = open_raw(path)
    times = []
    for i in range(count):
        start = time.perf_counter()
        os.write(fd, b"\x55")
        read_exactly(fd, 1, time.monotonic() + 5)
        times.append(time.perf_counter() - start)
    os.close(fd)
    return statistics.median(times) * 1e6

socat, ours, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
results = {"socat": {"mbps": [], "rtt": []}, "portelle-redirector": {"mbps": [], "rtt": []}}
for _ in range(rounds):
    for name, path in (("socat", socat), ("portelle-redirector", ours)):
        results[name]["mbps"].append(throughput(path))
        results[name]["rtt"].append(rtt(path))
best = {n: (max(r["mbps"]), statistics.median(r["rtt"])) for n, r in results.items()}
for name, (mbps, us) in best.items():
    print(f"{name:20s} throughput {mbps:7.1f} MB/s (best of {rounds})   "
          f"one-byte echo {us:6.1f} us (median)")
print(f"throughput ratio (redirector / socat): {best['portelle-redirector'][0] / best['socat'][0]:.2f}"
      "   (goal >= 1)")
print(f"round-trip ratio (redirector / socat): {best['portelle-redirector'][1] / best['socat'][1]:.2f}"
      "   (goal <= 1.2)")
PY
