#!/usr/bin/env bash
# The Debian packages: CPack makes portelle and portelle-lab, lintian finds no error, the main
# package holds the programs, helper, manual pages, completion and desktop files and no test
# tool, and the shipped desktop and AppStream files validate. Then the package is unpacked into
# a throwaway root and its programs run there as the unprivileged user nobody inside the lab:
# first without the helper's capabilities (every privileged step names what is missing and how to
# grant it, the search still works), then with the capability step of the package's postinst
# applied (the helper does those steps for nobody and returns the borrowed address).
source "$(dirname "$0")/../../lab/testlib.sh"

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli setcap getcap runuser; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
done
VERSION=$(sed -n 's/^#define PORTELLE_VERSION "\(.*\)"$/\1/p' "$BUILD/generated/resources/Version.h")
[[ -n $VERSION ]] || fail "no version in the build"

# --- Build and inspect the packages ---------------------------------------------------------------
PKG=$STATE/pkg
(cd "$BUILD" && cpack -G DEB -B "$PKG" >"$STATE/cpack.out" 2>&1) ||
    fail "cpack failed: $(tail -20 "$STATE/cpack.out")"
MAIN=$(ls "$PKG"/portelle_"$VERSION"_*.deb)
LABPKG=$(ls "$PKG"/portelle-lab_"$VERSION"_*.deb)

lintian --no-tag-display-limit "$MAIN" "$LABPKG" >"$STATE/lintian.out" 2>&1 || true
if grep -q '^E: ' "$STATE/lintian.out"; then
    fail "lintian errors: $(grep '^E: ' "$STATE/lintian.out")"
fi

dpkg-deb -f "$MAIN" Depends | grep -q 'libc6' || fail "no computed dependencies: $(dpkg-deb -f "$MAIN" Depends)"
dpkg-deb -f "$MAIN" Depends | grep -q 'libqt6widgets6' || fail "portelle's Qt dependency missing"
dpkg -c "$MAIN" | awk '{print $6}' >"$STATE/main.files"
for want in ./usr/bin/portelle ./usr/bin/netloom ./usr/bin/portelle-cli \
    ./usr/libexec/portelle/portelle-netpriv ./usr/share/portelle/Portelle.ini \
    ./usr/share/man/man1/portelle-cli.1.gz ./usr/share/man/man1/portelle.1.gz \
    ./usr/share/man/man1/netloom.1.gz ./usr/share/bash-completion/completions/portelle-cli \
    ./usr/share/applications/org.portelle.Portelle.desktop \
    ./usr/share/applications/org.portelle.Netloom.desktop \
    ./usr/share/icons/hicolor/scalable/apps/org.portelle.Portelle.svg \
    ./usr/share/icons/hicolor/48x48/apps/org.portelle.Netloom.png \
    ./usr/share/metainfo/org.portelle.Portelle.metainfo.xml ./usr/share/doc/portelle/copyright \
    ./usr/bin/portelle-redirector ./usr/lib/systemd/user/portelle-redirector.service; do
    grep -qxF "$want" "$STATE/main.files" || fail "the main package lacks $want"
done
if grep -E 'portelle-sim|/lab/|build/|tests/|testlib' "$STATE/main.files"; then
    fail "the main package carries test tools or build files"
fi
dpkg -c "$LABPKG" | awk '{print $6}' | grep -qx ./usr/lib/portelle-lab/portelle-sim ||
    fail "the lab package lacks the simulator"

ROOT=$(mktemp -d /tmp/portelle-root.XXXXXX)
trap 'rm -rf "$ROOT"; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT
chmod 755 "$ROOT"
dpkg-deb -x "$MAIN" "$ROOT"
dpkg-deb -e "$MAIN" "$STATE/control"
desktop-file-validate "$ROOT"/usr/share/applications/*.desktop || fail "desktop entries invalid"
appstreamcli validate --no-net "$ROOT"/usr/share/metainfo/*.xml >"$STATE/appstream.out" 2>&1 ||
    fail "AppStream file invalid: $(cat "$STATE/appstream.out")"
zcat "$ROOT/usr/share/man/man1/portelle-cli.1.gz" | grep -q '^\.SS "search"' ||
    fail "the manual page of portelle-cli has no search verb"

# --- As nobody, without the capabilities ----------------------------------------------------------
HELPER=$ROOT/usr/libexec/portelle/portelle-netpriv
CLI_ROOT=$ROOT/usr/bin/portelle-cli
HOME_NOBODY=$(mktemp -d /tmp/portelle-nobody.XXXXXX)
trap 'rm -rf "$ROOT" "$HOME_NOBODY"; lab down; rm -rf "$XDG_CONFIG_HOME"' EXIT
chown nobody "$HOME_NOBODY"
as_nobody() {
    lab pc runuser -u nobody -- env HOME="$HOME_NOBODY" XDG_CONFIG_HOME="$HOME_NOBODY/config" \
        XDG_RUNTIME_DIR="$HOME_NOBODY" "$@"
}
GRANT="grant it with: sudo setcap cap_net_admin,cap_net_raw=ep $HELPER"

[[ $(as_nobody "$CLI_ROOT" --version) == "Portelle Console V$VERSION" ]] || fail "--version"
for program in portelle netloom; do
    as_nobody "$ROOT/usr/bin/$program" --version >/dev/null || fail "$program --version"
done

python3 - "$STATE/fleet.json" <<'PY'
import json, sys
devices = [{"modelName": "SD1104", "ipAddress": f"10.77.16.{i}", "netmask": "255.255.0.0",
            "macAddress": f"02:00:00:00:01:{i:02x}"} for i in range(1, 5)]
devices.append({"modelName": "SD1104", "ipAddress": "10.78.16.5", "netmask": "255.255.0.0",
                "macAddress": "02:00:00:00:02:05"})
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
lab sim --fleet "$STATE/fleet.json"
lab foreign 10.78.0.0/16
# Asks for more than net.core.rmem_max allows without the capability.
RMEM=$(cat /proc/sys/net/core/rmem_max)
ASK=$((RMEM * 2 > 16777216 ? 16777216 : RMEM * 2))
search_nobody() {
    as_nobody "$CLI_ROOT" search --format json --wait 2 --receive-buffer "$ASK" >"$STATE/$1.json" \
        2>"$STATE/$1.err" || fail "$1: search failed: $(cat "$STATE/$1.err")"
    python3 - "$STATE/$1.json" <<'PY' || fail "$1: search did not find the lab's devices: $(cat "$STATE/$1.json")"
import json, sys
found = {d["ipAddress"] for d in json.load(open(sys.argv[1]))}
sys.exit(0 if {f"10.77.16.{i}" for i in range(1, 5)} <= found else 1)
PY
}
search_nobody nocap
grep -qF "the receive buffer is $((RMEM / 1024)) KiB of the $((ASK / 1024)) KiB asked" \
    "$STATE/nocap.err" || fail "no capability: receive buffer notice missing: $(cat "$STATE/nocap.err")"
grep -qF "$GRANT" "$STATE/nocap.err" || fail "no capability: notice does not say how to grant it"

# Borrowing an address needs ARP first: refused, naming the capability and the command.
status=0
as_nobody "$CLI_ROOT" reach --ip 10.78.16.5 --mask 255.255.0.0 >/dev/null 2>"$STATE/reach0.err" ||
    status=$?
[[ $status == 1 ]] || fail "no capability: reach exit status $status"
grep -qF "needs the CAP_NET_RAW capability to send an ARP request" "$STATE/reach0.err" &&
    grep -qF "(Operation not permitted; $GRANT)" "$STATE/reach0.err" ||
    fail "no capability: reach said $(cat "$STATE/reach0.err")"

# --- The package's capability step, then again ----------------------------------------------------
DPKG_ROOT=$ROOT sh "$STATE/control/postinst" configure || fail "postinst failed"
getcap "$HELPER" | grep -q 'cap_net_admin,cap_net_raw=ep' || fail "postinst set no capabilities"
[[ -z $(getcap "$CLI_ROOT" "$ROOT/usr/bin/portelle" "$ROOT/usr/bin/netloom") ]] ||
    fail "a program other than the helper got capabilities"

search_nobody cap
! grep -q 'receive buffer' "$STATE/cap.err" || fail "with the capability: $(cat "$STATE/cap.err")"

pc_addresses() { lab pc ip -4 -o addr show dev veth-pc | awk '{print $4}' | sort | tr '\n' ' '; }
BEFORE=$(pc_addresses)
as_nobody "$CLI_ROOT" reach --ip 10.78.16.5 --mask 255.255.0.0 >"$STATE/reach1.out" \
    2>"$STATE/reach1.err" || fail "with the capability: reach failed: $(cat "$STATE/reach1.err")"
grep -q '10\.78\.' "$STATE/reach1.out" || fail "with the capability: nothing borrowed: $(cat "$STATE/reach1.out")"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "the borrowed address was not returned: $(pc_addresses)"

# A program killed while it holds a borrowed address: the helper returns it, and the next run
# finds nothing left to return and says nothing about it.
ip netns exec "pl-$LAB_NAME-pc" setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
    env HOME="$HOME_NOBODY" XDG_CONFIG_HOME="$HOME_NOBODY/config" XDG_RUNTIME_DIR="$HOME_NOBODY" \
    "$CLI_ROOT" reach --ip 10.78.16.5 --mask 255.255.0.0 --hold 30 >/dev/null 2>&1 &
pid=$!
has_borrowed() { pc_addresses | grep -q '10\.78\.'; }
wait_until 10 has_borrowed || fail "killed program: nothing was borrowed"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
gone() { ! has_borrowed; }
wait_until 5 gone || fail "killed program: the helper did not return the address: $(pc_addresses)"
as_nobody "$CLI_ROOT" reach --ip 10.78.16.5 --mask 255.255.0.0 >/dev/null 2>"$STATE/reach2.err" ||
    fail "after the killed program: reach failed: $(cat "$STATE/reach2.err")"
[[ ! -s $STATE/reach2.err ]] || fail "after the killed program: $(cat "$STATE/reach2.err")"
[[ $(pc_addresses) == "$BEFORE" ]] || fail "after the killed program: addresses $(pc_addresses)"

# Raw ICMP where the system allows no unprivileged ICMP socket: the helper opens it.
lab pc sysctl -qw net.ipv4.ping_group_range="1 0"
as_nobody "$CLI_ROOT" probe --ip 10.77.16.3 >"$STATE/probe.out" 2>"$STATE/probe.err" ||
    fail "with the capability: probe failed: $(cat "$STATE/probe.err")"
echo "PASS $TEST_NAME"
