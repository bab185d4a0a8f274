#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as the repository's .clang-format says, and when
# clang-format itself is missing or fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! command -v clang-format >/dev/null; then
    echo "format-check: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        # Tell a formatting difference from clang-format failing on the file.
        if ! clang-format "$file" >/dev/null; then
            echo "format-check: clang-format failed on $file" >&2
            exit 1
        fi
        unformatted+=("$file")
    fi
done
if ((${#unformatted[@]} > 0)); then
    echo "format-check: not clang-format clean (run clang-format -i on them):" >&2
    printf '%s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "format-check: clean"
