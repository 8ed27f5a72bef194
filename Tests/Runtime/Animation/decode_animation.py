#!/usr/bin/env python3
"""Decodes the stored form of a legacy Animation component (version 3) from
its field table, independently of the engine: the Behaviour part (game object
reference, enabled byte, alignment), the default clip and the clip list as
(file id, path id) pairs, the wrap mode, the two flags, alignment and the
culling type. Prints the fields as JSON."""
import json
import sys

from construct import Aligned, Flag, Int8ul, Int32sl, PrefixedArray, Struct, Terminated

PPtr = Struct("m_FileID" / Int32sl, "m_PathID" / Int32sl)

Animation = Struct(
    "m_GameObject" / PPtr,
    "m_Enabled" / Aligned(4, Int8ul),
    "m_Animation" / PPtr,
    "m_Animations" / PrefixedArray(Int32sl, PPtr),
    "m_WrapMode" / Int32sl,
    "m_PlayAutomatically" / Flag,
    "m_AnimatePhysics" / Aligned(3, Flag),
    "m_CullingType" / Int32sl,
    Terminated,
)


def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items() if not k.startswith("_")}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


with open(sys.argv[1], "rb") as handle:
    print(json.dumps(plain(Animation.parse(handle.read())), sort_keys=True))
