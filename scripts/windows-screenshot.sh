#!/usr/bin/env bash
# Starts the Windows program of build-windows/deploy/ under Wine in a virtual X display, in a
# throwaway prefix, and saves a picture of its window.
#   windows-screenshot.sh [output.png]     (default: build/screenshot-windows.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot-windows.png}")
[ -f build-windows/deploy/preklady-vortana.exe ] || bash scripts/windows-build.sh >/dev/null

work=$(mktemp -d /tmp/preklady-winshot.XXXXXX)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
source scripts/wine-fonts.sh
hide_machine_fonts
wineboot -i >/dev/null 2>&1 || true
install_windows_fonts
wineserver -k 2>/dev/null || true

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  wine build-windows/deploy/preklady-vortana.exe & app=$!
  for _ in $(seq 120); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Překlady od VORTANA\"" && break
    sleep 0.5
  done
  sleep "${SCREENSHOT_DELAY:-4}"
  # The window where Wine put it, without its frame (there is no window manager).
  geometry=$(xwininfo -name "Překlady od VORTANA" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{print w\"x\"h\"+\"x\"+\"y}")
  import -window root -crop "${geometry:-980x620+0+0}" +repage "$0"
  wineserver -k 2>/dev/null || true
  wait "$app" 2>/dev/null || true
' "$out"
echo "saved $out"
