#!/usr/bin/env bash
# Every target (the programs, the tests, the benchmarks) built with clang-14
# in build-clang, every warning an error: what GCC lets pass and clang does
# not (an ambiguous call, a side effect inside typeid), and the dead code that
# clang's unused warnings find. Built unoptimized and without debug
# information, as only the compiler's verdict counts here.
# Usage: tools/test.d/02-clang.sh [<root>]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
build="$root/build-clang"

# Beyond -Wall -Wextra: members, templates and functions that nothing calls,
# and a caught exception that is never looked at.
warnings="-Wunused-member-function -Wunused-template -Wunneeded-internal-declaration"
warnings+=" -Wunused-exception-parameter"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DPATCHSHEET_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$warnings" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
echo "clang-14: every target built without a warning"
