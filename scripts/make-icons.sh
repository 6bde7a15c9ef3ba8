#!/usr/bin/env bash
# Makes the icon's PNG sizes (freedesktop "hicolor" layout) and the Windows ICO from the SVG.
# The results are committed, so building needs none of these tools; run this after editing
# data/icons/hicolor/scalable/apps/preklady-vortana.svg.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"

bash ../../scripts/deps.sh test

svg=hicolor/scalable/apps/preklady-vortana.svg
sizes=(16 24 32 48 64 128 256)
pngs=()
for size in "${sizes[@]}"; do
  dir="hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$dir/preklady-vortana.png"
  pngs+=("$dir/preklady-vortana.png")
done
# One ICO holding every size; Windows picks the one it needs for the task bar, the title bar and
# Explorer's views.
convert "${pngs[@]}" preklady-vortana.ico
echo "made ${pngs[*]} and preklady-vortana.ico"
