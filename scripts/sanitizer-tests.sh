#!/usr/bin/env bash
# Builds and runs the native suites under AddressSanitizer + UndefinedBehaviorSanitizer, and
# the threaded job suites under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

cmake --preset asan >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j"$(nproc)"

cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$(nproc)" --target tsan_suites
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --preset tsan -L threads -j1
