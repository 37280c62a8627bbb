#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with clang-14 under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for a bounded time, then replays the
# whole seed corpus. Any finding fails the stage.
# Usage: tools/test.d/20-fuzz.sh [<root>]; FUZZ_SECONDS sets the time per target.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
targets=(reducer decode writer)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DPATCHSHEET_FUZZ=ON -DPATCHSHEET_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for t in "${targets[@]}"; do
  seeds="$root/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"      # what the run adds stays out of the source tree
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  dict=()
  [[ -f "$root/tests/fuzz/$t.dict" ]] && dict=(-dict="$root/tests/fuzz/$t.dict")
  echo "--- fuzz_$t: ${seconds}s"
  if ! "$build/tests/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$seeds" 2>"$build/fuzz_$t.log"; then
    tail -n 60 "$build/fuzz_$t.log"
    echo "fuzz_$t found a fault; the input is in $artifacts (add it to $seeds once mended)"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$build/fuzz_$t.log" || true
  # Regression run: every seed once, including the cases earlier findings left.
  echo "--- fuzz_$t: seed corpus"
  if ! "$build/tests/fuzz/fuzz_$t" -runs=0 "$seeds" 2>"$build/fuzz_${t}_regression.log"; then
    tail -n 60 "$build/fuzz_${t}_regression.log"
    status=1
  fi
done
exit "$status"
