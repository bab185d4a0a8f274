#!/usr/bin/env bash
# Builds the discovery engine's tests (and the other unit tests) with ThreadSanitizer and runs
# the engine's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
bash "$root/scripts/build.sh" "$build" -DPORTELLE_TSAN=ON -DPORTELLE_UI=OFF -DPORTELLE_BENCH=OFF
cd "$build"
TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$(nproc)" -L unit -R 'Engine|Ring|UdpEndpoint|SearchRun'
