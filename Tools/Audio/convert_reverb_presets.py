#!/usr/bin/python3
"""Converts OpenAL Soft's environment presets (AL/efx-presets.h) into a C++
table for the reverb preset tests: the first 26 environments, in the
header's order, with gains as millibels (2000 x log10, rounded).

Usage: convert_reverb_presets.py HEADER OUTPUT
Each row: name, room, room HF, decay time, decay HF ratio, reflections,
reflections delay, reverb, reverb delay, HF reference, LF reference.
"""
import math
import re
import sys

ENVIRONMENTS = 26
# A preset is one define continued on one line: the record in braces, with
# the two pan vectors braced inside it.
DEFINE = re.compile(r"#define\s+EFX_REVERB_PRESET_(\w+)\s*\\\s*\n\s*(\{.*\})\s*$", re.M)


def millibels(gain):
    return -10000 if gain <= 0.0 else int(round(2000.0 * math.log10(gain)))


def numbers(body):
    # The pan vectors are braces inside the record: flatten them.
    flat = body.replace("{", " ").replace("}", " ")
    values = []
    for token in flat.split(","):
        token = token.strip().rstrip("f")
        if token:
            values.append(float(int(token, 16)) if token.startswith("0x") else float(token))
    return values


def main():
    header, output = sys.argv[1], sys.argv[2]
    with open(header, encoding="utf-8") as handle:
        text = handle.read()
    rows = []
    for match in DEFINE.finditer(text):
        v = numbers(match.group(2))
        if len(v) != 27:
            raise SystemExit(f"{header}: {match.group(1)} has {len(v)} fields, expected 27")
        # density, diffusion, gain, gainHF, gainLF, decay, HF ratio, LF ratio,
        # reflections gain, delay, pan[3], late gain, delay, pan[3], echo time,
        # echo depth, modulation time, depth, air absorption, HF ref, LF ref, ...
        rows.append((match.group(1), millibels(v[2]), millibels(v[3]), v[5], v[6], millibels(v[8]), v[9],
                     millibels(v[13]), v[14], v[23], v[24]))
        if len(rows) == ENVIRONMENTS:
            break
    if len(rows) != ENVIRONMENTS:
        raise SystemExit(f"{header}: {len(rows)} environments, expected {ENVIRONMENTS}")
    with open(output, "w", encoding="utf-8") as handle:
        handle.write("// Made by Tools/Audio/convert_reverb_presets.py from AL/efx-presets.h; do not edit.\n")
        for row in rows:
            handle.write('{"%s", %d, %d, %.4ff, %.4ff, %d, %.4ff, %d, %.4ff, %.1ff, %.1ff},\n' % row)


if __name__ == "__main__":
    main()
