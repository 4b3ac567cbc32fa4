#!/usr/bin/env bash
# Installs what is missing, builds the engine in Release and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINORO_TESTS=OFF -DKINORO_BENCH=ON
cmake --build build/release -j "$(nproc)"
echo "The desktop application is not built yet: the engine libraries and benchmarks are in build/release."
