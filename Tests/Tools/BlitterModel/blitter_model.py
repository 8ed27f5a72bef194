#!/usr/bin/env python3
"""Golden model of the engine's pixel-format blitter, checked against the engine.

The model is written from the blitter's rules, not from its code: layouts are
bit masks in little-endian pixel words; conversions align masks by their top
bits (narrowing drops low bits, widening leaves them zero), a source without
alpha fills the destination's alpha, intensity destinations take the
luminance table (single-precision 0.299, 0.587, 0.114, truncated); the
specialised kernels between known layouts replicate a widened 1- or 4-bit
alpha; scaling steps in unsigned 16.16 fixed point; bilinear filtering within
one layout uses 16-bit weights on 8-bit channel windows, or W-level weights
in the specialised kernels.

Usage: blitter_model.py PROBE [--self-test]
Generates every ordered pair of blittable texture formats and of the known
layouts, in the three modes, on odd sizes that grow and shrink, runs them
through PROBE (vorna-blit-probe) and compares the bytes. Exits 1 on any
difference, naming the first few.
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

INTEGER = 1 << 31
FLOAT = 1 << 29
DIRECT = 1 << 28
INTENSITY = 1 << 27


class Layout:
    def __init__(self, bits, r, g, b, a, kind=INTEGER, intensity=False):
        self.flags = bits | kind | (INTENSITY if intensity else DIRECT)
        self.bits = bits
        self.r, self.g, self.b, self.a = (0, 0, b, a) if intensity else (r, g, b, a)
        self.intensity = intensity
        self.integer = kind == INTEGER

    @property
    def bytes(self):
        return self.bits // 8

    def words(self):
        return [self.flags, self.r, self.g, self.b, self.a]

    def __eq__(self, other):
        return self.words() == other.words()


def direct(bits, r, g, b, a, kind=INTEGER):
    return Layout(bits, r, g, b, a, kind)


def intensity(bits, i, a):
    return Layout(bits, 0, 0, i, a, intensity=True)


# The texture formats the image code blits, with their layouts.
FORMATS = {
    1: intensity(8, 0, 0xFF),                                   # Alpha8
    2: direct(16, 0x0F00, 0x00F0, 0x000F, 0xF000),              # ARGB4444
    3: direct(24, 0x0000FF, 0x00FF00, 0xFF0000, 0),             # RGB24
    4: direct(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),          # RGBA32
    5: direct(32, 0xFF00, 0xFF0000, 0xFF000000, 0xFF),          # ARGB32
    6: direct(128, 2, 4, 8, 1, FLOAT),                          # ARGBFloat
    7: direct(16, 0xF800, 0x07E0, 0x001F, 0),                   # RGB565
    8: direct(24, 0x0000FF, 0x00FF00, 0xFF0000, 0),             # RGB24Alt
    13: direct(16, 0xF000, 0x0F00, 0x00F0, 0x000F),             # RGBA4444
    37: direct(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),         # BGRA32
}

# The layouts with specialised kernels.
KNOWN = {
    "I8": intensity(8, 0xFF, 0),
    "RGB332": direct(8, 0xE0, 0x1C, 0x03, 0),
    "RGB565": direct(16, 0xF800, 0x07E0, 0x001F, 0),
    "RGB888": direct(24, 0xFF0000, 0xFF00, 0xFF, 0),
    "ARGB1555": direct(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    "ARGB4444": direct(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    "ARGB8888": direct(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
}

# The specialised bilinear layouts: (levels W, weight shift s, channel fields
# as (shift, field mask), the alpha bit copied from the left sample).
SPECIAL_FILTERS = {
    "RGB565": (32, 11, [(11, 31), (5, 63), (0, 31)], 0),
    "ARGB1555": (32, 11, [(10, 31), (5, 31), (0, 31)], 0x8000),
    "ARGB4444": (16, 12, [(12, 15), (8, 15), (4, 15), (0, 15)], 0),
    "RGB888": (256, 8, [(16, 255), (8, 255), (0, 255)], 0),
    "ARGB8888": (256, 8, [(24, 255), (16, 255), (8, 255), (0, 255)], 0),
}

U32 = np.uint32
U64 = np.uint64


def known_name(layout):
    for name, known in KNOWN.items():
        if known == layout:
            return name
    return None


def msb(mask):
    return mask.bit_length() - 1


def from_shift(d):
    return (d, 0) if d >= 1 else (0, -d)


def mask_to_mask(dst_mask, src_mask):
    if dst_mask == 0 or src_mask == 0:
        return (0, 0, 0)
    left, right = from_shift(msb(dst_mask) - msb(src_mask))
    return (left, right, dst_mask & (((src_mask >> right) << left) & 0xFFFFFFFF))


def to_eight_bits(src_mask):
    if src_mask == 0:
        return (0, 0, 0)
    left, right = from_shift(7 - msb(src_mask))
    return (left, right, ((src_mask >> right) << left) & 255)


def from_eight_bits(dst_mask):
    if dst_mask == 0:
        return (0, 0, 0)
    left, right = from_shift(msb(dst_mask) - 7)
    return (left, right, dst_mask & ((255 >> right) << left))


def move(p, channel):
    left, right, mask = channel
    return ((p >> U32(right)) << U32(left)) & U32(mask)


def luminance_table():
    i = np.arange(256, dtype=np.float32)
    return [np.trunc(i * np.float32(w)).astype(U32) for w in (0.299, 0.587, 0.114)]


LUMINANCE = luminance_table()


# --- Pixel words ---

def load(buffer, width, height, pitch, nbytes):
    rows = np.frombuffer(buffer, dtype=np.uint8).reshape(height, pitch)[:, :width * nbytes]
    bytes_ = rows.reshape(height, width, nbytes).astype(U32)
    word = np.zeros((height, width), dtype=U32)
    for k in range(nbytes):
        word |= bytes_[:, :, k] << U32(8 * k)
    return word


def store(words, nbytes):
    out = np.zeros(words.shape + (nbytes,), dtype=np.uint8)
    for k in range(nbytes):
        out[:, :, k] = ((words >> U32(8 * k)) & U32(0xFF)).astype(np.uint8)
    return out.reshape(words.shape[0], words.shape[1] * nbytes)


# --- Conversion ---

def convert(p, dst, src):
    """The converted words of source words p (generic rules, then the
    specialised kernels' alpha replication)."""
    src_r = src.b if src.intensity else src.r
    src_g = src.b if src.intensity else src.g
    fill = U32(dst.a if src.a == 0 else 0)
    alpha = mask_to_mask(dst.a, src.a)
    if dst.intensity:
        r8, g8, b8 = (move(p, to_eight_bits(m)) for m in (src_r, src_g, src.b))
        lum = LUMINANCE[0][r8] + LUMINANCE[1][g8] + LUMINANCE[2][b8]
        return move(lum, from_eight_bits(dst.b)) | move(p, alpha) | fill
    out = (move(p, mask_to_mask(dst.r, src_r)) | move(p, mask_to_mask(dst.g, src_g)) |
           move(p, mask_to_mask(dst.b, src.b)) | fill)
    s, d = known_name(src), known_name(dst)
    specialised = s is not None and d is not None and s != d and "I8" not in (s, d)
    if specialised and s == "ARGB1555" and d in ("ARGB4444", "ARGB8888"):
        return out | np.where((p & U32(0x8000)) != 0, U32(dst.a), U32(0))
    if specialised and s == "ARGB4444" and d == "ARGB8888":
        return out | ((((p >> U32(12)) & U32(0xF)) * U32(17)) << U32(24))
    return out | move(p, alpha)


# --- Filtering ---

def filter_channel(mask):
    left, right = from_shift(7 - msb(mask))
    return (left, right, mask & ((255 >> left) << right))


def generic_bilinear(p00, p01, p10, p11, fx, fy, layout):
    masks = [layout.b, layout.a] if layout.intensity else [layout.r, layout.g, layout.b, layout.a]
    out = np.zeros_like(p00)
    wx = U64(65536) - fx.astype(U64)
    fx64 = fx.astype(U64)
    fy64 = U64(fy)
    for mask in masks:
        if mask == 0:
            continue
        left, right, placed = filter_channel(mask)

        def eight(p):
            return (((p >> U32(right)) << U32(left)) & U32(0xFF)).astype(U64)

        top = (eight(p00) * wx + eight(p01) * fx64) >> U64(16)
        bottom = (eight(p10) * wx + eight(p11) * fx64) >> U64(16)
        v = ((top * (U64(65536) - fy64) + bottom * fy64) >> U64(16)).astype(U32)
        out |= ((v >> U32(left)) << U32(right)) & U32(placed)
    return out


def special_bilinear(p00, p01, p10, p11, x, fy, name):
    levels, shift, fields, copied = SPECIAL_FILTERS[name]
    wx = (x >> U32(shift)) & U32(levels - 1)
    wy = U32(fy >> shift)
    out = p00 & U32(copied)
    for at, field in fields:
        def c(p):
            return (p >> U32(at)) & U32(field)

        top = (c(p00) * (U32(levels) - wx) + c(p01) * wx) // U32(levels)
        bottom = (c(p10) * (U32(levels) - wx) + c(p11) * wx) // U32(levels)
        out |= ((top * (U32(levels) - wy) + bottom * wy) // U32(levels)) << U32(at)
    return out


# --- The blit ---

def stepping(src_side, dst_side, filtered):
    """16.16 start and step of one axis (32-bit arithmetic, truncating)."""
    scaled = src_side << 16
    if not filtered:
        step = scaled // dst_side
        return step >> 1, step
    if dst_side < src_side:
        step = scaled // dst_side
        return ((step >> 1) - 32768) & 0xFFFFFFFF, step
    return 0, (scaled - 65536) // max(dst_side - 1, 1)


def blit(dst_layout, dst_w, dst_h, dst_pitch, dst_bytes, src_layout, src_w, src_h, src_pitch, src_bytes, mode):
    """Returns (destination bytes after the blit, whether it wrote)."""
    out = bytearray(dst_bytes)
    if 0 in (dst_w, dst_h, src_w, src_h):
        return bytes(out), False
    converting = not (dst_layout == src_layout)
    size_differs = (dst_w, dst_h) != (src_w, src_h)
    scale = size_differs and mode in (1, 2)
    filtered = size_differs and mode == 2 and not converting
    if not converting and not scale:
        row = min(src_w, dst_w) * src_layout.bytes
        for y in range(min(src_h, dst_h)):
            out[y * dst_pitch:y * dst_pitch + row] = src_bytes[y * src_pitch:y * src_pitch + row]
        return bytes(out), True
    if not dst_layout.integer or not src_layout.integer:
        return bytes(out), False

    p = load(src_bytes, src_w, src_h, src_pitch, src_layout.bytes)
    if not scale:
        w, h = min(src_w, dst_w), min(src_h, dst_h)
        words = convert(p[:h, :w], dst_layout, src_layout)
    else:
        x0, xs = stepping(src_w, dst_w, filtered)
        y0, ys = stepping(src_h, dst_h, filtered)
        x = ((x0 + np.arange(dst_w, dtype=np.int64) * xs) & 0xFFFFFFFF).astype(U32)
        w, h = dst_w, dst_h
        rows = []
        for j in range(dst_h):
            y = (y0 + j * ys) & 0xFFFFFFFF
            r = y >> 16
            row = p[r]
            if not filtered:
                sampled = row[x >> U32(16)]
                rows.append(convert(sampled, dst_layout, src_layout) if converting else sampled)
                continue
            next_row = p[r + 1] if r + 1 < src_h else row
            left = (x >> U32(16)).astype(np.int64)
            right = np.minimum(left + 1, src_w - 1)
            fx = x & U32(0xFFFF)
            fy = y & 0xFFFF
            name = known_name(src_layout)
            if name in SPECIAL_FILTERS:
                rows.append(special_bilinear(row[left], row[right], next_row[left], next_row[right], x, fy, name))
            else:
                rows.append(generic_bilinear(row[left], row[right], next_row[left], next_row[right], fx, fy,
                                             src_layout))
        words = np.stack(rows)
    packed = store(words.astype(U32), dst_layout.bytes)
    row = w * dst_layout.bytes
    for y in range(h):
        out[y * dst_pitch:y * dst_pitch + row] = packed[y].tobytes()
    return bytes(out), True


# --- Cases ---

# (source size, destination size): equal, growing, shrinking, mixed, 1 wide.
SIZES = [
    ((3, 3), (3, 3)),
    ((5, 3), (7, 4)),
    ((7, 5), (3, 2)),
    ((5, 7), (9, 3)),
    ((1, 5), (1, 3)),
    ((4, 4), (2, 2)),
    ((2, 1), (3, 1)),
    ((3, 1), (5, 7)),
]


class Case:
    def __init__(self, name, kind, src, dst, src_layout, dst_layout, src_size, dst_size, mode, rng, slack):
        self.name = name
        self.kind = kind
        self.src, self.dst = src, dst
        self.src_layout, self.dst_layout = src_layout, dst_layout
        self.src_w, self.src_h = src_size
        self.dst_w, self.dst_h = dst_size
        self.mode = mode
        self.src_pitch = self.src_w * src_layout.bytes + slack
        self.dst_pitch = self.dst_w * dst_layout.bytes + slack
        self.src_bytes = rng.integers(0, 256, self.src_h * self.src_pitch, dtype=np.uint8).tobytes()
        self.dst_bytes = rng.integers(0, 256, self.dst_h * self.dst_pitch, dtype=np.uint8).tobytes()

    def encode(self):
        words = [self.kind]
        words += [self.src, self.dst] if self.kind == 0 else self.src_layout.words() + self.dst_layout.words()
        words += [self.src_w, self.src_h, self.src_pitch, self.dst_w, self.dst_h, self.dst_pitch, self.mode]
        return struct.pack("<%dI" % len(words), *words) + self.src_bytes + self.dst_bytes

    def expected(self):
        return blit(self.dst_layout, self.dst_w, self.dst_h, self.dst_pitch, self.dst_bytes, self.src_layout,
                    self.src_w, self.src_h, self.src_pitch, self.src_bytes, self.mode)


def generate():
    rng = np.random.default_rng(20261217)
    cases = []
    pairs = [(0, "format %d" % s, "format %d" % d, s, d, FORMATS[s], FORMATS[d]) for s in FORMATS for d in FORMATS]
    pairs += [(1, s, d, 0, 0, KNOWN[s], KNOWN[d]) for s in KNOWN for d in KNOWN]
    for kind, src_name, dst_name, src, dst, src_layout, dst_layout in pairs:
        for mode in (0, 1, 2):
            for index, (src_size, dst_size) in enumerate(SIZES):
                # Mostly rows without slack, so a read past a row's end is a
                # read past the buffer; some with slack, so pitches count.
                slack = 3 if index % 3 == 2 else 0
                name = "%s to %s, mode %d, %dx%d to %dx%d, slack %d" % (
                    src_name, dst_name, mode, src_size[0], src_size[1], dst_size[0], dst_size[1], slack)
                cases.append(Case(name, kind, src, dst, src_layout, dst_layout, src_size, dst_size, mode, rng,
                                  slack))
    return cases


def run_probe(probe, cases):
    stream = b"".join(case.encode() for case in cases)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "answers")
        result = subprocess.run([probe, path], input=stream, stdout=subprocess.DEVNULL, check=False)
        if result.returncode != 0:
            sys.exit("%s exited with %d" % (probe, result.returncode))
        with open(path, "rb") as handle:
            answers_bytes = handle.read()
    answers = []
    offset = 0
    for case in cases:
        size = case.dst_h * case.dst_pitch
        answers.append((answers_bytes[offset:offset + size], answers_bytes[offset + size] == 1))
        offset += size + 1
    return answers


# --- The model's own pinned cases ---

def model_blit(src_format, dst_format, src_size, dst_size, mode, pixels):
    """The model's blit of packed source words into a zeroed destination."""
    src_layout, dst_layout = FORMATS[src_format], FORMATS[dst_format]
    src = store(np.array(pixels, dtype=U32).reshape(src_size[1], src_size[0]), src_layout.bytes).tobytes()
    dst = bytes(dst_size[0] * dst_size[1] * dst_layout.bytes)
    out, _ = blit(dst_layout, dst_size[0], dst_size[1], dst_size[0] * dst_layout.bytes, dst, src_layout,
                  src_size[0], src_size[1], src_size[0] * src_layout.bytes, src, mode)
    return list(load(out, dst_size[0], dst_size[1], dst_size[0] * dst_layout.bytes, dst_layout.bytes).flatten())


def self_test():
    """The cases that pin the rules, on the model alone."""
    checks = [
        ("RGB565 red into ARGB32", model_blit(7, 5, (1, 1), (1, 1), 0, [0xF800]), [0x0000F8FF]),
        ("ARGB4444 alpha into BGRA32 replicates", model_blit(2, 37, (1, 1), (1, 1), 0, [0xF000]), [0xFF000000]),
        ("white into the intensity layout", list(convert(np.array([0xFFFFFF], dtype=U32), KNOWN["I8"],
                                                         FORMATS[3])), [254]),
        ("RGBA32 into Alpha8 keeps alpha", model_blit(4, 1, (1, 1), (1, 1), 0, [0x80FFFFFF]), [0x80]),
        ("Alpha8 into RGBA32 is black with its alpha", model_blit(1, 4, (1, 1), (1, 1), 0, [0x80]), [0x80000000]),
        ("2x1 widened to 3x1", model_blit(4, 4, (2, 1), (3, 1), 2, [0x00000000, 0x09090909]),
         [0x00000000, 0x04040404, 0x09090909]),
        ("4x4 RGB24 halved while converting is point sampled",
         model_blit(3, 4, (4, 4), (2, 2), 2, list(range(16))), [0xFF000005, 0xFF000007, 0xFF00000D, 0xFF00000F]),
        ("1 wide scaled in height", model_blit(4, 4, (1, 2), (1, 3), 2, [0, 0x0A0A0A0A]),
         [0, 0x05050505, 0x0A0A0A0A]),
    ]
    quads = list(range(16))
    halved = model_blit(4, 4, (4, 4), (2, 2), 2, [v * 0x01010101 for v in quads])
    means = [(quads[y * 8 + x * 2] + quads[y * 8 + x * 2 + 1] + quads[y * 8 + x * 2 + 4] + quads[y * 8 + x * 2 + 5])
             // 4 * 0x01010101 for y in range(2) for x in range(2)]
    checks.append(("4x4 halved: the truncated means of 2x2 blocks", halved, means))
    checks.append(("halving steps", list(stepping(4, 2, True)), [32768, 131072]))
    failed = [name for name, got, want in checks if list(map(int, got)) != want]
    for name in failed:
        print("model self-test failed: " + name)
    return not failed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if not self_test():
        return 1
    if "--self-test" in sys.argv:
        return 0
    cases = generate()
    answers = run_probe(sys.argv[1], cases)
    mismatches = []
    for case, (got, wrote) in zip(cases, answers):
        want, want_wrote = case.expected()
        if got != want or wrote != want_wrote:
            mismatches.append((case, got, want, wrote, want_wrote))
    for case, got, want, wrote, want_wrote in mismatches[:10]:
        print("MISMATCH %s: wrote %s (model %s)" % (case.name, wrote, want_wrote))
        print("  engine %s" % got.hex())
        print("  model  %s" % want.hex())
    print("%d cases, %d mismatches" % (len(cases), len(mismatches)))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
