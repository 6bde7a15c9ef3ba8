#!/usr/bin/env bash
# Installs what is missing, builds everything under build/ and runs the whole test suite:
# the native suites through CTest, then the Qt-free core built for Windows and run under Wine,
# then the window's suites built for Windows and run under Wine (scripts/windows-tests.sh; the
# first run on a machine builds Qt for Windows, about an hour).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DPREKLADY_WERROR=ON); fi
cmake --preset default -DPREKLADY_BUILD_TESTS=ON -DPREKLADY_BUILD_BENCH=ON "${extra[@]}" >/dev/null
cmake --build build -j"$(nproc)"
ctest --preset default -j"$(nproc)"

bash scripts/wine-tests.sh
bash scripts/windows-tests.sh
