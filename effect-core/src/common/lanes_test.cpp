#include "kinoro/common/detail/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/common/detail/double_lanes.h"

namespace kinoro {

namespace {

using lanes::Path;

// fn(Width<V>{}, failures) on every vector path this processor can run, each forced in
// turn (sixteen lanes inside AVX-512 code, as the renderer runs them); fn appends a line
// to `failures` for each lane it finds wrong.
template <class Fn>
void on_every_vector_path(Fn&& fn) {
  std::vector<Path> paths = lanes::paths(lanes::Path::Four);
  for (const Path p : paths) {
    std::string failures;
    lanes::on_widest_path(
        p, [&](auto w) __attribute__((always_inline)) {
          using V = typename decltype(w)::type;
          if constexpr (lanes::kWidth<V> != 1) fn(w, failures);
        });
    EXPECT_EQ(failures, "") << "path " << static_cast<int>(p);
  }
}

// Lane patterns for the sign tests: none, all, each lane alone and all lanes but one.
// -1 stands for a set lane of a mask; `other` is what the remaining lanes hold.
template <std::size_t kWidth>
std::vector<std::vector<std::int32_t>> patterns(std::int32_t set, std::int32_t other) {
  std::vector<std::vector<std::int32_t>> out = {std::vector<std::int32_t>(kWidth, other),
                                                std::vector<std::int32_t>(kWidth, set)};
  for (std::size_t k = 0; k < kWidth; ++k) {
    std::vector<std::int32_t> one(kWidth, other);
    one[k] = set;
    out.push_back(one);
    std::vector<std::int32_t> all_but(kWidth, set);
    all_but[k] = other;
    out.push_back(all_but);
  }
  return out;
}

// all_set, any_set (of masks, and of a float comparison's mask) and any_negative (of
// masks and of any integer lanes) against every lane read one at a time, on every path.
TEST(Lanes, SignTestsReadEveryLane) {
  struct Values {
    std::int32_t set;    // a lane that counts
    std::int32_t other;  // a lane that does not
  };
  // Masks; and lanes with only the sign bit deciding any_negative.
  const Values masks = {-1, 0};
  const Values signs[] = {{INT32_MIN, INT32_MAX}, {-7, 0x40000000}, {-1, 1}};
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using I = lanes::IntOf<V>;
    constexpr std::size_t n = lanes::kWidth<V>;
    const auto check = [&](const std::vector<std::int32_t>& lane, bool got, bool want,
                           const char* what) {
      if (got == want) return;
      failures += std::string(what) + " width " + std::to_string(n) + " lanes";
      for (const std::int32_t v : lane) failures += " " + std::to_string(v);
      failures += "\n";
    };
    for (const auto& lane : patterns<n>(masks.set, masks.other)) {
      I m;
      std::memcpy(&m, lane.data(), sizeof m);
      bool every = true;
      bool some = false;
      for (const std::int32_t v : lane) {
        every = every && v != 0;
        some = some || v != 0;
      }
      check(lane, lanes::all_set(m), every, "all_set");
      check(lane, lanes::any_set(m), some, "any_set");
      check(lane, lanes::any_negative(m), some, "any_negative");
      // The same lanes as a float comparison: a set lane holds -1.0, the others 1.0.
      V x;
      for (std::size_t k = 0; k < n; ++k) x[k] = lane[k] != 0 ? -1.0f : 1.0f;
      check(lane, lanes::all_set(x < 0.0f), every, "all_set of a comparison");
      check(lane, lanes::any_set(x < 0.0f), some, "any_set of a comparison");
    }
    for (const Values& s : signs) {
      for (const auto& lane : patterns<n>(s.set, s.other)) {
        I m;
        std::memcpy(&m, lane.data(), sizeof m);
        bool some = false;
        for (const std::int32_t v : lane) some = some || v < 0;
        check(lane, lanes::any_negative(m), some, "any_negative");
      }
    }
  });
}

// clamp, min_num and max_num take each lane as their comparisons do (x < lo ? lo : x, then
// x > hi ? hi : x; x < c ? x : c; x > c ? x : c) on every path, bit for bit: a NaN passes
// the clamp with its payload and gives the constant of min_num and max_num, and where a
// zero meets a zero of the other sign the comparison fails and the second operand stays.
TEST(Lanes, ClampAndMinMaxKeepTheComparisonsOrder) {
  const std::uint32_t bits[] = {0x7FC00001u, 0xFFC00000u, 0xFF800000u, 0x7F800000u,
                                0x80000000u, 0x00000000u, 0x00000001u, 0x80000001u,
                                0x3F800000u, 0x3F800001u, 0x3F7FFFFFu, 0xBF800000u,
                                0x3E800000u, 0x3F000000u, 0xC2F6E979u, 0x4B7FFFFFu};
  struct Bounds {
    float lo, hi;
  };
  const Bounds bounds[] = {{0.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.5f}, {-1.0f, 1.0f}};
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using I = lanes::IntOf<V>;
    constexpr std::size_t n = lanes::kWidth<V>;
    for (const Bounds& b : bounds) {
      for (std::size_t start = 0; start < 16; start += n) {
        I xb;
        std::memcpy(&xb, bits + start, sizeof xb);
        const V x = lanes::as<V>((xb ^ 0x5A5A5A5A) ^ 0x5A5A5A5A);
        const V clamped = lanes::clamp(x, b.lo, b.hi);
        const V least = lanes::min_num(x, b.lo);
        const V most = lanes::max_num(x, b.hi);
        for (std::size_t k = 0; k < n; ++k) {
          const float xk = std::bit_cast<float>(bits[start + k]);
          const float raised = xk < b.lo ? b.lo : xk;
          if (!same(clamped[k], raised > b.hi ? b.hi : raised) ||
              !same(least[k], xk < b.lo ? xk : b.lo) || !same(most[k], xk > b.hi ? xk : b.hi)) {
            failures += "width " + std::to_string(n) + " lane " + std::to_string(start + k) +
                        " bounds " + std::to_string(b.lo) + " " + std::to_string(b.hi) + "\n";
          }
        }
      }
    }
  });
}

// transpose_square puts row r's column c into lane r of vector c on every path, and a
// second turn gives the block back: each lane holds its own row and column, so a lane
// taken from the wrong row or column shows.
TEST(Lanes, TransposeSquarePutsRowsOnLanes) {
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t n = lanes::kWidth<V>;
    V v[n];
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) v[r][c] = static_cast<float>(100 * r + c);
    }
    lanes::transpose_square(v);
    for (std::size_t c = 0; c < n; ++c) {
      for (std::size_t r = 0; r < n; ++r) {
        if (v[c][r] != static_cast<float>(100 * r + c)) {
          failures += "width " + std::to_string(n) + " row " + std::to_string(r) + " column " +
                      std::to_string(c) + " holds " + std::to_string(v[c][r]) + "\n";
        }
      }
    }
    lanes::transpose_square(v);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        if (v[r][c] != static_cast<float>(100 * r + c)) {
          failures += "width " + std::to_string(n) + " turned back, row " + std::to_string(r) +
                      " column " + std::to_string(c) + "\n";
        }
      }
    }
  });
}

// store_streaming writes every lane where store would, at every offset from a line's
// start: an aligned one takes the store past the caches, any other the ordinary store
// (the streaming instructions fault on it), and only the vector's floats are written.
TEST(Lanes, StreamingStoresWriteWhereStoresWrite) {
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t n = lanes::kWidth<V>;
    alignas(64) float line[3 * 16] = {};
    V v;
    for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>(k + 1);
    for (std::size_t offset = 0; offset < 16; ++offset) {
      std::fill(std::begin(line), std::end(line), -1.0f);
      lanes::store_streaming(line + offset, v);
      lanes::stores_streamed();
      for (std::size_t i = 0; i < std::size(line); ++i) {
        const bool in = i >= offset && i < offset + n;
        const float want = in ? static_cast<float>(i - offset + 1) : -1.0f;
        if (line[i] != want) {
          failures += "width " + std::to_string(n) + " offset " + std::to_string(offset) +
                      " float " + std::to_string(i) + " holds " + std::to_string(line[i]) + "\n";
        }
      }
    }
  });
}

// pick and pick2 give lane k the lane its index names, the index taken modulo the lanes
// (one vector) or twice the lanes (the pair), on every path: indices reversed, all one
// lane, and past the end.
TEST(Lanes, PicksTakeTheLaneTheirIndexNames) {
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using I = lanes::IntOf<V>;
    constexpr std::int32_t n = static_cast<std::int32_t>(lanes::kWidth<V>);
    V a;
    V b;
    for (std::int32_t k = 0; k < n; ++k) {
      a[k] = static_cast<float>(10 + k);
      b[k] = static_cast<float>(100 + k);
    }
    const auto pair_lane = [&](std::int32_t e) { return e < n ? a[e] : b[e - n]; };
    const std::function<std::int32_t(std::int32_t)> orders[] = {
        [&](std::int32_t k) { return n - 1 - k; },
        [&](std::int32_t) { return 1; },
        [&](std::int32_t k) { return 3 * k + 5; },
        [&](std::int32_t k) { return 2 * n - 1 - k; },
    };
    for (std::size_t o = 0; o < std::size(orders); ++o) {
      I index;
      for (std::int32_t k = 0; k < n; ++k) index[k] = orders[o](k);
      const V one = lanes::pick(a, index);
      const V two = lanes::pick2(a, b, index);
      for (std::int32_t k = 0; k < n; ++k) {
        if (one[k] != a[index[k] % n] || two[k] != pair_lane(index[k] % (2 * n))) {
          failures += "width " + std::to_string(n) + " order " + std::to_string(o) + " lane " +
                      std::to_string(k) + "\n";
        }
      }
    }
  });
}

// widen gives each lane's double exactly, narrow rounds each back as a float cast does,
// and join puts the halves back in order, on every path; the floats are made from integer
// bits (normal, subnormal, signed zero, infinity, NaN), as the correctly rounded functions
// make theirs.
TEST(DoubleLanes, WidenNarrowAndJoinKeepEveryLane) {
  const std::uint32_t bits[] = {0x3F800000u, 0x3F8CCCCDu, 0x00000001u, 0x807FFFFFu,
                                0x80000000u, 0x00000000u, 0x7F7FFFFFu, 0xFF800000u,
                                0x7FC00001u, 0x3EAAAAABu, 0xC2F6E979u, 0x4B7FFFFFu,
                                0x33D6BF95u, 0x0DA5A5A5u, 0xBF000001u, 0x7F800000u};
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using I = lanes::IntOf<V>;
    using H = typename lanes::Lanes<V>::H;
    constexpr std::size_t n = lanes::kWidth<V>;
    for (std::size_t start = 0; start < 16; start += n) {
      I b;
      std::memcpy(&b, bits + start, sizeof b);
      // Through integer lanes, so that the floats are not known as floats.
      const V x = lanes::as<V>((b ^ 0x5A5A5A5A) ^ 0x5A5A5A5A);
      const auto d = lanes::widen(x);
      const V back = lanes::narrow<V>(d * 3.0);
      const V joined = lanes::join<V, H>(lanes::half<0>(x), lanes::half<1>(x));
      for (std::size_t k = 0; k < n; ++k) {
        const float xk = std::bit_cast<float>(bits[start + k]);
        const double dk = d.v[k / (n / 2)][k % (n / 2)];
        const float bk = back[k];
        const float jk = joined[k];
        if (std::bit_cast<std::uint64_t>(dk) != std::bit_cast<std::uint64_t>(double{xk}) ||
            std::bit_cast<std::uint32_t>(bk) !=
                std::bit_cast<std::uint32_t>(static_cast<float>(double{xk} * 3.0)) ||
            std::bit_cast<std::uint32_t>(jk) != bits[start + k]) {
          failures += "width " + std::to_string(n) + " lane " + std::to_string(start + k) + "\n";
        }
      }
    }
  });
}

// The square root of a float and of a double, on every path: the IEEE root, and for a
// negative input the NaN x86-64 makes, its sign set (AArch64's own has it clear), so that
// a result is the same bits on every processor.
TEST(Lanes, RootsAreTheSameBitsOnEveryProcessor) {
  const struct {
    std::uint32_t x;
    std::uint32_t root;
  } table[] = {
      {0x40800000u, 0x40000000u},  // 4
      {0x00000000u, 0x00000000u},  // +0
      {0x80000000u, 0x80000000u},  // -0 keeps its sign
      {0x7F800000u, 0x7F800000u},  // +inf
      {0xBF800000u, 0xFFC00000u},  // -1
      {0x80000001u, 0xFFC00000u},  // the negative subnormal nearest 0
      {0xFF800000u, 0xFFC00000u},  // -inf
      {0x7FC01234u, 0x7FC01234u},  // a NaN passes, its sign and payload kept
      {0xFFC01234u, 0xFFC01234u},
  };
  for (const auto& c : table) {
    // Read through a volatile, so that the compiler does not fold the roots.
    volatile std::uint32_t in = c.x;
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(in));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lanes::sqrt(x)), c.root) << std::hex << c.x;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(lanes::root(double{x}))), c.root)
        << std::hex << c.x;
    on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      V v;  // every lane x (a sum with +0 would turn -0 into +0)
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) v[k] = x;
      const V r = lanes::sqrt(v);
      const V rd = lanes::narrow<V>(lanes::root(lanes::widen(v)));
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
        if (std::bit_cast<std::uint32_t>(r[k]) != c.root ||
            std::bit_cast<std::uint32_t>(rd[k]) != c.root) {
          failures += "width " + std::to_string(lanes::kWidth<V>) + " input " +
                      std::to_string(c.x) + " lane " + std::to_string(k) + "\n";
        }
      }
    });
  }
}

TEST(Lanes, BytesWidenAndNarrowInOrder) {
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 200);  // 0 and 255 among them
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t n = lanes::kWidth<V>;
    lanes::IntOf<V> q[32 / n];
    lanes::widen_bytes<V>(bytes, q);
    std::uint8_t back[32] = {};
    lanes::narrow_bytes<V>(q, back);
    for (std::size_t i = 0; i < 32; ++i) {
      if (q[i / n][i % n] != bytes[i] || back[i] != bytes[i]) {
        failures += "width " + std::to_string(n) + " byte " + std::to_string(i) + "\n";
      }
    }
  });
}

// The sixteen-lane table reads, and on eight and sixteen lanes the comparisons into bits
// and the packing of the lanes a mask picks (every mask of eight lanes, where the table of
// orders could hold a wrong one).
TEST(Lanes, TablesAndPackedLanes) {
  alignas(64) float table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(i) * 1.5f + 0.25f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  on_every_vector_path([&](auto w, std::string& failures) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr int n = static_cast<int>(lanes::kWidth<V>);
    if constexpr (n == 16) {
      const lanes::Table16<16> t256 = lanes::load_table<16>(table);
      const lanes::Table16<8> t128 = lanes::load_table<8>(table);
      // Every entry in every lane, the lanes reading far apart.
      for (std::int32_t base = 0; base < 256; ++base) {
        lanes::I16 index;
        for (int k = 0; k < 16; ++k) index[k] = (base + 37 * k) & 255;
        const V wide = lanes::look_up(t256, index);
        const V narrow = lanes::look_up(t128, index & 127);
        for (int k = 0; k < 16; ++k) {
          if (wide[k] != table[index[k]] || narrow[k] != table[index[k] & 127]) {
            failures += "table entry " + std::to_string(index[k]) + "\n";
          }
        }
      }
    }
    if constexpr (n >= 8) {
      V a;
      for (int k = 0; k < n; ++k) a[k] = static_cast<float>(k) - 7.5f;
      a[3] = nan;
      a[n - 4] = -0.0f;
      const std::uint32_t below = lanes::below_bits(a, V{} + 0.0f);
      for (int k = 0; k < n; ++k) {
        if (((below >> k) & 1u) != (a[k] < 0.0f ? 1u : 0u)) {
          failures += "below, lane " + std::to_string(k) + "\n";
        }
      }
      std::vector<std::uint32_t> masks = {0x0000u, 0xFFFFu, 0x0001u, 0x8000u, 0x5555u, 0xA0F1u};
      if (n == 8) {
        masks.clear();
        for (std::uint32_t m = 0; m < 256; ++m) masks.push_back(m);
      }
      for (const std::uint32_t mask : masks) {
        const V packed = lanes::compress(a + 100.0f, mask);
        alignas(64) float stored[16];
        lanes::store(stored, packed);
        const V back = lanes::expand(V{} - 1.0f, mask, stored);
        int next = 0;
        for (int k = 0; k < n; ++k) {
          const bool picked = ((mask >> k) & 1u) != 0;
          const float want = picked ? a[k] + 100.0f : -1.0f;
          const bool same = std::bit_cast<std::uint32_t>(back[k]) == std::bit_cast<std::uint32_t>(want);
          if (picked && std::bit_cast<std::uint32_t>(stored[next++]) != std::bit_cast<std::uint32_t>(want)) {
            failures += "compress, mask " + std::to_string(mask) + " lane " + std::to_string(k) + "\n";
          }
          if (!same) {
            failures += "expand, mask " + std::to_string(mask) + " lane " + std::to_string(k) + "\n";
          }
        }
        for (int k = next; k < n; ++k) {
          if (std::bit_cast<std::uint32_t>(stored[k]) != 0u) {
            failures += "compress leaves a lane after the last\n";
          }
        }
      }
    }
  });
}

}  // namespace

}  // namespace kinoro
