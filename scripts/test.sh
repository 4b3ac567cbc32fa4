#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the engine with AddressSanitizer and UndefinedBehaviorSanitizer (GCC), all unit tests,
#      and the benchmarks in the same build (built, not run: timings never decide a test;
#      scripts/run.sh builds them in Release for measuring);
#   2. the libFuzzer targets (clang), replaying their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINORO_SANITIZE=ON \
  -DKINORO_BENCH=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKINORO_FUZZ=ON -DKINORO_TESTS=OFF -DKINORO_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target kinoro_fuzzers
(cd build/fuzz && ctest --output-on-failure -j "$jobs")

echo "All tests passed."
