#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60), starting from its seeds in
# tests/fuzz/seeds/<target>/. New inputs that reach new code go to build-fuzz/corpus/<target>/;
# a crash, a leak or a hang (an input running longer than 10 s) leaves its input in
# build-fuzz/artifacts/<target>/ and makes the script fail.
#
#   fuzz.sh [SECONDS]
#   PREKLADY_FUZZ_TARGETS="a b"   run only these targets
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
bash scripts/deps.sh test

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

targets=${PREKLADY_FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    targets+=" $(basename "$source" .cpp)"
  done
fi

summary=()
failed=0
for target in $targets; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target/
  log=build-fuzz/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  seeds=tests/fuzz/seeds/$target
  [ -d "$seeds" ] || { echo "no seed folder $seeds for $target" >&2; exit 2; }
  echo "== $target: ${seconds} s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/tests/fuzz/$target" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log" >&2
    summary+=("$target: FAILED after ${runs:-?} executions (status $status), see $log and $artifacts")
  else
    summary+=("$target: ${runs:-?} executions, no crash")
  fi
done

echo "== fuzzing summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
