#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
bash "$root/scripts/build.sh" "$build" -DPORTELLE_SANITIZE=ON -DPORTELLE_UI=OFF -DPORTELLE_BENCH=OFF \
    -DCMAKE_UNITY_BUILD=ON
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$(nproc)" -L unit
