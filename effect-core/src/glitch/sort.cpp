// Pixel sort: in rows that the row gate lets through, runs of bright pixels are reordered
// darkest first.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "glitch_run.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::glitch {

void plan_sort(const Context& run, Plan& plan) {
  const float s = run.a * run.E.pixelSort;
  if (!(s > kStageOn)) return;
  plan.sort = true;
  plan.sort_s = s;
  const std::uint64_t max_len = trunc_u(num::max_num((run.a * run.E.sortLength) * run.Wf, 4.0f));
  plan.sort_L = static_cast<float>(max_len);
  plan.sort_thr = run.E.sortThreshold;
}

namespace {

// A key whose unsigned order is the order of the lumas: numbers by value (−0 and +0
// alike), every NaN after them and equal to the others. Of one luma or of lanes, whose
// masks are float comparisons going straight to selections of floats.
template <class V>
KN_LANE lanes::IntOf<V> order_key(V l) {
  using I = lanes::IntOf<V>;
  const V z = lanes::sel(l == 0.0f, V{}, l);
  I b;
  if constexpr (lanes::kWidth<V> == 1) {
    b = std::bit_cast<I>(z);
  } else {
    b = (I)z;
  }
  // Negative numbers all flipped, others with the sign bit set.
  const I key = b ^ ((b >> 31) | std::numeric_limits<std::int32_t>::min());
  if constexpr (lanes::kWidth<V> == 1) {
    return l == l ? key : -1;
  } else {
    return (I)lanes::sel(l == l, (V)key, (V)(I{} - 1));
  }
}

// Turns the counts c[0..kCount) into the sums of the counts before each, four at a time.
template <std::size_t kCount>
void starts_of_counts(std::uint32_t* c) {
  static_assert(kCount % 4 == 0);
  using U4 = std::uint32_t __attribute__((vector_size(16)));
  U4 before{};  // the sum of every count before these four, in each lane
  for (std::size_t b = 0; b < kCount; b += 4) {
    U4 v;
    std::memcpy(&v, c + b, sizeof v);
    // Each lane's sum of the counts up to its own: the lanes one and then two below added.
    U4 sums = v + __builtin_shufflevector(v, U4{}, 4, 0, 1, 2);
    sums += __builtin_shufflevector(sums, U4{}, 4, 5, 0, 1);
    sums += before;
    const U4 starts = sums - v;
    std::memcpy(c + b, &starts, sizeof starts);
    before = __builtin_shufflevector(sums, sums, 3, 3, 3, 3);
  }
}

// Sorts v[0..n) (each a key above its position, all distinct) ascending, by the key and
// then the position, which is the stable order of the keys, and calls place(k, entry)
// with the entry that comes k-th, for every k: insertion for short runs, else
// least-significant-digit radix passes over the key's bytes (each pass stable), skipping
// a byte every key shares, the last of them placing its entries instead of moving them.
template <class Place>
void sort_keys(std::uint64_t* v, std::size_t n, RowScratch& s, Place&& place) {
  const auto place_all = [&](const std::uint64_t* sorted) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < n; ++k) place(k, sorted[k]);
  };
  if (n <= 48) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t x = v[i];
      std::size_t j = i;
      for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
      v[j] = x;
    }
    place_all(v);
    return;
  }
  constexpr std::size_t kDigits = 4;
  constexpr std::size_t kBuckets = 256;
  s.counts.assign(kDigits * kBuckets, 0);
  std::uint32_t* counts = s.counts.data();
  for (std::size_t i = 0; i < n; ++i) {
    const auto key = static_cast<std::uint32_t>(v[i] >> 32);
    for (std::size_t d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((key >> (8 * d)) & 0xFFu)];
  }
  // The last byte that not every key shares.
  std::size_t last = kDigits;
  for (std::size_t d = kDigits; d-- > 0;) {
    if (counts[d * kBuckets + ((v[0] >> (32 + 8 * d)) & 0xFFu)] != n) {
      last = d;
      break;
    }
  }
  if (last == kDigits) {
    place_all(v);  // one key: already in the order of the positions
    return;
  }
  s.spare.resize(n);
  std::uint64_t* from = v;
  std::uint64_t* to = s.spare.data();
  for (std::size_t d = 0; d < last; ++d) {
    std::uint32_t* c = counts + d * kBuckets;
    const std::size_t shift = 32 + 8 * d;
    if (c[(from[0] >> shift) & 0xFFu] == n) continue;
    starts_of_counts<kBuckets>(c);
    for (std::size_t i = 0; i < n; ++i) to[c[(from[i] >> shift) & 0xFFu]++] = from[i];
    std::swap(from, to);
  }
  std::uint32_t* c = counts + last * kBuckets;
  const std::size_t shift = 32 + 8 * last;
  starts_of_counts<kBuckets>(c);
  for (std::size_t i = 0; i < n; ++i) place(c[(from[i] >> shift) & 0xFFu]++, from[i]);
}

// The first x in [from, end) whose bit in `bits` is `value`, else `end`; bits past the
// last word's pixels are clear.
std::size_t first_bit(const std::uint64_t* bits, std::size_t from, std::size_t end, bool value) {
  const std::uint64_t flip = value ? 0 : ~std::uint64_t{0};
  for (std::size_t x = from; x < end; x = (x / 64 + 1) * 64) {
    const std::uint64_t word = (bits[x / 64] ^ flip) >> (x % 64);
    if (word != 0) return std::min(end, x + static_cast<std::size_t>(std::countr_zero(word)));
  }
  return end;
}

}  // namespace

void sort_row(float* row, std::size_t y, const Context& run, const Plan& plan, RowScratch& s) {
  const float g = noise::value_noise(0.035f * static_cast<float>(y), static_cast<std::uint32_t>(run.F),
                                     run.seed, 0x5027);
  if (g > plan.sort_s) return;
  const std::size_t W = run.W;
  const float thr = plan.sort_thr;
  // Which pixels' lumas lie below the threshold (a NaN luma does not), a bit each, and
  // every luma's key, once.
  s.dark.assign((W + 63) / 64, 0);
  s.luma_keys.resize(W);
  std::uint64_t* dark = s.dark.data();
  std::uint32_t* keys = s.luma_keys.data();
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    lanes::for_pixel_channels<typename decltype(w)::type>(
        row, W, [&](std::size_t x, auto r, auto gr, auto b) __attribute__((always_inline)) {
          const auto l = luma(r, gr, b);
          // Whole vectors start at a multiple of their width, so their bits share a word.
          dark[x / 64] |= std::uint64_t{lanes::below_bits(l, decltype(l){} + thr)} << (x % 64);
          const auto key = order_key(l);
          std::memcpy(keys + x, &key, sizeof key);
        });
  });
  std::size_t x = first_bit(dark, 0, W, false);
  while (x < W) {
    const float u = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 41,
                                  run.seed, 0x5028);
    const std::uint64_t cap = trunc_u(num::max_num(((u * 1.15f) + 0.35f) * plan.sort_L, 3.0f));
    // The run: up to the next dark pixel, at most cap pixels.
    const std::size_t n = first_bit(dark, x + 1, cap < W - x ? x + cap : W, true) - x;
    if (n > 2) {
      // The run ordered by luma, darkest first, equal lumas (and every NaN, which comes
      // last) in their order along the row.
      s.order.resize(n);
      s.triples.resize(n * 4);
      float* p = row + x * 4;
      std::copy(p, p + n * 4, s.triples.data());
      for (std::size_t k = 0; k < n; ++k) {
        s.order[k] = (std::uint64_t{keys[x + k]} << 32) | k;
      }
      const float* triples = s.triples.data();
      sort_keys(s.order.data(), n, s, [&](std::size_t k, std::uint64_t entry) __attribute__((always_inline)) {
        const float* q = triples + (entry & 0xFFFFFFFFu) * 4;
        p[k * 4 + 0] = q[0];
        p[k * 4 + 1] = q[1];
        p[k * 4 + 2] = q[2];
      });
    }
    x = first_bit(dark, x + n, W, false);
  }
}

}  // namespace kinoro::glitch
