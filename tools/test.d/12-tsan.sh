#!/usr/bin/env bash
# A build of the project and its tests under ThreadSanitizer (GCC) in
# build-tsan, running every test that starts threads: the reductions in ranges
# and the reading, the writers, the export, the saves of the window and the
# converter's cases. Any report fails the test it comes from, and so the
# stage. Reports inside Qt's, GLib's, xcb's and Xlib's own libraries, which are not
# instrumented, are suppressed in tsan-suppressions.txt beside this script;
# nothing of patchsheet's is.
# Usage: tools/test.d/12-tsan.sh [<root>]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "${1:-$here/../..}" && pwd)"
build="$root/build-tsan"

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHSHEET_WERROR=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DPATCHSHEET_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# exitcode: a report ends the process with 66 at once, which ctest counts as
# a failure, whatever the test would have said.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$here/tsan-suppressions.txt"
# Left out: LibreOffice (its own threads, in libraries we do not build), the
# end-to-end and package tests (no threads of ours beyond the others'), and
# the kills in the middle of a save, whose signal ThreadSanitizer holds back
# until the program's next call into the C library, so that the save ends first.
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 \
  -E '^e2e:|^package|^calc_|Calc|Office|ModuleVersion|^libreoffice_|^Choices/ChoiceTest|/libreoffice|KilledMidSave'
