#!/usr/bin/env python3
"""Prints the tables and polynomial coefficients of the fast forms in
kinoro/noise/log_cos.h, computed with mpmath at 256 bits, and each fit's largest error.

The logarithm: x = 2^k m, m in [0.699, 1.398) split into sixteen intervals by the four
bits of the float below the exponent (counted from 0x3F330000). Interval j keeps an
inverse 1/c rounded to 21 significant bits (so that m / c - 1 = m * (1/c) - 1 is exact
in a double; 1 exactly for the interval holding 1) and log c = -log(1/c) as a double;
log(1 + r) = r + r^2 Q(r) for |r| below the largest |m / c - 1|.

The logarithm's wide form, which the lanes that read their tables from memory take (one,
four and eight): 512 intervals of m by the nine bits below the exponent, counted from
0x3F32E000 so that 1 lies in the middle of its interval (whose inverse is 1); |r| is
then at most 2^-10 and Q needs three coefficients.

The cosine's wide form, for the same lanes: x = j pi/32 + d, |d| <= pi/64, from a table
of 64 angles, where Pc and Ps need three coefficients each instead of four.

The cosine: x = j pi/8 + d, |d| <= pi/16, with cos and sin of j pi/8 (j mod 16) as
doubles (0 and +-1 exact) and cos d = 1 + s Pc(s), sin d = d + d s Ps(s), s = d^2.

    python3 log_cos_coefficients.py
"""
import os
import struct

import mpmath as mp

mp.mp.prec = 256

LOG_OFFSET = 0x3F330000
Q_COUNT = 6
WIDE_BITS = 9
WIDE_OFFSET = 0x3F330000 - 2 ** (22 - WIDE_BITS)
WIDE_Q_COUNT = 3
WIDE_COS_STEPS = 64  # angles j 2 pi / 64
WIDE_P_COUNT = 3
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


def log_intervals(bits=4, offset=LOG_OFFSET):
    """The logarithm's intervals: each inverse 1/c and the largest |m / c - 1|."""
    inverse, r_max = [], mp.mpf(0)
    width = 2 ** (23 - bits)
    for j in range(2 ** bits):
        lo = from_bits(offset + j * width)
        hi = from_bits(offset + (j + 1) * width)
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

    def fit_q(r_max, count, form):
        """Q's coefficients for |r| <= r_max, with the fit's error printed."""
        r_end = r_max * (1 + mp.mpf(2) ** -30)
        c = chebyshev(q, -r_end, r_end, count)
        print('// %s|r| <= %s; Q: %d coefficients, error relative to log(1 + r) 2^%.1f' %
              (form, mp.nstr(r_max, 6), count,
               float(mp.log(largest(q, c, -r_end, r_end, lambda r: abs(r)), 2))))
        return c

    kq = fit_q(r_max, Q_COUNT, '')
    show('kLogInverse', inverse)
    show('kLogC', log_c)
    show('kQ', kq)

    # The wide form: its pairs {1/c, log c}, for kinoro/noise/log_wide_table.inc.
    wide, wide_r = log_intervals(WIDE_BITS, WIDE_OFFSET)
    show('kQWide', fit_q(wide_r, WIDE_Q_COUNT, 'Wide form: '))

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

    # The cosine's wide form.
    step = 2 * mp.pi / WIDE_COS_STEPS
    step_high = rounded(step, 44)
    print('inline constexpr double kWideStepsOverAngle = %s;' % float(1 / step).hex())
    print('inline constexpr double kWideStep[2] = {%s, %s};' %
          (float(step_high).hex(), float(step - step_high).hex()))
    wide_s_end = (step / 2 * (1 + mp.mpf(2) ** -30)) ** 2
    wpc = chebyshev(pc, 0, wide_s_end, WIDE_P_COUNT)
    wps = chebyshev(ps, 0, wide_s_end, WIDE_P_COUNT)
    print('// Wide form: Pc: %d coefficients, error in cos d 2^%.1f; Ps: %d, relative error in '
          'sin d 2^%.1f' %
          (WIDE_P_COUNT, float(mp.log(largest(pc, wpc, 0, wide_s_end, lambda s: s), 2)),
           WIDE_P_COUNT, float(mp.log(largest(ps, wps, 0, wide_s_end, lambda s: s), 2))))
    show('kPcWide', wpc)
    show('kPsWide', wps)

    # The wide forms' tables, for log_cos.cpp.
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'log_cos_wide_tables.inc'),
              'w') as out:
        out.write('// The wide forms\' tables, written by log_cos_coefficients.py: {1/c, log c} of the\n'
                  '// logarithm\'s intervals, and {cos, sin} of the cosine\'s angles.\n')
        out.write('alignas(64) const double kLogWide[%d][2] = {\n' % len(wide))
        for inv in wide:
            out.write('    {%s, %s},\n' % (float(inv).hex(), float(-mp.log(inv)).hex()))
        out.write('};\nalignas(64) const double kCosWide[%d][2] = {\n' % WIDE_COS_STEPS)
        for j in range(WIDE_COS_STEPS):
            out.write('    {%s, %s},\n' % (float(exact(mp.cos(j * step))).hex(),
                                            float(exact(mp.sin(j * step))).hex()))
        out.write('};\n')


if __name__ == '__main__':
    main()
