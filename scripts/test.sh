#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the engine with AddressSanitizer and UndefinedBehaviorSanitizer (GCC), all unit tests,
#      and the benchmarks in the same build (built, not run: timings never decide a test;
#      a Release build with -DKINORO_BENCH=ON builds them for measuring);
#   2. the libFuzzer targets (clang), replaying their seed corpora.
# Debug information is line tables only (-g1): sanitizer reports still name file and line,
# and the build stays a quarter of its full-debug size on the disk.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINORO_SANITIZE=ON \
  -DKINORO_BENCH=ON "${lines_only[@]}"
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" \
  -DKINORO_FUZZ=ON -DKINORO_TESTS=OFF -DKINORO_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target kinoro_fuzzers
(cd build/fuzz && ctest --output-on-failure -j "$jobs")

echo "All tests passed."
