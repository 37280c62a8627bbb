#!/usr/bin/env bash
# clang-tidy-14 over every source file under src/, with the checks in the
# checked-in .clang-tidy, using a build's compile_commands.json (the test
# build's by default, whose generated headers exist by now). Those commands
# are GCC's, so clang is told to pass over warning options it does not know
# (-Wno-restrict). Any finding fails the stage.
# Usage: tools/test.d/15-clang-tidy.sh [<root> [<build dir>]]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
build="${2:-$root/build-test}"
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
fi

mapfile -t files < <(/usr/bin/python3 - "$build/compile_commands.json" "$root/src/" <<'PY'
import json, sys
seen = set()
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if f.startswith(sys.argv[2]) and f not in seen:
        seen.add(f)
        print(f)
PY
)
echo "clang-tidy over ${#files[@]} files"
log="$build/clang-tidy.log"
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1 || status=$?
if ((status != 0)) || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" | head -n 200
  echo "clang-tidy found $(grep -cE '(warning|error):' "$log") problems"
  exit 1
fi
echo "clang-tidy: no findings"
