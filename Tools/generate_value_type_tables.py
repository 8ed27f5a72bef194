#!/usr/bin/python3
"""Writes the expected tables of the engine assembly's value-type tests.

Every case is computed with numpy float32 scalars, one rounding per
operation in the order the managed formulas use; the transcendental
functions (square root, arc cosine) are taken in float64 and narrowed, as the
managed code widens its argument and narrows the class library's result.
The results are written as IEEE-754 bit patterns into a C# file,
Tests/Managed/VornaEngine/ValueTypes/ValueTypeTables.cs, which is checked in
so that the tests need no Python. The seed is fixed, so the output is
reproducible: run it again after changing a case list.
"""
import math
import os
import struct
import zlib

import numpy as np

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Managed", "VornaEngine",
                      "ValueTypes", "ValueTypeTables.cs")
rng = np.random.default_rng(20261216)

F = np.float32
NAN = F("nan")
INF = F("inf")


def f32(value):
    return F(value)


def bits(value):
    return struct.unpack("<I", struct.pack("<f", float(F(value))))[0]


def int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def fbits(value):
    """The float's bit pattern read as a signed 32-bit integer."""
    return int32(bits(value))


def narrow(double_value):
    return F(double_value)


def sqrt32(value):
    return narrow(math.sqrt(float(value))) if value >= 0 else NAN


def acos32(value):
    v = float(value)
    return narrow(math.acos(v)) if -1.0 <= v <= 1.0 else NAN


def floor32(value):
    v = float(value)
    return narrow(math.floor(v)) if math.isfinite(v) else F(v)


# --- the managed formulas, step by step -------------------------------------------------------

def clamp01(v):
    if v < F(0):
        return F(0)
    if v > F(1):
        return F(1)
    return v


def clamp(v, lo, hi):
    if v < lo:
        return lo
    if v > hi:
        return hi
    return v


def fmin(a, b):
    return a if a < b else b


def fmax(a, b):
    return a if a > b else b


def fabs(v):
    return -v if v < F(0) else v


def sign(v):
    return F(1) if v >= F(0) else F(-1)


def repeat(t, length):
    return t - floor32(t / length) * length


def delta_angle(current, target):
    d = repeat(target - current, F(360))
    if d > F(180):
        d = d - F(360)
    return d


def lerp_angle(a, b, t):
    d = repeat(b - a, F(360))
    if d > F(180):
        d = d - F(360)
    return a + d * clamp01(t)


def ping_pong(t, length):
    t = repeat(t, length * F(2))
    return length - fabs(t - length)


def move_towards(current, target, max_delta):
    if fabs(target - current) <= max_delta:
        return target
    return current + sign(target - current) * max_delta


def round_even(v):
    """Halves to the even neighbour, keeping the sign of a zero result (as the class library does)."""
    return narrow(np.rint(np.float64(v)))


def smooth_damp(current, target, velocity, smooth_time, max_speed, delta_time):
    smooth_time = fmax(F(0.0001), smooth_time)
    omega = F(2) / smooth_time
    x = omega * delta_time
    decay = F(1) / (F(1) + x + F(0.48) * x * x + F(0.235) * x * x * x)
    change = current - target
    requested = target
    max_change = max_speed * smooth_time
    change = clamp(change, -max_change, max_change)
    target = current - change
    temp = (velocity + omega * change) * delta_time
    velocity = (velocity - omega * temp) * decay
    output = target + (change + temp) * decay
    if (requested - current > F(0)) == (output > requested):
        output = requested
        velocity = F(0)
    return output, velocity


def v_sqr(v):
    acc = v[0] * v[0]
    for c in v[1:]:
        acc = acc + c * c
    return acc


def v_mag(v):
    return sqrt32(v_sqr(v))


def v_sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def v_dot(a, b):
    acc = a[0] * b[0]
    for x, y in zip(a[1:], b[1:]):
        acc = acc + x * y
    return acc


def v_normalize(v):
    m = v_mag(v)
    if m > F(1e-5):
        return tuple(c / m for c in v)
    return tuple(F(0) for _ in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def project(v, n):
    d = v_dot(n, n)
    if d < F(1.17549435e-38):
        return (F(0), F(0), F(0))
    s = v_dot(v, n)
    return tuple((c * s) / d for c in n)


def angle(a, b):
    return acos32(clamp(v_dot(v_normalize(a), v_normalize(b)), F(-1), F(1))) * F(57.29578)


def lerp3(a, b, t):
    t = clamp01(t)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def hash2(v):
    return int32(fbits(v[0]) ^ (fbits(v[1]) << 2))


def hash3(v):
    return int32(fbits(v[0]) ^ (fbits(v[1]) << 2) ^ (fbits(v[2]) >> 2))


def hash4(v):
    return int32(fbits(v[0]) ^ (fbits(v[1]) << 2) ^ (fbits(v[2]) >> 2) ^ (fbits(v[3]) >> 1))


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by + ay * bw + az * bx - ax * bz,
            aw * bz + az * bw + ax * by - ay * bx,
            aw * bw - ax * bx - ay * by - az * bz)


def quat_rotate(q, p):
    x, y, z, w = q
    x2, y2, z2 = x * F(2), y * F(2), z * F(2)
    xx, yy, zz = x * x2, y * y2, z * z2
    xy, xz, yz = x * y2, x * z2, y * z2
    wx, wy, wz = w * x2, w * y2, w * z2
    return ((F(1) - (yy + zz)) * p[0] + (xy - wz) * p[1] + (xz + wy) * p[2],
            (xy + wz) * p[0] + (F(1) - (xx + zz)) * p[1] + (yz - wx) * p[2],
            (xz - wy) * p[0] + (yz + wx) * p[1] + (F(1) - (xx + yy)) * p[2])


def quat_angle(a, b):
    return acos32(fmin(fabs(v_dot(a, b)), F(1))) * F(2) * F(57.29578)


def m_get(m, r, c):
    return m[r + 4 * c]


def mat_mul(a, b):
    out = [F(0)] * 16
    for r in range(4):
        for c in range(4):
            out[r + 4 * c] = (m_get(a, r, 0) * m_get(b, 0, c) + m_get(a, r, 1) * m_get(b, 1, c)
                              + m_get(a, r, 2) * m_get(b, 2, c) + m_get(a, r, 3) * m_get(b, 3, c))
    return out


def mat_vec4(m, v):
    return tuple(m_get(m, r, 0) * v[0] + m_get(m, r, 1) * v[1] + m_get(m, r, 2) * v[2] + m_get(m, r, 3) * v[3]
                 for r in range(4))


def mat_point3x4(m, p):
    return tuple(m_get(m, r, 0) * p[0] + m_get(m, r, 1) * p[1] + m_get(m, r, 2) * p[2] + m_get(m, r, 3)
                 for r in range(3))


def mat_point(m, p):
    w = F(1) / (m_get(m, 3, 0) * p[0] + m_get(m, 3, 1) * p[1] + m_get(m, 3, 2) * p[2] + m_get(m, 3, 3))
    return tuple(c * w for c in mat_point3x4(m, p))


def mat_vector(m, v):
    return tuple(m_get(m, r, 0) * v[0] + m_get(m, r, 1) * v[1] + m_get(m, r, 2) * v[2] for r in range(3))


def mat_hash(m):
    cols = [hash4(m[4 * c:4 * c + 4]) for c in range(4)]
    return int32(cols[0] ^ (cols[1] << 2) ^ (cols[2] >> 2) ^ (cols[3] >> 1))


def color32(c):
    return tuple(int(clamp01(ch) * F(255)) for ch in c)


def rect_contains(r, p):
    x, y, w, h = r
    return bool(p[0] >= x and p[0] < w + x and p[1] >= y and p[1] < h + y)


def rect_hash(r):
    x, y, w, h = r
    return int32(fbits(x) ^ (fbits(w) << 2) ^ (fbits(y) >> 2) ^ (fbits(h) >> 1))


def bone_hash(weights, indices):
    i0, i1, i2, i3 = indices
    w0, w1, w2, w3 = (fbits(w) for w in weights)
    return int32(i0 ^ (i1 << 2) ^ (i2 >> 2) ^ (i3 >> 1) ^ (w0 << 5) ^ (w1 << 4) ^ (w2 >> 4) ^ (w3 >> 3))


# --- the cases ---------------------------------------------------------------------------------

def rand_vec(n, scale=10.0):
    return tuple(F(x) for x in rng.uniform(-scale, scale, size=n))


def vec(*values):
    return tuple(F(v) for v in values)


def exact_magnitude_vector():
    """A vector along x whose computed magnitude is exactly 1e-5 as a float."""
    target = F(1e-5)
    x = target
    for _ in range(64):
        m = v_mag((x, F(0), F(0)))
        if m == target:
            return (x, F(0), F(0))
        x = np.nextafter(x, F(1) if m < target else F(0), dtype=np.float32)
    raise RuntimeError("no vector of magnitude 1e-5 found")


rows = {}


def row(name, *values):
    rows.setdefault(name, []).append(values)


np.seterr(all="ignore")

vectors3 = [vec(1e-6, 0, 0), vec(2e-5, 0, 0), exact_magnitude_vector(), vec(NAN, 0, 0), vec(0, 0, 0),
            vec(3, 4, 0), vec(-0.0, 0, 0), vec(1e30, 1e30, 0), vec(1e-20, 0, 0)]
vectors3 += [rand_vec(3) for _ in range(24)]
vectors3 += [rand_vec(3, 1e-3) for _ in range(4)]
for v in vectors3:
    row("Vector3Unary", *v, *v_normalize(v), v_mag(v), v_sqr(v), hash3(v))

vectors2 = [vec(0, 0), vec(1e-6, 0), vec(2e-5, 0), exact_magnitude_vector()[:2], vec(NAN, 1), vec(3, 4), vec(-0.0, 0)]
vectors2 += [tuple(F(x) for x in rng.uniform(-10, 10, size=2)) for _ in range(16)]
for v in vectors2:
    row("Vector2Unary", *v, *v_normalize(v), v_mag(v), v_sqr(v), hash2(v))

pairs3 = [(vec(0, 0, 0), vec(3e-6, 0, 0)), (vec(0, 0, 0), vec(1e-5, 0, 0)), (vec(0, 0, 0), vec(NAN, 0, 0)),
          (vec(1, 2, 3), vec(0, 2, 0)), (vec(1, 2, 3), vec(0, 0, 0)), (vec(1, 0, 0), vec(1, 0, 0)),
          (vec(1, 0, 0), vec(0, 0, 0)), (vec(1, 0, 0), vec(-1, 0, 0)), (vec(1, 1, 0), vec(1, 1.0000001, 0)),
          (vec(2, 0, 0), vec(0, 1e-20, 0)), (vec(1, 2, 3), vec(NAN, 1, 1))]
pairs3 += [(rand_vec(3), rand_vec(3)) for _ in range(24)]
for i, (a, b) in enumerate(pairs3):
    t = [F(0.5), F(-0.5), F(1.5), F(0.25)][i % 4]
    eq = v_sqr(v_sub(a, b)) < F(9.99999944e-11)
    ne = v_sqr(v_sub(a, b)) >= F(9.99999944e-11)
    dist = sqrt32(v_sqr(v_sub(a, b)))
    row("Vector3Binary", *a, *b, t, v_dot(a, b), *cross(a, b), *project(a, b), angle(a, b), *lerp3(a, b, t),
        dist, int(eq), int(ne))

pairs2 = [(vec(0, 0), vec(3e-6, 0)), (vec(0, 0), vec(1e-5, 0)), (vec(0, 0), vec(NAN, 0)), (vec(1, 2), vec(1, 2))]
pairs2 += [(tuple(F(x) for x in rng.uniform(-10, 10, size=2)), tuple(F(x) for x in rng.uniform(-10, 10, size=2)))
           for _ in range(8)]
for a, b in pairs2:
    eq = v_sqr(v_sub(a, b)) < F(9.99999944e-11)
    row("Vector2Binary", *a, *b, v_dot(a, b), v_mag(v_sub(a, b)), int(eq))

vectors4 = [vec(0, 0, 0, 0), vec(-0.0, 0, 0, 0), vec(1, 2, 3, 4), vec(NAN, 0, 0, 1)] + [rand_vec(4) for _ in range(8)]
for i, v in enumerate(vectors4):
    other = vectors4[(i + 1) % len(vectors4)]
    row("Vector4", *v, *other, v_dot(v, other), hash4(v))


def rand_quat(unit=True):
    q = rng.normal(size=4)
    if unit:
        q = q / np.linalg.norm(q)
    else:
        q = q * rng.uniform(0.2, 3.0)
    return tuple(F(x) for x in q)


identity_q = vec(0, 0, 0, 1)
sin45 = F(math.sin(math.pi / 4))
yaw90 = (F(0), sin45, F(0), sin45)
quats = [(identity_q, identity_q), (identity_q, vec(0, 0, 0, -1)), (identity_q, yaw90), (yaw90, yaw90)]
quats += [(rand_quat(), rand_quat()) for _ in range(20)]
quats += [(rand_quat(False), rand_quat(False)) for _ in range(6)]
for a, b in quats:
    p = rand_vec(3)
    row("Quaternion", *a, *b, *quat_mul(a, b), *p, *quat_rotate(a, p), v_dot(a, b), quat_angle(a, b), hash4(a))


def rand_matrix():
    return [F(x) for x in rng.uniform(-4, 4, size=16)]


matrices = []
affine = rand_matrix()
affine[3] = affine[7] = affine[11] = F(0)
affine[15] = F(1)
matrices.append(affine)
singular_w = rand_matrix()
singular_w[3] = singular_w[7] = singular_w[11] = singular_w[15] = F(0)  # bottom row zero: w is 0
matrices.append(singular_w)
matrices += [rand_matrix() for _ in range(10)]
for i, m in enumerate(matrices):
    other = matrices[(i + 1) % len(matrices)]
    p = rand_vec(3)
    v4 = rand_vec(4)
    row("Matrix", *m, *other, *mat_mul(m, other), *v4, *mat_vec4(m, v4), *p, *mat_point(m, p), *mat_point3x4(m, p),
        *mat_vector(m, p), mat_hash(m))

# Mathf: one row per call, the function by name.
mathf_cases = [
    ("Clamp01", -0.5, 0, 0), ("Clamp01", 2, 0, 0), ("Clamp01", 0.25, 0, 0), ("Clamp01", NAN, 0, 0),
    ("Lerp", 0, 10, 1.5), ("Lerp", 0, 10, -1), ("Lerp", 0, 10, 0.3), ("Lerp", -3, 7, 0.75),
    ("LerpAngle", 350, 10, 0.5), ("LerpAngle", 10, 350, 0.5), ("LerpAngle", 0, 270, 1), ("LerpAngle", 0, 90, 2),
    ("DeltaAngle", 350, 10, 0), ("DeltaAngle", 0, 180, 0), ("DeltaAngle", 0, 181, 0), ("DeltaAngle", 10, 350, 0),
    ("DeltaAngle", 720, -45, 0), ("DeltaAngle", 0, -180, 0),
    ("Repeat", -1, 3, 0), ("Repeat", 7.5, 2.5, 0), ("Repeat", 370, 360, 0), ("Repeat", 0, 5, 0),
    ("PingPong", 4, 3, 0), ("PingPong", 2, 3, 0), ("PingPong", 7, 3, 0), ("PingPong", -1, 3, 0),
    ("MoveTowards", 0, 10, 3), ("MoveTowards", 9, 10, 3), ("MoveTowards", 10, 0, 4), ("MoveTowards", 5, 5, 0),
    ("Sign", 0, 0, 0), ("Sign", -0.0, 0, 0), ("Sign", NAN, 0, 0), ("Sign", -2, 0, 0), ("Sign", 3, 0, 0),
    ("Min", 1, 2, 0), ("Min", NAN, 2, 0), ("Min", 1, NAN, 0), ("Max", 1, 2, 0), ("Max", NAN, 2, 0),
    ("Max", 1, NAN, 0),
    ("Clamp", 5, 0, 10), ("Clamp", -5, 0, 10), ("Clamp", 15, 0, 10), ("Clamp", NAN, 0, 10),
    ("Clamp", 5, 10, 0), ("Clamp", 12, 10, 0), ("Clamp", -1, 10, 0),
    ("Round", 2.5, 0, 0), ("Round", 3.5, 0, 0), ("Round", -2.5, 0, 0), ("Round", 2.4999998, 0, 0),
    ("Round", -0.5, 0, 0), ("RoundToInt", -2.5, 0, 0), ("RoundToInt", 3.5, 0, 0), ("RoundToInt", 1.5, 0, 0),
    ("FloorToInt", -0.5, 0, 0), ("FloorToInt", 2.999, 0, 0), ("Floor", -1.5, 0, 0),
    ("Abs", -3, 0, 0), ("Abs", -0.0, 0, 0), ("Abs", NAN, 0, 0), ("Abs", 2, 0, 0),
    ("Sqrt", 2, 0, 0), ("Sqrt", 0.0001, 0, 0), ("Acos", 0.5, 0, 0), ("Acos", 2, 0, 0),
]
for _ in range(12):
    a, b, t = (F(x) for x in rng.uniform(-720, 720, size=3))
    mathf_cases.append(("DeltaAngle", a, b, 0))
    mathf_cases.append(("LerpAngle", a, b, F(abs(t) / 720)))
    mathf_cases.append(("Repeat", a, F(abs(b) + 1), 0))
    mathf_cases.append(("PingPong", a, F(abs(b) + 1), 0))


def mathf(name, a, b, c):
    a, b, c = F(a), F(b), F(c)
    if name == "Clamp01":
        return clamp01(a)
    if name == "Lerp":
        return a + (b - a) * clamp01(c)
    if name == "LerpAngle":
        return lerp_angle(a, b, c)
    if name == "DeltaAngle":
        return delta_angle(a, b)
    if name == "Repeat":
        return repeat(a, b)
    if name == "PingPong":
        return ping_pong(a, b)
    if name == "MoveTowards":
        return move_towards(a, b, c)
    if name == "Sign":
        return sign(a)
    if name == "Min":
        return fmin(a, b)
    if name == "Max":
        return fmax(a, b)
    if name == "Clamp":
        return clamp(a, b, c)
    if name == "Round":
        return round_even(a)
    if name == "RoundToInt":
        return int(np.rint(np.float64(a)))
    if name == "FloorToInt":
        return int(math.floor(float(a)))
    if name == "Floor":
        return floor32(a)
    if name == "Abs":
        return fabs(a)
    if name == "Sqrt":
        return sqrt32(a)
    if name == "Acos":
        return acos32(a)
    raise KeyError(name)


for name, a, b, c in mathf_cases:
    row("Mathf", name, F(a), F(b), F(c), mathf(name, a, b, c))


def trajectory(name, current, target, smooth_time, max_speed, delta_times, angle_form=False):
    velocity = F(0)
    current = F(current)
    for dt in delta_times:
        goal = F(target)
        if angle_form:
            goal = current + delta_angle(current, goal)
        out, velocity = smooth_damp(current, goal, velocity, F(smooth_time), F(max_speed), F(dt))
        row(name, current, F(target), F(smooth_time), F(max_speed), F(dt), out, velocity)
        current = out


trajectory("SmoothDampFollow", 0, 10, 0.3, INF, [1.0 / 60] * 120)
varied = [F(x) for x in rng.uniform(0.005, 0.05, size=120)]
trajectory("SmoothDampLimited", -4, 25, 0.8, 12, varied)
trajectory("SmoothDampAngle", 350, 10, 0.25, INF, [1.0 / 30] * 40, angle_form=True)
for current, target, smooth_time, max_speed, dt in [(5, 5, 0.3, INF, 1.0 / 60), (3, 9, 0, INF, 1.0 / 60),
                                                    (3, 9, 0.0001, INF, 1.0 / 60), (3, 9, 0.5, 0, 1.0 / 60),
                                                    (0, 1, 0.2, INF, 1.0)]:
    out, velocity = smooth_damp(F(current), F(target), F(0), F(smooth_time), F(max_speed), F(dt))
    row("SmoothDampStep", F(current), F(target), F(smooth_time), F(max_speed), F(dt), out, velocity)

colours = [vec(0.5, 1.2, -1, 1), vec(1, 0.92156863, 0.015686275, 1), vec(0, 0, 0, 0), vec(0.9999999, 0.999, 0.004, 1)]
colours += [tuple(F(x) for x in rng.uniform(-0.2, 1.2, size=4)) for _ in range(12)]
for c in colours:
    row("Color", *c, *color32(c), hash4(c))

rects = [vec(0, 0, 10, 10), vec(2, 3, -1, -2), vec(-5, -5, 2.5, 100)]
rects += [tuple(F(x) for x in np.concatenate([rng.uniform(-10, 10, 2), rng.uniform(0, 10, 2)])) for _ in range(4)]
points = [vec(0, 0), vec(9.99, 5), vec(10, 5), vec(5, 10), vec(-0.0, 0), vec(NAN, 5), vec(1.5, 2.5), vec(-4, 50)]
for r in rects:
    for p in points + [tuple(F(x) for x in rng.uniform(-10, 20, 2)) for _ in range(3)]:
        row("RectContains", *r, *p, int(rect_contains(r, p)))
    row("RectHash", *r, rect_hash(r))

for weights, indices in [((F(0.5), F(0.25), F(0.25), F(0)), (1, 2, 3, 0)), ((F(1), F(0), F(0), F(0)), (0, 0, 0, 0)),
                         ((F(-0.0), F(0), F(0), F(0)), (-1, 7, -2147483648, 2147483647))]:
    row("BoneWeightHash", *weights, *indices, bone_hash(weights, indices))

for text in ["", "Base Layer.Run", "Idle", "Gehen über die Brücke", "跳跃", "a"]:
    row("StringToHash", text, int32(zlib.crc32(text.encode("utf-8"))) if text else 0)


# --- output -------------------------------------------------------------------------------------

def cs_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


LAYOUTS = {
    "Vector3Unary": "x y z | normalized x y z | magnitude | sqrMagnitude | hash",
    "Vector2Unary": "x y | normalized x y | magnitude | sqrMagnitude | hash",
    "Vector3Binary": "a xyz | b xyz | t | Dot | Cross xyz | Project(a, b) xyz | Angle | Lerp(a, b, t) xyz | "
                     "Distance | a == b | a != b",
    "Vector2Binary": "a xy | b xy | Dot | Distance | a == b",
    "Vector4": "v xyzw | other xyzw | Dot | hash of v",
    "Quaternion": "a xyzw | b xyzw | a * b xyzw | p xyz | a * p xyz | Dot | Angle | hash of a",
    "Matrix": "m[16] | n[16] | m * n [16] | v xyzw | m * v xyzw | p xyz | MultiplyPoint xyz | "
              "MultiplyPoint3x4 xyz | MultiplyVector xyz | hash of m",
    "Mathf": "function | a | b | c | result (a function of one or two arguments ignores the rest)",
    "SmoothDampFollow": "current | target | smoothTime | maxSpeed | deltaTime | output | velocity after",
    "SmoothDampLimited": "as SmoothDampFollow",
    "SmoothDampAngle": "as SmoothDampFollow, through SmoothDampAngle",
    "SmoothDampStep": "as SmoothDampFollow, each from a zero velocity",
    "Color": "r g b a | Color32 r g b a | hash",
    "RectContains": "x y width height | point xy | contains",
    "RectHash": "x y width height | hash",
    "BoneWeightHash": "weight0..3 | boneIndex0..3 | hash",
    "StringToHash": "text | CRC-32 of its UTF-8 bytes (zlib)",
}


def main():
    lines = ["// Generated by Tools/generate_value_type_tables.py (numpy float32); do not edit.",
             "// Floats are IEEE-754 bit patterns; hashes and flags are integers.", "",
             "namespace VornaEngine.Tests", "{", "    static class ValueTypeTables", "    {"]
    for name, table in rows.items():
        mixed = any(isinstance(v, str) for r in table for v in r)
        element = "object" if mixed else "long"
        lines.append("        // " + LAYOUTS[name])
        lines.append("        internal static readonly %s[][] %s = {" % (element, name))
        for r in table:
            values = []
            for v in r:
                if isinstance(v, str):
                    values.append(cs_string(v))
                elif isinstance(v, np.floating):
                    values.append(("(long)" if mixed else "") + "0x%08X" % bits(v))
                else:
                    values.append(("(long)" if mixed else "") + str(int(v)))
            lines.append("            new %s[] { %s }," % (element, ", ".join(values)))
        lines.append("        };")
        lines.append("")
    lines[-1:] = ["    }", "}", ""]
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
