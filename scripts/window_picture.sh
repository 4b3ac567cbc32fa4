#!/usr/bin/env bash
# Makes docs/window.png, the README's picture of the whole application window as the
# executable builds it (preset browser, preview, Inspector): the astronaut portrait (NASA,
# public domain) from Debian's python3-skimage package, shown with the "rental-tape-1993"
# look; docs/export-sheet.png, the window at its smallest with the video export sheet up
# on the custom target, and docs/progress-sheet.png, the same window with the export
# running, each in the flat palette and the bevelled one side by side; from the window at
# its first size, docs/export-keyboard.png, the export sheet driven by keys (flat in English,
# bevelled in Russian), and docs/sheet-canvas.png, the picture alone, behind the export
# sheet and behind the progress sheet.
#   bash scripts/window_picture.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! command -v convert >/dev/null; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends imagemagick
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The photograph ships inside the package; it is unpacked, not installed.
if ! (cd "$work" && apt-get download python3-skimage >/dev/null 2>&1); then
  $SUDO apt-get update -qq
  (cd "$work" && apt-get download python3-skimage >/dev/null)
fi
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/pkg"
photo="$(find "$work/pkg" -path '*skimage/data/astronaut.png' | head -1)"

cmake -S . -B build/shots -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINORO_TESTS=ON >/dev/null
cmake --build build/shots -j "$(nproc)" --target kinoro_app_main_shots
QT_QPA_PLATFORM=offscreen build/shots/apps/kinoro/main/kinoro_app_main_shots \
  "$work/shots" "$photo" rental-tape-1993 >/dev/null
# The tool draws at twice the size; the README shows the window in the flat palette and
# English at its own 1320 × 860.
convert "$work/shots/modern-en-window.png" -resize 50% -alpha off -depth 8 -strip \
  -define png:compression-level=9 \
  docs/window.png
echo "docs/window.png written"
convert "$work/shots/modern-en-export-minimum.png" "$work/shots/classic-en-export-minimum.png" \
  -resize 50% -bordercolor '#808080' -border 1 +append -alpha off -depth 8 -strip \
  -define png:compression-level=9 \
  docs/export-sheet.png
echo "docs/export-sheet.png written"
convert "$work/shots/modern-en-progress-minimum.png" "$work/shots/classic-ru-progress-minimum.png" \
  -resize 50% -bordercolor '#808080' -border 1 +append -alpha off -depth 8 -strip \
  -define png:compression-level=9 \
  docs/progress-sheet.png
echo "docs/progress-sheet.png written"
# Both cut from the middle column of the window at its first size (672 points from x 289,
# drawn at twice the size): the sheet whole, and the picture with the sheets over it.
convert "$work/shots/modern-en-export-keyboard.png" "$work/shots/classic-ru-export-keyboard.png" \
  -crop 1344x1250+578+190 +repage -resize 50% -bordercolor '#808080' -border 1 +append -alpha off \
  -depth 8 -strip -define png:compression-level=9 \
  docs/export-keyboard.png
echo "docs/export-keyboard.png written"
convert "$work/shots/modern-en-canvas-alone.png" "$work/shots/modern-en-canvas-export.png" \
  "$work/shots/modern-en-canvas-progress.png" \
  -crop 1344x1130+578+250 +repage -resize 36% -bordercolor '#808080' -border 1 +append \
  -alpha off -depth 8 -strip -define png:compression-level=9 \
  docs/sheet-canvas.png
echo "docs/sheet-canvas.png written"
