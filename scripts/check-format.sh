#!/usr/bin/env bash
# Fails when a source file of ours differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
        '*.cpp' '*.cc' '*.h' '*.hpp' | grep -v '^third_party/' || true)
else
    mapfile -t files < <(find . -path ./build -prune -o -path ./third_party -prune -o \
        \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print)
fi
existing=()
for f in "${files[@]}"; do
    [ -f "$f" ] && existing+=("$f")
done
[ ${#existing[@]} -eq 0 ] && exit 0
clang-format --dry-run --Werror "${existing[@]}"
