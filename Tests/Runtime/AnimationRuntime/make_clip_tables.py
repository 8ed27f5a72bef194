#!/usr/bin/python3
"""Writes ClipTables.h: numpy float32 models of clip sampling (piecewise
cubic key streams, dense frames, constants) over generated clips, and of the
generic root motion (motion frame F, orientation offset O, the loop seam
rule) over a walking, turning clip, for the clip tests.

Run from the repository root: /usr/bin/python3 Tests/Runtime/AnimationRuntime/make_clip_tables.py
"""
import math
import numpy as np

f32 = np.float32
rng = np.random.default_rng(163)


def lit(x):
    x = float(x)
    if math.isinf(x):
        return "INFINITY" if x > 0 else "-INFINITY"
    text = "%.9g" % x
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def arr(values):
    return "{" + ", ".join(lit(v) for v in values) + "}"


out = ["#pragma once",
       "// Written by make_clip_tables.py (numpy float32 models); do not edit.",
       "#include <cmath>",
       "#include <cstdint>",
       "namespace clip_tables\n{"]

# --- Sampling -----------------------------------------------------------------------


def horner(key, t):
    _, time, a, b, c, d = key
    u = f32(f32(t) - f32(time))
    return f32(f32(f32(f32(f32(a) * u + f32(b)) * u + f32(c)) * u) + f32(d))


def stream_value(keys, curve, t):
    value = f32(0)
    for key in keys:  # in time order: the last key at or before t wins
        if key[0] == curve and key[1] <= t:
            value = horner(key, t)
    return value


def dense_value(samples, frames, curves, rate, begin, curve, t):
    if frames == 0:
        return f32(0)
    x = f32(f32(f32(t) - f32(begin)) * f32(rate))
    frac, whole = math.modf(float(x))
    frac = f32(frac)
    lower = int(min(max(whole, 0), frames - 1))
    upper = int(min(max(whole + 1, 0), frames - 1))
    lo = samples[lower * curves + curve]
    hi = samples[upper * curves + curve]
    return f32(lo + f32(frac * f32(hi - lo)))


out.append("struct RandomClip\n{\n    uint32_t streamed, dense, constants;\n"
           "    const float* keys;  // (curve, time, a, b, c, d), time order\n    uint32_t keyCount;\n"
           "    float sampleRate, beginTime;\n    const float* denseSamples;\n    uint32_t denseSampleCount;\n"
           "    const float* constantValues;\n    const float* times;  // forward, then backward\n"
           "    uint32_t timeCount;\n    const float* expected;  // timeCount x all curves\n};")
cases = []
for index, (ns, nd, nc) in enumerate([(9, 3, 2), (4, 0, 0), (1, 2, 5), (13, 5, 1)]):
    frame_times = np.cumsum(rng.uniform(0.05, 0.4, size=14)).astype(f32)
    frame_times = np.concatenate([[f32(0)], frame_times]).astype(f32)
    keys = []
    for ft in frame_times:
        curves = range(ns) if ft == 0 else [c for c in range(ns) if rng.random() < 0.5]
        for c in curves:
            a, b, cc, d = rng.normal(size=4).astype(f32) * f32(2)
            keys.append((c, f32(ft), a, b, cc, d))
    rate = f32(rng.choice([24, 30, 60]))
    begin = f32(rng.uniform(-0.2, 0.5))
    frames = int(rng.integers(2, 12)) if nd else 0
    samples = rng.normal(size=frames * nd).astype(f32) * f32(3)
    constants = rng.normal(size=nc).astype(f32)
    end = float(frame_times[-1]) + 0.5
    forward = np.sort(rng.uniform(-0.1, end, size=24)).astype(f32)
    forward = np.concatenate([forward, [frame_times[3], frame_times[3], frame_times[7]]]).astype(f32)
    forward.sort()
    times = np.concatenate([forward, forward[::-1][1:], [f32(end + 3)]]).astype(f32)
    expected = []
    for t in times:
        row = [stream_value(keys, c, t) for c in range(ns)]
        row += [dense_value(samples, frames, nd, rate, begin, c, t) for c in range(nd)]
        row += list(constants)
        expected.extend(row)
    flat_keys = [v for k in keys for v in k]
    out.append("inline const float kClip%dKeys[] = %s;" % (index, arr(flat_keys)))
    out.append("inline const float kClip%dDense[] = %s;" % (index, arr(list(samples) or [0])))
    out.append("inline const float kClip%dConstants[] = %s;" % (index, arr(list(constants) or [0])))
    out.append("inline const float kClip%dTimes[] = %s;" % (index, arr(times)))
    out.append("inline const float kClip%dExpected[] = %s;" % (index, arr(expected)))
    cases.append("    {%d, %d, %d, kClip%dKeys, %d, %s, %s, kClip%dDense, %d, kClip%dConstants, kClip%dTimes, %d, kClip%dExpected},"
                 % (ns, nd, nc, index, len(keys), lit(rate), lit(begin), index, frames * nd, index, index,
                    len(times), index))
out.append("inline const RandomClip kRandomClips[] = {")
out.extend(cases)
out.append("};")

# --- Generic root motion ----------------------------------------------------------------
# Quaternions (x, y, z, w); products are Hamilton products, b applied first.


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz], dtype=f32)


def conj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]], dtype=f32)


def rotate(q, v):
    p = np.array([v[0], v[1], v[2], 0], dtype=f32)
    return qmul(qmul(q, p), conj(q))[:3]


def normalise(v):
    v = np.asarray(v, dtype=np.float64)
    n = np.sqrt(np.dot(v, v))
    return (v / n).astype(f32) if n > 0 else v.astype(f32)


def yaw(q):
    if q[1] == 0 and q[3] == 0:
        return np.array([0, 0, 0, 1], dtype=f32)
    return normalise([0, q[1], 0, q[3]])


def offset_rotation(degrees):
    a = f32(f32(degrees) * f32(0.01745329))
    s = f32(np.sign(a))
    h = f32(s * f32(f32(f32(abs(a)) * f32(0.5) + f32(1.5707964)) - f32(1.5707964)))
    h = f32(min(max(h, f32(-1.5707954)), f32(1.5707954)))
    return normalise([0, np.tan(h, dtype=f32), 0, 1])


def yaw_q(degrees):
    r = math.radians(degrees) / 2
    return np.array([0, math.sin(r), 0, math.cos(r)], dtype=f32)


# The walking clip: Ty = 0.3 + 0.2 u, Tz = 2 u, Qy = sin(45 u deg), Qw = cos(45 u deg)
# (90 degrees about y over the clip), each a Hermite segment between grid
# times 0, 0.05, ..., 1 written as a stream key (a, b, c, d) on u = t - key
# time; Tx, Qx, Qz are constant curves of 0.
GRID = [f32(k / 20) for k in range(21)]
WALK_CURVES = [
    (lambda u: 0.3 + 0.2 * u, lambda u: 0.2),
    (lambda u: 2 * u, lambda u: 2.0),
    (lambda u: math.sin(math.pi / 4 * u), lambda u: math.pi / 4 * math.cos(math.pi / 4 * u)),
    (lambda u: math.cos(math.pi / 4 * u), lambda u: -math.pi / 4 * math.sin(math.pi / 4 * u)),
]
WALK_KEYS = []  # (curve, time, a, b, c, d)
for k, g in enumerate(GRID):
    h = 0.05
    for curve, (f, df) in enumerate(WALK_CURVES):
        p0, p1 = f(float(g)), f(float(g) + h)
        m0, m1 = df(float(g)) * h, df(float(g) + h) * h
        d, c = p0, m0 / h
        b = (3 * (p1 - p0) - 2 * m0 - m1) / h ** 2
        a = (2 * (p0 - p1) + m0 + m1) / h ** 3
        WALK_KEYS.append((curve, g, f32(a), f32(b), f32(c), f32(d)))


def walk_curve(curve, t):
    return stream_value(WALK_KEYS, curve, f32(t))


def walk(u):
    """The walking clip's motion transform at clip time u, as the getter forms it."""
    ty, tz, qy, qw = (walk_curve(c, u) for c in range(4))
    return (np.array([0, ty, tz], dtype=f32), normalise([0, qy, 0, qw]))


def frame(x, start, flags, offset, level):
    t, q = x
    st, sq = start
    keep_o, keep_y, keep_xz = "KO" in flags, "KY" in flags, "KXZ" in flags
    if "LBO" in flags:
        r = np.array([0, 0, 0, 1], dtype=f32) if keep_o else yaw(sq)
    else:
        r = yaw(q)
        if keep_o:
            r = qmul(r, conj(yaw(sq)))
    y = t[1] - st[1] if keep_y else t[1]
    if "LBY" in flags:
        y = f32(0) if keep_y else st[1]
    y = f32(y + f32(level))
    gx, gz = (t[0] - st[0], t[2] - st[2]) if keep_xz else (t[0], t[2])
    if "LBXZ" in flags:
        gx, gz = (f32(0), f32(0)) if keep_xz else (st[0], st[2])
    return (np.array([gx, y, gz], dtype=f32), qmul(offset_rotation(offset), r))


def inv(x):
    t, q = x
    return (rotate(conj(q), -t), conj(q))


def mul(a, b):
    return (a[0] + rotate(a[1], b[0]), qmul(a[1], b[1]))


def clip_u(time, loop, reverse, cycle):
    if loop:
        u = math.modf(float(f32(f32(time) + f32(cycle))))[0]
    else:
        u = min(max(float(time), 0.0), 1.0)
    return f32(1 - u) if reverse else f32(u)


def root_motion(flags, offset, level, loop, prev, now, reverse=False, cycle=0.0):
    up, u = clip_u(prev, loop, reverse, cycle), clip_u(now, loop, reverse, cycle)
    start, stop = walk(0.0), walk(1.0)
    fs, fe = frame(start, start, flags, offset, level), frame(stop, start, flags, offset, level)
    fp, fc = frame(walk(up), start, flags, offset, level), frame(walk(u), start, flags, offset, level)
    identity = (np.zeros(3, dtype=f32), np.array([0, 0, 0, 1], dtype=f32))
    dx = identity
    if loop:
        d = u - up
        if abs(d) > 0.5:
            middle = mul(fe, inv(fs)) if u < up else mul(fs, inv(fe))
            dx = mul(mul(inv(fp), middle), fc)
        elif u != up:
            dx = mul(inv(fp), fc)
    elif prev != now:
        dx = mul(inv(fp), fc)
    t, q = dx
    w = q[3] if q[3] != 0 else f32(1e-6)
    q = normalise([0, q[1] / w, 0, 1])
    t = t.copy()
    if "LBY" in flags:
        t[1] = 0
    if "LBXZ" in flags:
        t[0] = t[2] = 0
    if "LBO" in flags:
        q = np.array([0, 0, 0, 1], dtype=f32)
    return (t, q), fc, fs, fe


FLAG_BITS = {"LBO": 1, "LBY": 2, "LBXZ": 4, "KO": 8, "KY": 16, "KXZ": 32}
out.append("enum RootFlags : uint32_t { kLoopBlendOrientation = 1, kLoopBlendPositionY = 2, kLoopBlendPositionXZ = 4,"
           " kKeepOrientation = 8, kKeepPositionY = 16, kKeepPositionXZ = 32 };")
out.append("struct RootMotionCase\n{\n    const char* name;\n    uint32_t flags;\n    float offsetDegrees, level;\n"
           "    bool loop, reverse;\n    float cycleOffset, previousTime, time;\n"
           "    float dxT[3], dxQ[4], motionT[3], motionQ[4], startT[3], startQ[4], stopT[3], stopQ[4];\n};")
out.append("inline const RootMotionCase kRootMotionCases[] = {")
root_cases = [
    ("no flags", [], 0, 0, False, 0.4, 0.5),
    ("loop blend y", ["LBY"], 0, 0, False, 0.4, 0.5),
    ("loop blend xz", ["LBXZ"], 0, 0, False, 0.4, 0.5),
    ("loop blend orientation", ["LBO"], 0, 0, False, 0.4, 0.5),
    ("keep orientation", ["KO"], 0, 0, False, 0.4, 0.5),
    ("keep orientation with loop blend", ["KO", "LBO"], 0, 0, False, 0.4, 0.5),
    ("keep everything", ["KO", "KY", "KXZ"], 0, 0.25, False, 0.3, 0.7),
    ("offset 30", [], 30, 0, False, 0.4, 0.5),
    ("offset 270", [], 270, 0, False, 0.4, 0.5),
    ("offset -45 level 0.3", [], -45, 0.3, False, 0.2, 0.6),
    ("loop forward across the seam", [], 0, 0, True, 0.9, 1.1),
    ("loop backward crossing", [], 0, 0, True, 0.2, 0.8),
    ("loop step", [], 0, 0, True, 1.2, 1.45),
    ("loop still", [], 0, 0, True, 0.0, 1.0),
    ("reverse", [], 0, 0, False, 0.4, 0.5, True),
    ("loop reverse across the seam", [], 0, 0, True, 0.05, 0.15, True),
    ("loop with cycle offset", ["LBY", "KXZ"], 15, 0, True, 0.6, 0.8, False, 0.3),
    ("equal times", [], 0, 0, False, 0.5, 0.5),
]
for case in root_cases:
    name, flags, offset, level, loop, prev, now = case[:7]
    reverse = case[7] if len(case) > 7 else False
    cycle = case[8] if len(case) > 8 else 0.0
    dx, m, s, e = root_motion(flags, offset, level, loop, prev, now, reverse, cycle)
    bits = sum(FLAG_BITS[f] for f in flags)
    out.append("    {\"%s\", %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s},"
               % (name, bits, lit(offset), lit(level), "true" if loop else "false", "true" if reverse else "false",
                  lit(cycle), lit(prev), lit(now), arr(dx[0]), arr(dx[1]), arr(m[0]), arr(m[1]), arr(s[0]),
                  arr(s[1]), arr(e[0]), arr(e[1])))
out.append("};")

# The walking clip's key times and values, so the test builds the same clip.
out.append("inline const float kWalkKeys[] = %s;  // (curve, time, a, b, c, d)" % arr([v for k in WALK_KEYS for v in k]))
out.append("inline const float kWalkStartT[] = %s, kWalkStartQ[] = %s;" % (arr(walk(0.0)[0]), arr(walk(0.0)[1])))
out.append("inline const float kWalkStopT[] = %s, kWalkStopQ[] = %s;" % (arr(walk(1.0)[0]), arr(walk(1.0)[1])))
out.append("}  // namespace clip_tables")
open("Tests/Runtime/AnimationRuntime/ClipTables.h", "w").write("\n".join(out) + "\n")
