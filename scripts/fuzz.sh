#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) on its seed
# corpus (fuzz/corpus/<target>/, copied so the committed seeds stay as they are).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
CXX=clang++ CC=clang cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPORTELLE_FUZZ=ON -DPORTELLE_UI=OFF -DPORTELLE_TESTS=OFF -DPORTELLE_BENCH=OFF \
    -DCMAKE_UNITY_BUILD=ON >/dev/null
ninja -C "$build" -j "$(nproc)" fuzzers >/dev/null
shopt -s nullglob
for target in "$build"/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name="$(basename "$target")"
    work="$(mktemp -d)"
    if [[ -d "$root/fuzz/corpus/$name" ]]; then
        cp -r "$root/fuzz/corpus/$name/." "$work/"
    fi
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1 || {
        tail -50 "$work.log"
        echo "fuzz: $name found a failure" >&2
        exit 1
    }
    rm -rf "$work" "$work.log"
done
echo "fuzz: all targets clean"
