#pragma once
// A table of 256 floats read at sixteen byte values at once with AVX-512: the table held in
// sixteen registers, each lane's entry chosen by the two-register permute of its group of
// 32 entries. The functions are AVX-512 code, inlined into functions compiled for it.

#include <immintrin.h>

namespace kinoro::lanes {

#define KN_AVX512_LANE \
  inline __attribute__((always_inline, target("avx512f,avx512dq,avx512bw,avx512vl")))

struct Table256 {
  __m512 part[16];
};

KN_AVX512_LANE Table256 load_table(const float* table) {
  Table256 t;
  for (int k = 0; k < 16; ++k) t.part[k] = _mm512_loadu_ps(table + 16 * k);
  return t;
}

// table[index] for every lane; each index lies in 0..255.
KN_AVX512_LANE __m512 look_up(const Table256& t, __m512i index) {
  typedef int I16 __attribute__((vector_size(64)));
  const __m512i group = reinterpret_cast<__m512i>(reinterpret_cast<I16>(index) >> 5);
  __m512 out = _mm512_permutex2var_ps(t.part[0], index, t.part[1]);
  for (int k = 1; k < 8; ++k) {
    const __mmask16 here = _mm512_cmpeq_epi32_mask(group, _mm512_set1_epi32(k));
    out = _mm512_mask_mov_ps(out, here, _mm512_permutex2var_ps(t.part[2 * k], index, t.part[2 * k + 1]));
  }
  return out;
}

}  // namespace kinoro::lanes
