#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, stage by stage: the
# sanitizers, ThreadSanitizer, the fuzzers, the plug-in as it ships, the arm64 cross build
# (on x86-64), then the check that every test runs in some stage. docs/build.md ("The
# stages", "Build rules") says what each stage builds and runs, and why it is built so.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
rm -f "$stage_record"
bash scripts/deps.sh

checking=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
for kind in EXE SHARED MODULE; do checking+=("-DCMAKE_${kind}_LINKER_FLAGS=-fuse-ld=lld"); done

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINORO_SANITIZE=ON \
  -DKINORO_BENCH=ON -DKINORO_QT_PCH=ON "${checking[@]}"
cmake --build build/test -j "$jobs"
ctest_stage build/test -LE '^golden_lanes$'

# ThreadSanitizer: the engine's threaded tests and the application's that do not run in
# the engine's pool, then the planted race, which the tool must report.
tsan_tests=(kinoro_common_tests kinoro_pipeline_tests kinoro_camcorder_tests kinoro_film_tests
  kinoro_vhs_tests kinoro_glitch_tests kinoro_ffi_tests kinoro_c_api_test
  kinoro_app_video_tests kinoro_app_playback_tests kinoro_app_model_tests
  kinoro_app_platform_tests obvara_tests)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINORO_TSAN=ON \
  -DKINORO_QT_PCH=ON "${checking[@]}"
cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}" kinoro_planted_race_tests
# ThreadSanitizer's memory layout needs the address space randomised by at most 28 bits;
# the tests run without randomisation where the system uses more.
no_aslr=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
tsan_options="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1"
tsan_options+=" suppressions=$PWD/scripts/tsan.supp"
stage_launcher=("${no_aslr[@]}")
TSAN_OPTIONS="$tsan_options" ctest_stage build/tsan \
  -L "^($(IFS='|'; echo "${tsan_tests[*]}"))\$" -LE '^(forks|measures_memory|golden_lanes)$'
TSAN_OPTIONS="$tsan_options" ctest_stage build/tsan -L '^planted_race$'
stage_launcher=()

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${checking[@]}" -DKINORO_FUZZ=ON -DKINORO_TESTS=OFF -DKINORO_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target kinoro_fuzzers
ctest_stage build/fuzz

cmake -S . -B build/plugin -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINORO_BENCH=OFF
cmake --build build/plugin -j "$jobs" --target obvarastudio obvara_bundle_tests kinoro_ffi_tests \
  kinoro_ffi_gpu_tests obvara_host_tests kinoro_film_tests
ctest_stage build/plugin -L '^shipped$'
# After the bundle's memory checks, not beside them: those count what concurrent renders
# leave, which depends on how many overlapped.
ctest_stage build/plugin -L '^(forks|measures_memory|golden_lanes)$'

if [ "$(dpkg --print-architecture)" = amd64 ]; then
  bash scripts/test-arm64.sh
fi
bash scripts/tests_in_no_stage.sh "$stage_record"

echo "All tests passed."
