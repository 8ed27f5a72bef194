#!/usr/bin/python3
"""Writes VocabularyTables.h: numpy float32 models of the lane arithmetic, the
value-array blends and the human masses, for the runtime vocabulary tests.

Run from the repository root: /usr/bin/python3 Tests/Runtime/AnimationRuntime/make_vocabulary_tables.py
"""
import numpy as np

f32 = np.float32
rng = np.random.default_rng(142)


def lit(x):
    text = "%.9g" % float(x)
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def vec(v):
    return "{" + ", ".join(lit(c) for c in v) + "}"


def normalise(v):
    v = np.asarray(v, dtype=np.float64)
    return (v / np.sqrt(np.dot(v, v))).astype(f32)


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz], dtype=f32)


out = []
out.append("#pragma once")
out.append("// Written by make_vocabulary_tables.py (numpy float32 models); do not edit.")
out.append("namespace vocabulary_tables\n{")

# Lanes: normalisation of four-lane vectors and per-lane reciprocals.
quats = [rng.normal(size=4).astype(f32) * f32(s) for s in (1, 1, 1, 0.001, 1000, 1e-3, 3e4, 1)]
out.append("struct NormaliseCase { float in[4]; float out[4]; };")
out.append("inline const NormaliseCase kNormalise[] = {")
for q in quats:
    out.append("    {%s, %s}," % (vec(q), vec(normalise(q))))
out.append("};")
rcps = np.array([1, 3, -3, 0.001, -0.001, 7.5, 1e30, -1e30, 1e-30, 0.1, 12345.678, 2.0 ** -20], dtype=f32)
out.append("struct RcpCase { float in; float out; };")
out.append("inline const RcpCase kRcp[] = {")
for x in rcps:
    out.append("    {%s, %s}," % (lit(x), lit(f32(1) / x)))
out.append("};")

# ValueArrayBlend of four inputs below a total weight of 1, one slot per
# kind; input 2's quaternion lies in the other hemisphere.
weights = np.array([0.1, 0.2, 0.3, 0.25], dtype=f32)
pos = rng.uniform(-5, 5, size=(4, 4)).astype(f32)
pos[:, 3] = 0
scl = rng.uniform(0.5, 3, size=(4, 4)).astype(f32)
scl[1, 1] = -scl[1, 1]  # a mirrored axis
scl[:, 3] = 1
q = np.array([normalise(rng.normal(size=4)) for _ in range(4)], dtype=f32)
q[2] = -normalise(q[0] + f32(0.2))
dpos = np.array([1, -2, 3, 0], dtype=f32)
dq = normalise([0.1, 0.2, 0.3, 0.9])
dscl = np.array([2, 0.5, 1.5, 1], dtype=f32)
W = f32(np.sum(weights, dtype=f32))
rest = f32(1) - W
rpos = np.zeros(4, dtype=f32)
for k in range(4):
    rpos = rpos + weights[k] * pos[k]
rpos = rpos + rest * dpos
acc = np.zeros(4, dtype=f32)
for term in [weights[k] * q[k] for k in range(4)] + [rest * dq]:
    if np.dot(acc, term) < 0:
        term = -term
    acc = acc + term
rq = normalise(acc)
acc = np.zeros(4, dtype=f32)
for term in [weights[k] * q[k] for k in range(4)] + [rest * np.array([0, 0, 0, 1], dtype=f32)]:
    if np.dot(acc, term) < 0:
        term = -term
    acc = acc + term
rq_identity = normalise(acc)
rscl = np.ones(4, dtype=f32)
for k in range(4):
    rscl = rscl * np.sign(scl[k]) * np.power(np.abs(scl[k]), weights[k])
rscl = rscl * np.sign(dscl) * np.power(np.abs(dscl), rest)
out.append("inline const float kBlendWeights[4] = %s;" % vec(weights))
out.append("inline const float kBlendPositions[4][4] = {%s};" % ", ".join(vec(p) for p in pos))
out.append("inline const float kBlendQuaternions[4][4] = {%s};" % ", ".join(vec(p) for p in q))
out.append("inline const float kBlendScales[4][4] = {%s};" % ", ".join(vec(p) for p in scl))
out.append("inline const float kBlendDefaultPosition[4] = %s;" % vec(dpos))
out.append("inline const float kBlendDefaultQuaternion[4] = %s;" % vec(dq))
out.append("inline const float kBlendDefaultScale[4] = %s;" % vec(dscl))
out.append("inline const float kBlendPosition[4] = %s;" % vec(rpos))
out.append("inline const float kBlendQuaternion[4] = %s;" % vec(rq))
out.append("inline const float kBlendQuaternionNoDefaults[4] = %s;" % vec(rq_identity))
out.append("inline const float kBlendScale[4] = %s;" % vec(rscl))

# Override and additive layers of one quaternion at weight 0.3.
src = normalise(rng.normal(size=4))
layer = normalise(rng.normal(size=4))
w = f32(0.3)
aligned = -layer if np.dot(src, layer) < 0 else layer
override = normalise(src + w * (aligned - src))
weighted = normalise(np.array([layer[0] * w, layer[1] * w, layer[2] * w, layer[3]], dtype=f32))
additive = normalise(quat_mul(src, weighted))
out.append("inline const float kLayerSource[4] = %s;" % vec(src))
out.append("inline const float kLayerValue[4] = %s;" % vec(layer))
out.append("inline const float kLayerOverride[4] = %s;" % vec(override))
out.append("inline const float kLayerAdditive[4] = %s;" % vec(additive))

# The human masses: summed in single precision in bone order, then divided.
mass = np.array([12, 10, 10, 4, 4, 0.8, 0.8, 2.5, 24, 1, 4, 0.5, 0.5, 2, 2, 1.5, 1.5, 0.5, 0.5, 0.2, 0.2, 0, 0, 0],
                dtype=f32)
total = f32(0)
for m in mass:
    total = f32(total + m)
out.append("inline const float kHumanMassSum = %s;" % lit(total))
out.append("inline const float kHumanMass[24] = %s;" % vec(mass / total))

out.append("}  // namespace vocabulary_tables")
with open("Tests/Runtime/AnimationRuntime/VocabularyTables.h", "w") as f:
    f.write("\n".join(out) + "\n")
