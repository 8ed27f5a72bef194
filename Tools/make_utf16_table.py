#!/usr/bin/env python3
"""Writes the UTF-8 to UTF-16 conversion table the player tests check against.

    make_utf16_table.py [OUT]    (default Tests/Fixtures/Player/Utf16Cases.inc)

Each row is one byte string with the answer of ConvertUTF8ToUTF16Buffer:
{"bytes", byte count, converted, u"units", unit count}.

The answers come from Python's own strict UTF-8 codec, which shares nothing
with the engine's converter. Where the two rules differ, the row is derived
from Python's answer by one rule:

  The engine sizes each sequence by its lead byte alone (C0-DF: 2 bytes,
  E0-EF: 3, F0-F7: 4, F8-FB: 5, FC-FD: 6; continuation bytes and FE, FF,
  which lead no form of UTF-8 at all: 1) and, when the
  source ends before that many bytes, stops there and answers true with what
  came before. Python reports such a tail as an error ("unexpected end of
  data", or "invalid continuation byte" when the bytes present are already
  wrong, e.g. E0 80 at the end, or "invalid start byte" for C0, F8 ...).

  So when Python fails at offset p and p + (lead's length) runs past the end,
  the row says: true, with the UTF-16 of bytes[:p] (which Python decodes).
  When Python fails anywhere else, the row says: false, no units. When Python
  succeeds, the row holds its UTF-16LE units.

Everything is seeded; running the script again writes the same file.
"""
import os
import random
import sys

SEED = 0x5EED16
RANDOM_CASES = 800


def lead_length(byte):
    if byte < 0xC0:
        return 1
    if byte < 0xE0:
        return 2
    if byte < 0xF0:
        return 3
    if byte < 0xF8:
        return 4
    if byte < 0xFC:
        return 5
    if byte < 0xFE:
        return 6
    return 1


def expected(data):
    """(converted, UTF-16 units) for the engine's rule, from Python's codec."""
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        start = error.start
        if start + lead_length(data[start]) > len(data):
            text = data[:start].decode("utf-8", errors="strict")
        else:
            return False, []
    encoded = text.encode("utf-16-le")
    units = [encoded[i] | (encoded[i + 1] << 8) for i in range(0, len(encoded), 2)]
    return True, units


# --- Cases ------------------------------------------------------------------

def edge_cases():
    b = bytes.fromhex
    return [
        b(""),
        b"abc",
        b("EDA080"),            # encoded high surrogate
        b("EDBFBF"),            # encoded low surrogate
        b("ED9FBF"),            # U+D7FF, last before the surrogates
        b("EE8080"),            # U+E000, first after them
        b("80"),                # stray continuation byte
        b("BF"),
        b("6180"),
        b("F09F9880"),          # U+1F600
        b("F48FBFBF"),          # U+10FFFF
        b("F4908080"),          # U+110000
        b("F5808080"),
        b("F7BFBFBF"),
        b("F0808080"),          # overlong U+0000
        b("F08FBFBF"),          # overlong U+FFFF
        b("F0908080"),          # U+10000
        b("E08080"),            # overlong U+0000
        b("E09FBF"),            # overlong U+07FF
        b("E0A080"),            # U+0800
        b("EFBFBF"),            # U+FFFF
        b("EFBBBF"),            # byte-order mark
        b("C080"),              # overlong U+0000
        b("C1BF"),              # overlong U+007F
        b("C280"),              # U+0080
        b("DFBF"),              # U+07FF
        b("00"),
        b("7F"),
        b("61C3"),              # cut off after a two-byte lead
        b("61C0"),              # cut off after a lead that is never legal
        b("61E2"),
        b("61E282"),
        b("61E080"),            # cut off, and already overlong
        b("61EDA0"),            # cut off, and already a surrogate
        b("61F0"),
        b("61F09F"),
        b("61F09F98"),
        b("61F480"),
        b("61F490"),            # cut off, already above U+10FFFF
        b("61F8"),              # retired five-byte lead, cut off
        b("F888808080"),        # retired five-byte form, complete
        b("FC8480808080"),      # retired six-byte form, complete
        b("61FC848080"),
        b("FE"),
        b("FF"),
        b("61FE62"),
        b("C341"),              # continuation missing
        b("E28241"),
        b("F09F9841"),
        b("C3A9C3"),
        b("C3A9E282ACF09F9880"),
        b("41424344454647"),    # around the eight-byte run
        b("4142434445464748"),
        b("414243444546474849"),
        b("41424344454647C3A9"),
        b("4142434445464748C3A9"),
        b("414243444546474880"),
        b("41424344454647484950515253545556C3"),
        b("4142434445464748495051525354555680"),
    ]


# Code point ranges by script, for valid text.
SCRIPTS = [
    (0x20, 0x7E),        # ASCII
    (0xA0, 0x24F),       # Latin-1 and Latin Extended
    (0x370, 0x3FF),      # Greek
    (0x400, 0x4FF),      # Cyrillic
    (0x5D0, 0x5EA),      # Hebrew
    (0x600, 0x6FF),      # Arabic
    (0x900, 0x97F),      # Devanagari
    (0x3040, 0x30FF),    # Hiragana and Katakana
    (0x4E00, 0x9FFF),    # CJK
    (0xAC00, 0xD7A3),    # Hangul
    (0xE000, 0xF8FF),    # private use, right after the surrogates
    (0xFFF0, 0xFFFF),
    (0x10000, 0x1007F),  # first supplementary plane
    (0x1F300, 0x1F64F),  # emoji
    (0x20000, 0x2A6DF),  # CJK extension B
    (0x10FF00, 0x10FFFF),
]

BAD_PIECES = [
    bytes([0x80]), bytes([0xBF]), bytes([0xC0, 0x80]), bytes([0xC1, 0xBF]),
    bytes([0xE0, 0x80, 0x80]), bytes([0xE0, 0x9F, 0xBF]), bytes([0xED, 0xA0, 0x80]),
    bytes([0xED, 0xB0, 0x80]), bytes([0xF0, 0x80, 0x80, 0x80]), bytes([0xF0, 0x8F, 0xBF, 0xBF]),
    bytes([0xF4, 0x90, 0x80, 0x80]), bytes([0xF5, 0x80, 0x80, 0x80]), bytes([0xF8, 0x88, 0x80, 0x80, 0x80]),
    bytes([0xFE]), bytes([0xFF]), bytes([0xC3, 0x41]), bytes([0xE2, 0x82, 0x41]),
]


def random_text(rng):
    pieces = []
    for _ in range(rng.randint(0, 8)):
        low, high = rng.choice(SCRIPTS)
        if (low, high) == SCRIPTS[0]:
            count = rng.randint(1, 18)  # ASCII runs long enough to cross the eight-byte steps
        else:
            count = rng.randint(1, 3)
        for _ in range(count):
            pieces.append(chr(rng.randint(low, high)))
    return "".join(pieces).encode("utf-8")


def mutate(rng, data):
    kind = rng.randrange(5)
    if kind == 0 and data:
        return data[: rng.randrange(len(data))]  # cut anywhere, often inside a sequence
    if kind == 1:
        at = rng.randint(0, len(data))
        return data[:at] + rng.choice(BAD_PIECES) + data[at:]
    if kind == 2 and data:
        at = rng.randrange(len(data))
        return data[:at] + bytes([rng.randrange(256)]) + data[at + 1:]
    if kind == 3:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 12)))
    return data


def random_cases(rng):
    cases = []
    for _ in range(RANDOM_CASES):
        data = random_text(rng)
        if rng.random() < 0.6:
            data = mutate(rng, data)
        cases.append(data)
    return cases


# --- Output -----------------------------------------------------------------

def c_bytes(data):
    return '"' + "".join("\\x%02x" % byte for byte in data) + '"'


def c_units(units):
    return 'u"' + "".join("\\x%04x" % unit for unit in units) + '"'


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Tests/Fixtures/Player/Utf16Cases.inc")
    rng = random.Random(SEED)
    seen = set()
    lines = [
        "// Generated by Tools/make_utf16_table.py from Python's UTF-8 codec; do not edit.",
        "// {bytes, byte count, converted, units, unit count}",
    ]
    for data in edge_cases() + random_cases(rng):
        if data in seen:
            continue
        seen.add(data)
        ok, units = expected(data)
        lines.append("{%s, %d, %s, %s, %d}," % (c_bytes(data), len(data), "true" if ok else "false",
                                              c_units(units), len(units)))
    with open(out, "w", encoding="ascii") as handle:
        handle.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
