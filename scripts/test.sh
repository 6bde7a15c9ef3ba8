#!/usr/bin/env bash
# Installs what is missing, builds everything under build/ and runs the whole test suite:
# the native suites through CTest, then the Qt-free core built for Windows and run under Wine.
# The window's suites built for Windows run under Wine through scripts/windows-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DPREKLADY_WERROR=ON); fi
cmake --preset default -DPREKLADY_BUILD_TESTS=ON -DPREKLADY_BUILD_BENCH=ON "${extra[@]}" >/dev/null
cmake --build build -j"$(nproc)"
ctest --preset default -j"$(nproc)"

bash scripts/wine-tests.sh
