#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the engine with AddressSanitizer and UndefinedBehaviorSanitizer (GCC), all unit tests
#      but the golden renders forced to each lane width (stage 4 runs those), and the
#      benchmarks in the same build (built, not run: timings never decide a test; a Release
#      build with -DKINORO_BENCH=ON builds them for measuring);
#   2. with ThreadSanitizer (GCC), building only these tests and what they link: the
#      engine's threaded ones (the pool, the pipeline and its hand-off, the camcorder,
#      film, VHS and glitch modules, the C interface) but those stage 4 runs, and the
#      application's own tests that do not run inside the engine's worker pool (video
#      reading and export, sound preview and playback, model, platform, plug-in units);
#      then the tool's own test: the hand-off test with a race planted in the VHS pass,
#      which passes only when the tool reports that race;
#   3. the libFuzzer targets (clang, -O1), replaying their seed corpora;
#   4. the plug-in as it ships: an optimised build without sanitizers of the bundle alone
#      (the C++ runtime linked in), installed and checked as a host machine meets it
#      (the tests labelled shipped): its folder for this processor, the libraries it needs,
#      glibc 2.34 and GCC 11's C++ runtime at most, its two exports, a program with no
#      engine of its own loading it and rendering, and the memory its host threads and its
#      last instance leave; in the same build, what the sanitizers cannot take or need not:
#      the forks among renders and during the OpenCL runtime's loading (label forks), the
#      tests that read or limit memory (measures_memory), and the golden renders on every
#      lane width (golden_lanes), a question of numbers, not of memory;
#   5. on an x86-64 machine, the cross build for 64-bit ARM, its tests under qemu-user and
#      its bundle folder (scripts/test-arm64.sh). Debian builds the cross compiler for
#      amd64 alone; an arm64 machine has run that stage's checks natively by then (the
#      golden renders among the unit tests, the bundle's Contents/Linux-aarch64 in 4).
# Last, the check that every test runs in some stage, on x86-64 and on arm64
# (scripts/tests_in_no_stage.sh, from the stages ctest_stage records: scripts/stages.sh).
# Every ctest run fails when it finds no test to run, and stages pick tests by label.
# With KINORO_REWRITE_GOLDEN set, it refuses to start.
# The sanitizer and fuzzer builds compile at -O1, as the sanitizers' and fuzzing services'
# own guides advise: every check and every test stays, the engine's lane code is inlined
# at any level (its tests run no slower), and its template-heavy units compile faster
# than at -O2. Debug information is line tables only (-g1): sanitizer reports still name
# file and line, and the build stays far smaller on the disk than with full debug
# information. The sanitizer builds precompile the Qt headers the application's targets
# share (KINORO_QT_PCH), which a build through a compiler cache leaves off. The checking
# builds link with LLVM's linker (lld), a few times faster than GNU ld at the sanitizers'
# large test programs; the plug-in as it ships links as a user's build links it.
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
