#!/usr/bin/env bash
# Windows: patchsheet-convert.exe and the Qt-free libraries' unit tests
# cross-built with MinGW-w64 (GoogleTest too, from Debian's sources) and run
# under Wine, in a prefix of its own in the build folder, with one wineserver
# kept for the stage so that each program does not pay Wine's start. Then the
# same listings converted by the .exe and by the Linux build: every inflated
# part of the .xlsx, and the CSV and XML Spreadsheet 2003 files, byte for byte
# the same. And the Linux writers' tests with zlib's deflate, the .exe's.
# Skipped only with PATCHSHEET_SKIP_WINDOWS=1.
# Usage: tools/test.d/40-windows.sh [<root>]
#
# Checks of other files plug in at windows_checks() below, through
#   wine_gtest <label> <test.exe> [VARIABLE=value...] [-- <gtest options>]
#   wine_unittest <label> <python3 script> [arguments...]
# each counted into tools/test's closing line.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
if [[ "${PATCHSHEET_SKIP_WINDOWS:-}" == 1 ]]; then
  echo "windows: skipped (PATCHSHEET_SKIP_WINDOWS=1)"
  exit 0
fi
"$root/tools/deps" "$root/tools/packages/windows.txt"

build="$root/build-windows"
jobs="$(nproc)"
mkdir -p "$build"

# GoogleTest for MinGW, once per build folder.
gtest="$build/googletest-install"
if [[ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  cmake -S /usr/src/googletest -B "$build/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

cmake -S "$root" -B "$build/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHSHEET_WERROR=ON \
  -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
cmake --build "$build/build" --parallel "$jobs"
bin="$build/build"

# The Linux side of the comparison and the writers' tests with zlib: the
# suite's own build does not deflate with zlib.
cmake -S "$root" -B "$build/linux-zlib" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPATCHSHEET_WERROR=ON -DPATCHSHEET_DEFLATE=zlib -DPATCHSHEET_BENCH=OFF >/dev/null
cmake --build "$build/linux-zlib" --parallel "$jobs" --target patchsheet-convert \
  sheetwriter_test cellcheck_test zip64_test

export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's window system stays out of it: nothing here opens a window.
unset DISPLAY WAYLAND_DISPLAY
# One server for the whole stage (one left running by an earlier run will do),
# ended with it.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init </dev/null >/dev/null 2>&1
# Names with a leading dot shown, as Windows shows them (Wine hides them all
# by default): a temporary's hidden mark is then the one it was given.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1

passed=0
skipped=0
failed=()

# Adds a run's counts; a run that failed is named at the end.
count() {
  local label="$1" status="$2" log="$3" p s
  case "$4" in
  gtest)
    p="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | tail -n1)"
    s="$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p' "$log" | tail -n1)"
    ;;
  unittest)
    local ran
    ran="$(sed -n 's/^Ran \([0-9]*\) tests\? in .*/\1/p' "$log" | tail -n1)"
    s="$(sed -n 's/.*skipped=\([0-9]*\).*/\1/p' "$log" | tail -n1)"
    p=$((${ran:-0} - ${s:-0}))
    ;;
  esac
  passed=$((passed + ${p:-0}))
  skipped=$((skipped + ${s:-0}))
  if ((status != 0)); then
    failed+=("$label")
    tail -n 60 "$log"
  fi
  echo "windows: $label: ${p:-0} passed, ${s:-0} skipped$( ((status == 0)) || echo ", FAILED")"
}

# wine_gtest <label> <test.exe> [VARIABLE=value...] [-- <gtest options>]
wine_gtest() {
  local label="$1" exe="$2" log status=0
  shift 2
  local vars=()
  while (($#)) && [[ "$1" != -- ]]; do
    vars+=("$1")
    shift
  done
  (($#)) && shift
  log="$build/logs/${label//[^A-Za-z0-9_.-]/_}.log"
  mkdir -p "$build/logs"
  env "${vars[@]}" wine "$exe" --gtest_brief=1 "$@" </dev/null >"$log" 2>&1 || status=$?
  count "$label" "$status" "$log" gtest
}

# wine_unittest <label> <python3 script> [arguments...]: a Python unittest
# script that runs .exe files under Wine itself (WINEPREFIX is exported).
wine_unittest() {
  local label="$1" log status=0
  shift
  log="$build/logs/${label//[^A-Za-z0-9_.-]/_}.log"
  mkdir -p "$build/logs"
  /usr/bin/python3 "$@" </dev/null >"$log" 2>&1 || status=$?
  count "$label" "$status" "$log" unittest
}

# Left out under Wine, with the reason:
# - loader_test (Module1's), sheetwriter's, cellcheck's and zip64's tests:
#   they need Qt (and read files back with Python in the same process tree);
#   the files the .exe's writers make are compared with Linux's instead, below.
for kernel in scalar sse2 avx2; do
  wine_gtest "reduce_test/$kernel" "$bin/tests/reduce/reduce_test.exe" PATCHSHEET_SCAN=$kernel
  wine_gtest "reduce_equivalence_test/$kernel" "$bin/tests/reduce/reduce_equivalence_test.exe" \
    PATCHSHEET_SCAN=$kernel
done
wine_gtest parsereport_test "$bin/tests/reduce/parsereport_test.exe"
wine_gtest entries_test "$bin/tests/entries/entries_test.exe"
wine_gtest files_test "$bin/tests/common/files_test.exe"
wine_gtest widepath_test "$bin/tests/common/widepath_test.exe"
wine_gtest filereading_test "$bin/tests/loader/filereading_test.exe"
wine_gtest parallel_test "$bin/tests/common/parallel_test.exe"
for test in cellstore sheetlayout textcodec; do
  wine_gtest "${test}_test" "$bin/tests/sheetfile/${test}_test.exe"
done

# The writers with zlib on Linux.
for test in sheetwriter cellcheck zip64; do
  log="$build/logs/linux-zlib-$test.log"
  status=0
  "$build/linux-zlib/tests/sheetfile/${test}_test" --gtest_brief=1 >"$log" 2>&1 || status=$?
  count "${test}_test (Linux, zlib)" "$status" "$log" gtest
done

# The same listings made into files by the .exe and by Linux's converter.
# The suite's own build (ISA-L) is compared too when it is there.
wine_unittest "same files as Linux's" "$root/tests/windows/samefiles_test.py" \
  "$bin/src/convert/patchsheet-convert.exe" "$build/linux-zlib/src/convert/patchsheet-convert" \
  "$root/build-test/src/convert/patchsheet-convert"

# The checks of the converter's and the file steps' own Windows behaviour
# plug in here, each a wine_gtest or wine_unittest line, e.g.
#   wine_unittest "convert_test.py (.exe)" "$root/tests/convert/convert_test.py" \
#     "$bin/src/convert/patchsheet-convert.exe" "$root/tests/support/readback.py"
windows_checks() {
  wine_gtest replacefile_windows_test "$bin/tests/sheetfile/replacefile_windows_test.exe"
  wine_unittest "interrupt_windows_test.py (Ctrl+C)" \
    "$root/tests/sheetfile/interrupt_windows_test.py" "$bin/tests/sheetfile/slowreplace.exe"
  # The converter's command line through MinGW's getopt_long, its end-to-end
  # cases, and its own Windows cases.
  wine_gtest options_test "$bin/tests/convert/options_test.exe"
  wine_unittest "convert_test.py (.exe)" "$root/tests/convert/convert_test.py" \
    "$bin/src/convert/patchsheet-convert.exe" "$root/tests/support/readback.py"
}
windows_checks

# For tools/test's closing line.
if [[ -n "${PATCHSHEET_STAGE_COUNTS:-}" ]]; then
  echo "$passed $skipped" >>"$PATCHSHEET_STAGE_COUNTS"
fi
if ((${#failed[@]})); then
  echo "windows: failed: ${failed[*]}"
  exit 1
fi
echo "windows: $passed passed, $skipped skipped under Wine and beside Linux"
