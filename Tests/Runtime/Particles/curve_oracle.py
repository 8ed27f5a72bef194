#!/usr/bin/python3
"""The particle curves' reference, for the curve tests.

Reads cases from standard input, one a line:
    <scalar> <state> <max keys> | <min keys>
where keys are "time,value,inSlope,outSlope" separated by spaces. Writes one
line per case: the integral's (min, max) over t in [0, 1], the double
integral's (min, max) over t = 0.05, 0.10 ... 1.0 (both starting from 0),
the values at t = 0.1, 0.5, 0.9 of the max member. Curves are cubic Hermite
segments (scipy's CubicHermiteSpline, integrated with .antiderivative()),
constant before the first and after the last key.

A line "roots a b c d" instead prints the real roots of the cubic that
numpy.roots finds (imaginary part below 1e-9), ascending; a line
"random <seed> <count>" prints that many draws of the particle generator
(xorshift128 seeded word by word with 1812433253), one a line.
"""
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline


class Member:
    def __init__(self, keys, scalar):
        # (start, end, spline or None, constant) in absolute time
        self.pieces = []
        keys = [(t, v * scalar, i * scalar, o * scalar) for (t, v, i, o) in keys]
        if len(keys) < 2:
            self.pieces.append((0.0, 1.0, None, keys[0][1] if keys else 0.0))
            return
        first, last = keys[0], keys[-1]
        if first[0] > 0.0:
            self.pieces.append((0.0, first[0], None, first[1]))
        for a, b in zip(keys, keys[1:]):
            spline = CubicHermiteSpline([a[0], b[0]], [a[1], b[1]], [a[3], b[2]])
            forms = (spline, spline.antiderivative(1), spline.antiderivative(2))
            self.pieces.append((a[0], b[0], forms, None))
        if last[0] < 1.0:
            self.pieces.append((last[0], 1.0, None, last[1]))

    @staticmethod
    def _piece(piece, x):
        """(value, integral, double integral) at local time x of a piece."""
        start, _, forms, constant = piece
        if forms is None:
            return constant, constant * x, constant * x * x / 2.0
        t = start + x
        return float(forms[0](t)), float(forms[1](t)), float(forms[2](t))

    def walk(self, t):
        """(value, integral, double integral) at t."""
        i_acc = 0.0
        j_acc = 0.0
        for n, piece in enumerate(self.pieces):
            start, end = piece[0], piece[1]
            if t <= end or n == len(self.pieces) - 1:
                x = max(t - start, 0.0)
                value, i_here, j_here = self._piece(piece, x)
                return value, i_acc + i_here, j_acc + i_acc * x + j_here
            length = end - start
            _, i_here, j_here = self._piece(piece, length)
            j_acc += i_acc * length + j_here
            i_acc += i_here
        raise AssertionError("no pieces")


def parse_keys(text):
    keys = []
    for item in text.split():
        keys.append(tuple(float(x) for x in item.split(",")))
    return keys


def run_case(line):
    head, _, min_text = line.partition("|")
    parts = head.split(None, 2)
    scalar, state = float(parts[0]), int(parts[1])
    max_keys = parse_keys(parts[2] if len(parts) > 2 else "")
    members = [Member(max_keys, scalar)]
    if state in (2, 3):
        members.append(Member(parse_keys(min_text), scalar))
    grid = np.linspace(0.0, 1.0, 4001)
    lo, hi = 0.0, 0.0
    for m in members:
        values = [m.walk(t)[1] for t in grid]
        lo, hi = min(lo, min(values)), max(hi, max(values))
    dlo, dhi = 0.0, 0.0
    t = np.float32(0.0)
    for _ in range(20):
        t = np.float32(t + np.float32(0.05))
        for m in members:
            v = m.walk(float(t))[2]
            dlo, dhi = min(dlo, v), max(dhi, v)
    samples = [members[0].walk(t)[0] for t in (0.1, 0.5, 0.9)]
    print(" ".join("%.9g" % x for x in [lo, hi, dlo, dhi] + samples))


def random_draws(seed, count):
    mask = 0xFFFFFFFF
    x = seed & mask
    y = (x * 1812433253 + 1) & mask
    z = (y * 1812433253 + 1) & mask
    w = (z * 1812433253 + 1) & mask
    for _ in range(count):
        t = (x ^ (x << 11)) & mask
        x, y, z = y, z, w
        w = (w ^ (w >> 19) ^ t ^ (t >> 8)) & mask
        print(w)


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line.startswith("random"):
            _, seed, count = line.split()
            random_draws(int(seed), int(count))
        elif line.startswith("roots"):
            a, b, c, d = (float(x) for x in line.split()[1:])
            roots = np.roots([a, b, c, d])
            real = sorted(float(r.real) for r in roots if abs(r.imag) < 1e-9)
            print(" ".join("%.9g" % r for r in real))
        else:
            run_case(line)


if __name__ == "__main__":
    main()
