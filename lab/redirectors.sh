# shellcheck shell=bash
# stop_redirectors DIR: stops every portelle-redirector whose runtime folder (XDG_RUNTIME_DIR) is
# DIR, such as one that a program in the lab started on demand.
stop_redirectors() {
    local pid
    for pid in $(pgrep -f 'portelle-redirector serve' || true); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$1"; then
            kill "$pid" 2>/dev/null || true
        fi
    done
}
