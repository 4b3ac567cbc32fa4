// The scalar and batch forms of the powers, and the choice of lanes.

#include "kinoro/image/transfer_pow.h"

#include "kinoro/image/color.h"

namespace kinoro::color {
namespace {

using transfer_pow::Exponent;
using transfer_pow::pow_lanes;

void pow_batch(const Exponent& e, const float* in, float* out, std::size_t n) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::map<typename decltype(w)::type>(
        in, out, n, [&](auto x) __attribute__((always_inline)) { return pow_lanes(x, e); });
  });
}

}  // namespace

void srgb_round_trip(float* samples, std::size_t n) {
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    lanes::map<typename decltype(w)::type>(
        samples, samples, n, [](auto x) __attribute__((always_inline)) { return srgb_round_trip_lanes(x); });
  });
}

namespace transfer_pow {
void pow_exact_each(const Exponent& e, const float* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = pow_exact(in[i], e);
}
}  // namespace transfer_pow

float pow_2_4(float x) { return pow_lanes(x, transfer_pow::k_decode); }
float pow_inv_2_4(float x) { return pow_lanes(x, transfer_pow::k_encode); }
float pow_0_55(float x) { return pow_lanes(x, transfer_pow::k_0_55); }
float pow_0_6(float x) { return pow_lanes(x, transfer_pow::k_0_6); }

void pow_2_4(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_decode, in, out, n);
}
void pow_inv_2_4(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_encode, in, out, n);
}
void pow_0_55(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_0_55, in, out, n);
}
void pow_0_6(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_0_6, in, out, n);
}

}  // namespace kinoro::color
