#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of
# it with the repository's .clang-format, and names each such file.
# CLANG_FORMAT picks the binary (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format: $format not found" >&2; exit 2; }

differ=0
while IFS= read -r -d '' file; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    echo "format: $file differs from .clang-format"
    differ=1
  fi
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')

if [ "$differ" -ne 0 ]; then
  echo "format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "format: every tracked C/C++ file follows .clang-format"
