#!/usr/bin/env python3
"""Prints the polynomial coefficients of third_angle.h (fast form, doubles) and
third_angle.cpp (exact form, long doubles), fitted with mpmath at 256 bits:

  asin(x) = x (1 + t P(t)), t = x^2 in [0, 1/4]  (|x| <= 1/2)
  sin(q)  = q (1 + s S(s)), s = q^2 in [0, 0.275] (|q| <= 0.5236, past asin(1)/3)

Each line also gives the fit's largest error on its interval.

    python3 third_angle_coefficients.py
"""
import mpmath as mp

mp.mp.prec = 256


def p_asin(t):
    if t == 0:
        return mp.mpf(1) / 6
    x = mp.sqrt(t)
    return (mp.asin(x) - x) / (t * x)


def s_sin(s):
    if s == 0:
        return mp.mpf(-1) / 6
    q = mp.sqrt(s)
    return (mp.sin(q) - q) / (s * q)


def hex_long_double(v):
    # v rounded to the 64 significant bits of an x87 long double, as a hex literal.
    with mp.workprec(64):
        r = +v
    sign = '-' if r < 0 else ''
    man, exp = abs(r).man_exp
    return '%s0x%xp%dL' % (sign, int(man), int(exp))


def fit(name, f, end, count, fmt):
    coeffs, err = mp.chebyfit(f, [0, end], count, error=True)
    coeffs = list(reversed(coeffs))  # lowest degree first
    print('// %s: %d coefficients, fit error %s (2^%.1f)' %
          (name, count, mp.nstr(err, 3), float(mp.log(err, 2))))
    print('{' + ', '.join(fmt(c) for c in coeffs) + '}')


print('// pi/2: double %s, long double %s' % (float(mp.pi / 2).hex(), hex_long_double(mp.pi / 2)))
fit('fast P', p_asin, mp.mpf(1) / 4, 9, lambda c: float(c).hex())
fit('fast S', s_sin, mp.mpf('0.275'), 4, lambda c: float(c).hex())
fit('exact P', p_asin, mp.mpf(1) / 4, 16, hex_long_double)
fit('exact S', s_sin, mp.mpf('0.275'), 8, hex_long_double)
