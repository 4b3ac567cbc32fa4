#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and starts the desktop
# application. A file given after the command is opened in it:
#   bash scripts/run.sh [picture-or-video]
set -euo pipefail
caller="$(pwd)"
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINORO_TESTS=OFF -DKINORO_BENCH=ON
cmake --build build/release -j "$(nproc)"
# Started from the caller's folder, so a relative file name means what the caller meant.
cd "$caller"
exec "$root/build/release/apps/kinoro/main/kinoro" "$@"
