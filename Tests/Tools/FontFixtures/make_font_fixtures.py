#!/usr/bin/env python3
"""Makes the font tests' fixture fonts with fontTools.

Every outline is a set of axis-aligned boxes on whole pixels at 16 pixels
(1024 units per em, so one pixel is 64 units at size 16): the tests know the
bitmap sizes FreeType must produce. Usage: make_font_fixtures.py OUTPUT_DIR
"""
import os
import shutil
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.ttCollection import TTCollection

UNITS_PER_EM = 1024
PX = 64  # units per pixel at size 16

# character -> (advance in units, [boxes (x0, y0, x1, y1) in pixels at size 16])
GLYPHS = {
    "a": (11 * PX, [(0, 0, 10, 10)]),
    "b": (11 * PX, [(0, 0, 10, 10)]),
    "c": (11 * PX, [(0, 0, 10, 10)]),
    # 20 x 10: stored rotated by the packer; the notch marks its orientation
    "w": (21 * PX, [(0, 0, 20, 7), (0, 7, 3, 10)]),
    # an advance of 575 units is 575/64 pixels in 26.6 at size 16
    "n": (575, [(1, 0, 7, 9)]),
    # a box with a hole and a tail, so that transforms show
    "H": (12 * PX, [(1, 0, 3, 12), (8, 0, 10, 12), (3, 5, 8, 7)]),
    "g": (10 * PX, [(1, -3, 8, 0), (1, 2, 3, 8), (6, -3, 8, 8), (3, 6, 6, 8)]),
    " ": (5 * PX, []),
}


def glyph_name(ch):
    return "space" if ch == " " else ("uni%04X" % ord(ch))


def build_font(path_or_none, family, style, bold=False, italic=False, glyphs=None, with_family=True,
               extra_chars=""):
    glyphs = dict(glyphs or GLYPHS)
    for ch in extra_chars:
        glyphs.setdefault(ch, (11 * PX, [(0, 0, 10, 10)]))
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    order = [".notdef"] + [glyph_name(c) for c in glyphs]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(c): glyph_name(c) for c in glyphs})
    outlines = {}
    metrics = {}
    pen = TTGlyphPen(None)
    outlines[".notdef"] = pen.glyph()
    metrics[".notdef"] = (8 * PX, 0)
    for ch, (advance, boxes) in glyphs.items():
        pen = TTGlyphPen(None)
        for x0, y0, x1, y1 in boxes:
            # clockwise: TrueType's outer contours
            pen.moveTo((x0 * PX, y0 * PX))
            pen.lineTo((x0 * PX, y1 * PX))
            pen.lineTo((x1 * PX, y1 * PX))
            pen.lineTo((x1 * PX, y0 * PX))
            pen.closePath()
        outlines[glyph_name(ch)] = pen.glyph()
        left = min((b[0] for b in boxes), default=0) * PX
        metrics[glyph_name(ch)] = (advance, left)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=14 * PX, descent=-4 * PX)
    names = {"styleName": style, "psName": (family + "-" + style).replace(" ", "")}
    if with_family:
        names["familyName"] = family
        names["fullName"] = family + " " + style
    fb.setupNameTable(names, mac=False)
    selection = (0x20 if bold else 0) | (0x01 if italic else 0)
    if not bold and not italic:
        selection |= 0x40  # regular
    fb.setupOS2(sTypoAscender=14 * PX, sTypoDescender=-4 * PX, usWinAscent=14 * PX, usWinDescent=4 * PX,
                fsSelection=selection, usWeightClass=700 if bold else 400)
    fb.setupPost()
    fb.setupHead(unitsPerEm=UNITS_PER_EM, macStyle=(1 if bold else 0) | (2 if italic else 0))
    if not with_family:
        # fontBuilder always writes some name records; keep only the style
        # and the PostScript name so that no family name can be found
        fb.font["name"].names = [n for n in fb.font["name"].names if n.nameID in (2, 6)]
    if path_or_none:
        fb.save(path_or_none)
    return fb.font


def write_collection(path, fonts):
    collection = TTCollection()
    collection.fonts = fonts
    collection.save(path)


BDF = """STARTFONT 2.1
FONT -Fixture-Bitmap-Medium-R-Normal--8-80-75-75-C-80-ISO10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 3
FAMILY_NAME "Bitmap Fixture"
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
"""


def main():
    out = sys.argv[1]
    if os.path.isdir(out):
        shutil.rmtree(out)
    data = os.path.join(out, "data")
    os.makedirs(data)
    build_font(os.path.join(data, "FooBold.ttf"), "Foo", "Bold", bold=True)
    build_font(os.path.join(data, "FixtureRegular.ttf"), "Fixture", "Regular")
    build_font(os.path.join(data, "NoFamily.ttf"), "Nameless", "Regular", with_family=False)
    with open(os.path.join(data, "garbage.bin"), "wb") as f:
        f.write(b"not a font at all, just some bytes that FreeType refuses" * 4)

    # The platform folder of the listing and fc-scan tests.
    scan = os.path.join(out, "scan")
    os.makedirs(os.path.join(scan, "sub"))
    build_font(os.path.join(scan, "A.TTF"), "Alpha Fixture", "Regular")
    build_font(os.path.join(scan, "b.fon"), "Beta Fixture", "Regular")
    build_font(os.path.join(scan, "sub", "Nested.otf"), "Nested Fixture", "Italic", italic=True)
    write_collection(os.path.join(scan, "pair.ttc"),
                     [build_font(None, "Pair One", "Regular"), build_font(None, "Pair Two", "Bold", bold=True)])
    with open(os.path.join(scan, "bitmap.ttf"), "w") as f:
        f.write(BDF)

    # Two files claiming ("Fixture", bold), in both listing orders, and two
    # non-canonical claims.
    for folder, first, second in (("conflict_bold_first", "Bold", "Medium"),
                                  ("conflict_bold_second", "Medium", "Bold"),
                                  ("conflict_neither", "Medium", "Semibold")):
        path = os.path.join(out, folder)
        os.makedirs(path)
        build_font(os.path.join(path, "a_%s.ttf" % first.lower()), "Fixture", first, bold=True)
        build_font(os.path.join(path, "b_%s.ttf" % second.lower()), "Fixture", second, bold=True)

    # A file whose base name is in the preset table: its contents are never
    # read, and only face 0 counts.
    preset = os.path.join(out, "preset")
    os.makedirs(preset)
    write_collection(os.path.join(preset, "ArialBold.ttf"),
                     [build_font(None, "Not Arial", "Regular"), build_font(None, "Second Face", "Regular")])

    # The platform fonts of the face search: "Fixture" in four styles with
    # one marker character each, and a fallback family.
    search = os.path.join(out, "search")
    os.makedirs(search)
    build_font(os.path.join(search, "Fixture-Regular.ttf"), "Fixture", "Regular")
    build_font(os.path.join(search, "Fixture-BoldItalic.ttf"), "Fixture", "Bold Italic", bold=True, italic=True,
               extra_chars="Z")
    build_font(os.path.join(search, "LastResort-Fixture.ttf"), "LastResort", "Regular", extra_chars="\u00e9")


if __name__ == "__main__":
    main()
