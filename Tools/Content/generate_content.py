#!/usr/bin/env python3
"""Writes the generated meshes, textures and sounds of the content build.

    generate_content.py --font LiberationSans-Regular.ttf --out build/<preset>/Content

Everything lands in OUT/Generated/: one NAME.mesh.json per mesh recipe and
one PNG per texture recipe, one WAV per sound recipe (under Sounds/, with
sounds.json, the sounds' manifest: file, length in samples, loop), then index.json listing them (the build's stamp,
written last). The output depends on nothing but these scripts and the font:
fixed seeds, no clock, no locale, nothing downloaded. Two runs give the same
bytes.

A .mesh.json holds flat lists: "vertices" (x, y, z per vertex), "normals",
"uv" (u, v), "subMeshes" ([{"topology": 0, "indices": [...]}]), "bounds"
({"center", "extent"} of the vertices), "closed" (the recipe is a solid).
Triangles are clockwise seen from their front, the engine's front faces.
"""
import argparse
import json
import os
import sys

# The build runs this from the source tree; it leaves no caches there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import meshes  # noqa: E402
import sounds  # noqa: E402
import textures  # noqa: E402


def write_bytes(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", required=True, help="the built-in font's file, for baked text")
    parser.add_argument("--out", required=True, help="the content folder; its Generated/ is written")
    args = parser.parse_args()

    folder = os.path.join(args.out, "Generated")
    os.makedirs(folder, exist_ok=True)
    written = []
    for name, build, closed in meshes.RECIPES:
        mesh = build().as_json(closed)
        write_bytes(os.path.join(folder, name), (json.dumps(mesh, separators=(",", ":")) + "\n").encode("ascii"))
        written.append(name)
    for name, build in textures.recipes(args.font):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        partial = path + ".partial"
        # No optional chunks: Pillow writes no time or text unless asked.
        build().save(partial, format="PNG", optimize=False, compress_level=9)
        os.replace(partial, path)
        written.append(name)
    os.makedirs(os.path.join(folder, "Sounds"), exist_ok=True)
    for name, build in sounds.recipes():
        write_bytes(os.path.join(folder, name), build())
        written.append(name)
    write_bytes(os.path.join(folder, "sounds.json"),
                (json.dumps({"rate": sounds.RATE, "sounds": sounds.MANIFEST}, indent=1) + "\n").encode("ascii"))
    written.append("sounds.json")
    write_bytes(os.path.join(folder, "index.json"), (json.dumps({"files": written}, indent=1) + "\n").encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
