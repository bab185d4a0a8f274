#!/usr/bin/env bash
# Builds the tests of the threaded code (discovery engine, ring, endpoint, the CLI's search, the
# firmware walk over several devices at once) with ThreadSanitizer and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTELLE_TSAN=ON \
    -DPORTELLE_UI=OFF -DPORTELLE_BENCH=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
# Only the programs whose tests run here.
ninja -C "$build" -j "$(nproc)" test_inventory test_protocol test_cli test_commands \
    test_firmware >/dev/null
cd "$build"
TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$(nproc)" -L unit \
    -R 'Engine|Ring|UdpEndpoint|SearchRun|SearchCommands|FirmwareWalk|ImageFit'
