#!/usr/bin/env bash
# Installs what is missing, builds the application under build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
[ -f build/CMakeCache.txt ] || cmake --preset default -DPREKLADY_BUILD_TESTS=OFF -DPREKLADY_BUILD_BENCH=OFF
cmake --build build --target preklady-vortana -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the window on. Run it from a desktop session, or take a picture" >&2
  echo "of it with: bash scripts/screenshot.sh" >&2
  exit 1
fi
exec ./build/preklady-vortana "$@"
