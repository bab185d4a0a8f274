#!/usr/bin/env bash
# Configures and builds the project into a build directory (default: build/).
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build" -j "$(nproc)" | grep -v '^\[' || true
# ninja's exit status is lost in the pipe above; ask again (a no-op when everything is built).
ninja -C "$build" -j "$(nproc)" >/dev/null
