#!/usr/bin/env python3
"""Prints the constants of kinoro/noise/sin_tanh.h (fast form, doubles) and
sin_tanh.cpp (exact form), computed with mpmath at 512 bits:

  sin(pi y / 2) = y S(y^2), cos(pi y / 2) = C(y^2), y^2 in [0, 0.2502]
  e^r - 1 = r + r^2 P(r), r in [-0.3467, 0.3467]
  2/pi in three doubles (the first two with 29 significant bits) and its first 320 bits,
  ln 2 in two parts (the first with 40 significant bits), pi/2 in two long doubles.

Each fit line also gives the fit's largest error on its interval.

    python3 sin_tanh_coefficients.py
"""
import mpmath as mp

mp.mp.prec = 512


def s_sin(t):
    if t == 0:
        return mp.pi / 2
    y = mp.sqrt(t)
    return mp.sin(mp.pi / 2 * y) / y


def c_cos(t):
    return mp.cos(mp.pi / 2 * mp.sqrt(t))


def p_expm1(r):
    if r == 0:
        return mp.mpf(1) / 2
    return (mp.expm1(r) - r) / (r * r)


def fit(name, f, lo, hi, count):
    coeffs, err = mp.chebyfit(f, [lo, hi], count, error=True)
    coeffs = list(reversed(coeffs))  # lowest degree first
    print('// %s: %d coefficients, fit error 2^%.1f' % (name, count, float(mp.log(err, 2))))
    print('{' + ', '.join(float(c).hex() for c in coeffs) + '}')


def rounded(v, bits):
    step = mp.mpf(2) ** (mp.floor(mp.log(abs(v), 2)) - bits + 1)
    return mp.nint(v / step) * step


def hex_long_double(v):
    # v rounded to the 64 significant bits of an x87 long double, as a hex literal.
    exp = int(mp.floor(mp.log(abs(v), 2))) - 63
    man = int(mp.nint(v / mp.mpf(2) ** exp))
    return '%s0x%xp%dL' % ('-' if man < 0 else '', abs(man), exp)


fit('S', s_sin, 0, mp.mpf('0.2502'), 8)
fit('C', c_cos, 0, mp.mpf('0.2502'), 8)
fit('P', p_expm1, -mp.mpf('0.3467'), mp.mpf('0.3467'), 11)
two_over_pi = 2 / mp.pi
c0 = rounded(two_over_pi, 29)
c1 = rounded(two_over_pi - c0, 29)
print('// 2/pi: %s, %s, %s' % (float(c0).hex(), float(c1).hex(), float(two_over_pi - c0 - c1).hex()))
bits = int(mp.floor(two_over_pi * mp.mpf(2) ** 320))
print('// 2/pi bits: ' + ', '.join('0x%016XULL' % ((bits >> (64 * (4 - i))) & (2**64 - 1))
                                   for i in range(5)))
ln2 = mp.log(2)
ln2_hi = rounded(ln2, 40)
print('// 1/ln 2: %s; ln 2: %s, %s' % (float(1 / ln2).hex(), float(ln2_hi).hex(),
                                        float(ln2 - ln2_hi).hex()))
print('// long double 1/ln 2: %s; ln 2: %s, %s' % (hex_long_double(1 / ln2),
                                                  hex_long_double(ln2_hi),
                                                  hex_long_double(ln2 - ln2_hi)))
with mp.workprec(64):
    half_pi = +(mp.pi / 2)
print('// long double pi/2: %s, %s' % (hex_long_double(mp.pi / 2),
                                       hex_long_double(mp.pi / 2 - half_pi)))
