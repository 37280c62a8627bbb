#!/usr/bin/env bash
# A second build of the whole project and its tests under AddressSanitizer
# (leak checking on) and UndefinedBehaviorSanitizer; the full test suite must
# pass with zero reports. Suppressions for libraries we do not own, each with
# its reason, are in lsan-suppressions.txt beside this script.
# Usage: tools/test.d/10-sanitizers.sh [<root>]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "${1:-$here/../..}" && pwd)"
build="$root/build-asan"

# UBSan's vptr check is left out: UNO objects are made inside LibreOffice's
# uninstrumented libraries, whose type information the check cannot match to the
# interface types seen through LibreOffice's headers, so it reports every UNO
# reference (its suppressions do not reach that report in gcc's runtime).
flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHSHEET_WERROR=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPATCHSHEET_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# A report makes the test's process fail, so ctest's result is the verdict.
# intercept_tls_get_addr=0: GCC 12's runtime misreads some dynamic TLS blocks
# of a loaded module, and its leak check then dies scanning a bogus range
# ("Tracer caught signal 11", google/sanitizers#1322). Without it such blocks
# go unscanned; thread_local objects are freed at thread exit, before the
# check, so no leak hides there.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
# The tests that drive the real program under Xvfb wait for windows with
# timeouts, which a sanitized build under full load can miss: they run alone.
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -E '^e2e:'
ctest --output-on-failure --timeout 900 -R '^e2e:'
