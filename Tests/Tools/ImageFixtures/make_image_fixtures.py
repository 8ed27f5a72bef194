#!/usr/bin/env python3
"""Makes the image decoder's fixtures and their expected decodes.

Usage: make_image_fixtures.py OUTPUT_DIR

Files come from Pillow, cjpeg and a small PNG chunk writer (for what Pillow
cannot write: 16-bit grey with alpha, Adam7 interlacing, gAMA, oversized
headers, damaged data). Beside each decodable file NAME, NAME.expect holds
Pillow's decode laid out as the engine stores it: a header of three
little-endian uint32 (width, height, bytes per pixel), then the rows from
the bottom of the picture up, pixels R,G,B (JPEG) or A,R,G,B (PNG).
"""

import io
import os
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageFile


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def expect_from(image, argb, path):
    """Pillow's pixels flipped bottom-up and reordered to the engine's layout."""
    image = image.convert("RGBA" if argb else "RGB")
    width, height = image.size
    raw = image.tobytes()
    channels = 4 if argb else 3
    stride = width * channels
    out = bytearray(struct.pack("<III", width, height, channels))
    for y in range(height - 1, -1, -1):
        row = raw[y * stride:(y + 1) * stride]
        if argb:
            for x in range(width):
                r, g, b, a = row[x * 4:x * 4 + 4]
                out += bytes((a, r, g, b))
        else:
            out += row
    write(path + ".expect", bytes(out))


def noise_image(width, height, mode, seed):
    rng = random.Random(seed)
    bands = len(mode)
    # Smooth gradients with noise: JPEG sizes grow with the rows, which the
    # truncation case needs.
    data = bytearray()
    for y in range(height):
        for x in range(width):
            for b in range(bands):
                data.append((x * 5 + y * 3 + b * 70 + rng.randrange(40)) & 0xFF)
    return Image.frombytes(mode, (width, height), bytes(data))


# --- the chunk writer --------------------------------------------------------

def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(width, height, bit_depth, color_type, rows, interlace=False, extra=()):
    """rows: the packed bytes of each row (top first), without filter bytes."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    bits = channels * bit_depth
    if interlace:
        passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
        assert bits % 8 == 0, "the chunk writer interlaces whole-byte pixels only"
        size = bits // 8
        stream = bytearray()
        for x0, y0, dx, dy in passes:
            xs = range(x0, width, dx)
            if not xs:
                continue
            for y in range(y0, height, dy):
                stream.append(0)
                for x in xs:
                    stream += rows[y][x * size:(x + 1) * size]
    else:
        stream = b"".join(b"\x00" + bytes(r) for r in rows)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 1 if interlace else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    for kind, payload in extra:
        out += chunk(kind, payload)
    out += chunk(b"IDAT", zlib.compress(bytes(stream), 9)) + chunk(b"IEND", b"")
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    join = lambda name: os.path.join(out_dir, name)

    # --- JPEG -----------------------------------------------------------------
    # A 1 x 1 grey JPEG of 200, through cjpeg from a PGM.
    pgm = join("grey1x1.pgm")
    write(pgm, b"P5\n1 1\n255\n" + bytes([200]))
    subprocess.run(["cjpeg", "-quality", "100", "-outfile", join("grey1x1.jpg"), pgm], check=True)
    expect_from(Image.open(join("grey1x1.jpg")), False, join("grey1x1.jpg"))

    # A 2 x 2 colour JPEG: red over blue.
    image = Image.new("RGB", (2, 2))
    image.putdata([(255, 0, 0), (255, 0, 0), (0, 0, 255), (0, 0, 255)])
    image.save(join("color2x2.jpg"), quality=100, subsampling=0)
    expect_from(Image.open(join("color2x2.jpg")), False, join("color2x2.jpg"))

    # A progressive JPEG through cjpeg, of a size that is not whole blocks.
    ppm = join("progressive.ppm")
    noise_image(61, 37, "RGB", 1).save(ppm)
    subprocess.run(["cjpeg", "-progressive", "-outfile", join("progressive.jpg"), ppm], check=True)
    expect_from(Image.open(join("progressive.jpg")), False, join("progressive.jpg"))

    # A baseline JPEG and a copy cut at 60 %. The expectation is the whole
    # file's decode; .rows holds how many top rows Pillow decoded from the
    # cut copy exactly as from the whole file.
    buffer = io.BytesIO()
    noise_image(64, 64, "RGB", 2).save(buffer, "JPEG", quality=90)
    whole = buffer.getvalue()
    write(join("baseline.jpg"), whole)
    expect_from(Image.open(join("baseline.jpg")), False, join("baseline.jpg"))
    cut = whole[:len(whole) * 6 // 10]
    write(join("truncated.jpg"), cut)
    expect_from(Image.open(join("baseline.jpg")), False, join("truncated.jpg"))
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    partial = Image.open(io.BytesIO(cut)).convert("RGB")
    ImageFile.LOAD_TRUNCATED_IMAGES = False
    full = Image.open(io.BytesIO(whole)).convert("RGB")
    stride = 64 * 3
    good = 0
    while good < 64 and partial.tobytes()[good * stride:(good + 1) * stride] == full.tobytes()[good * stride:(good + 1) * stride]:
        good += 1
    assert 0 < good < 64, good
    write(join("truncated.jpg.rows"), str(good).encode())

    # CMYK: four components, which the texture cannot hold.
    Image.new("CMYK", (4, 4), (10, 20, 30, 40)).save(join("cmyk.jpg"))
    # Wider than a texture may be.
    Image.new("RGB", (10001, 1), (1, 2, 3)).save(join("toowide.jpg"))

    # --- PNG ------------------------------------------------------------------
    # A palette with a transparency chunk.
    image = Image.new("P", (5, 3))
    image.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 99, 199] + [0] * (252 * 3))
    image.putdata([0, 1, 2, 3, 0, 3, 2, 1, 0, 1, 2, 2, 3, 3, 0])
    image.save(join("palette_trns.png"), transparency=bytes([0, 128, 255, 17]))
    expect_from(Image.open(join("palette_trns.png")), True, join("palette_trns.png"))

    # 16-bit grey with alpha (Pillow reads it as 8 bits, the high bytes).
    rng = random.Random(3)
    rows = [bytes(rng.randrange(256) for _ in range(7 * 4)) for _ in range(5)]
    write(join("grey16_alpha.png"), png_bytes(7, 5, 16, 4, rows))
    expect_from(Image.open(join("grey16_alpha.png")), True, join("grey16_alpha.png"))

    # RGB without alpha.
    noise_image(9, 6, "RGB", 4).save(join("rgb.png"))
    expect_from(Image.open(join("rgb.png")), True, join("rgb.png"))

    # Grey of fewer than 8 bits, and grey with a key colour.
    noise_image(11, 4, "L", 5).convert("1").save(join("grey1bit.png"))
    expect_from(Image.open(join("grey1bit.png")), True, join("grey1bit.png"))
    image = Image.new("L", (3, 2))
    image.putdata([7, 100, 7, 200, 7, 0])
    image.save(join("grey_key.png"), transparency=7)
    expect_from(Image.open(join("grey_key.png")), True, join("grey_key.png"))

    # Adam7 RGBA, of a size where some passes are empty in one direction.
    rows = [bytes(rng.randrange(256) for _ in range(13 * 4)) for _ in range(11)]
    write(join("interlaced.png"), png_bytes(13, 11, 8, 6, rows, interlace=True))
    expect_from(Image.open(join("interlaced.png")), True, join("interlaced.png"))

    # RGB with a file gamma of 1/2.2 (Pillow ignores gamma: the test reads it
    # with libpng itself).
    rows = [bytes(rng.randrange(256) for _ in range(6 * 3)) for _ in range(4)]
    write(join("gamma.png"), png_bytes(6, 4, 8, 2, rows, extra=((b"gAMA", struct.pack(">I", 45455)),)))

    # Wider than a texture may be, and data damaged after a sound header.
    write(join("toowide.png"), png_bytes(10001, 1, 8, 2, [bytes(10001 * 3)]))
    good_png = png_bytes(8, 8, 8, 6, [bytes(rng.randrange(256) for _ in range(32)) for _ in range(8)])
    damaged = bytearray(good_png)
    idat = damaged.index(b"IDAT")
    for i in range(idat + 6, idat + 14):
        damaged[i] ^= 0x5A
    write(join("damaged.png"), bytes(damaged))

    # Neither format.
    write(join("garbage.bin"), bytes(rng.randrange(256) for _ in range(300)))

    for temporary in (pgm, ppm):
        os.remove(temporary)


if __name__ == "__main__":
    main()
