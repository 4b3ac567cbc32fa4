#!/usr/bin/env python3
"""Prints the tables and coefficients of kinoro/image/bounded_pow.h for x^0.55f,
computed with mpmath at 256 bits, and the fit's largest error.

x = 2^k m splits as the noise's logarithm splits it (its intervals and helpers come from
../noise/log_cos_coefficients.py): m in [0.699, 1.398) in sixteen intervals, interval j
with an inverse 1/c_j of 21 significant bits, so that r = m (1/c_j) - 1 is exact in a
double. Then x^y = 2^(y k) c_j^y (1 + r)^y with 2^(y k) for sixteen k from FIRST_K on,
c_j^y as doubles, and (1 + r)^y = 1 + r P(r).

    python3 bounded_pow_coefficients.py
"""
import os
import struct
import sys

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'noise'))
from log_cos_coefficients import chebyshev, log_intervals, show  # noqa: E402

mp.mp.prec = 256

FIRST_K = -14
P_COUNT = 7
Y = mp.mpf(struct.unpack('<f', struct.pack('<f', 0.55))[0])


def p(r):  # ((1 + r)^y - 1) / r, by its series next to 0
    if abs(r) < mp.mpf(2) ** -60:
        return Y + Y * (Y - 1) / 2 * r
    return ((1 + r) ** Y - 1) / r


inverse, r_max = log_intervals()
r_end = r_max * (1 + mp.mpf(2) ** -30)
kp = chebyshev(p, -r_end, r_end, P_COUNT)
worst = mp.mpf(0)
for i in range(4001):
    r = -r_end + 2 * r_end * i / 4000
    s = mp.mpf(0)
    for c in reversed(kp):
        s = s * r + mp.mpf(c)
    worst = max(worst, abs(r * (s - p(r))) / (1 + r) ** Y)
print('// |r| <= %s; P: %d coefficients, error relative to (1 + r)^y 2^%.1f' %
      (mp.nstr(r_max, 6), P_COUNT, float(mp.log(worst, 2))))
show('kCPow', [(1 / inv) ** Y for inv in inverse])
show('kScale', [mp.mpf(2) ** (Y * k) for k in range(FIRST_K, FIRST_K + 16)])
show('kP', kp)
