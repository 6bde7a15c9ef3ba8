#!/usr/bin/env bash
# Builds the Qt-free core and its tests for Windows with mingw-w64 and runs them under Wine,
# in a fresh Wine prefix of their own.
#
# The prefix is thrown away afterwards, so the tests may change its registry: they set Steam's
# "InstallPath" values under HKLM with reg.exe themselves (PREKLADY_TEST_REGISTRY=disposable
# allows it; without it they skip rather than touch a real machine's registry). A second drive
# letter, S:, maps to a temporary folder of its own for Steam libraries on another drive.
#
# Arguments go to ctest as they are: `bash scripts/wine-tests.sh -R install_core` runs one suite.
#
#   PREKLADY_MINGW_BUILD_DIR   build folder (default: build-mingw, the "mingw" preset's)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

build_dir=${PREKLADY_MINGW_BUILD_DIR:-build-mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

prefix=$(mktemp -d /tmp/preklady-wine.XXXXXX)
drive=$(mktemp -d /tmp/preklady-wine-drive.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$drive"
}
trap cleanup EXIT

# Wine's own APPDATA and TEMP, not the caller's; UTF-8 so that Czech letters in arguments
# survive the trip into Windows.
unset APPDATA TEMP TMP
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
ln -s "$drive" "$prefix/dosdevices/s:"

export PREKLADY_TEST_REGISTRY=disposable PREKLADY_TEST_DRIVE=S:
ctest --test-dir "$build_dir" --output-on-failure -j1 "$@"
