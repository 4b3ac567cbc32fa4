// A steady motion's place at whole frames, in whole-number arithmetic.

#include "frame_phase.h"

#include <bit>
#include <cmath>
#include <limits>

namespace kinoro::audio {

namespace {

// v = m·2^e with m odd, for a finite v above 0 (subnormals included).
struct Binary {
  std::uint32_t m;
  int e;
};

Binary binary(float v) {
  int e = 0;
  const float f = std::frexp(v, &e);  // v = f·2^e, f in [0.5, 1)
  auto m = static_cast<std::uint32_t>(std::ldexp(f, 24));
  const int zeros = std::countr_zero(m);
  return {m >> zeros, e - 24 + zeros};
}

bool positive_finite(float v) { return v > 0.0f && v <= std::numeric_limits<float>::max(); }

int bit_width(unsigned __int128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

}  // namespace

FramePhase::FramePhase(float hz, float rate) {
  if (!positive_finite(hz) || !positive_finite(rate)) return;
  const Binary n = binary(hz);
  const Binary d = binary(rate);
  // hz / rate = n.m·2^shift / den_.
  int shift = n.e - d.e;
  if (shift >= 0) {
    den_ = d.m;
  } else {
    if (std::bit_width(d.m) - shift > 127) return;
    den_ = static_cast<U128>(d.m) << -shift;
    shift = 0;
  }
  if (bit_width(den_) <= 96) modulus_ = den_ << 32;
  // N = n.m·2^shift modulo D·2^32, doubling one bit at a time: D is below 2^24 when shift
  // is above 0, so every value stays below 2^57.
  U128 num = n.m;
  if (modulus_ != 0) num %= modulus_;
  for (int i = 0; i < shift; ++i) {
    num <<= 1;
    if (num >= modulus_) num -= modulus_;
  }
  denFloat_ = static_cast<float>(den_);
  denDouble_ = static_cast<double>(den_);
  numMod_ = num;
  stepCycles_ = static_cast<std::uint32_t>(num / den_);
  stepRem_ = num % den_;
}

void FramePhase::seek(std::uint64_t t) {
  // t·N modulo D·2^32: below 2^120, as numMod_ is below 2^56. Without a modulus D is at
  // least 2^96 and N below 2^24, so t·N is below D already.
  U128 x = static_cast<U128>(t) * numMod_;
  if (modulus_ != 0) x %= modulus_;
  cycles_ = static_cast<std::uint32_t>(x / den_);
  rem_ = x % den_;
}

std::uint64_t FramePhase::period() const {
  // D / gcd(N, D), and gcd(N, D) = gcd(N mod D, D).
  U128 a = den_, b = stepRem_;
  while (b != 0) {
    const U128 r = a % b;
    a = b;
    b = r;
  }
  const U128 p = den_ / a;
  return p >> 63 ? 0 : static_cast<std::uint64_t>(p);
}

}  // namespace kinoro::audio
