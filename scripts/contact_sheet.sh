#!/usr/bin/env bash
# Renders every factory preset onto docs/astronaut.png through the engine's C interface
# and assembles docs/presets.png, the contact sheet the README shows.
#   bash scripts/contact_sheet.sh [frame index, default 24]
set -euo pipefail
cd "$(dirname "$0")/.."
frame="${1:-24}"

bash scripts/deps.sh
# The sheet is assembled with ImageMagick and labelled in DejaVu Sans; only this script
# needs them, so the build's package list does not carry them.
for p in imagemagick fonts-dejavu-core; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$p"
  fi
done

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINORO_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target kinoro_ffi_shared

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
lib="$PWD/build/release/effect-ffi"
cc -O2 -std=c11 -Ieffect-ffi/include scripts/contact_sheet.c -L"$lib" -Wl,-rpath,"$lib" -lkinoro \
  -o "$work/contact_sheet"
"$work/contact_sheet" docs/astronaut.png "$work" "$frame" > "$work/list.tsv"

# One tile per preset, labelled with its name, eight to a row, reduced to 192 × 144.
args=()
while IFS=$'\t' read -r file name category; do
  args+=(-label "$name" "$work/$file")
done < "$work/list.tsv"
montage "${args[@]}" -tile 8x -geometry 192x144+2+2 -background '#161616' -fill '#e8e8e8' \
  -font DejaVu-Sans -pointsize 11 -depth 8 -define png:compression-level=9 docs/presets.png
echo "docs/presets.png: $(wc -l < "$work/list.tsv") presets at frame $frame"
