#!/usr/bin/env bash
# The C and C++ sources of src/, tests/ and bench/ as clang-format-14 lays
# them out with the checked-in .clang-format: a file it would change fails the
# stage, with what it would change. `clang-format-14 -i <file>` mends it.
# Usage: tools/test.d/01-format.sh [<root>]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
cd "$root"
patterns=(src tests bench)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]/%//*.c}" "${patterns[@]/%//*.h}" \
    "${patterns[@]/%//*.cpp}")
else
  mapfile -t files < <(find "${patterns[@]}" -type f \( -name '*.[ch]' -o -name '*.cpp' \) | sort)
fi
echo "clang-format over ${#files[@]} files"
status=0
said="$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -P "$(nproc)" -n 16 clang-format-14 --style=file --dry-run --Werror 2>&1)" || status=$?
if ((status != 0)); then
  printf '%s\n' "$said" | head -n 200
  echo "clang-format: $(printf '%s\n' "$said" | grep -o '^[^:]*:[0-9]*:[0-9]*: error' |
    cut -d: -f1 | sort -u | wc -l) files are not as laid out; clang-format-14 -i <file> mends one"
  exit 1
fi
echo "clang-format: every file as laid out"
