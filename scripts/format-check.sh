#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as the repository's .clang-format says.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | grep -o '^[^:]*: warning' | cut -d: -f1 | sort -u || true)
if [[ -n $unformatted ]]; then
    echo "format-check: not clang-format clean (run clang-format -i on them):" >&2
    echo "$unformatted" >&2
    exit 1
fi
echo "format-check: clean"
