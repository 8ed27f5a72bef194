"""Texture recipes for the content build: each returns a Pillow image.

Shapes with edges (rings, crosshairs, the warning sign, the text box) are
drawn at 4x and reduced with a box filter, which is what antialiases them;
Pillow's own drawing has no antialiasing. Noise comes from fixed seeds.
"""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from meshes import PALETTE_SIDE, value_noise

SUPERSAMPLE = 4

# The flat-shading palette, colour i at texel (i % side, i // side) counted
# from the bottom row (see meshes.palette_uv).
PALETTE = [
    (200, 200, 200), (120, 130, 140), (90, 100, 110), (180, 40, 40),
    (40, 40, 50), (120, 180, 220), (230, 120, 20), (150, 110, 60),
    (70, 140, 90), (240, 220, 80), (60, 80, 160), (255, 255, 255),
    (20, 20, 20), (160, 60, 160), (100, 200, 180), (210, 170, 140),
]


def solid(colour, size=4):
    return Image.new("RGBA", (size, size), colour)


def palette():
    image = Image.new("RGB", (PALETTE_SIDE, PALETTE_SIDE))
    for i, colour in enumerate(PALETTE):
        column, row_from_bottom = i % PALETTE_SIDE, i // PALETTE_SIDE
        image.putpixel((column, PALETTE_SIDE - 1 - row_from_bottom), colour)
    return image


def gradient(width, height, top, bottom):
    """Vertical from top to bottom, plus a horizontal ramp in alpha, so that
    every mip level of it differs."""
    t = np.linspace(0.0, 1.0, height)[:, None, None]
    top = np.asarray(top, dtype=np.float64)[None, None, :]
    bottom = np.asarray(bottom, dtype=np.float64)[None, None, :]
    rgb = np.repeat(top * (1 - t) + bottom * t, width, axis=1)
    alpha = np.repeat(np.linspace(255.0, 64.0, width)[None, :, None], height, axis=0)
    pixels = np.concatenate([rgb, alpha], axis=2)
    return Image.fromarray(np.round(pixels).astype(np.uint8), "RGBA")


def _downsampled(big, size):
    return big.resize((size, size), Image.BOX)


def ring(size, thickness):
    big = Image.new("L", (size * SUPERSAMPLE, size * SUPERSAMPLE), 0)
    draw = ImageDraw.Draw(big)
    margin = SUPERSAMPLE
    draw.ellipse([margin, margin, big.width - 1 - margin, big.height - 1 - margin], outline=255,
                 width=thickness * SUPERSAMPLE)
    return _downsampled(big, size)


def crosshair(size, thickness, gap):
    s = SUPERSAMPLE
    big = Image.new("L", (size * s, size * s), 0)
    draw = ImageDraw.Draw(big)
    c = size * s / 2
    t = thickness * s / 2
    g = gap * s
    for x0, y0, x1, y1 in ((s, c - t, c - g, c + t), (c + g, c - t, size * s - s, c + t),
                           (c - t, s, c + t, c - g), (c - t, c + g, c + t, size * s - s)):
        draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=255)
    draw.ellipse([c - t, c - t, c + t - 1, c + t - 1], fill=255)
    return _downsampled(big, size)


def noise(size, seed):
    values = value_noise(seed, size)
    return Image.fromarray(np.round(values * 255).astype(np.uint8), "L")


def normal_map(size, seed, strength=4.0):
    """Tangent-space normals of a noise height: x right, y up the picture,
    z out of it, each as (n + 1) / 2."""
    height = value_noise(seed, size) * strength
    dx = (np.roll(height, -1, axis=1) - np.roll(height, 1, axis=1)) / 2
    dy = (np.roll(height, 1, axis=0) - np.roll(height, -1, axis=0)) / 2  # rows run down the picture
    n = np.stack([-dx, -dy, np.ones_like(height)], axis=2)
    n /= np.linalg.norm(n, axis=2, keepdims=True)
    return Image.fromarray(np.round((n + 1) * 127.5).astype(np.uint8), "RGB")


# Sky faces: name -> (forward, right, up) of the face's picture.
SKY_FACES = {
    "front": ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    "back": ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    "left": ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    "right": ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
    "up": ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
    "down": ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
}


def sky_face(face, size, seed=4242):
    forward, right, up = (np.asarray(v, dtype=np.float64) for v in SKY_FACES[face])
    u = (np.arange(size) + 0.5) / size * 2 - 1
    d = forward[None, None, :] + u[None, :, None] * right[None, None, :] - u[:, None, None] * up[None, None, :]
    d /= np.linalg.norm(d, axis=2, keepdims=True)
    elevation = d[:, :, 1]
    zenith = np.array([40, 90, 170], dtype=np.float64)
    horizon = np.array([190, 210, 230], dtype=np.float64)
    sea = np.array([30, 50, 70], dtype=np.float64)
    t = np.clip(elevation, 0, 1)[:, :, None] ** 0.5
    colour = np.where(elevation[:, :, None] >= 0, horizon * (1 - t) + zenith * t, sea)
    # Clouds: noise over the direction, only above the horizon.
    clouds = value_noise(seed + "front back left right up down".split().index(face), size)
    cover = np.clip((clouds - 0.55) * 4, 0, 1) * np.clip(elevation * 6, 0, 1)
    colour = colour * (1 - cover[:, :, None]) + 245 * cover[:, :, None]
    return Image.fromarray(np.round(colour).astype(np.uint8), "RGB")


def warning_sign(size):
    s = SUPERSAMPLE
    big = Image.new("RGBA", (size * s, size * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)
    w = size * s
    triangle = [(w / 2, s * 2), (w - s * 2, w - s * 3), (s * 2, w - s * 3)]
    draw.polygon(triangle, fill=(250, 200, 30, 255), outline=(20, 20, 20, 255), width=2 * s)
    bar = w / 16
    draw.rectangle([w / 2 - bar, w * 0.35, w / 2 + bar, w * 0.65], fill=(20, 20, 20, 255))
    draw.ellipse([w / 2 - bar, w * 0.70, w / 2 + bar, w * 0.70 + 2 * bar], fill=(20, 20, 20, 255))
    return big.resize((size, size), Image.BOX)


def rounded_box(width, height, radius, colour):
    s = SUPERSAMPLE
    big = Image.new("RGBA", (width * s, height * s), (0, 0, 0, 0))
    ImageDraw.Draw(big).rounded_rectangle([0, 0, width * s - 1, height * s - 1], radius=radius * s, fill=colour)
    return big.resize((width, height), Image.BOX)


def baked_text(text, font_file, pixel_size, width, height):
    """White text, centred, as coverage in the alpha channel; FreeType
    renders it antialiased itself."""
    font = ImageFont.truetype(font_file, pixel_size)
    image = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(image)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    draw.text(((width - (right - left)) / 2 - left, (height - (bottom - top)) / 2 - top), text, font=font, fill=255)
    return image


def framed(width, height, fill, edge, inner=None):
    """A flat panel with a one-pixel edge (and a second, inner edge colour
    when given), square-cornered so that its borders slice cleanly."""
    image = Image.new("RGBA", (width, height), edge)
    draw = ImageDraw.Draw(image)
    if inner is not None:
        draw.rectangle([1, 1, width - 2, height - 2], fill=inner)
        draw.rectangle([2, 2, width - 3, height - 3], fill=fill)
    else:
        draw.rectangle([1, 1, width - 2, height - 2], fill=fill)
    return image


def ticked(size, fill, edge, mark):
    """A toggle box with a tick."""
    image = framed(size, size, fill, edge)
    big = Image.new("RGBA", (size * SUPERSAMPLE, size * SUPERSAMPLE), (0, 0, 0, 0))
    s = SUPERSAMPLE
    ImageDraw.Draw(big).line([(3 * s, 6 * s), (5 * s, 9 * s), (9 * s, 3 * s)], fill=mark, width=2 * s)
    image.alpha_composite(big.resize((size, size), Image.BOX))
    return image


def titled(width, height, title, body, edge):
    """A window: a title strip over the body."""
    image = framed(width, height, body, edge)
    ImageDraw.Draw(image).rectangle([1, 1, width - 2, 14], fill=title)
    return image


# The built-in skin's pictures: dark panels, grey controls that lighten under
# the pointer and darken when pressed, blue for "on".
EDGE = (24, 24, 28, 255)
GAMESKIN = [
    ("box.png", lambda: framed(16, 16, (0, 0, 0, 150), (255, 255, 255, 60))),
    ("button active.png", lambda: framed(16, 16, (58, 58, 64, 255), EDGE, (40, 40, 44, 255))),
    ("button hover.png", lambda: framed(16, 16, (120, 120, 128, 255), EDGE, (150, 150, 158, 255))),
    ("button on hover.png", lambda: framed(16, 16, (90, 120, 180, 255), EDGE, (120, 150, 210, 255))),
    ("button on.png", lambda: framed(16, 16, (70, 100, 160, 255), EDGE, (100, 130, 190, 255))),
    ("button.png", lambda: framed(16, 16, (92, 92, 100, 255), EDGE, (124, 124, 132, 255))),
    ("horizontal scrollbar thumb.png", lambda: framed(16, 12, (110, 110, 118, 255), EDGE)),
    ("horizontal scrollbar.png", lambda: framed(16, 12, (36, 36, 40, 220), EDGE)),
    ("horizontalslider.png", lambda: framed(16, 6, (50, 50, 56, 255), EDGE)),
    ("slider thumb active.png", lambda: framed(10, 12, (70, 70, 76, 255), EDGE)),
    ("slider thumb.png", lambda: framed(10, 12, (130, 130, 138, 255), EDGE)),
    # The shipped name, misspelt.
    ("slidert humb hover.png", lambda: framed(10, 12, (160, 160, 168, 255), EDGE)),
    ("toggle active.png", lambda: framed(12, 12, (50, 50, 56, 255), EDGE)),
    ("toggle hover.png", lambda: framed(12, 12, (110, 110, 118, 255), EDGE)),
    ("toggle on hover.png", lambda: ticked(12, (110, 110, 118, 255), EDGE, (255, 255, 255, 255))),
    ("toggle on.png", lambda: ticked(12, (80, 80, 88, 255), EDGE, (230, 230, 230, 255))),
    ("toggle on active.png", lambda: ticked(12, (50, 50, 56, 255), EDGE, (200, 200, 200, 255))),
    ("toggle.png", lambda: framed(12, 12, (80, 80, 88, 255), EDGE)),
    ("vertical scrollbar thumb.png", lambda: framed(12, 16, (110, 110, 118, 255), EDGE)),
    ("vertical scrollbar.png", lambda: framed(12, 16, (36, 36, 40, 220), EDGE)),
    ("verticalslider.png", lambda: framed(6, 16, (50, 50, 56, 255), EDGE)),
    ("window on.png", lambda: titled(32, 32, (70, 100, 160, 255), (30, 30, 34, 235), EDGE)),
    ("window.png", lambda: titled(32, 32, (60, 60, 66, 255), (30, 30, 34, 235), EDGE)),
    ("textfield.png", lambda: framed(16, 16, (20, 20, 22, 255), (90, 90, 96, 255))),
    ("textfield on.png", lambda: framed(16, 16, (20, 20, 22, 255), (120, 150, 210, 255))),
    ("textfield hover.png", lambda: framed(16, 16, (28, 28, 30, 255), (130, 130, 138, 255))),
]


def recipes(font_file):
    """(file name, builder) in the order they are written."""
    return [
        ("White.png", lambda: solid((255, 255, 255, 255))),
        ("Black.png", lambda: solid((0, 0, 0, 255))),
        ("Palette.png", palette),
        ("Gradient256x64.png", lambda: gradient(256, 64, (30, 60, 140), (220, 180, 90))),
        ("Ring.png", lambda: ring(64, 3)),
        ("Crosshair.png", lambda: crosshair(64, 3, 8)),
        ("Noise.png", lambda: noise(128, 77)),
        ("WaterNormal.png", lambda: normal_map(128, 91)),
    ] + [("Sky_%s.png" % face, (lambda f: lambda: sky_face(f, 128))(face)) for face in SKY_FACES] + [
        ("WarningSign.png", lambda: warning_sign(64)),
        ("EscToExit_back.png", lambda: rounded_box(256, 48, 10, (0, 0, 0, 160))),
        ("EscToExit_text.png", lambda: baked_text("Press Esc to exit", font_file, 24, 256, 48)),
    ] + [("GameSkin/" + name, build) for name, build in GAMESKIN]
