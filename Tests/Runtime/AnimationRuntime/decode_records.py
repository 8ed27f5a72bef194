#!/usr/bin/env python3
"""The record tests' independent decoder: reads the stored bytes of a test
tree with construct, from the stored form's rules (an offset pointer is its
target's fields inline, a counted array its 32-bit count and the elements, a
staticvector its capacity and that many elements, a float4 x y z w, an xform
t q s; little-endian), and prints them as JSON. Fails on bytes left over.

  decode_records.py tree FILE
"""
import json
import sys

from construct import Float32l, Int32sl, Int32ul, PrefixedArray, Struct, Terminated

Float4 = Struct("x" / Float32l, "y" / Float32l, "z" / Float32l, "w" / Float32l)
XForm = Struct("t" / Float4, "q" / Float4, "s" / Float4)
Leaf = Struct("m_Id" / Int32ul, "m_Weight" / Float32l)
Tree = Struct(
    "m_TreeSize" / Int32ul,
    "m_X" / XForm,
    "m_V" / Float4,
    "m_Leaf" / Leaf,
    "m_Values" / PrefixedArray(Int32ul, Int32ul),
    "m_Leaves" / PrefixedArray(Int32ul, Leaf),
    "m_Goals" / PrefixedArray(Int32ul, Int32sl),
    "m_Tail" / Float32l,
    Terminated,
)


def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items() if not k.startswith("_")}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind != "tree":
        sys.exit("unknown kind " + kind)
    with open(path, "rb") as handle:
        parsed = Tree.parse(handle.read())
    print(json.dumps(plain(parsed), sort_keys=True))


if __name__ == "__main__":
    main()
