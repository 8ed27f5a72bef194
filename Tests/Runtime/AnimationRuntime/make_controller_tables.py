#!/usr/bin/python3
"""Writes ControllerTables.h: float64 numpy models of the blend-tree weight
algorithms on random nodes, for the blend-tree tests.

Run from the repository root: /usr/bin/python3 Tests/Runtime/AnimationRuntime/make_controller_tables.py
"""
import math

import numpy as np

rng = np.random.default_rng(161)


def lit(x):
    text = "%.9g" % float(x)
    if "." not in text and "e" not in text and "inf" not in text and "nan" not in text:
        text += ".0"
    return text + "f"


def floats(values):
    return "{" + ", ".join(lit(v) for v in values) + "}"


def pairs(values):
    return "{" + ", ".join("{%s, %s}" % (lit(x), lit(y)) for x, y in values) + "}"


# --- Models of the weight algorithms (float64) ---

def blend_1d(t, x):
    c = len(t)
    x = min(max(x, t[0]), t[-1])
    w = np.zeros(c)
    for i in range(c):
        if x >= t[i]:
            if i == c - 1:
                w[i] = 1.0
            elif t[i + 1] < x:
                w[i] = 0.0
            else:
                d = t[i] - t[i + 1]
                w[i] = 0.0 if d == 0 else (x - t[i + 1]) / d
        else:
            if i == 0:
                w[i] = 1.0
            elif t[i - 1] > x:
                w[i] = 0.0
            else:
                d = t[i] - t[i - 1]
                w[i] = 0.0 if d == 0 else (x - t[i - 1]) / d
    return w


def simple_directional(p, v):
    c = len(p)
    w = np.zeros(c)
    if c < 2:
        w[0] = 1.0
        return w
    if v[0] == 0 and v[1] == 0:
        for i in range(c):
            if p[i][0] == 0 and p[i][1] == 0:
                w[i] = 1.0
                return w
        return np.full(c, 1.0 / c)
    centre, first, second = -1, -1, -1
    fs, ss = -100000.0, -100000.0
    for i in range(c):
        if p[i][0] == 0 and p[i][1] == 0:
            if centre >= 0:
                return np.zeros(c)
            centre = i
            continue
        d = np.asarray(p[i]) / np.linalg.norm(p[i])
        s = float(np.dot(v, d))
        side = v[1] * d[0] - v[0] * d[1]
        if side > 0:
            if s > fs:
                fs, first = s, i
        elif s > ss:
            ss, second = s, i
    h = 1.0
    m = np.array([[p[first][0], p[second][0]], [p[first][1], p[second][1]]])
    if first >= 0 and second >= 0 and np.linalg.det(m) != 0:
        wf, we = np.linalg.solve(m, np.asarray(v))
        h = 1.0 - wf - we
        if h < 0:
            h = 0.0
            total = wf + we
            wf, we = wf / total, we / total
        elif h > 1:
            h, wf, we = 1.0, 0.0, 0.0
        w[first], w[second] = wf, we
    if centre >= 0:
        w[centre] = h
    else:
        w += h / c
    return w


def normalise(w):
    total = w.sum()
    return w / total if total > 0 else np.full(len(w), 1.0 / len(w))


def directional_band(p, mags, pv, pk, neighbours, v):
    c = len(p)
    v = np.asarray(v)
    m = float(np.linalg.norm(v))
    origin_v = v[0] == 0 and v[1] == 0
    e = []
    for i in range(c):
        pi = np.asarray(p[i])
        if origin_v or (pi[0] == 0 and pi[1] == 0):
            e.append((0.0, m - mags[i]))
            continue
        cosine = min(max(float(np.dot(v, pi)) / (m * np.linalg.norm(pi)), -1.0), 1.0)
        angle = math.acos(cosine)
        if v[1] * pi[0] - v[0] * pi[1] < 0:
            angle = -angle
        e.append((angle, m - mags[i]))
    w = np.zeros(c)
    for i in range(c):
        weight = 1.0 - abs(e[i][0]) / math.pi
        for j in neighbours[i]:
            u, ww = pv[i + j * c]
            k = pk[i + j * c]
            a = e[i][0]
            if p[i][0] == 0 and p[i][1] == 0:
                u = e[j][0]
            elif p[j][0] == 0 and p[j][1] == 0:
                u = a
            elif u == 0:
                a = 0.0
            elif origin_v:
                a = u
            pw = 1.0 - (ww * (e[i][1] * k) + a * u) / (ww * ww + u * u)
            if pw <= 0:
                weight = 0.0
                break
            weight = min(weight, pw)
        w[i] = weight
    return normalise(w)


def cartesian_band(p, pv, pk, neighbours, v):
    c = len(p)
    w = np.zeros(c)
    for i in range(c):
        e = np.asarray(v) - np.asarray(p[i])
        weight = 1.0
        for j in neighbours[i]:
            if j == i:
                continue
            pw = 1.0 - pk[i + j * c] * float(np.dot(e, pv[i + j * c]))
            if pw < 0:
                weight = 0.0
                break
            weight = min(weight, pw)
        w[i] = weight
    return normalise(w)


def signed_angle(a, b):
    return math.atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1])


# --- Random nodes, stored as float32 so the models see what the code sees ---

def f32(values):
    return [float(np.float32(x)) for x in values]


def random_positions(c, centre):
    angles = np.sort(rng.uniform(0, 2 * math.pi, c))
    radii = rng.uniform(0.5, 2.0, c)
    p = [(float(np.float32(r * math.cos(a))), float(np.float32(r * math.sin(a)))) for a, r in zip(angles, radii)]
    if centre:
        p[int(rng.integers(c))] = (0.0, 0.0)
    return p


def band_data(p, polar):
    c = len(p)
    pv, pk = [], []
    for j in range(c):
        for i in range(c):  # entry i + j * c
            pi, pj = np.asarray(p[i]), np.asarray(p[j])
            if polar:
                mi, mj = np.linalg.norm(pi), np.linalg.norm(pj)
                avg = (mi + mj) / 2
                k = 1.0 / avg if avg > 0 else 0.0
                angle = signed_angle(pi, pj) if mi > 0 and mj > 0 else 0.0
                pv.append((float(np.float32(angle)), float(np.float32((mj - mi) * k))))
                pk.append(float(np.float32(k)))
            else:
                d = pj - pi
                n2 = float(np.dot(d, d))
                pv.append((float(np.float32(d[0])), float(np.float32(d[1]))))
                pk.append(float(np.float32(1.0 / n2 if n2 > 0 else 0.0)))
    neighbours = []
    for i in range(c):
        others = [j for j in range(c) if j != i]
        keep = sorted(rng.choice(others, size=int(rng.integers(1, len(others) + 1)), replace=False).tolist())
        neighbours.append(keep)
    return pv, pk, neighbours


out = ["#pragma once",
       "// Written by make_controller_tables.py (float64 numpy models); do not edit.",
       "#include <cstdint>",
       "namespace controller_tables\n{",
       "inline constexpr int kMaxChildren = 8;"]

out.append("struct Blend1DCase { int count; float thresholds[kMaxChildren]; float x; float weights[kMaxChildren]; };")
out.append("inline const Blend1DCase kBlend1D[] = {")
for n in range(40):
    c = int(rng.integers(2, 7))
    t = np.sort(rng.uniform(-3, 3, c))
    if n % 5 == 0:
        t[1] = t[0] if n % 10 == 0 else t[min(2, c - 1)]  # a repeated threshold
        t = np.sort(t)
    t = f32(t)
    x = float(np.float32(rng.choice(t) if n % 3 == 0 else rng.uniform(-4, 4)))
    w = blend_1d(t, x)
    out.append("    {%d, %s, %s, %s}," % (c, floats(t), lit(x), floats(w)))
out.append("};")

out.append("struct Blend2DCase { int count; float positions[kMaxChildren][2]; float x, y; float weights[kMaxChildren]; };")
out.append("inline const Blend2DCase kSimpleDirectional[] = {")
for n in range(40):
    c = int(rng.integers(3, 9))
    p = random_positions(c, centre=n % 2 == 0)
    # Inputs inside the fan, and some past its rim.
    angle = rng.uniform(0, 2 * math.pi)
    radius = rng.uniform(0.05, 2.5)
    v = f32([radius * math.cos(angle), radius * math.sin(angle)])
    w = simple_directional(p, np.asarray(v))
    out.append("    {%d, %s, %s, %s, %s}," % (c, pairs(p), lit(v[0]), lit(v[1]), floats(w)))
out.append("};")

out.append("struct BandCase { int count; float positions[kMaxChildren][2]; float magnitudes[kMaxChildren];")
out.append("    float pairVectors[kMaxChildren * kMaxChildren][2]; float pairInverse[kMaxChildren * kMaxChildren];")
out.append("    int neighbourCount[kMaxChildren]; uint32_t neighbours[kMaxChildren][kMaxChildren];")
out.append("    float x, y; float weights[kMaxChildren]; };")
for name, polar in (("kDirectionalBand", True), ("kCartesianBand", False)):
    out.append("inline const BandCase %s[] = {" % name)
    for n in range(30):
        c = int(rng.integers(3, 8))
        p = random_positions(c, centre=polar and n % 3 == 0)
        mags = f32([np.linalg.norm(q) for q in p])
        pv, pk, neighbours = band_data(p, polar)
        if n % 7 == 0:
            v = [0.0, 0.0]
        else:
            angle = rng.uniform(0, 2 * math.pi)
            radius = rng.uniform(0.0, 2.2)
            v = f32([radius * math.cos(angle), radius * math.sin(angle)])
        if polar:
            w = directional_band(p, mags, pv, pk, neighbours, v)
        else:
            w = cartesian_band(p, pv, pk, neighbours, v)
        lists = "{" + ", ".join("{" + ", ".join(str(j) for j in nb) + "}" for nb in neighbours) + "}"
        counts = "{" + ", ".join(str(len(nb)) for nb in neighbours) + "}"
        out.append("    {%d, %s, %s, %s, %s, %s, %s, %s, %s, %s}," %
                   (c, pairs(p), floats(mags), pairs(pv), floats(pk), counts, lists, lit(v[0]), lit(v[1]), floats(w)))
    out.append("};")

out.append("}  // namespace controller_tables")
with open("Tests/Runtime/AnimationRuntime/ControllerTables.h", "w") as f:
    f.write("\n".join(out) + "\n")
