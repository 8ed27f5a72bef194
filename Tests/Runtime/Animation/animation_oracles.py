#!/usr/bin/env python3
"""The animation tests' independent decoder of an AnimationEvent's stored
bytes, written with construct from the stored form's rules: "time" float,
"functionName" and "data" strings (a 32-bit length, the bytes, padding to
4), "objectReferenceParameter" (file id, path id), "floatParameter",
"intParameter", "messageOptions"; little-endian. Prints the fields as JSON
and fails on bytes left over.

The same for a whole AnimationClip (version 4), from its field table: the
name, the animation type, the two flags and the alignment after them, the
rotation, compressed rotation, position, scale, float and object-reference
curve lists, sample rate, wrap mode, bounds, the constant's size, the clip
constant and the binding constant, the events. Each compressed curve also
gets its times and quaternions unpacked with numpy from the packing rules
(bits least significant first; a quaternion record: 2 bits index of the
largest component, 1 bit its sign, the other three at 9 bits for the one
after the largest and 10 bits for the others).

  animation_oracles.py event FILE
  animation_oracles.py clip FILE
  animation_oracles.py pack-quaternions x,y,z,w ...   (the record bytes, hex)
"""
import json
import sys

import numpy as np
from construct import (Aligned, Array, Bytes, Flag, Float32l, Int8ul, Int16ul, Int32sl, Int32ul, PascalString,
                       Padding, PrefixedArray, Struct, Terminated)

String = Aligned(4, PascalString(Int32sl, "utf8"))
PPtr = Struct("m_FileID" / Int32sl, "m_PathID" / Int32sl)
Event = Struct(
    "time" / Float32l,
    "functionName" / String,
    "data" / String,
    "objectReferenceParameter" / PPtr,
    "floatParameter" / Float32l,
    "intParameter" / Int32sl,
    "messageOptions" / Int32sl,
)

Vector3 = Struct("x" / Float32l, "y" / Float32l, "z" / Float32l)
Quaternion = Struct("x" / Float32l, "y" / Float32l, "z" / Float32l, "w" / Float32l)


def Curve(value):
    key = Struct("time" / Float32l, "value" / value, "inSlope" / value, "outSlope" / value)
    return Struct("m_Curve" / PrefixedArray(Int32ul, key), "m_PreInfinity" / Int32sl, "m_PostInfinity" / Int32sl)


QuaternionCurve = Struct("curve" / Curve(Quaternion), "path" / String)
Vector3Curve = Struct("curve" / Curve(Vector3), "path" / String)
FloatCurve = Struct("curve" / Curve(Float32l), "attribute" / String, "path" / String, "classID" / Int32sl,
                    "script" / PPtr)
PPtrCurve = Struct("curve" / PrefixedArray(Int32ul, Struct("time" / Float32l, "value" / PPtr)),
                   "attribute" / String, "path" / String, "classID" / Int32sl, "script" / PPtr)
ByteVector = Aligned(4, PrefixedArray(Int32ul, Int8ul))
PackedFull = Struct("m_NumItems" / Int32ul, "m_Range" / Float32l, "m_Start" / Float32l, "m_Data" / ByteVector,
                    "m_BitSize" / Int8ul, Padding(3))
PackedQuaternions = Struct("m_NumItems" / Int32ul, "m_Data" / ByteVector)
CompressedCurve = Struct("m_Path" / String, "m_Times" / PackedFull, "m_Values" / PackedQuaternions,
                         "m_Slopes" / PackedFull, "m_PreInfinity" / Int32sl, "m_PostInfinity" / Int32sl)

Float4 = Array(4, Float32l)
XForm = Struct("t" / Float4, "q" / Float4, "s" / Float4)
def StaticVector(element):
    return PrefixedArray(Int32ul, element)
HandPose = Struct("m_GrabX" / XForm, "m_DoFArray" / StaticVector(Float32l), "m_Override" / Float32l,
                  "m_CloseOpen" / Float32l, "m_InOut" / Float32l, "m_Grab" / Float32l)
HumanPose = Struct("m_RootX" / XForm, "m_LookAtPosition" / Float4, "m_LookAtWeight" / Float4,
                   "m_GoalArray" / StaticVector(Struct("m_X" / XForm, "m_WeightT" / Float32l, "m_WeightR" / Float32l)),
                   "m_LeftHandPose" / HandPose, "m_RightHandPose" / HandPose, "m_DoFArray" / StaticVector(Float32l))
Clip = Struct(
    "m_StreamedClip" / Struct("data" / PrefixedArray(Int32ul, Int32ul), "curveCount" / Int32ul),
    "m_DenseClip" / Struct("m_FrameCount" / Int32sl, "m_CurveCount" / Int32ul, "m_SampleRate" / Float32l,
                           "m_BeginTime" / Float32l, "m_SampleArray" / PrefixedArray(Int32ul, Float32l)),
    "m_ConstantClip" / Struct("data" / PrefixedArray(Int32ul, Float32l)),
    "m_Binding" / Struct("m_ValueArray" / PrefixedArray(Int32ul, Struct(
        "m_ID" / Int32ul, "m_TypeID" / Int32ul, "m_Type" / Int32ul, "m_Index" / Int32ul))),
)
FLAGS = ["m_Mirror", "m_LoopTime", "m_LoopBlend", "m_LoopBlendOrientation", "m_LoopBlendPositionY",
         "m_LoopBlendPositionXZ", "m_KeepOriginalOrientation", "m_KeepOriginalPositionY",
         "m_KeepOriginalPositionXZ", "m_HeightFromFeet"]
ClipMuscleConstant = Struct(
    "m_DeltaPose" / HumanPose,
    "m_StartX" / XForm, "m_LeftFootStartX" / XForm, "m_RightFootStartX" / XForm,
    "m_MotionStartX" / XForm, "m_MotionStopX" / XForm,
    "m_AverageSpeed" / Float4,
    "m_Clip" / Clip,
    "m_StartTime" / Float32l, "m_StopTime" / Float32l, "m_OrientationOffsetY" / Float32l, "m_Level" / Float32l,
    "m_CycleOffset" / Float32l, "m_AverageAngularSpeed" / Float32l,
    "m_IndexArray" / StaticVector(Int32sl),
    "m_ValueArrayDelta" / PrefixedArray(Int32ul, Struct("m_Start" / Float32l, "m_Stop" / Float32l)),
    *[name / Flag for name in FLAGS],
    Padding(2),
)
GenericBinding = Struct("path" / Int32ul, "attribute" / Int32ul, "script" / PPtr, "classID" / Int16ul,
                        "customType" / Int8ul, "isPPtrCurve" / Int8ul)
AnimationClip = Struct(
    "m_Name" / String,
    "m_AnimationType" / Int32sl,
    "m_Compressed" / Flag,
    "m_UseHighQualityCurve" / Flag,
    Padding(2),
    "m_RotationCurves" / PrefixedArray(Int32ul, QuaternionCurve),
    "m_CompressedRotationCurves" / PrefixedArray(Int32ul, CompressedCurve),
    "m_PositionCurves" / PrefixedArray(Int32ul, Vector3Curve),
    "m_ScaleCurves" / PrefixedArray(Int32ul, Vector3Curve),
    "m_FloatCurves" / PrefixedArray(Int32ul, FloatCurve),
    "m_PPtrCurves" / PrefixedArray(Int32ul, PPtrCurve),
    "m_SampleRate" / Float32l,
    "m_WrapMode" / Int32sl,
    "m_Bounds" / Struct("m_Center" / Vector3, "m_Extent" / Vector3),
    "m_MuscleClipSize" / Int32ul,
    "m_MuscleClip" / ClipMuscleConstant,
    "m_ClipBindingConstant" / Struct("genericBindings" / PrefixedArray(Int32ul, GenericBinding),
                                     "pptrCurveMapping" / PrefixedArray(Int32ul, PPtr)),
    "m_Events" / PrefixedArray(Int32ul, Event),
    Terminated,
)


def unpack_bits(data, bits, count):
    """count items of bits bits each, least significant bit first."""
    stream = np.unpackbits(np.frombuffer(bytes(data), dtype=np.uint8), bitorder="little")
    weights = (1 << np.arange(bits, dtype=np.uint64)) if bits else np.zeros(0, dtype=np.uint64)
    items = []
    for k in range(count):
        chunk = stream[k * bits:(k + 1) * bits].astype(np.uint64)
        chunk = np.pad(chunk, (0, bits - len(chunk)))
        items.append(int((chunk * weights).sum()))
    return items


def component_bits(largest, k):
    return 9 if k == (largest + 1) % 4 else 10


def unpack_quaternions(data, count):
    quaternions = []
    for word in unpack_bits(data, 32, count):
        largest, negative, shift = word & 3, (word >> 2) & 1, 3
        c = np.zeros(4)
        for k in range(4):
            if k == largest:
                continue
            bits = component_bits(largest, k)
            c[k] = ((word >> shift) & ((1 << bits) - 1)) / (((1 << bits) - 1) / 2.0) - 1.0
            shift += bits
        c[largest] = np.sqrt(max(0.0, 1.0 - float((c * c).sum())))
        if negative:
            c[largest] = -c[largest]
        quaternions.append([float(v) for v in c])
    return quaternions


def pack_quaternions(quaternions):
    out = bytearray()
    for q in quaternions:
        q = np.array(q, dtype=np.float32)
        largest = int(np.argmax(np.abs(q)))
        word, shift = largest | (4 if q[largest] < 0 else 0), 3
        for k in range(4):
            if k == largest:
                continue
            bits = component_bits(largest, k)
            unit = np.float32(min(max((q[k] + np.float32(1)) * np.float32(0.5), 0.0), 1.0))
            word |= int(np.trunc(unit * np.float32((1 << bits) - 1))) << shift
            shift += bits
        out += word.to_bytes(4, "little")
    return out.hex()


def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items() if not k.startswith("_")}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def main():
    kind = sys.argv[1]
    if kind == "pack-quaternions":
        print(pack_quaternions([[float(v) for v in arg.split(",")] for arg in sys.argv[2:]]))
        return
    with open(sys.argv[2], "rb") as handle:
        data = handle.read()
    if kind == "event":
        print(json.dumps(plain(Struct(*Event.subcons, Terminated).parse(data)), sort_keys=True))
    elif kind == "clip":
        clip = plain(AnimationClip.parse(data))
        for curve in clip["m_CompressedRotationCurves"]:
            times = curve["m_Times"]
            curve["timeItems"] = unpack_bits(times["m_Data"], times["m_BitSize"], times["m_NumItems"])
            values = curve["m_Values"]
            curve["quaternions"] = unpack_quaternions(values["m_Data"], values["m_NumItems"])
            curve["valuesHex"] = bytes(values["m_Data"]).hex()
        print(json.dumps(clip, sort_keys=True))
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
