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
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# A wrong version text stops here rather than after Qt's build.
cmake -P cmake/Version.cmake

bash scripts/deps.sh test
bash scripts/windows-qt.sh
qt=$(bash scripts/windows-qt.sh --print-prefix)

build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
  -DPREKLADY_BUILD_TESTS="${PREKLADY_WINDOWS_TESTS:-OFF}" -DPREKLADY_BUILD_BENCH="${PREKLADY_WINDOWS_TESTS:-OFF}" \
  -DPREKLADY_WERROR="$([ "${CI:-}" = true ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/deploy"
cmake --install "$build" --prefix "$build/deploy" --strip >/dev/null
echo "Windows program and what it needs: $build/deploy/"
(cd "$build/deploy" && find . -type f | sort | sed 's/^\.\//  /')

if [ "${1:-}" = "--packages" ]; then
  mkdir -p build/packages
  # The packages hold the deploy folder as it is, byte for byte: a second install step with its
  # own strip would stamp every binary with a new time.
  (cd "$build" && cpack -G "ZIP;NSIS" -B "$root/build/packages" -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALLED_DIRECTORIES=$root/$build/deploy;." -D CPACK_STRIP_FILES=OFF >/dev/null)
  rm -rf build/packages/_CPack_Packages
  ls build/packages/*-win64*
fi
