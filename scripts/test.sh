#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and runs every test:
# unit, lab (network namespaces, root) and ui (offscreen Qt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
