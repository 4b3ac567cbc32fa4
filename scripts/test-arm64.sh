#!/usr/bin/env bash
# Cross-builds for 64-bit ARM Linux (arm64) and runs its tests under qemu-user, the last
# stage of scripts/test.sh on an x86-64 machine; docs/build.md ("The arm64 cross build")
# says what it builds, runs and leaves to the x86-64 stages. On an arm64 machine it stops
# before installing anything: scripts/test.sh runs the same checks natively there.
#   bash scripts/test-arm64.sh [--app]
set -euo pipefail
cd "$(dirname "$0")/.."

machine=$(dpkg --print-architecture)
if [ "$machine" != amd64 ]; then
  echo "scripts/test-arm64.sh is the cross stage for arm64 that an x86-64 (amd64) machine" \
    "runs; on this $machine machine scripts/test.sh runs the arm64 checks natively: run" \
    "that instead." >&2
  exit 2
fi
source scripts/stages.sh
stage_hosts=amd64

application=()
case "${1:-}" in
  --app) application=(kinoro) ;;
  "") ;;
  *) echo "usage: bash scripts/test-arm64.sh [--app]" >&2; exit 2 ;;
esac

bash scripts/deps.sh
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
# The arm64 twins of the libraries the build links (the same versions as the amd64 ones:
# apt updates those with them where they differ).
arm64_libraries=(
  libc6 libstdc++6
  libgtest-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libtbb-dev
  qt6-base-dev qt6-multimedia-dev libicu-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  ocl-icd-opencl-dev
)
bash scripts/deps.sh g++-aarch64-linux-gnu qemu-user "${arm64_libraries[@]/%/:arm64}"

build=build/arm64
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release

# The engine's and the C interface's test programs (kinoro_<area>_tests), each named as
# its tests' label; not the GPU path's, which is not run here.
engine_tests=$(ninja -C "$build" -t targets all | sed -n 's/^\(kinoro_[a-z]*_tests\): .*/\1/p' |
  grep -vx kinoro_gpu_tests)
cmake --build "$build" -j "$jobs" --target $engine_tests kinoro_c_api_test obvara_tests \
  obvara_host_tests obvara_bundle_tests obvarastudio "${application[@]}"

# Every test of those programs but those labelled measures_memory, tests of the same code
# on every processor, which the x86-64 stages run, and under the emulator this stage's
# costliest by far or measured with the emulator's memory: one renders the film looks
# frame after frame to count the pages they map, and one renders 4K film frames to see
# their spare memory leave the process once idle, which test the spare pool's
# bookkeeping; one renders forty frames at the largest counts and sizes, each in a child
# whose peak resident memory it reads, the emulator's own among it there; one plans the
# film's scratches in a child whose address space is limited.
ctest_stage "$build" -L "^($(echo $engine_tests obvara_tests | tr ' ' '|'))\$" \
  -LE '^measures_memory$'
# The tests labelled arm64: the C test program, the C interface's tests that run alone in
# a process (the golden renders forced to one lane among them: wider requests run four
# here, as the tests above do), and the plug-in's host and bundle tests with its installed
# bundle (the memory the bundle gives back on the GPU path and after its last instance is
# measured on x86-64 and on an arm64 machine).
ctest_stage "$build" -L '^arm64$'
echo "arm64: all tests passed"
