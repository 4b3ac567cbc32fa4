#!/usr/bin/env python3
"""Prints the tables and polynomial coefficients of the fast forms in
kinoro/noise/log_cos.h, computed with mpmath at 256 bits, and each fit's largest error.

The logarithm: x = 2^k m, m in [0.699, 1.398) split into sixteen intervals by the four
bits of the float below the exponent (counted from 0x3F330000). Interval j keeps an
inverse 1/c rounded to 21 significant bits (so that m / c - 1 = m * (1/c) - 1 is exact
in a double; 1 exactly for the interval holding 1) and log c = -log(1/c) as a double;
log(1 + r) = r + r^2 Q(r) for |r| below the largest |m / c - 1|.

The cosine: x = j pi/8 + d, |d| <= pi/16, with cos and sin of j pi/8 (j mod 16) as
doubles (0 and +-1 exact) and cos d = 1 + s Pc(s), sin d = d + d s Ps(s), s = d^2.

    python3 log_cos_coefficients.py
"""
import struct

import mpmath as mp

mp.mp.prec = 256

LOG_OFFSET = 0x3F330000
Q_COUNT = 6
PC_COUNT = 4
PS_COUNT = 4


def from_bits(b):
    return mp.mpf(struct.unpack('<f', struct.pack('<I', b))[0])


def rounded(v, bits):
    """v rounded to `bits` significant bits."""
    with mp.workprec(bits):
        return +v


def chebyshev(f, a, b, n):
    """The polynomial of n coefficients (lowest first) through f at n Chebyshev nodes."""
    xs = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (2 * k + 1) / (2 * n)) for k in range(n)]
    rows = mp.matrix([[x ** i for i in range(n)] for x in xs])
    c = mp.lu_solve(rows, mp.matrix([f(x) for x in xs]))
    return [float(c[i]) for i in range(n)]  # rounded to doubles


def largest(f, c, a, b, weight, samples=4000):
    worst = mp.mpf(0)
    for k in range(samples + 1):
        x = a + (b - a) * k / samples
        p = mp.mpf(0)
        for ci in reversed(c):
            p = p * x + mp.mpf(ci)
        worst = max(worst, abs(p - f(x)) * weight(x))
    return worst


def show(name, values):
    print('inline constexpr double %s[%d] = {%s};' %
          (name, len(values), ', '.join(float(v).hex() for v in values)))


def log_intervals():
    """The logarithm's intervals: each inverse 1/c and the largest |m / c - 1|."""
    inverse, r_max = [], mp.mpf(0)
    for j in range(16):
        lo = from_bits(LOG_OFFSET + j * 2 ** 19)
        hi = from_bits(LOG_OFFSET + (j + 1) * 2 ** 19)
        inv = mp.mpf(1) if lo <= 1 < hi else rounded(2 / (lo + hi), 21)
        inverse.append(inv)
        r_max = max(r_max, abs(lo * inv - 1), abs(hi * inv - 1))
    return inverse, r_max


def main():
    inverse, r_max = log_intervals()
    log_c = [-mp.log(inv) for inv in inverse]

    def q(r):  # (log(1 + r) - r) / r^2, by its series next to 0
        if abs(r) < mp.mpf(2) ** -60:
            return -mp.mpf(1) / 2 + r / 3 - r * r / 4
        return (mp.log1p(r) - r) / (r * r)

    r_end = r_max * (1 + mp.mpf(2) ** -30)
    kq = chebyshev(q, -r_end, r_end, Q_COUNT)
    print('// |r| <= %s; Q: %d coefficients, error relative to log(1 + r) 2^%.1f' %
          (mp.nstr(r_max, 6), Q_COUNT,
           float(mp.log(largest(q, kq, -r_end, r_end, lambda r: abs(r)), 2))))
    show('kLogInverse', inverse)
    show('kLogC', log_c)
    show('kQ', kq)

    # The cosine.
    eighth = mp.pi / 8
    high = rounded(eighth, 44)
    print('inline constexpr double kEightOverPi = %s;' % float(1 / eighth).hex())
    print('inline constexpr double kEighthPi[2] = {%s, %s};' %
          (float(high).hex(), float(eighth - high).hex()))
    cos_j = [mp.cos(j * eighth) for j in range(16)]
    sin_j = [mp.sin(j * eighth) for j in range(16)]
    exact = lambda v: mp.mpf(0) if abs(v) < mp.mpf(2) ** -200 else v
    show('kCosJ', [exact(v) for v in cos_j])
    show('kSinJ', [exact(v) for v in sin_j])

    s_end = (mp.pi / 16 * (1 + mp.mpf(2) ** -30)) ** 2

    def pc(s):
        if s < mp.mpf(2) ** -60:
            return -mp.mpf(1) / 2 + s / 24
        return (mp.cos(mp.sqrt(s)) - 1) / s

    def ps(s):
        if s < mp.mpf(2) ** -60:
            return -mp.mpf(1) / 6 + s / 120
        d = mp.sqrt(s)
        return (mp.sin(d) - d) / (d * s)

    kpc = chebyshev(pc, 0, s_end, PC_COUNT)
    kps = chebyshev(ps, 0, s_end, PS_COUNT)
    print('// Pc: %d coefficients, error in cos d 2^%.1f; Ps: %d, relative error in sin d 2^%.1f' %
          (PC_COUNT, float(mp.log(largest(pc, kpc, 0, s_end, lambda s: s), 2)), PS_COUNT,
           float(mp.log(largest(ps, kps, 0, s_end, lambda s: s), 2))))
    show('kPc', kpc)
    show('kPs', kps)


if __name__ == '__main__':
    main()
