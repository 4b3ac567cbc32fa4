#!/usr/bin/env python3
"""Prints the tables and coefficients of kinoro/image/bounded_pow.h for x^0.55f and
x^0.6f, computed with mpmath at 256 bits, and each fit's largest error.

x = 2^k m splits as the noise's logarithm splits it (its intervals and helpers come from
../noise/log_cos_coefficients.py): m in [0.699, 1.398) in sixteen intervals, interval j
with an inverse 1/c_j of 21 significant bits, so that r = m (1/c_j) - 1 is exact in a
double. Then x^y = 2^(y k) c_j^y (1 + r)^y with 2^(y k) for the k from FIRST_K on (a
table of 16 or 32 doubles, indexed by the low bits of k - FIRST_K), c_j^y as doubles, and
(1 + r)^y = 1 + r P(r). A zero's k - FIRST_K falls on the table's slot (-1023 - FIRST_K)
mod its size; when that slot lies past the binades taken it holds 0, so that a zero's
power comes out +0 from the same arithmetic.

The wide form, which the lanes that read their tables from memory take (one, four and
eight), splits x as the logarithm's wide form does: 512 intervals, 1 in the middle of
its own, |r| below 2^-10, so that P needs fewer coefficients. Its pairs {1/c_j, c_j^y}
go to bounded_pow_wide_tables.inc.

    python3 bounded_pow_coefficients.py
"""
import os
import struct
import sys

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'noise'))
from log_cos_coefficients import WIDE_BITS, WIDE_OFFSET, chebyshev, log_intervals, show  # noqa: E402

mp.mp.prec = 256

# (the exponent's name, y as a float, FIRST_K, the table's size, the binades taken, the
# coefficients of P, and of the wide form's P)
EXPONENTS = [('0.55', 0.55, -14, 16, 16, 5, 3), ('0.6', 0.6, -30, 32, 31, 7, 4)]


def fit_p(y, r_max, p_count, form, name):
    """P for (1 + r)^y = 1 + r P(r) over |r| <= r_max, and its error printed."""
    def p(r):  # ((1 + r)^y - 1) / r, by its series next to 0
        if abs(r) < mp.mpf(2) ** -60:
            return y + y * (y - 1) / 2 * r
        return ((1 + r) ** y - 1) / r

    r_end = r_max * (1 + mp.mpf(2) ** -30)
    kp = chebyshev(p, -r_end, r_end, p_count)
    worst = mp.mpf(0)
    for i in range(4001):
        r = -r_end + 2 * r_end * i / 4000
        s = mp.mpf(0)
        for c in reversed(kp):
            s = s * r + mp.mpf(c)
        worst = max(worst, abs(r * (s - p(r))) / (1 + r) ** y)
    print('// %sx^%s: |r| <= %s; P: %d coefficients, error relative to (1 + r)^y 2^%.1f' %
          (form, name, mp.nstr(r_max, 6), p_count, float(mp.log(worst, 2))))
    return kp


def exponent(name, y_float, first_k, size, binades, p_count, wide_count, out):
    y = mp.mpf(struct.unpack('<f', struct.pack('<f', y_float))[0])
    inverse, r_max = log_intervals()
    kp = fit_p(y, r_max, p_count, '', name)
    show('cPow', [(1 / inv) ** y for inv in inverse])
    scale = [mp.mpf(0)] * size
    for k in range(first_k, first_k + binades):
        scale[(k - first_k) % size] = mp.mpf(2) ** (y * k)
    zero_slot = (-1023 - first_k) % size
    assert binades == size or zero_slot >= binades
    show('scale', scale)
    show('p', kp)
    # The wide form: its P, and its pairs {1/c_j, c_j^y}.
    wide, wide_r = log_intervals(WIDE_BITS, WIDE_OFFSET)
    show('pWide', fit_p(y, wide_r, wide_count, 'Wide form: ', name))
    out.write('alignas(64) const double kPowWide%s[%d][2] = {\n' % (name.replace('.', '_'), len(wide)))
    for inv in wide:
        out.write('    {%s, %s},\n' % (float(inv).hex(), float((1 / inv) ** y).hex()))
    out.write('};\n')


def main():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           'bounded_pow_wide_tables.inc'), 'w') as out:
        out.write('// The wide forms\' tables, written by bounded_pow_coefficients.py: {1/c, c^y} of\n'
                  '// the logarithm\'s wide intervals, for each exponent.\n')
        for e in EXPONENTS:
            exponent(*e, out)


if __name__ == '__main__':
    main()
