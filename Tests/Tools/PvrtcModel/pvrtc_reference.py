#!/usr/bin/env python3
"""Reference PVRTC 1 decoder, checked against the engine's block decoder.

Written from the published description of PVRTC version 1, pixel by pixel:
- an image of W x H blocks (4 x 4 pixels at 4 bits per pixel, 8 x 4 at 2),
  at least 2 x 2, stored in Morton order (y bits even, x bits odd, the
  longer side's surplus bits on top), each block a little-endian modulation
  word and a colour word;
- the colour word: bit 0 the mode, bits 1-15 colour A, bits 16-31 colour B;
  each colour opaque (top bit set: RGB 554 for A, 555 for B) or translucent
  (ARGB 3443 for A, 3444 for B), widened to 5-bit colour and 4-bit alpha by
  repeating the top bits (alpha doubled);
- each pixel's A and B are the bilinear blend of the four block centres
  around it (wrapping), weights in block-size steps, widened to 8 bits from
  the 5-bit (4-bit alpha) sum by the published shifts;
- the modulation weight of B in eighths: 4 bpp 0/3/5/8, or 0/4/4/8 in the
  punch-through mode where value 2 also clears alpha; 2 bpp one bit per
  pixel (0 or 8), or in the interpolated modes 2-bit values on the pixels
  whose x + y is even, the others averaged from their horizontal, vertical
  or all four neighbours (rounded), the first and centre values' low bits
  being mode bits replaced by their high bits.

Usage: pvrtc_reference.py PROBE [--self-test]
PROBE is vorna-block-decode-probe. Exits 1 on any difference.
"""
import struct
import subprocess
import sys

import numpy as np

FORMATS = {30: 2, 31: 2, 32: 4, 33: 4}
SIZES = [(8, 8), (16, 8), (32, 32), (64, 16), (16, 64), (4, 4)]
WEIGHTS = (0, 3, 5, 8)
PUNCH_WEIGHTS = (0, 4, 4, 8)


def morton(x, y, grid_w, grid_h):
    shorter = min(grid_w, grid_h)
    out, shift = 0, 0
    while (1 << shift) < shorter:
        out |= ((y >> shift) & 1) << (2 * shift)
        out |= ((x >> shift) & 1) << (2 * shift + 1)
        shift += 1
    longer_coordinate = x if grid_w > grid_h else y
    return out | ((longer_coordinate >> shift) << (2 * shift))


def widen(value, bits, to):
    """Repeats the top bits of a bits-wide value to fill to bits."""
    out = value << (to - bits)
    return out | (value >> (2 * bits - to)) if 2 * bits >= to else out


def colour_a(word):
    if word & 0x8000:
        return (word >> 10 & 31, word >> 5 & 31, widen(word >> 1 & 15, 4, 5), 15)
    return (widen(word >> 8 & 15, 4, 5), widen(word >> 4 & 15, 4, 5), widen(word >> 1 & 7, 3, 5),
            (word >> 12 & 7) * 2)


def colour_b(word):
    if word & 0x80000000:
        return (word >> 26 & 31, word >> 21 & 31, word >> 16 & 31, 15)
    return (widen(word >> 24 & 15, 4, 5), widen(word >> 20 & 15, 4, 5), widen(word >> 16 & 15, 4, 5),
            (word >> 28 & 7) * 2)


class Image:
    def __init__(self, data, width, height, bpp):
        self.bw = 8 if bpp == 2 else 4
        self.bpp = bpp
        self.gw = max(width // self.bw, 2)
        self.gh = max(height // 4, 2)
        self.width, self.height = self.gw * self.bw, self.gh * 4
        self.blocks = {}
        for by in range(self.gh):
            for bx in range(self.gw):
                offset = morton(bx, by, self.gw, self.gh) * 8
                modulation, colours = struct.unpack_from('<II', data, offset)
                self.blocks[bx, by] = (modulation, colours)

    def stored_weight(self, px, py):
        """Weight of a pixel that carries its own value, with its punch flag."""
        modulation, colours = self.blocks[px // self.bw, py // 4]
        x, y = px % self.bw, py % 4
        mode = colours & 1
        if self.bpp == 4:
            value = modulation >> (2 * (y * 4 + x)) & 3
            return (PUNCH_WEIGHTS if mode else WEIGHTS)[value], bool(mode and value == 2)
        if not mode:
            return 8 * (modulation >> (y * 8 + x) & 1), False
        # The n-th stored pixel of the checkerboard, in row order.
        n = (y * 8 + x) // 2
        value = modulation >> (2 * n) & 3
        if n == 0 or (n == 10 and modulation & 1):
            value = (value >> 1) * 3
        return WEIGHTS[value], False

    def weight(self, px, py):
        modulation, colours = self.blocks[px // self.bw, py // 4]
        if self.bpp == 4 or not colours & 1 or (px + py) % 2 == 0:
            return self.stored_weight(px, py)
        if not modulation & 1:
            kind = 'both'
        else:
            kind = 'vertical' if modulation >> 20 & 1 else 'horizontal'
        left = self.stored_weight((px - 1) % self.width, py)[0]
        right = self.stored_weight((px + 1) % self.width, py)[0]
        up = self.stored_weight(px, (py - 1) % self.height)[0]
        down = self.stored_weight(px, (py + 1) % self.height)[0]
        if kind == 'both':
            return (left + right + up + down + 2) // 4, False
        if kind == 'horizontal':
            return (left + right + 1) // 2, False
        return (up + down + 1) // 2, False

    def endpoints(self, px, py):
        """Colours A and B of a pixel, 8 bits per channel."""
        bw, bh = self.bw, 4
        fx, fy = px - bw // 2, py - bh // 2
        x0, y0 = (fx // bw) % self.gw, (fy // bh) % self.gh
        x1, y1 = (x0 + 1) % self.gw, (y0 + 1) % self.gh
        dx, dy = fx % bw, fy % bh
        corners = [((x0, y0), (bw - dx) * (bh - dy)), ((x1, y0), dx * (bh - dy)),
                   ((x0, y1), (bw - dx) * dy), ((x1, y1), dx * dy)]
        # Sums hold bw x bh times the 5-bit (alpha 4-bit) channel: 16 or 32.
        scale = 4 if self.bpp == 4 else 5
        result = []
        for unpack in (lambda c: colour_a(c & 0xFFFF), colour_b):
            sums = [0, 0, 0, 0]
            for block, w in corners:
                c = unpack(self.blocks[block][1])
                for i in range(4):
                    sums[i] += c[i] * w
            rgb = [(s >> (scale + 2)) + (s >> (scale - 3)) for s in sums[:3]]
            alpha = (sums[3] >> scale) + (sums[3] >> (scale - 4))
            result.append(rgb + [alpha])
        return result

    def decode(self):
        out = np.zeros((self.height, self.width, 4), dtype=np.uint8)
        for py in range(self.height):
            for px in range(self.width):
                a, b = self.endpoints(px, py)
                w, punch = self.weight(px, py)
                pixel = [(a[i] * 8 + (b[i] - a[i]) * w) >> 3 for i in range(4)]
                if punch:
                    pixel[3] = 0
                out[py, px] = pixel
        return out


def run_probe(probe, cases):
    stream = b''
    for fmt, width, height, dest_w, dest_h, data in cases:
        stream += struct.pack('<6I', fmt, width, height, dest_w, dest_h, len(data)) + data
    answer = subprocess.run([probe], input=stream, stdout=subprocess.PIPE, check=True).stdout
    results, at = [], 0
    for fmt, width, height, dest_w, dest_h, data in cases:
        ok = answer[at]
        size = dest_w * dest_h * 4
        pixels = np.frombuffer(answer[at + 1:at + 1 + size], dtype=np.uint8).reshape(dest_h, dest_w, 4)
        results.append((ok, pixels))
        at += 1 + size
    return results


def self_test():
    # A flat opaque block pair: A = B = white 5-5-4 / 5-5-5.
    word = 0xFFFF << 16 | 0xFFFF
    data = struct.pack('<II', 0, word) * 4
    image = Image(data, 8, 8, 4).decode()
    assert (image == 255).all(), image[0, 0]
    assert morton(1, 0, 2, 2) == 2 and morton(0, 1, 2, 2) == 1
    assert morton(3, 1, 4, 2) == 7 and morton(2, 0, 4, 2) == 4
    assert widen(15, 4, 5) == 31 and widen(7, 3, 5) == 31 and widen(4, 3, 5) == 18


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    self_test()
    if '--self-test' in sys.argv:
        return 0
    rng = np.random.default_rng(76)
    cases, expected = [], []
    for fmt, bpp in FORMATS.items():
        for width, height in SIZES:
            grid = max(width // (8 if bpp == 2 else 4), 2) * max(height // 4, 2)
            for _ in range(2):
                data = rng.integers(0, 256, grid * 8, dtype=np.uint8).tobytes()
                reference = Image(data, width, height, bpp).decode()
                # The destination is the decoded grid, as callers size it.
                cases.append((fmt, width, height, reference.shape[1], reference.shape[0], data))
                expected.append(reference)
    failures = 0
    for case, want, (ok, got) in zip(cases, expected, run_probe(sys.argv[1], cases)):
        fmt, width, height = case[:3]
        if not ok:
            print(f'format {fmt} {width}x{height}: decoder answered false')
            failures += 1
            continue
        diff = np.argwhere((want != got).any(axis=2))
        if len(diff):
            y, x = diff[0]
            print(f'format {fmt} {width}x{height}: {len(diff)} pixels differ; first ({x}, {y}): '
                  f'reference {list(want[y, x])}, engine {list(got[y, x])}')
            failures += 1
    print(f'{len(cases)} cases, {failures} failing')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
