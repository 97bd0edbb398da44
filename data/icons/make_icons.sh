#!/usr/bin/env bash
# Draws the application icon (an indigo rounded square with a white page and a folded
# corner) at the sizes the build embeds and installs. Run again after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
draw() {
  local size=$1 out=$2
  local s=$((size * 8)) # drawn large, then scaled down for smooth edges
  convert -size ${s}x${s} xc:none \
    -fill '#4f46e5' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $((s / 5)),$((s / 5))" \
    -fill '#ffffff' -draw "polygon $((s * 30 / 100)),$((s * 20 / 100)) $((s * 58 / 100)),$((s * 20 / 100)) $((s * 72 / 100)),$((s * 34 / 100)) $((s * 72 / 100)),$((s * 80 / 100)) $((s * 30 / 100)),$((s * 80 / 100))" \
    -fill '#c7d2fe' -draw "polygon $((s * 58 / 100)),$((s * 20 / 100)) $((s * 58 / 100)),$((s * 34 / 100)) $((s * 72 / 100)),$((s * 34 / 100))" \
    -fill '#4f46e5' -draw "rectangle $((s * 38 / 100)),$((s * 48 / 100)) $((s * 64 / 100)),$((s * 52 / 100))" \
    -fill '#4f46e5' -draw "rectangle $((s * 38 / 100)),$((s * 60 / 100)) $((s * 58 / 100)),$((s * 64 / 100))" \
    -resize ${size}x${size} -depth 8 -define png:color-type=6 -strip "$out"
}
draw 32 32x32/com.lumivane.desktop.png
draw 128 128x128/com.lumivane.desktop.png
draw 256 256x256/com.lumivane.desktop.png
