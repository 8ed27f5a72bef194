#!/usr/bin/env python3
"""Independent models for the particle simulation tests, one case a line.

  draws SEED N        -> N lines "byte u_bits seed speed_u_bits": the initial
                         module's two draws per particle from a generator seeded
                         with SEED (the colour byte, the unit random's float32
                         bits, the particle seed) and the start speed's unit
                         random from that seed plus 0x96AA4DE3.
  count RATE T0 T1 DT L CARRY TYPE T,C T,C ...
                      -> "count spread carry interval": the emission count of a
                         constant rate over the cycle window, in float32, with
                         up to four bursts (time,count) after the type.
  fine A VX VY VZ GX GY GZ
                      -> "x y z": the position after A seconds from the origin
                         with start velocity V under gravity G, by explicit
                         Euler steps of h = 1e-4 in double (an error of about
                         h·|G|·A/2, independent of the closed form).
"""
import sys

import numpy as np

M = 0xFFFFFFFF
SCALE = np.frombuffer(np.uint32(0x34000001).tobytes(), dtype=np.float32)[0]


def seeded(s):
    x = s & M
    y = (x * 1812433253 + 1) & M
    z = (y * 1812433253 + 1) & M
    w = (z * 1812433253 + 1) & M
    return [x, y, z, w]


def draw(state):
    x, y, z, w = state
    t = (x ^ (x << 11)) & M
    w2 = (w ^ (w >> 19) ^ t ^ (t >> 8)) & M
    state[:] = [y, z, w, w2]
    return w2


def unit(r):
    return np.float32(r & 0x7FFFFF) * SCALE


def bits(f):
    return int(np.frombuffer(np.float32(f).tobytes(), dtype=np.uint32)[0])


def draws(seed, n):
    state = seeded(seed)
    for _ in range(n):
        r1 = draw(state)
        r2 = draw(state)
        speed = unit(draw(seeded((r2 + 0x96AA4DE3) & M)))
        print(f"{(r1 >> 15) & 0xFF} {bits(unit(r1))} {r2} {bits(speed)}")


def count(rate, t0, t1, dt, length, carry, kind, bursts):
    f = np.float32
    rate, t0, t1, dt, length, carry = map(f, (rate, t0, t1, dt, length, carry))
    rate = max(rate, f(0))
    distance = kind == 1
    a, b = max(t0, f(0)), max(t1, f(0))
    if distance:
        amount = f(0)  # an emitter at rest
    elif b >= a:
        amount = rate * (b - a)
    else:
        amount = rate * b + rate * (length - a)
    interval = f(1) / amount if amount >= f(1e-4) else f(1)
    carry = carry + amount
    n = int(np.trunc(carry))
    carry = carry - f(n)
    spread = n

    def in_window(lo, hi):
        return sum(c for (t, c) in bursts if lo <= t < hi)

    if not distance:
        if b >= a:
            n += in_window(a, b)
        else:
            n += in_window(f(0), b) + in_window(a, length + f(1e-4))
    print(f"{n} {spread} {float(carry):.9g} {float(interval):.9g}")


def fine(age, v, g):
    h = 1e-4
    steps = int(round(age / h))
    p = np.zeros(3)
    vel = np.array(v, dtype=np.float64)
    g = np.array(g, dtype=np.float64)
    rest = age - steps * h
    for _ in range(steps):
        p += h * vel
        vel += h * g
    p += rest * vel
    print(" ".join(f"{c:.9g}" for c in p))


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "draws":
            draws(int(words[1]), int(words[2]))
        elif words[0] == "count":
            rate, t0, t1, dt, length, carry = map(float, words[1:7])
            kind = int(words[7])
            bursts = []
            for pair in words[8:]:
                t, c = pair.split(",")
                bursts.append((np.float32(float(t)), int(c)))
            count(rate, t0, t1, dt, length, carry, kind, bursts)
        elif words[0] == "fine":
            values = list(map(float, words[1:]))
            fine(values[0], values[1:4], values[4:7])
        sys.stdout.flush()


if __name__ == "__main__":
    main()
