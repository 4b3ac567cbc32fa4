// Signal noise: fine fractal composite noise, luma grain in short streaks along the
// line, snow, blotchy chroma noise and the extra noise of the tracking band, the
// luma-side noise weighted by the pixel's luminance zone.
//
// Each line is worked in two steps: first the random values of every column (streak
// values, the two fractal noises, the chroma-noise curves) into the job's own arrays,
// then every pixel in vectors. The random values depend only on the column, the line,
// the frame and its seed, so computing them ahead gives the same pixels as drawing
// them along the way.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinoro/common/detail/exact_divide.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/detail/with_flag.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "lane_rows.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

using lanes::sel;
using lanes::splat;

constexpr float kPi = 3.14159265f;
// Columns of a job building the chroma-noise ramp.
constexpr std::size_t kRampColumns = 256;
// The largest zone coordinate, one step below 4.
constexpr float kZoneTop = 3.999999f;

// Salts of the three kinds of streaks and of their gaussians.
struct StreakKind {
  std::uint32_t salt;
  std::uint32_t gauss_salt;
};
constexpr StreakKind kLumaGrain{0x4C0000u, 0x960517u};
constexpr StreakKind kSnow{0x534E4Fu, 0x894B58u};
constexpr StreakKind kTrackingNoise{0x54524Bu, 0x8E575Cu};

// values[x] = v for x in [x, x + n), n at most 16. Vectors write all 16 floats whatever
// n is (no branch on the length, which changes from run to run): values holds 16 floats
// past the line's end, and whatever lands past this run is written over by the next one.
template <class V>
KN_LANE void fill_run(float* values, std::size_t x, std::size_t n, float v) {
  constexpr std::size_t W = lanes::kWidth<V>;
  const V splat = lanes::splat<V>(v);
  const std::size_t end = W > 1 ? 16 : n;
  for (std::size_t j = 0; j < end; j += W) lanes::store(values + x + j, splat);
}

// The lower half of the lanes of n plus the upper half.
template <class I>
KN_LANE auto halves_added(I n) {
  constexpr int kHalf = static_cast<int>(sizeof(I) / sizeof(std::int32_t) / 2);
  typedef std::int32_t Half __attribute__((vector_size(sizeof(I) / 2)));
  return [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
    const Half lo = __builtin_shufflevector(n, n, k...);
    const Half hi = __builtin_shufflevector(n, n, (k + kHalf)...);
    return lo + hi;
  }(std::make_integer_sequence<int, kHalf>{});
}

// The sum of the whole-number lanes of n, halves added in turn.
template <class I>
KN_LANE std::int32_t lane_sum(I n) {
  if constexpr (std::is_arithmetic_v<I>) {
    return n;
  } else if constexpr (sizeof(I) == 2 * sizeof(std::int32_t)) {
    return n[0] + n[1];
  } else {
    return lane_sum(halves_added(n));
  }
}

// Floats of fill_streaks' work space for a line of w columns.
constexpr std::size_t streak_space(std::size_t w) { return 3 * (w + 16); }

// Fills values[0..w) with the value of the streak each column lies in. Streaks follow
// each other from column 0; each has its own length and gaussian value. The lengths
// (and the rare spike) of as many streaks as there are lanes are worked out at once
// until they cover the line, then the gaussians of just those streaks in one row
// (noise::gaussian_row), each drawn once. `work` holds streak_space(w) floats.
template <class V>
KN_LANE void fill_streaks(float* values, std::size_t w, std::uint32_t y, const NoiseValues& nv,
                          const StreakKind& kind, float* work) {
  using U = noise::LaneU<V>;
  constexpr std::size_t W = lanes::kWidth<V>;
  // At most w streaks, each at least a column long, and the lanes of a vector past them.
  float* factor = work;  // 2.6 for a spike, else 1 (the product is then g itself)
  // At least 1 and at most 16 (the grain length is at most 12): whole numbers, kept in
  // the bits of floats.
  float* length = work + w + 16;
  const auto length_of = [length](std::size_t k) __attribute__((always_inline)) {
    std::int32_t n;
    std::memcpy(&n, length + k, sizeof n);
    return static_cast<std::size_t>(n);
  };
  float* g = work + 2 * (w + 16);
  const U line = U{} + y;
  std::size_t count = 0;
  for (std::size_t covered = 0, k0 = 0; covered < w; k0 += W) {
    const U k = column_indices<V>(k0);
    const V u = noise::hash01_v<V>(k, line, nv.frame, nv.seed, kind.salt);
    // Truncation is the saturating conversion on 1..16.
    const noise::LaneI<V> n = trunc_lanes(lanes::max_num(nv.grain * (0.5f + 0.9f * u), 1.0f));
    const V spike = noise::hash01_v<V>(k, line, nv.frame ^ 0x177u, nv.seed, kind.salt);
    const V f = lanes::sel(spike > 0.994f, lanes::splat<V>(2.6f), lanes::splat<V>(1.0f));
    // The streaks so far fill every vector before this one: count is k0.
    std::memcpy(length + k0, &n, sizeof n);
    lanes::store(factor + k0, f);
    // Streak j belongs to the line while the ones before it end short of w; when the
    // last lane's does, every lane's does.
    const std::size_t total = static_cast<std::size_t>(lane_sum(n));
    if (covered + (total - length_of(k0 + W - 1)) < w) {
      covered += total;
      count += W;
      continue;
    }
    for (std::size_t j = 0; j < W && covered < w; ++j) {
      covered += length_of(k0 + j);
      ++count;
    }
  }
  noise::gaussian_row(0, y, nv.frame, nv.seed, kind.gauss_salt, g, count);
  std::size_t x = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = length_of(k);
    fill_run<V>(values, x, n, g[k] * factor[k]);
    x += n;
  }
}

// ---- fractal noise along lines ---------------------------------------------------

// Lattice rows kept per octave; lines reading rows iy and iy + 1 in turn need two, a
// third keeps the next one from pushing out a row still in use.
constexpr std::size_t kSlots = 3;
constexpr std::uint32_t kMaxOctaves = 8;

// The value of a lattice row at a column coordinate xc ≥ 0 below 2^31: the lattice
// values of the cell and the next, blended by the fade of the fraction (the bottom or
// top term of noise::value_noise). With `whole` every coordinate is a whole number: the
// fraction and its fade are 0 and the blend a + (b − a) · 0 is a itself, so b is not
// needed.
template <class V>
KN_LANE V lattice_value(V xc, std::uint32_t iy, std::uint32_t t, std::uint32_t s, bool whole) {
  using U = noise::LaneU<V>;
  // Coordinates are not negative, so truncation is the floor.
  const noise::LaneI<V> cell = trunc_lanes<V>(xc);
  const U ix = std::bit_cast<U>(cell);
  const U row = U{} + iy;
  const V a = noise::hash01_v<V>(ix, row, t, s, 0u);
  if (whole) return a;
  const V sx = noise::fade_v(xc - float_lanes<V>(cell));
  const V b = noise::hash01_v<V>(ix + 1u, row, t, s, 0u);
  return a + (b - a) * sx;
}

// Floats of the cell table of a half-step lattice row of w columns: the cells the widest
// vectors read, rounded up to whole vectors of sixteen.
constexpr std::size_t half_step_cells(std::size_t w) { return w / 2 + 48; }

// Lane k of the result p[k / 2 + kFirst]: the values of a table of cells spread two
// columns to a cell, from the cell of the first column (kFirst 0) or the one after it
// (kFirst 1).
template <class V, std::size_t kFirst, int... J>
KN_LANE V spread_pairs(const float* p, std::integer_sequence<int, J...>) {
  if constexpr (noise::kScalar<V>) {
    return p[kFirst];
  } else {
    const V v = lanes::load<V>(p);
    return __builtin_shufflevector(v, v, (J / 2 + static_cast<int>(kFirst))...);
  }
}
template <class V, std::size_t kFirst>
KN_LANE V spread_pairs(const float* p) {
  return spread_pairs<V, kFirst>(
      p, std::make_integer_sequence<int, static_cast<int>(lanes::kWidth<V>)>{});
}

// Entries of an octave's table of column rounds (below) for w columns.
constexpr std::size_t column_round_cells(std::size_t w) {
  return w > half_step_cells(w) ? w : half_step_cells(w);
}

// rounds[c] = the column round of cell c · k for c below n rounded up to whole vectors.
template <class V>
KN_LANE void fill_column_rounds(std::uint32_t* rounds, std::size_t n, std::uint32_t k,
                                std::uint32_t s) {
  using U = noise::LaneU<V>;
  constexpr std::size_t W = lanes::kWidth<V>;
  U cell = column_indices<V>(0) * k;
  const std::uint32_t stride = static_cast<std::uint32_t>(W) * k;
  for (std::size_t c = 0; c < n; c += W) {
    const U r = noise::hash_column_v<V>(cell, s, 0u);
    std::memcpy(rounds + c, &r, sizeof r);
    cell = cell + stride;
  }
}

// The hash's first round (noise::hash_column_v), which depends on the cell's column alone,
// of the cells the lattice rows of an octave read on lanes: with half a step, cell c at
// rounds[c]; with a whole step k, the cell k · x of column x at rounds[x]. Every lattice
// row of the octave then takes just the rest of each hash.
struct ColumnRounds {
  std::uint32_t* rounds;
  bool ready = false;

  // The table, filled on first use with fill_column_rounds<V>(n, k, s); an octave always
  // asks with the same step, so later calls find the same cells.
  template <class V>
  KN_LANE const std::uint32_t* of(std::size_t n, std::uint32_t k, std::uint32_t s) {
    if (!ready) fill_column_rounds<V>(rounds, n, k, s);
    ready = true;
    return rounds;
  }
};

// hash01 of the cells whose column rounds are at `rounds`, on lattice row iy.
template <class V>
KN_LANE V lattice_hash(const std::uint32_t* rounds, std::uint32_t iy, std::uint32_t t) {
  using U = noise::LaneU<V>;
  return noise::unit_v<V>(noise::hash_rest_v<V>(lanes::load<U>(rounds), U{} + iy, t));
}

// The lattice row iy of an octave (columns x at xs · x doubled `octave` times) at the
// columns 0..w into out, on the widest lanes of `path`. `cells` is work space of
// half_step_cells(w) floats; `columns` the octave's column rounds, filled on first use.
void lattice_values(float* out, std::size_t w, float xs, std::uint32_t octave, std::uint32_t iy,
                    std::uint32_t t, std::uint32_t s, float* cells, ColumnRounds& columns,
                    lanes::Path path) {
  // A whole step between columns puts every column on a whole coordinate (the products
  // and doublings are exact below 2^24).
  float step = xs;
  for (std::uint32_t d = 0; d < octave; ++d) step = step + step;
  const bool whole = step == std::floor(step);
  // Half a cell per column: columns 2c and 2c + 1 lie in cell c and read the values of
  // cells c and c + 1, so each cell's value is worked out once into `cells` and the
  // columns take theirs from there (the same values, blended by the same fades).
  const bool half = step == 0.5f;
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    constexpr std::size_t W = lanes::kWidth<V>;
    std::size_t x = 0;
    if (half) {
      // The vectors below read cells up to (w − W) / 2 + (W − 1) / 2 + 1.
      const std::size_t reach = w < W ? 0 : (w - W) / 2 + (W - 1) / 2 + 2;
      const std::uint32_t* rounds = columns.of<V>(reach, 1u, s);
      for (std::size_t c = 0; c < reach; c += W) {
        lanes::store(cells + c, lattice_hash<V>(rounds + c, iy, t));
      }
      // The fades of the columns from x.
      const auto fades = [&](std::size_t at) __attribute__((always_inline)) {
        V xc = xs * column_lanes<V>(at);
        for (std::uint32_t d = 0; d < octave; ++d) xc = xc + xc;
        return noise::fade_v(xc - float_lanes<V>(trunc_lanes<V>(xc)));
      };
      // Half a step is xs = 2^−(octave + 1): every coordinate (x + j) / 2 is exact, and
      // with an even number of lanes x is even, so lane j's fraction is that of j / 2 in
      // every vector, and so is its fade.
      const V even_fades = fades(0);
      for (; x + W <= w; x += W) {
        const V sx = W % 2 == 0 ? even_fades : fades(x);
        const V a = spread_pairs<V, 0>(cells + x / 2);
        const V b = spread_pairs<V, 1>(cells + x / 2);
        lanes::store(out + x, a + (b - a) * sx);
      }
    }
    if (whole && W > 1) {
      // A whole step k = xs · 2^octave puts column x on the cell k · x: xs · x is k · x /
      // 2^octave, exact like every coordinate of the row (below 2^24), and the doublings
      // give k · x itself, which truncation keeps. The cells go up by k from lane to lane
      // and by W · k from vector to vector, in integers.
      const std::size_t body = w - w % W;
      const std::uint32_t k = static_cast<std::uint32_t>(step);
      const std::uint32_t* rounds = columns.of<V>(w, k, s);
      for (; x < body; x += W) lanes::store(out + x, lattice_hash<V>(rounds + x, iy, t));
    }
    // Less than a cell to a vector of columns: the row reads few cells, each hashed once
    // into `cells`, and a vector whose columns lie in cells c0 and c0 + 1 (c0 the cell of
    // its first column, the coordinates going up with the column) takes the values of
    // those two and of the next. Column coordinates and cells stay below w / W + 1.
    if (!whole && !half && W > 1 && w >= W && step * static_cast<float>(W) < 1.0f) {
      float last = xs * static_cast<float>(w - 1);
      for (std::uint32_t d = 0; d < octave; ++d) last = last + last;
      const std::size_t reach = static_cast<std::size_t>(last) + 3;
      if (reach + W <= half_step_cells(w)) {
        for (std::size_t c = 0; c < reach; c += W) {
          lanes::store(cells + c,
                       noise::hash01_v<V>(column_indices<V>(c), noise::LaneU<V>{} + iy, t, s, 0u));
        }
        for (; x + W <= w; x += W) {
          V xc = xs * column_lanes<V>(x);
          float first = xs * static_cast<float>(x);
          for (std::uint32_t d = 0; d < octave; ++d) {
            xc = xc + xc;
            first = first + first;
          }
          const std::size_t c0 = static_cast<std::size_t>(first);
          if (!lanes::all_set(xc < static_cast<float>(c0 + 2))) break;
          // Truncation of the coordinate gives c0 + 1 exactly where it reaches c0 + 1.
          const auto up = xc >= static_cast<float>(c0 + 1);
          const V a = lanes::sel(up, lanes::splat<V>(cells[c0 + 1]), lanes::splat<V>(cells[c0]));
          const V b =
              lanes::sel(up, lanes::splat<V>(cells[c0 + 2]), lanes::splat<V>(cells[c0 + 1]));
          const V sx = noise::fade_v(xc - float_lanes<V>(trunc_lanes<V>(xc)));
          lanes::store(out + x, a + (b - a) * sx);
        }
      }
    }
    for (; x + W <= w; x += W) {
      V xc = xs * column_lanes<V>(x);
      for (std::uint32_t d = 0; d < octave; ++d) xc = xc + xc;
      lanes::store(out + x, lattice_value<V>(xc, iy, t, s, whole));
    }
    for (; x < w; ++x) {
      float xc = xs * static_cast<float>(x);
      for (std::uint32_t d = 0; d < octave; ++d) xc = xc + xc;
      out[x] = lattice_value<float>(xc, iy, t, s, whole);
    }
  });
}

// noise::fbm(xs·x, y, t, octaves, seed, 0.5) at every column x of line after line. The
// value noise of an octave blends, at column x, the values of two lattice rows
// interpolated along x; those depend only on the lattice row, so each is worked out once
// and kept while lines go on reading it (a lattice row of the first octave of the
// composite noise serves four lines).
struct FbmLines {
  std::size_t w = 0;
  float xs = 0.0f;
  std::uint32_t t = 0, octaves = 1, seed = 0;
  // Lanes take the lattice cell by truncation, which holds for coordinates from 0 while
  // every coordinate of the last octave stays well inside the 32-bit range.
  bool lanes_ok = false;
  float* rows = nullptr;  // octaves × kSlots lattice rows of w floats, kept
  float* cells = nullptr;  // work space of lattice_values
  ColumnRounds columns[kMaxOctaves] = {};
  const NoiseValues::KeptRows* kept = nullptr;  // rows of the first octaves worked out before
  std::uint32_t key[kMaxOctaves][kSlots] = {};
  std::uint32_t used[kMaxOctaves][kSlots] = {};  // 0: empty
  std::uint32_t clock = 0;
  lanes::Path path;  // of the lattice rows

  // Floats of kept rows for this many octaves.
  static std::size_t space(std::size_t w, std::uint32_t octaves) {
    return octaves * (kSlots * Carve::size(w) + Carve::size(column_round_cells(w))) +
           Carve::size(half_step_cells(w));
  }
  FbmLines(std::size_t width, float x_scale, std::uint32_t time, std::uint32_t oct,
           std::uint32_t sd, float* space_for_rows, lanes::Path lane_path)
      : w(width), xs(x_scale), t(time), seed(sd), rows(space_for_rows), path(lane_path) {
    octaves = oct < 1 ? 1 : (oct > kMaxOctaves ? kMaxOctaves : oct);
    float* rounds = rows + octaves * kSlots * Carve::size(w);
    for (std::uint32_t o = 0; o < octaves; ++o) {
      columns[o].rounds = reinterpret_cast<std::uint32_t*>(rounds);
      rounds += Carve::size(column_round_cells(w));
    }
    cells = rounds;
    lanes_ok = lanes_hold(w, xs, octaves);
  }

  static bool lanes_hold(std::size_t w, float xs, std::uint32_t octaves) {
    const float reach = xs * static_cast<float>(w) * static_cast<float>(1u << (octaves - 1));
    return xs >= 0.0f && reach < 16777216.0f && w < 16777216u;
  }

  // Lattice row iy of octave o, of a noise of w columns xs apart and seeded `sd`, into out
  // (`cells` and `columns` as lattice_values takes them).
  static void octave_row(float* out, std::size_t w, float xs, std::uint32_t o, std::uint32_t iy,
                         std::uint32_t t, std::uint32_t sd, float* cells, ColumnRounds& columns,
                         lanes::Path path) {
    lattice_values(out, w, xs, o, iy, t, sd + 7919u * o, cells, columns, path);
  }

  // Lattice row iy of octave o along the line, from the kept rows or worked out now.
  KN_LANE const float* lattice_row(std::uint32_t o, std::uint32_t iy) {
    if (kept != nullptr && o < kDensityOctaves && iy - kept->first[o] < kept->count[o]) {
      return kept->rows.data() + (kept->at[o] + (iy - kept->first[o])) * kept->stride;
    }
    ++clock;
    std::size_t oldest = 0;
    for (std::size_t k = 0; k < kSlots; ++k) {
      if (used[o][k] != 0 && key[o][k] == iy) {
        used[o][k] = clock;
        return rows + (o * kSlots + k) * Carve::size(w);
      }
      if (used[o][k] < used[o][oldest]) oldest = k;
    }
    float* out = rows + (o * kSlots + oldest) * Carve::size(w);
    key[o][oldest] = iy;
    used[o][oldest] = clock;
    octave_row(out, w, xs, o, iy, t, seed, cells, columns[o], path);
    return out;
  }

  // finish(the noise of the line at y) into out[0..w), finish an always_inline generic
  // lambda. Every column takes all octaves at once: the lattice rows are fetched first,
  // then each column's sum goes through the octaves in their order and is divided and
  // finished straight away.
  template <class V, class Finish>
  KN_LANE void line(float* out, float y, Finish&& finish) {
    if (!lanes_ok) {
      for (std::size_t x = 0; x < w; ++x) {
        out[x] = finish(noise::fbm(xs * static_cast<float>(x), y, t, octaves, seed, 0.5f));
      }
      return;
    }
    constexpr std::size_t W = lanes::kWidth<V>;
    const float* bottom[kMaxOctaves];
    const float* top[kMaxOctaves];
    // An octave read on a whole lattice row whose columns lie a whole step apart takes
    // each lattice value straight from its cell's column round (direct) on lattice row
    // row_of: the same value as the kept row would hold, without keeping the row.
    const std::uint32_t* direct[kMaxOctaves];
    std::uint32_t row_of[kMaxOctaves];
    float sy[kMaxOctaves];
    float amp[kMaxOctaves];
    float a = 1.0f;
    float yo = y;
    float step = xs;
    for (std::uint32_t o = 0; o < octaves; ++o) {
      const float fly = std::floor(yo);
      const std::uint32_t iy = noise::lattice(fly);
      sy[o] = noise::fade(yo - fly);
      direct[o] = nullptr;
      row_of[o] = iy;
      if (sy[o] == 0.0f && step == std::floor(step)) {
        direct[o] = columns[o].of<V>(w, static_cast<std::uint32_t>(step), seed + 7919u * o);
        bottom[o] = top[o] = nullptr;
      } else {
        bottom[o] = lattice_row(o, iy);
        // On a whole lattice row sy is 0, and b + (t − b) · 0 is b for the finite lattice
        // values: the row above is not needed.
        top[o] = sy[o] == 0.0f ? bottom[o] : lattice_row(o, iy + 1u);
      }
      amp[o] = a;
      a = a * 0.5f;
      yo = yo + yo;
      step = step + step;
    }
    // The octaves' amplitudes 1, 1/2, ... add up exactly to (2^octaves − 1) / 2^(octaves − 1),
    // at least 1: the noise divided by that sum is the same real quotient as the noise times
    // 2^(octaves − 1) (exact: the sums stay below 2) divided by the odd whole number
    // 2^octaves − 1, which FixedDivisor divides by exactly.
    const float scale = static_cast<float>(1u << (octaves - 1));
    const float count = static_cast<float>((1u << octaves) - 1u);
    const lanes::FixedDivisor div(count);
    // The lattice rows hold values in 0..1, so with every fade finite each sum is finite
    // (below 2^octaves once scaled), and the fused quotient, exact for finite
    // dividends, needs no check for NaN lanes. A coordinate whose doublings run out of
    // range keeps the checked division.
    bool fades_finite = true;
    for (std::uint32_t o = 0; o < octaves; ++o) fades_finite = fades_finite && std::isfinite(sy[o]);
    const bool fuse =
        fades_finite && lanes::FixedDivisor::proved(count) && lanes::has_fused_eight();
    // The sums are made in `out`, an octave at a time along the whole line, each pass of
    // one kind of term (no choice per column), the last octave's pass finishing them:
    // every sum starts at 0 and takes the octaves' terms in their order, as column by
    // column. On a whole lattice row (sy 0, the top row the bottom one) the blend
    // b + (b − b) · 0 of the finite lattice value b is b itself, so it is left out.
    const auto finished = [&](auto sum) __attribute__((always_inline)) {
      using T = decltype(sum);
      if constexpr (lanes::kWidth<T> >= 8) {
        if (fuse) return finish(div.fused(sum * scale));
      }
      return finish(div.divide(sum * scale));
    };
    const auto along = [&](auto first, auto last, float a,
                           auto term) __attribute__((always_inline)) {
      const auto add = [&](auto lane_type, std::size_t x) __attribute__((always_inline)) {
        using T = decltype(lane_type);
        T sum = first ? lanes::splat<T>(0.0f) : lanes::load<T>(out + x);
        sum = sum + a * term(lane_type, x);
        if constexpr (decltype(last)::value) {
          lanes::store(out + x, finished(sum));
        } else {
          lanes::store(out + x, sum);
        }
      };
      std::size_t x = 0;
      for (; x + W <= w; x += W) add(V{}, x);
      for (; x < w; ++x) add(0.0f, x);
    };
    const auto octave = [&](auto first, auto last, std::uint32_t o) __attribute__((always_inline)) {
      const float a = amp[o];
      if (direct[o] != nullptr) {
        const std::uint32_t* d = direct[o];
        const std::uint32_t row = row_of[o];
        along(first, last, a, [&](auto lane_type, std::size_t x) __attribute__((always_inline)) {
          return lattice_hash<decltype(lane_type)>(d + x, row, t);
        });
      } else if (top[o] == bottom[o]) {
        const float* b = bottom[o];
        along(first, last, a, [&](auto lane_type, std::size_t x) __attribute__((always_inline)) {
          return lanes::load<decltype(lane_type)>(b + x);
        });
      } else {
        const float* b = bottom[o];
        const float* u = top[o];
        const float f = sy[o];
        along(first, last, a, [&](auto lane_type, std::size_t x) __attribute__((always_inline)) {
          using T = decltype(lane_type);
          const T low = lanes::load<T>(b + x);
          return low + (lanes::load<T>(u + x) - low) * f;
        });
      }
    };
    if (octaves == 1) {
      octave(std::true_type{}, std::true_type{}, 0);
      return;
    }
    octave(std::true_type{}, std::false_type{}, 0);
    for (std::uint32_t o = 1; o + 1 < octaves; ++o) octave(std::false_type{}, std::false_type{}, o);
    octave(std::false_type{}, std::true_type{}, octaves - 1);
  }
};

}  // namespace

void fbm_row(float* out, std::size_t w, float xs, float y, std::uint32_t t, std::uint32_t octaves,
             std::uint32_t seed, lanes::Path path) {
  std::vector<float> kept(FbmLines::space(w, kMaxOctaves) + 16);
  const auto at = reinterpret_cast<std::uintptr_t>(kept.data());
  FbmLines lines(w, xs, t, octaves, seed, kept.data() + ((64 - at % 64) % 64) / sizeof(float),
                 path);
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    lines.line<typename decltype(lanes)::type>(out, y,
                                               [](auto v) __attribute__((always_inline)) {
                                                 return v;
                                               });
  });
}

namespace {

// The snow density: fractal noise with its columns kDensityScale apart, line yf at
// density_y down the noise, drifting with time.
constexpr float kDensityScale = 0.006f;
constexpr std::uint32_t kDensitySalt = 0x504154u;
float density_y(float time, float yf) { return 0.35f * time + 0.01f * yf; }

// Where the snow density's lattice rows of a frame of h lines, w columns wide, are kept,
// with room for them; the rows themselves are left to work out. The lines' coordinates go
// up (or stay) from line to line, and so do their lattice rows: an octave's lines read the
// rows from the first line's to the one after the last line's. An octave is kept when
// those are no more than its lines read with their coordinates a hundredth of a row
// apart (twice that in the second octave), as they are unless the time rounds them
// further apart; else every block of lines works out its own.
void plan_density_rows(NoiseValues::KeptRows& kept, float time, std::size_t w, std::size_t h) {
  kept.stride = Carve::size(w);
  float top = density_y(time, 0.0f);
  float bottom = density_y(time, static_cast<float>(h - 1));
  std::size_t room = 0;
  for (std::uint32_t o = 0; o < kDensityOctaves; ++o) {
    const std::size_t most = (h << o) / 100 + 4;
    const std::uint32_t first = noise::lattice(std::floor(top));
    // The row after the last line's, which its blend reads too.
    const std::uint64_t count = std::uint64_t{noise::lattice(std::floor(bottom)) - first} + 2;
    if (count <= most) {
      kept.first[o] = first;
      kept.count[o] = static_cast<std::uint32_t>(count);
      kept.at[o] = room;
    }
    room += most;
    top = top + top;
    bottom = bottom + bottom;
  }
  // As many rows as a frame of this size can read, the same from frame to frame.
  kept.rows.resize(room * kept.stride);
}

// Per-row values handed to the pixel step.
struct RowNoise {
  const float* composite;  // fractal noise 0..1 per column
  const float* density;    // snow density per column
  const float* grain;      // luma grain streak value
  const float* snow;       // snow streak value
  const float* track;      // tracking-noise streak value
  const float* chroma_i;   // chroma-noise curve of I
  const float* chroma_q;   // and of Q
  float O;                 // tracking-band factor of the row
  float track_snow;        // O · the tracking snow
  float keep;              // the chroma the tracking noise keeps: 1 − min(O · its amount, 1)
  bool do_snow;            // snow can reach this row (density or tracking snow)
  bool do_track;
};

// table[k] in every lane, k = 0..3; table holds 16 floats.
template <class T>
KN_LANE T zone_pick(const float* table, noise::LaneI<T> k) {
  if constexpr (noise::kScalar<T>) {
    return table[k];
  } else {
    // Eight or sixteen lanes pick with one permute.
    if constexpr (lanes::kWidth<T> >= 8) return lanes::pick(lanes::load<T>(table), k);
    return sel(k >= 3, splat<T>(table[3]),
               sel(k >= 2, splat<T>(table[2]),
                   sel(k >= 1, splat<T>(table[1]), splat<T>(table[0]))));
  }
}

// The pixel step for columns x..x+lanes, every operation in the written order; with kUp
// the lines above (UI and UQ) blended into the chroma first (`last`: the columns in the
// last w mod 4). kSnow and kTrack: the row's do_snow and do_track; kAll: the frame has
// every kind of noise (composite, luma, chroma and the snow density), as most tapes do,
// so none is tested.
template <class T, bool kSnow, bool kTrack, bool kUp, bool kAll>
KN_LANE void noise_pixels(float* Y, float* I, float* Q, std::size_t x, const NoiseScalars& nv,
                          const RowNoise& rn, const float* UI, const float* UQ, bool last) {
  T y = lanes::load<T>(Y + x);
  T i = lanes::load<T>(I + x);
  T q = lanes::load<T>(Q + x);
  if constexpr (kUp) {
    i = blend_mean(i, lanes::load<T>(UI + x), last);
    q = blend_mean(q, lanes::load<T>(UQ + x), last);
  }
  // Zone weight from the luminance at the start (the clamp and the bound are one
  // instruction each on sixteen lanes, which keeps the chain from pixel to noise short).
  T l = lanes::clamp(y, 0.0f, 1.0f);
  l = l * 4.0f;
  l = lanes::min_num(l, kZoneTop);
  // l lies in 0..kZoneTop (NaN went to the top), where truncation is the floor: the
  // zone's index, whose weight and step to the next zone's are picked from the tables.
  const noise::LaneI<T> k = trunc_lanes<T>(l);
  const T zi = float_lanes<T>(k);
  const T wgt = zone_pick<T>(nv.zone_base, k) + (l - zi) * zone_pick<T>(nv.zone_step, k);
  if (kAll || nv.do_composite) {
    const T c = nv.composite * (2.0f * lanes::load<T>(rn.composite + x) - 1.0f);
    y = y + wgt * (c * 0.5f);
    i = i + wgt * (c * 0.12f);
  }
  if (kAll || nv.do_luma) y = y + wgt * (nv.luma * lanes::load<T>(rn.grain + x));
  if constexpr (kSnow) {
    const T m = kAll || nv.do_snow_density ? lanes::load<T>(rn.density + x) : splat<T>(0.0f);
    const T d = (nv.snow * m + rn.track_snow) * (wgt * 0.65f + 0.35f);
    const auto on = d > 1e-4f;
    const T k = lanes::clamp(1.0f - 1.6f * d, 0.0f, 1.0f);
    y = sel(on, y + d * lanes::load<T>(rn.snow + x), y);
    i = sel(on, i * k, i);
    q = sel(on, q * k, q);
  }
  if (kAll || nv.do_chroma) {
    i = i + wgt * ((lanes::load<T>(rn.chroma_i + x) * nv.chroma) * 0.5f);
    q = q + wgt * ((lanes::load<T>(rn.chroma_q + x) * nv.chroma) * 0.5f);
  }
  if constexpr (kTrack) {
    y = y + (rn.O * (nv.track_noise * lanes::load<T>(rn.track + x))) * 0.35f;
    i = i * rn.keep;
    q = q * rn.keep;
  }
  lanes::store(Y + x, y);
  lanes::store(I + x, i);
  lanes::store(Q + x, q);
}

// The pixel step along a line of w columns, V lanes at a time, made for the row's snow,
// tracking noise and vertical blend and for frames with every kind of noise (no test of
// them per vector). The frame's and the
// row's values and the line's addresses are copied here first, where no store to the
// pixels can alias them: they stay in registers through the loop.
template <class V, bool kSnow, bool kTrack, bool kUp, bool kAll>
KN_LANE void noise_line(float* Y, float* I, float* Q, const float* UI, const float* UQ,
                        std::size_t w, const NoiseScalars& values, const RowNoise& row) {
  const NoiseScalars nv = values;
  const RowNoise rn = row;
  constexpr std::size_t W = lanes::kWidth<V>;
  // A vector of four lanes or more lies wholly before the last w mod 4 columns; a single
  // lane may lie in them.
  const std::size_t body = w - w % 4;
  std::size_t x = 0;
  for (; x + W <= w; x += W) {
    noise_pixels<V, kSnow, kTrack, kUp, kAll>(Y, I, Q, x, nv, rn, UI, UQ, W == 1 && x >= body);
  }
  for (; x < w; ++x) {
    noise_pixels<float, kSnow, kTrack, kUp, kAll>(Y, I, Q, x, nv, rn, UI, UQ, x >= body);
  }
}

// Chroma noise of I and Q along a line: a smooth curve through one gaussian per cell, each
// cell's gaussian drawn once (into tab_i and tab_q, cells + 1 of each) for the two cells
// whose ramp reads it. Both planes' curves go along the line together, each column's ramp
// read once for the two.
template <class V>
KN_LANE void chroma_curves(float* out_i, float* out_q, std::uint32_t y, const NoiseValues& nv,
                           float* tab_i, float* tab_q) {
  constexpr std::size_t W = lanes::kWidth<V>;
  const std::size_t cells = nv.cell_start.size() - 1;
  noise::gaussian_row(0, y, nv.frame, nv.seed, 0x430001u, tab_i, cells + 1);
  noise::gaussian_row(0, y, nv.frame, nv.seed, 0x430002u, tab_q, cells + 1);
  // The tables' addresses held here: the stores below could alias the vectors' own.
  const std::size_t* start = nv.cell_start.data();
  const float* ramp = nv.ramp.data();
  for (std::size_t c = 0; c < cells; ++c) {
    const float gi = tab_i[c];
    const float di = tab_i[c + 1] - gi;
    const float gq = tab_q[c];
    const float dq = tab_q[c + 1] - gq;
    const std::size_t end = start[c + 1];
    // Whole vectors: past the cell's end the next cell writes over them.
    for (std::size_t x = start[c]; x < end; x += W) {
      const V r = lanes::load<V>(ramp + x);
      lanes::store(out_i + x, gi + r * di);
      lanes::store(out_q + x, gq + r * dq);
    }
  }
}

}  // namespace

NoiseValues noise_values(const VhsResolved& r, const VhsFrame& f, lanes::Path path) {
  const float a = f.amount;
  NoiseValues nv;
  nv.grain = num::clamp(f.pixel_rate / r.lumaCutHz, 1.0f, 12.0f);
  nv.cell = num::min_num(nv.grain * 2.5f, 24.0f);
  nv.composite = a * r.compositeNoise;
  nv.luma = a * r.lumaNoise;
  nv.chroma = a * r.chromaNoise;
  nv.snow = num::clamp(a * r.snowIntensity, 0.0f, 1.0f);
  nv.track_snow = a * r.trackingSnow;
  nv.track_noise = a * r.trackingNoise;
  nv.detail = r.noiseDetail < 1 ? 1 : (r.noiseDetail > 5 ? 5 : r.noiseDetail);
  nv.zone[0] = r.noiseBlacks;
  nv.zone[1] = r.noiseShadows;
  nv.zone[2] = r.noiseMids;
  nv.zone[3] = r.noiseHighlights;
  nv.zone[4] = r.noiseWhites;
  for (std::size_t k = 0; k < 4; ++k) {
    nv.zone_base[k] = nv.zone[k];
    nv.zone_step[k] = nv.zone[k + 1] - nv.zone[k];
  }
  nv.band_height = f.track_band_height;
  nv.band_top = f.track_band_top;
  nv.frame = f.frame;
  nv.seed = f.seed;
  nv.time = f.time;
  nv.do_composite = nv.composite > 1e-5f;
  nv.do_luma = nv.luma > 1e-5f;
  nv.do_chroma = nv.chroma > 1e-5f;
  nv.do_snow_density = nv.snow > 1e-4f;
  nv.open =
      nv.do_composite || nv.do_luma || nv.do_chroma || nv.snow > 1e-6f || nv.track_noise > 1e-4f;
  const std::size_t w = f.width;
  // Chroma-noise cell and ramp of every column, the same on every line.
  const float cell_width = nv.cell;
  const auto cell_of = [cell_width](std::size_t x, float& pos) {
    pos = static_cast<float>(x) / cell_width;
    return std::floor(pos);
  };
  if (nv.open && nv.do_chroma) {
    nv.ramp.assign(w + 16, 0.0f);
    std::int32_t last = -1;
    for (std::size_t x = 0; x < w; ++x) {
      float pos;
      // Cells are at least 2.5 pixels wide and start at column 0, one after another.
      const std::int32_t cell = num::to_i32(cell_of(x, pos));
      if (cell != last) nv.cell_start.push_back(x);
      last = cell;
    }
    nv.cell_start.push_back(w);
  }
  NoiseValues::KeptRows& kept = nv.density_rows;
  if (nv.open && nv.do_snow_density && f.height > 0 &&
      FbmLines::lanes_hold(w, kDensityScale, kDensityOctaves)) {
    plan_density_rows(kept, nv.time, w, f.height);
  }
  // The ramp's cosines and the density rows are worked out on the pool: on one thread
  // they would keep the other workers waiting at the start of every frame.
  const std::size_t ramp_jobs = nv.ramp.empty() ? 0 : (w + kRampColumns - 1) / kRampColumns;
  const std::size_t rows = kept.count[0] + kept.count[1];
  static_assert(kDensityOctaves == 2);
  if (ramp_jobs + rows == 0) return nv;
  pool::parallel_tasks(ramp_jobs + rows, [&](std::size_t job) {
    if (job < ramp_jobs) {
      for (std::size_t x = job * kRampColumns; x < std::min(w, (job + 1) * kRampColumns); ++x) {
        float pos;
        const float c = cell_of(x, pos);
        nv.ramp[x] = 0.5f - 0.5f * std::cos((pos - c) * kPi);
      }
      return;
    }
    const std::size_t k = job - ramp_jobs;
    const std::uint32_t o = k < kept.count[0] ? 0 : 1;
    const std::uint32_t n = static_cast<std::uint32_t>(o == 0 ? k : k - kept.count[0]);
    Carve work(scratch_floats(Carve::size(half_step_cells(w)) +
                              Carve::size(column_round_cells(w))));
    float* cells = work.floats(half_step_cells(w));
    ColumnRounds columns{reinterpret_cast<std::uint32_t*>(work.floats(column_round_cells(w)))};
    FbmLines::octave_row(kept.rows.data() + (kept.at[o] + n) * kept.stride, w, kDensityScale, o,
                         kept.first[o] + n, 0, nv.seed ^ kDensitySalt, cells, columns, path);
  });
  return nv;
}

void noise_lines(float* const* y, float* const* i, float* const* q, std::size_t begin,
                 std::size_t end, std::size_t w, const NoiseValues& nv, lanes::Path path,
                 const float* const* up_i, const float* const* up_q) {
  const std::size_t piece = Carve::size(w + 16);  // streaks may be written past the end
  const std::size_t comp_space = nv.do_composite ? FbmLines::space(w, nv.detail) : 0;
  const std::size_t dens_space = nv.do_snow_density ? FbmLines::space(w, kDensityOctaves) : 0;
  const std::size_t cell_space = Carve::size(nv.cell_start.size());
  Carve work(scratch_floats(7 * piece + comp_space + dens_space + 2 * cell_space +
                            Carve::size(streak_space(w))));
  float* composite = work.floats(w + 16);
  float* density = work.floats(w + 16);
  float* grain = work.floats(w + 16);
  float* snow = work.floats(w + 16);
  float* track = work.floats(w + 16);
  float* ci = work.floats(w + 16);
  float* cq = work.floats(w + 16);
  float* cells_i = work.floats(nv.cell_start.size());
  float* cells_q = work.floats(nv.cell_start.size());
  float* streaks = work.floats(streak_space(w));
  FbmLines comp(w, 0.5f, nv.frame, nv.detail, nv.seed ^ 0xC09251u, work.floats(comp_space), path);
  FbmLines dens(w, kDensityScale, 0, kDensityOctaves, nv.seed ^ kDensitySalt,
                work.floats(dens_space), path);
  dens.kept = &nv.density_rows;
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    // A copy of the frame's values on this function's own stack, which no store along the
    // lines can alias: they stay in registers through the pixel loops.
    const NoiseScalars values = nv;
    const bool all = nv.do_composite && nv.do_luma && nv.do_chroma && nv.do_snow_density;
    for (std::size_t line = end; line-- > begin;) {
      const float yf = static_cast<float>(line);
      const std::uint32_t yi = static_cast<std::uint32_t>(line);
      RowNoise rn{composite, density, grain, snow, track, ci, cq, 0.0f, 0.0f, 1.0f, false, false};
      if (nv.band_height > 0.5f && nv.band_top <= yf) {
        rn.O = std::sin(num::clamp((yf - nv.band_top) / nv.band_height, 0.0f, 1.0f) * kPi);
      }
      rn.track_snow = rn.O * nv.track_snow;
      rn.do_track = rn.O > 0.0f && nv.track_noise > 1e-4f;
      if (rn.do_track) rn.keep = 1.0f - num::min_num(rn.O * nv.track_noise, 1.0f);
      // Without density and tracking snow the snow amount is 0 and never counts.
      rn.do_snow = nv.do_snow_density || rn.track_snow != 0.0f;
      if (nv.do_composite) {
        comp.line<V>(composite, 0.5f * yf, [](auto c) __attribute__((always_inline)) {
          return c;
        });
      }
      if (nv.do_snow_density) {
        dens.line<V>(density, density_y(nv.time, yf),
                     [](auto d) __attribute__((always_inline)) {
                       return lanes::clamp(2.05f * d - 0.25f, 0.35f, 1.5f);
                     });
      }
      if (nv.do_luma) fill_streaks<V>(grain, w, yi, nv, kLumaGrain, streaks);
      if (rn.do_snow) fill_streaks<V>(snow, w, yi, nv, kSnow, streaks);
      if (rn.do_track) fill_streaks<V>(track, w, yi, nv, kTrackingNoise, streaks);
      if (nv.do_chroma) chroma_curves<V>(ci, cq, yi, nv, cells_i, cells_q);
      float* Y = y[line - begin];
      float* I = i[line - begin];
      float* Q = q[line - begin];
      const float* UI = up_i != nullptr ? up_i[line - begin] : nullptr;
      const float* UQ = up_q != nullptr ? up_q[line - begin] : nullptr;
      const auto with = [&](auto snow, auto track, auto up) __attribute__((always_inline)) {
        constexpr bool s = decltype(snow)::value;
        constexpr bool t = decltype(track)::value;
        constexpr bool u = decltype(up)::value;
        // The snow density puts snow on every line.
        if constexpr (s) {
          if (all) {
            noise_line<V, s, t, u, true>(Y, I, Q, UI, UQ, w, values, rn);
            return;
          }
        }
        noise_line<V, s, t, u, false>(Y, I, Q, UI, UQ, w, values, rn);
      };
      with_flag(rn.do_snow, [&](auto snow) __attribute__((always_inline)) {
        with_flag(rn.do_track, [&](auto track) __attribute__((always_inline)) {
          with_flag(UI != nullptr,
                    [&](auto up) __attribute__((always_inline)) { with(snow, track, up); });
        });
      });
    }
  });
}

void signal_noise(Planes& planes, const VhsResolved& r, const VhsFrame& f, lanes::Path path) {
  const NoiseValues nv = noise_values(r, f, path);
  if (nv.open) noise_planes(planes, nv, path);
}

void noise_planes(Planes& planes, const NoiseValues& nv, lanes::Path path) {
  pool::parallel_for_chunks(planes.height, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    float* y[kLinesPerJob];
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) {
      y[k] = planes.y_row(begin + k);
      i[k] = planes.i_row(begin + k);
      q[k] = planes.q_row(begin + k);
    }
    noise_lines(y, i, q, begin, end, planes.width, nv, path);
  });
}

}  // namespace kinoro::vhs
