#!/usr/bin/env bash
# Builds the Qt-free core and its tests for Windows with mingw-w64 and runs them under Wine,
# in a fresh Wine prefix of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset mingw >/dev/null
cmake --build build-mingw -j"$(nproc)"

prefix=$(mktemp -d /tmp/preklady-wine.XXXXXX)
cleanup() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
ctest --test-dir build-mingw --output-on-failure -j1
