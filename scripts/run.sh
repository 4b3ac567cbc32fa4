#!/usr/bin/env bash
# Installs what is missing, builds the desktop application in Release (the program and the
# libraries it links; the tests and benchmarks are for scripts/test.sh) and starts it. A
# file given after the command is opened in it:
#   bash scripts/run.sh [picture-or-video]
set -euo pipefail
caller="$(pwd)"
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target kinoro
# Started from the caller's folder, so a relative file name means what the caller meant.
cd "$caller"
exec "$root/build/release/apps/kinoro/main/kinoro" "$@"
