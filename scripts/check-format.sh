#!/usr/bin/env bash
# Checks that every tracked C++ file keeps the layout of .clang-format. Generated files (their
# first line starts with "// Generated") keep their generator's layout.
set -euo pipefail
cd "$(dirname "$0")/.."
files=()
while IFS= read -r -d '' f; do
  head -n 1 "$f" | grep -q '^// Generated' || files+=("$f")
done < <(git ls-files -z '*.cpp' '*.h' '*.inc')
clang-format --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files keep the layout"
