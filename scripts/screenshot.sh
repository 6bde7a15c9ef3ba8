#!/usr/bin/env bash
# Starts the application in a virtual X display and saves a picture of its window.
#   screenshot.sh [output.png]     (default: build/screenshot.png)
# The application runs with the environment given, so a Steam tree, markers or a local file
# host can be set up beforehand through HOME, APPDATA, TEMP and PREKLADY_FILE_HOST.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")

bash scripts/deps.sh test
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build --target preklady-vortana -j"$(nproc)" >/dev/null

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  ./build/preklady-vortana & app=$!
  sleep "${SCREENSHOT_DELAY:-3}"
  import -window root -crop 980x620+0+0 +repage "$0"
  kill "$app"; wait "$app" 2>/dev/null || true
' "$out"
echo "saved $out"
