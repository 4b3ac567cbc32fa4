#!/usr/bin/env bash
# Makes docs/playback-slow.png: the application playing, with the "VHS CLEAN SP" look, a
# clip whose pictures come slowly (4096 × 2160 JPEG 2000 at 10 fps with AAC sound, made here
# with FFmpeg's command-line tool) while it shares one processor core with six busy loops
# (stress-ng), on a virtual display of 1366 × 768 (Xvfb), in English. The picture is taken
# after half a minute of playing: the playhead follows the sound, a picture comes about
# once a second, and playback goes on.
#   bash scripts/playback_picture.sh        (JOBS=n limits the build's jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for pair in ffmpeg:ffmpeg Xvfb:xvfb xdotool:xdotool import:imagemagick stress-ng:stress-ng; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target kinoro

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=4096x2160:rate=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 12 \
  -c:v jpeg2000 -pix_fmt yuv420p -c:a aac -shortest "$work/slow.mp4"

# A home of its own: settings in English, and no hand-off to an application already running.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Kinoro" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nlanguage=en\n' >"$XDG_CONFIG_HOME/Kinoro/settings.ini"

Xvfb -displayfd 3 -screen 0 1366x768x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.2; done
export DISPLAY=":$(cat "$work/display")"

core=$(($(nproc) - 1))
taskset -c "$core" build/release/apps/kinoro/main/kinoro "$work/slow.mp4" >/dev/null 2>&1 &
pids+=($!)
sleep 25  # the clip opens, its sound and the thumbnails load
# The window comes up filling the screen: the browser's second row is "VHS CLEAN SP".
xdotool mousemove 190 390 click 1
sleep 5
stress-ng --cpu 6 --taskset "$core" --timeout 60s >/dev/null 2>&1 &
pids+=($!)
xdotool key space
sleep 30
import -window root "$work/shot.png"
convert "$work/shot.png" -alpha off +dither -colors 256 -strip \
  -define png:compression-level=9 \
  docs/playback-slow.png
echo "docs/playback-slow.png written"
