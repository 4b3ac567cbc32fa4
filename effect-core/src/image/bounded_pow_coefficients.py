#!/usr/bin/env python3
"""Prints the tables and coefficients of kinoro/image/bounded_pow.h for x^0.55f,
computed with mpmath at 256 bits, and the fit's largest error.

x = 2^k m splits as the noise's logarithm splits it (kinoro/noise/log_cos.h): m in
[0.699, 1.398) in sixteen intervals by the four bits of the float below the exponent,
interval j with an inverse 1/c_j of 21 significant bits (1 for the interval holding 1), so
that r = m (1/c_j) - 1 is exact in a double. Then x^y = 2^(y k) c_j^y (1 + r)^y with
2^(y k) for sixteen k from FIRST_K on, c_j^y as doubles, and (1 + r)^y = 1 + r P(r).

    python3 bounded_pow_coefficients.py
"""
import struct

import mpmath as mp

mp.mp.prec = 256

LOG_OFFSET = 0x3F330000
FIRST_K = -14
P_COUNT = 7
Y = mp.mpf(struct.unpack('<f', struct.pack('<f', 0.55))[0])


def from_bits(b):
    return mp.mpf(struct.unpack('<f', struct.pack('<I', b))[0])


def rounded(v, bits):
    with mp.workprec(bits):
        return +v


def chebyshev(f, a, b, n):
    """The polynomial of n coefficients (lowest first) through f at n Chebyshev nodes."""
    xs = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (2 * k + 1) / (2 * n)) for k in range(n)]
    rows = mp.matrix([[x ** i for i in range(n)] for x in xs])
    c = mp.lu_solve(rows, mp.matrix([f(x) for x in xs]))
    return [float(c[i]) for i in range(n)]  # rounded to doubles


def show(name, values):
    print('inline constexpr double %s[%d] = {%s};' %
          (name, len(values), ', '.join(float(v).hex() for v in values)))


inverse, r_max = [], mp.mpf(0)
for j in range(16):
    lo = from_bits(LOG_OFFSET + j * 2 ** 19)
    hi = from_bits(LOG_OFFSET + (j + 1) * 2 ** 19)
    inv = mp.mpf(1) if lo <= 1 < hi else rounded(2 / (lo + hi), 21)
    inverse.append(inv)
    r_max = max(r_max, abs(lo * inv - 1), abs(hi * inv - 1))


def p(r):  # ((1 + r)^y - 1) / r, by its series next to 0
    if abs(r) < mp.mpf(2) ** -60:
        return Y + Y * (Y - 1) / 2 * r
    return ((1 + r) ** Y - 1) / r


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
