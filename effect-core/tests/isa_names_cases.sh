#!/usr/bin/env bash
# The instruction-set name check on a scratch source tree of one file per case: every line
# of the first table must fail the check in a source outside the lane headers and pass in
# a lane header; every line of the second must pass anywhere.
# Usage: isa_names_cases.sh <isa_names_outside_lanes.sh>
set -u
check="${1:?usage: $0 <isa_names_outside_lanes.sh>}"
caught=(
  '#ifdef __AVX2__'
  '#if defined(__SSE4_1__) || defined(__AVX512F__)'
  '#include <immintrin.h>'
  '#include <x86intrin.h>'
  '#include "immintrin.h"'
  '__m256 v = a;'
  'static __m128i mask;'
  'const float r = _mm256_cvtss_f32(v);'
  'const auto v = _mm256_loadu_ps (p);'
  'void (*pause)() = &_mm_pause;'
  'constexpr int order = _MM_SHUFFLE(3, 2, 1, 0);'
  '__builtin_ia32_pause();'
  'if (__builtin_cpu_supports("avx2")) return 8;'
  'if (__builtin_cpu_is("znver3")) return 8;'
  '__attribute__((target("avx2"))) void f();'
  '__attribute__((__target__("avx2"))) void f();'
  '__attribute__ ((target ("avx2"))) void f();'
  '__attribute__((target_clones("avx2", "default"))) void f();'
  'asm __volatile__("pause");'
  '__asm__ __volatile__("pause");'
  'asm volatile("pause");'
  'asm("pause");'
  '__asm("pause");'
)
passed=(
  '#if defined(__x86_64__) || defined(__aarch64__)'
  '#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)'
  'const int target = plasma(3);'
  '// the spasm(1) of a tape head; mm_per_inch(2)'
  'const float per_mm_scale = target_mm_(2);'
  'std::size_t lanes = __builtin_popcount(mask);'
)
source "$(dirname "$0")/source_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# expect <status> <file name> <line>
expect() { expect_check "$1" "$check" "$scratch" "effect-core/src/$2" "$3"; }
for line in "${caught[@]}"; do
  expect 1 module.cpp "$line"
  expect 1 module.h "$line"
  expect 0 module_lanes.h "$line"
done
for line in "${passed[@]}"; do
  expect 0 module.cpp "$line"
done
[ "$failures" -eq 0 ]
