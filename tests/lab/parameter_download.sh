#!/usr/bin/env bash
# Download Parameter against a real FTP server (lab/ftpserver.py) bound to a simulated QS_Normal
# device's address in the device namespace, in active mode (the server connects back to the PC):
# the file lands under its name byte for byte; a wrong password and a QS_Special device give
# their messages. Then the preparatory upload: a QS7516B2 with AP "Serial Server V4.15" gets the
# telnet starter at /usr/sbin/in.telnetd and a connection on its telnet port before its firmware
# download.
source "$(dirname "$0")/../../lab/testlib.sh"

FTP_PIDS=()
trap 'for p in "${FTP_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT

cat >"$STATE/fleet.json" <<JSON
{"devices": [
  {"modelName": "QS7116", "ipAddress": "10.77.16.40", "macAddress": "02:00:00:00:02:40", "modelCategory": 3},
  {"modelName": "QS7616", "ipAddress": "10.77.16.41", "macAddress": "02:00:00:00:02:41", "modelCategory": 4},
  {"modelName": "QS7516B2", "ipAddress": "10.77.16.42", "macAddress": "02:00:00:00:02:42", "modelCategory": 4,
   "apInfo": "Serial Server V4.15", "firmware": {"eraseMs": 200, "writeMs": 200}}
]}
JSON
lab sim --fleet "$STATE/fleet.json" --log "$STATE/sim.jsonl"

# ftp_server ADDRESS ROOT USER PASSWORD: a device's FTP server on port 21 of ADDRESS.
ftp_server() {
    local address=$1 root=$2
    mkdir -p "$root"
    lab dev /usr/bin/python3 "$REPO/lab/ftpserver.py" --address "$address" --port 21 \
        --root "$root" --user "$3" --password "$4" >"$root.out" 2>"$root.err" </dev/null &
    FTP_PIDS+=($!)
    wait_until 10 file_has_line "$root.out" '^ready 21$' || fail "no FTP server on $address: $(cat "$root.err")"
}
# parameter PASSWORD OUT ARGS...: the verb in the PC namespace; its exit status.
parameter() {
    local password=$1 out=$2
    shift 2
    lab pc env PORTELLE_PASSWORD="$password" "$CLI" parameter --wait 1 --format json "$@" \
        >"$out" 2>"$out.err"
}
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$@"; }

ftp_server 10.77.16.40 "$STATE/ftp40" ftpuser ftp-pass
# Every byte value and line ends: a text-mode transfer would change them.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20 + b"\r\nend\n")' >"$STATE/dev1.par"

# --- The file lands under its name --------------------------------------------------------------
parameter ftp-pass "$STATE/ok.json" --ip 10.77.16.40 --user ftpuser --file "$STATE/dev1.par" ||
    fail "download: $(cat "$STATE/ok.json" "$STATE/ok.json.err")"
[[ $(field "$STATE/ok.json" result) == 1 ]] || fail "download: $(cat "$STATE/ok.json")"
[[ $(field "$STATE/ok.json" message) == "The parameter file has been downloaded to QS7116 (10.77.16.40)." ]] ||
    fail "download message: $(cat "$STATE/ok.json")"
cmp -s "$STATE/dev1.par" "$STATE/ftp40/dev1.par" || fail "the file on the server differs from dev1.par"

# --- A wrong password ---------------------------------------------------------------------------
rm -f "$STATE/ftp40/dev1.par"
if parameter wrong "$STATE/wrong.json" --ip 10.77.16.40 --user ftpuser --file "$STATE/dev1.par"; then
    fail "a wrong password gave exit status 0"
fi
[[ $(field "$STATE/wrong.json" message) == $'Username or password error!\nPlease check and try it again!' ]] ||
    fail "wrong password: $(cat "$STATE/wrong.json" "$STATE/wrong.json.err")"
[[ ! -e $STATE/ftp40/dev1.par ]] || fail "a refused log-in stored the file"

# --- A QS_Special device, and a file that does not exist ---------------------------------------
if parameter ftp-pass "$STATE/special.json" --ip 10.77.16.41 --file "$STATE/dev1.par"; then
    fail "a QS_Special device gave exit status 0"
fi
[[ $(field "$STATE/special.json" message) == "This model can't allow download parameter function." ]] ||
    fail "QS_Special: $(cat "$STATE/special.json" "$STATE/special.json.err")"
status=0
parameter ftp-pass "$STATE/none.json" --ip 10.77.16.40 --file "$STATE/none.par" || status=$?
[[ $status == 2 ]] || fail "a missing file gave exit status $status, not 2"
grep -q "The parameter file name is invalid!" "$STATE/none.json.err" || fail "missing file: $(cat "$STATE/none.json.err")"

# --- The preparatory upload before a firmware download ------------------------------------------
# The firmware verb logs in to no device first: the record's user name and (empty) password.
mkdir -p "$STATE/ftp42/usr/sbin"
ftp_server 10.77.16.42 "$STATE/ftp42" admin ""
# The device's telnet port: notes each connection, and whether the simulator had seen the
# firmware download begin by then.
lab dev /usr/bin/python3 - "$STATE/sim.jsonl" "$STATE/telnet.txt" <<'PY' >"$STATE/telnet.out" 2>&1 &
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("10.77.16.42", 23))
listener.listen(4)
print("ready", flush=True)
while True:
    peer, _ = listener.accept()
    begun = sum('"firmware-connect"' in l and "10.77.16.42" in l for l in open(sys.argv[1]))
    with open(sys.argv[2], "a") as out:
        print("connection", "after-download" if begun else "before-download", file=out, flush=True)
    peer.close()
PY
FTP_PIDS+=($!)
wait_until 10 file_has_line "$STATE/telnet.out" '^ready$' || fail "no telnet listener: $(cat "$STATE/telnet.out")"
head -c 3000 /dev/urandom >"$STATE/ap.bin"
lab pc env PORTELLE_PASSWORD=x "$CLI" firmware --wait 1 --await 0 --format json --ip 10.77.16.42 \
    --file "$STATE/ap.bin" >"$STATE/fw.json" 2>"$STATE/fw.json.err" ||
    fail "firmware after the upload: $(cat "$STATE/fw.json" "$STATE/fw.json.err")"
cmp -s "$BUILD/src/in.telnetd" "$STATE/ftp42/usr/sbin/in.telnetd" ||
    fail "in.telnetd did not land at /usr/sbin/in.telnetd"
[[ $(cat "$STATE/telnet.txt" 2>/dev/null) == "connection before-download" ]] ||
    fail "telnet port 23 before the download: $(cat "$STATE/telnet.txt" 2>&1)"
lab ctl firmware-image 10.77.16.42 "$STATE/kept.bin" >/dev/null || fail "10.77.16.42 kept no image"
cmp -s "$STATE/kept.bin" "$STATE/ap.bin" || fail "10.77.16.42 kept another image"
echo "ok: parameter file by FTP, wrong password, QS_Special, in.telnetd before the download"
