#!/usr/bin/env python3
"""Independent models of the curve key operations, for the key tests.

  curve_key_oracles.py smooth BIAS LOOPED t0 v0 t1 v1 ...
      prints the smoothed slope of every key, one per line (numpy): an end
      key takes its segment's slope, a middle key (1 - bias)/2 of the next
      segment's plus (1 + bias)/2 of the previous one's, a gap of 0.00001 or
      less counting as slope 0; looped, every key takes the middle rule with
      key n - 2 before key 0 and key 1 after the last.
  curve_key_oracles.py split t0 y0 m0 t1 y1 m1 TIME...
      prints "value slope" of scipy's CubicHermiteSpline at each time.
"""
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline


def segment(t, v, a, b):
    dt = t[b] - t[a]
    return 0.0 if abs(dt) <= 1e-5 else (v[b] - v[a]) / dt


def smooth(bias, looped, t, v):
    n = len(t)
    out = np.zeros(n)
    for i in range(n):
        if looped:
            prev = n - 2 if i == 0 else i - 1
            nxt = 1 if i == n - 1 else i + 1
        elif i == 0:
            out[i] = segment(t, v, 0, 1)
            continue
        elif i == n - 1:
            out[i] = segment(t, v, i - 1, i)
            continue
        else:
            prev, nxt = i - 1, i + 1
        p = segment(t, v, prev, i)
        q = segment(t, v, i, nxt)
        out[i] = (1 - bias) / 2 * q + (1 + bias) / 2 * p
    return out


def main():
    mode = sys.argv[1]
    numbers = [float(x) for x in sys.argv[2:]]
    if mode == "smooth":
        bias, looped = numbers[0], numbers[1] != 0
        pairs = np.array(numbers[2:], dtype=np.float64).reshape(-1, 2)
        for slope in smooth(bias, looped, pairs[:, 0], pairs[:, 1]):
            print(repr(float(slope)))
    elif mode == "split":
        t0, y0, m0, t1, y1, m1 = numbers[:6]
        spline = CubicHermiteSpline([t0, t1], [y0, y1], [m0, m1])
        derivative = spline.derivative()
        for time in numbers[6:]:
            print(repr(float(spline(time))), repr(float(derivative(time))))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
