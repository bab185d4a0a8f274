# shellcheck shell=bash
# Waiting for a condition instead of sleeping a fixed time: sourced by lab.sh and the lab tests.

# wait_until SECONDS CMD...: runs CMD every 50 ms until it succeeds (status 0) or SECONDS (whole
# or decimal) have passed; the status of the last try when time ran out.
wait_until() {
    local limit=$1 now deadline
    shift
    now=${EPOCHREALTIME/./}
    deadline=$((now + $(printf '%.0f' "${limit}e6")))
    until "$@"; do
        now=${EPOCHREALTIME/./}
        ((now < deadline)) || return 1
        sleep 0.05
    done
}

# The condition helpers wait_until is mostly called with.
file_has_line() { [[ -f $1 ]] && grep -q -- "$2" "$1"; }
# A child that has exited stays a zombie until its parent waits for it: gone as well.
process_gone() {
    ! kill -0 "$1" 2>/dev/null || [[ $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) == Z ]]
}
