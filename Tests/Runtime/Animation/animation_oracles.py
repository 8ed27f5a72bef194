#!/usr/bin/env python3
"""The animation tests' independent decoder of an AnimationEvent's stored
bytes, written with construct from the stored form's rules: "time" float,
"functionName" and "data" strings (a 32-bit length, the bytes, padding to
4), "objectReferenceParameter" (file id, path id), "floatParameter",
"intParameter", "messageOptions"; little-endian. Prints the fields as JSON
and fails on bytes left over.

  animation_oracles.py event FILE
"""
import json
import sys

from construct import Aligned, Float32l, Int32sl, PascalString, Struct, Terminated

String = Aligned(4, PascalString(Int32sl, "utf8"))
Event = Struct(
    "time" / Float32l,
    "functionName" / String,
    "data" / String,
    "objectReferenceParameter" / Struct("m_FileID" / Int32sl, "m_PathID" / Int32sl),
    "floatParameter" / Float32l,
    "intParameter" / Int32sl,
    "messageOptions" / Int32sl,
    Terminated,
)


def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items() if not k.startswith("_")}
    return value


def main():
    if sys.argv[1] != "event":
        sys.exit("unknown kind " + sys.argv[1])
    with open(sys.argv[2], "rb") as handle:
        print(json.dumps(plain(Event.parse(handle.read())), sort_keys=True))


if __name__ == "__main__":
    main()
