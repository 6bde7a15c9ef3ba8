#!/usr/bin/env bash
# Cross-builds the whole application for Windows against the Qt of scripts/windows-qt.sh (built
# first when this machine has none) and fills build-windows/deploy/ with what a Windows machine
# needs: preklady-vortana.exe, the Qt and mingw-w64 runtime DLLs, the platform and TLS plugins
# and Qt's Czech texts. With --packages it also makes the portable ZIP and the NSIS installer of
# that folder into build/packages/.
#
#   PREKLADY_WINDOWS_TESTS=ON   also builds the test suites and benchmarks (scripts/windows-tests.sh
#                               runs the suites)
#   PREKLADY_VERSION=1.0.5      builds that version instead of the one in CMakeLists.txt
#   PREKLADY_WINDOWS_BUILD_DIR  the build folder (default build-windows) and
#   PREKLADY_PACKAGES_DIR       the packages' folder (default build/packages), for a build that
#                               is not the one that ships
#   PREKLADY_EXTRA_RELEASE_KEY_FILE  a PEM public key compiled in to vouch for release records
#                               (scripts/windows-update-check.sh); refused for the shipped folders
#   PREKLADY_BUILD_JOBS         parallel jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# A wrong version text stops here rather than after Qt's build.
cmake -P cmake/Version.cmake

bash scripts/deps.sh test
bash scripts/windows-qt.sh
qt=$(bash scripts/windows-qt.sh --print-prefix)

build=$(realpath -m "${PREKLADY_WINDOWS_BUILD_DIR:-build-windows}")
packages=$(realpath -m "${PREKLADY_PACKAGES_DIR:-build/packages}")
release_key=${PREKLADY_EXTRA_RELEASE_KEY_FILE:-}
# A key made for a test run must never reach a package that ships.
if [ -n "$release_key" ] && { [ "$build" = "$root/build-windows" ] || [ "$packages" = "$root/build/packages" ]; }; then
  echo "PREKLADY_EXTRA_RELEASE_KEY_FILE needs a build and packages folder of its own" >&2
  exit 1
fi
[ -z "$release_key" ] || release_key=$(realpath "$release_key")
# Given every time, so that no key stays in the cache from an earlier configuration.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
  -DPREKLADY_BUILD_TESTS="${PREKLADY_WINDOWS_TESTS:-OFF}" -DPREKLADY_BUILD_BENCH="${PREKLADY_WINDOWS_TESTS:-OFF}" \
  -DPREKLADY_EXTRA_RELEASE_KEY_FILE="$release_key" \
  -DPREKLADY_WERROR="$([ "${CI:-}" = true ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" -j"${PREKLADY_BUILD_JOBS:-$(nproc)}"
rm -rf "$build/deploy"
cmake --install "$build" --prefix "$build/deploy" --strip >/dev/null
echo "Windows program and what it needs: $build/deploy/"
(cd "$build/deploy" && find . -type f | sort | sed 's/^\.\//  /')

if [ "${1:-}" = "--packages" ]; then
  mkdir -p "$packages"
  # The packages hold the deploy folder as it is, byte for byte: a second install step with its
  # own strip would stamp every binary with a new time.
  (cd "$build" && cpack -G "ZIP;NSIS" -B "$packages" -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALLED_DIRECTORIES=$build/deploy;." -D CPACK_STRIP_FILES=OFF >/dev/null)
  rm -rf "$packages/_CPack_Packages"
  ls "$packages"/*-win64*
fi
