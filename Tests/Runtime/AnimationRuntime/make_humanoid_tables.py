#!/usr/bin/python3
"""Writes HumanoidTables.h: a humanoid skeleton table (24 human bones, two
15-bone hands, joint frames and limits) for the human pose tests, and numpy /
scipy models of its body transform: the global positions of the reference
pose, its centre of mass from the bone mass-centre table, and the body
orientation of the reference pose and of poses with a leaning spine.

Run from the repository root: /usr/bin/python3 Tests/Runtime/AnimationRuntime/make_humanoid_tables.py
"""
import numpy as np
from scipy.spatial.transform import Rotation

f32 = np.float32


def lit(x):
    text = "%.9g" % float(x)
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def vec(v):
    return "{" + ", ".join(lit(c) for c in v) + "}"


def frame(x_axis, y_axis):
    """The rotation (x, y, z, w) whose x and y axes are the given ones."""
    x = np.array(x_axis, dtype=float)
    y = np.array(y_axis, dtype=float)
    m = np.column_stack([x, y, np.cross(x, y)])
    return Rotation.from_matrix(m).as_quat()


UP = frame((0, 1, 0), (0, 0, -1))        # spine, chest, neck, head: -y looks forward
# Knees and elbows bend about z of their frames (their only swing muscle).
DOWN = frame((0, -1, 0), (0, 0, 1))      # legs: z is -x, knees bend forward
LEFT = frame((-1, 0, 0), (0, 0, 1))      # left shoulder, arm, fingers: z is +y
RIGHT = frame((1, 0, 0), (0, 0, 1))
FORWARD = frame((0, 0, 1), (0, 1, 0))    # feet, toes, eyes (+x looks forward), jaw

# Human bones: name, human index, parent name, local translation, frame,
# limits (min, max per axis), sign, kind, length.
LIMB = ((-1.0, -0.8, -1.2), (1.1, 0.9, 1.3))
SPINE = ((-0.7, -0.6, -0.5), (0.7, 0.6, 0.5))
bones = [
    ("Hips", 0, "Root", (0, 1.0, 0), UP, SPINE, (1, 1, 1), 1, 0.1),
    ("LeftUpperLeg", 1, "Hips", (-0.1, -0.05, 0), DOWN, LIMB, (1, -1, -1), 1, 0.45),
    ("RightUpperLeg", 2, "Hips", (0.1, -0.05, 0), DOWN, LIMB, (1, 1, 1), 1, 0.45),
    ("LeftLowerLeg", 3, "LeftUpperLeg", (0, -0.45, 0), DOWN, LIMB, (1, -1, -1), 1, 0.45),
    ("RightLowerLeg", 4, "RightUpperLeg", (0, -0.45, 0), DOWN, LIMB, (1, 1, 1), 1, 0.45),
    ("LeftFoot", 5, "LeftLowerLeg", (0, -0.45, 0), FORWARD, LIMB, (1, -1, -1), 1, 0.12),
    ("RightFoot", 6, "RightLowerLeg", (0, -0.45, 0), FORWARD, LIMB, (1, 1, 1), 1, 0.12),
    ("Spine", 7, "Hips", (0, 0.1, 0), UP, SPINE, (1, 1, 1), 1, 0.2),
    ("Chest", 8, "Spine", (0, 0.2, 0), UP, SPINE, (1, 1, 1), 1, 0.25),
    ("Neck", 9, "Chest", (0, 0.25, 0), UP, SPINE, (1, 1, 1), 1, 0.1),
    ("Head", 10, "Neck", (0, 0.1, 0), UP, SPINE, (-1, 1, 1), 1, 0.15),
    ("LeftShoulder", 11, "Chest", (-0.05, 0.2, 0), LEFT, LIMB, (1, -1, -1), 1, 0.12),
    ("RightShoulder", 12, "Chest", (0.05, 0.2, 0), RIGHT, LIMB, (1, 1, 1), 1, 0.12),
    ("LeftUpperArm", 13, "LeftShoulder", (-0.12, 0, 0), LEFT, LIMB, (1, -1, -1), 1, 0.28),
    ("RightUpperArm", 14, "RightShoulder", (0.12, 0, 0), RIGHT, LIMB, (1, 1, 1), 1, 0.28),
    ("LeftLowerArm", 15, "LeftUpperArm", (-0.28, 0, 0), LEFT, LIMB, (1, -1, -1), 1, 0.25),
    ("RightLowerArm", 16, "RightUpperArm", (0.28, 0, 0), RIGHT, LIMB, (1, 1, 1), 1, 0.25),
    ("LeftHand", 17, "LeftLowerArm", (-0.25, 0, 0), LEFT, LIMB, (1, -1, -1), 1, 0.08),
    ("RightHand", 18, "RightLowerArm", (0.25, 0, 0), RIGHT, LIMB, (1, 1, 1), 1, 0.08),
    ("LeftToes", 19, "LeftFoot", (0, -0.05, 0.12), FORWARD, LIMB, (1, -1, -1), 1, 0.05),
    ("RightToes", 20, "RightFoot", (0, -0.05, 0.12), FORWARD, LIMB, (1, 1, 1), 1, 0.05),
    ("LeftEye", 21, "Head", (-0.03, 0.08, 0.08), FORWARD, SPINE, (1, -1, -1), 1, 0.02),
    ("RightEye", 22, "Head", (0.03, 0.08, 0.08), FORWARD, SPINE, (1, 1, 1), 1, 0.02),
    ("Jaw", 23, "Head", (0, 0.02, 0.05), FORWARD, SPINE, (1, 1, 1), 1, 0.08),
]

nodes = [("Root", -1, (0, 0, 0), None)]  # name, parent index, translation, axes row
names = {"Root": 0}
axes = []
human_index = [-1] * 24
for name, index, parent, t, q, limit, sign, kind, length in bones:
    names[name] = len(nodes)
    human_index[index] = len(nodes)
    axes.append((q, limit, sign, kind, length))
    nodes.append((name, names[parent], t, len(axes) - 1))

FINGER = ((-0.2, -0.3, -1.4), (0.2, 0.3, 0.3))
hand_index = {"Left": [], "Right": []}
for side, direction, q in (("Left", -1, LEFT), ("Right", 1, RIGHT)):
    for f in range(5):
        parent = names[side + "Hand"]
        for p in range(3):
            t = (direction * (0.08 if p == 0 else 0.03), 0, 0.02 * (f - 2) if p == 0 else 0)
            name = "%s%d%d" % (side, f, p)
            names[name] = len(nodes)
            hand_index[side].append(len(nodes))
            axes.append((q, FINGER, (1, 1, 1) if side == "Right" else (1, -1, -1), 1, 0.03))
            nodes.append((name, parent, t, len(axes) - 1))
            parent = names[name]

translations = np.array([n[2] for n in nodes], dtype=float)
parents = [n[1] for n in nodes]


def globals_of(local_rotations):
    """Global positions and rotations of the pose with these local
    rotations (scipy Rotations) and the table's translations."""
    positions = np.zeros((len(nodes), 3))
    rotations = [None] * len(nodes)
    for i, parent in enumerate(parents):
        if parent < 0:
            positions[i] = translations[i]
            rotations[i] = local_rotations[i]
        else:
            positions[i] = positions[parent] + rotations[parent].apply(translations[i])
            rotations[i] = rotations[parent] * local_rotations[i]
    return positions, rotations


MASS = np.array([12, 10, 10, 4, 4, 0.8, 0.8, 2.5, 24, 1, 4, 0.5, 0.5, 2, 2, 1.5, 1.5, 0.5, 0.5, 0.2, 0.2, 0, 0, 0],
                dtype=f32)
MASS = MASS / MASS.sum(dtype=f32)


def mass_centres(P):
    c = [P[b] for b in range(24)]
    c[0] = (P[1] + P[2] + P[7]) / 3
    c[1] = (P[1] + P[3]) / 2
    c[2] = (P[2] + P[4]) / 2
    c[3] = (P[3] + P[5]) / 2
    c[4] = (P[4] + P[6]) / 2
    c[7] = (P[7] + P[8]) / 2
    c[8] = (P[8] + P[9] + P[11] + P[12]) / 4
    c[9] = (P[9] + P[10]) / 2
    c[11] = (P[11] + P[13]) / 2
    c[12] = (P[12] + P[14]) / 2
    c[13] = (P[13] + P[15]) / 2
    c[14] = (P[14] + P[16]) / 2
    c[15] = (P[13] + P[17]) / 2
    c[16] = (P[16] + P[18]) / 2
    return np.array(c)


def body_orientation(P):
    up = (P[13] + P[14]) / 2 - (P[1] + P[2]) / 2
    up /= np.linalg.norm(up)
    right = (P[2] - P[1]) + (P[14] - P[13])
    z = np.cross(right, up)
    z /= np.linalg.norm(z)
    x = np.cross(up, z)
    q = Rotation.from_matrix(np.column_stack([x, up, z])).as_quat()
    return q if q[3] >= 0 else -q


def body(local_rotations):
    positions, _ = globals_of(local_rotations)
    P = np.array([positions[human_index[b]] for b in range(24)])
    centre = (mass_centres(P) * MASS[:, None].astype(float)).sum(axis=0) / float(MASS.sum())
    return positions, centre, body_orientation(P)


identity = [Rotation.identity() for _ in nodes]
reference_positions, reference_centre, reference_orientation = body(identity)

leans = []
for angle in (0.3, -0.45):
    rotations = list(identity)
    rotations[human_index[7]] = Rotation.from_rotvec((angle, 0, 0))
    leans.append((angle,) + body(rotations)[1:])

out = []
out.append("#pragma once")
out.append("// Written by make_humanoid_tables.py (numpy and scipy models); do not edit.")
out.append("#include <cstdint>")
out.append("namespace humanoid_tables\n{")
out.append("struct NodeRow { int32_t parent; float t[3]; int32_t axes; };")
out.append("inline const NodeRow kNodes[] = {")
for name, parent, t, axis in nodes:
    out.append("    {%d, %s, %d},  // %s" % (parent, vec(t), -1 if axis is None else axis, name))
out.append("};")
out.append("struct AxesRow { float postQ[4]; float min[3]; float max[3]; float sgn[3]; uint32_t type; float length; };")
out.append("inline const AxesRow kAxes[] = {")
for q, limit, sign, kind, length in axes:
    out.append("    {%s, %s, %s, %s, %d, %s}," % (vec(q), vec(limit[0]), vec(limit[1]), vec(sign), kind, lit(length)))
out.append("};")
out.append("inline const int32_t kHumanBoneIndex[24] = {%s};" % ", ".join(str(i) for i in human_index))
out.append("inline const int32_t kLeftHandBoneIndex[15] = {%s};" % ", ".join(str(i) for i in hand_index["Left"]))
out.append("inline const int32_t kRightHandBoneIndex[15] = {%s};" % ", ".join(str(i) for i in hand_index["Right"]))
out.append("/// Global positions of the reference pose, per node.")
out.append("inline const float kReferencePositions[][3] = {")
for p in reference_positions:
    out.append("    %s," % vec(p))
out.append("};")
out.append("inline const float kReferenceCentre[3] = %s;" % vec(reference_centre))
out.append("inline const float kReferenceOrientation[4] = %s;" % vec(reference_orientation))
out.append("/// The spine turned about x by angle: the body's centre and orientation.")
out.append("struct LeanCase { float angle; float centre[3]; float orientation[4]; };")
out.append("inline const LeanCase kLeans[] = {")
for angle, centre, orientation in leans:
    out.append("    {%s, %s, %s}," % (lit(angle), vec(centre), vec(orientation)))
out.append("};")
out.append("}  // namespace humanoid_tables")
open("Tests/Runtime/AnimationRuntime/HumanoidTables.h", "w").write("\n".join(out) + "\n")
