#pragma once
// Where a steady motion of `hz` cycles per second stands at a whole frame t of a stream of
// `rate` frames per second: t·hz/rate, split into whole cycles and the fraction of one.
//
// Both floats are binary fractions, so hz/rate is a ratio of whole numbers N/D, and the
// place is kept in whole numbers: t·N = cycles·D + rem, 0 <= rem < D. It is exact at every
// frame of a 64-bit stream, where t/rate worked out in single precision first loses its
// fine steps and, past 2^24 frames, holds still for 2, 4, ... frames at a time. The whole
// cycles wrap modulo 2^32, as lattice coordinates do.

#include <cstdint>

namespace kinoro::audio {

class FramePhase {
 public:
  // The motion of `hz` at `rate`. A motion that is not finite or not above 0, a rate that
  // is not finite or not above 0, and a ratio below about 2^-100 (which moves less than
  // 2^-30 of a cycle in 2^64 frames) stand still at 0.
  FramePhase(float hz, float rate);

  // Stands at frame t.
  void seek(std::uint64_t t);
  // Moves on to the next frame.
  void step() {
    rem_ += stepRem_;
    cycles_ += stepCycles_;
    if (rem_ >= den_) {
      rem_ -= den_;
      ++cycles_;
    }
  }

  // Whole cycles before the frame, modulo 2^32.
  std::uint32_t cycles() const { return cycles_; }
  // The fraction of a cycle, rem / D in single precision: the correctly rounded quotient
  // when D is below 2^24, else within a unit of its last place. It may round up to 1.
  float fraction() const {
    if (den_ < kExactFloat) {
      return static_cast<float>(static_cast<std::uint32_t>(rem_)) / denFloat_;
    }
    if ((den_ >> 64) == 0) {
      return static_cast<float>(static_cast<double>(static_cast<std::uint64_t>(rem_)) / denDouble_);
    }
    return static_cast<float>(static_cast<double>(rem_) / denDouble_);
  }
  // The fewest frames that hold a whole number of cycles, or 0 when that is beyond 2^63.
  std::uint64_t period() const;

 private:
  using U128 = unsigned __int128;
  static constexpr U128 kExactFloat = U128{1} << 24;

  U128 den_ = 1;                  // D
  float denFloat_ = 1.0f;         // D as a float, exact when D is below 2^24
  double denDouble_ = 1.0;        // D as a double
  U128 modulus_ = 0;              // D·2^32 when below 2^128, else 0 (t·N stays below D)
  U128 numMod_ = 0;               // N modulo D·2^32, below 2^56
  U128 stepRem_ = 0;              // N modulo D
  std::uint32_t stepCycles_ = 0;  // floor(N / D) modulo 2^32
  U128 rem_ = 0;
  std::uint32_t cycles_ = 0;
};

}  // namespace kinoro::audio
