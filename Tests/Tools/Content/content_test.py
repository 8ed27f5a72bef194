#!/usr/bin/env python3
"""The content build's tests, one case per run:

    meshes       every recipe as written and as the data builder stores it
    textures     imported PNGs against Pillow, and the mip chain of 256 x 64
    imports      materials by name, and what the importer refuses
    sounds       every sound against sox: format, length, peak, DC offset,
                 loops that join; and the game's clips hold the files' bytes
    determinism  two runs of the generators and the builder, byte for byte
                 (the demo and the game's levels)

The gallery, the meshes on screen, is gallery_test.py beside this file.

The stored objects are read back with vorna-inspect --json, which reads them
with each class's own walk, the way the player loads them.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

from mesh_geometry import check_mesh, uncovered_faces, unit_cone_support, unit_sphere_support  # noqa: E402

FAILURES = []


def expect(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


# --- Running the tools ---

def build(args, description, out, content=None, extra=()):
    command = [args.build_data] + list(extra) + ["--content", content or args.content, description, out]
    return subprocess.run(command, capture_output=True, text=True)


def build_description(args, name, description):
    folder = os.path.join(args.scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "description.json")
    with open(path, "w") as out:
        json.dump(description, out, indent=1)
    run = build(args, path, os.path.join(folder, "Data"))
    if run.returncode != 0:
        raise SystemExit("building %s failed: %s" % (name, run.stderr))
    return os.path.join(folder, "Data")


def inspect(args, path):
    run = subprocess.run([args.inspect, "--json", path], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("vorna-inspect %s failed: %s" % (path, run.stderr))
    return json.loads(run.stdout)


PRELOAD_DATA = 150


def by_name(inspected):
    """The file's assets by name; its PreloadData is not one."""
    return {o["value"]["m_Name"]: o for o in inspected["objects"]
            if o["classId"] != PRELOAD_DATA and o.get("value") and "m_Name" in o["value"]}


def array(value):
    return value["Array"] if isinstance(value, dict) and "Array" in value else value


# --- Meshes ---

# Each recipe: its file, whether it is a closed solid, its sub-mesh count.
# A compound's parts are each closed.
MESH_RECIPES = [
    ("Cube.mesh.json", True, 1),
    ("Sphere.mesh.json", True, 1),
    ("Cylinder.mesh.json", True, 1),
    ("Capsule.mesh.json", True, 1),
    ("Plane.mesh.json", False, 1),
    ("Quad.mesh.json", False, 1),
    ("icosahedron.mesh.json", True, 1),
    ("icosphere.mesh.json", True, 1),
    ("pyramid.mesh.json", True, 1),
    ("fighter.mesh.json", True, 5),
    ("buoy.mesh.json", True, 1),
    ("crate.mesh.json", True, 1),
    ("hexprism.mesh.json", True, 1),
    ("island.mesh.json", False, 1),
]

# The built-in rows written from the primitive recipes.
BUILTIN_MESHES = [
    (10200, "Sphere.fbx", "Sphere.mesh.json"), (10202, "Cube.fbx", "Cube.mesh.json"),
    (10203, "Cylinder.fbx", "Cylinder.mesh.json"), (10204, "Plane.fbx", "Plane.mesh.json"),
    (10205, "Capsule.fbx", "Capsule.mesh.json"), (10206, "New-Cylinder.fbx", "Cylinder.mesh.json"),
    (10207, "New-Sphere.fbx", "Sphere.mesh.json"), (10208, "New-Capsule.fbx", "Capsule.mesh.json"),
    (10209, "New-Plane.fbx", "Plane.mesh.json"), (10210, "Quad.fbx", "Quad.mesh.json"),
    (10211, "icosphere.fbx", "icosphere.mesh.json"), (10212, "icosahedron.fbx", "icosahedron.mesh.json"),
    (10213, "pyramid.fbx", "pyramid.mesh.json"),
]

# The light volumes: (file, corners, the shape the range scales, the furthest
# a corner may sit from the light so the volume stays close to the shape).
LIGHT_VOLUMES = [
    ("icosahedron.mesh.json", 12, unit_sphere_support, 1.3),
    ("icosphere.mesh.json", 42, unit_sphere_support, 1.1),
    ("pyramid.mesh.json", None, unit_cone_support, 1.75),
]

POSITION, NORMAL, UV0 = 0, 1, 3


def decode_channel(vertex_data, channel, dimension):
    """A float channel of the stored vertex data as a count x dimension array."""
    count = vertex_data["m_VertexCount"]
    info = array(vertex_data["m_Channels"])[channel]
    if info["dimension"] == 0:
        return None
    assert info["format"] == 0 and info["dimension"] == dimension, info
    stream = array(vertex_data["m_Streams"])[info["stream"]]
    data = np.asarray(vertex_data["m_DataSize"], dtype=np.uint8).tobytes()
    out = np.zeros((count, dimension), dtype=np.float32)
    for v in range(count):
        at = stream["offset"] + v * stream["stride"] + info["offset"]
        out[v] = np.frombuffer(data, dtype="<f4", count=dimension, offset=at)
    return out


def loaded_geometry(value):
    vertex_data = value["m_VertexData"]
    positions = decode_channel(vertex_data, POSITION, 3)
    normals = decode_channel(vertex_data, NORMAL, 3)
    uvs = decode_channel(vertex_data, UV0, 2)
    indices = np.frombuffer(np.asarray(array(value["m_IndexBuffer"]), dtype=np.uint8).tobytes(), dtype="<u2")
    return positions, normals, uvs, indices


def aabb(value):
    c, e = value["m_Center"], value["m_Extent"]
    return np.array([c["x"], c["y"], c["z"]]), np.array([e["x"], e["y"], e["z"]])


def check_loaded_mesh(label, mesh, value, closed):
    positions, normals, uvs, indices = loaded_geometry(value)
    count = len(mesh["vertices"]) // 3
    expect(value["m_VertexData"]["m_VertexCount"] == count, "%s: %d vertices stored, %d in the file" %
           (label, value["m_VertexData"]["m_VertexCount"], count))
    expect(np.allclose(positions, np.asarray(mesh["vertices"]).reshape(-1, 3), atol=1e-6), label + ": positions")
    expect(np.allclose(normals, np.asarray(mesh["normals"]).reshape(-1, 3), atol=1e-6), label + ": normals")
    expect(np.allclose(uvs, np.asarray(mesh["uv"]).reshape(-1, 2), atol=1e-6), label + ": uv")
    stored = array(value["m_SubMeshes"])
    expect(len(stored) == len(mesh["subMeshes"]), "%s: %d sub-meshes stored" % (label, len(stored)))
    first = 0
    for k, (sub, given) in enumerate(zip(stored, mesh["subMeshes"])):
        want = np.asarray(given["indices"])
        at = "%s sub-mesh %d" % (label, k)
        expect(sub["firstByte"] == 2 * first and sub["indexCount"] == len(want), at + ": range %r" % sub)
        expect(sub["topology"] == given["topology"], at + ": topology")
        expect(np.array_equal(indices[first:first + len(want)], want), at + ": indices")
        expect(sub["firstVertex"] == want.min() and sub["vertexCount"] == want.max() - want.min() + 1,
               at + ": vertex range %r" % sub)
        used = positions[want]
        centre, extent = aabb(sub["localAABB"])
        expect(np.allclose(centre, (used.min(0) + used.max(0)) / 2, atol=1e-5) and
               np.allclose(extent, (used.max(0) - used.min(0)) / 2, atol=1e-5), at + ": bounds")
        triangles = want.reshape(-1, 3)
        for fault in check_mesh(positions.astype(np.float64), normals.astype(np.float64), triangles, closed):
            FAILURES.append("%s: %s" % (at, fault))
        first += len(want)
    expect(len(indices) == first, label + ": index buffer holds more than the sub-meshes")
    centre, extent = aabb(value["m_LocalAABB"])
    expect(np.allclose(centre, mesh["bounds"]["center"], atol=1e-5) and
           np.allclose(extent, mesh["bounds"]["extent"], atol=1e-5),
           "%s: bounds %r against %r" % (label, value["m_LocalAABB"], mesh["bounds"]))


# Flat-shaded recipes colour their faces through the palette texture: every
# UV is the centre of one of its 4 x 4 texels, the same on a face's corners.
PALETTE_SIDE = 4
PALETTE_RECIPES = ["fighter.mesh.json", "buoy.mesh.json", "crate.mesh.json", "hexprism.mesh.json"]


def check_uvs(label, mesh, flat):
    uv = np.asarray(mesh["uv"]).reshape(-1, 2)
    if not flat:
        expect(uv.min() >= 0 and uv.max() <= 1, label + ": UVs outside the texture")
        return
    texel = uv * PALETTE_SIDE - 0.5
    expect(np.allclose(texel, np.round(texel), atol=1e-4) and texel.min() > -0.5 and
           texel.max() < PALETTE_SIDE - 0.5, label + ": a UV off the palette's texel centres")
    for sub in mesh["subMeshes"]:
        corners = uv[np.asarray(sub["indices"]).reshape(-1, 3)]
        expect(np.allclose(corners, corners[:, :1, :]), label + ": a face mixes palette colours")


def checks_see_planted_faults():
    """The geometry checks fail where they must: on a cube with a face wound
    backwards, a normal turned round, a triangle missing or collapsed."""
    with open(os.path.join(ARGS.content, "Generated", "Cube.mesh.json")) as f:
        cube = json.load(f)
    p = np.asarray(cube["vertices"]).reshape(-1, 3)
    n = np.asarray(cube["normals"]).reshape(-1, 3)
    t = np.asarray(cube["subMeshes"][0]["indices"]).reshape(-1, 3)
    expect(check_mesh(p, n, t, True) == [], "the cube passes")
    inside_out = t[:, [0, 2, 1]]
    one_flipped = t.copy()
    one_flipped[0] = one_flipped[0][[0, 2, 1]]
    turned = n.copy()
    turned[0] = -turned[0]
    collapsed = t.copy()
    collapsed[0, 2] = collapsed[0, 1]
    scaled = n * 1.5
    for name, (positions, normals, triangles), wanted in [
        ("inside out", (p, n, inside_out), "signed volume"),
        ("one face wound backwards", (p, n, one_flipped), "unmatched edges"),
        ("a normal turned round", (p, turned, t), "faces against"),
        ("a triangle missing", (p, n, t[1:]), "unmatched edges"),
        ("a triangle collapsed", (p, n, collapsed), "degenerate"),
        ("normals not unit", (p, scaled, t), "length"),
    ]:
        faults = check_mesh(positions, normals, triangles, True)
        expect(any(wanted in f for f in faults), "planted fault %r not seen: %r" % (name, faults))


def check_light_volumes(recipes):
    """Each light volume encloses its unit shape without reaching far past
    it; the check itself fails on a volume shrunk by 1 %."""
    for name, corners, support, furthest in LIGHT_VOLUMES:
        mesh = recipes[name]
        p = np.asarray(mesh["vertices"], dtype=np.float64).reshape(-1, 3)
        t = np.asarray(mesh["subMeshes"][0]["indices"]).reshape(-1, 3)
        if corners is not None:
            expect(len(p) == corners, "%s: %d corners" % (name, len(p)))
        cut = uncovered_faces(p, t, support)
        expect(not cut, "%s: face %s cuts into the unit volume" % (name, cut[:1]))
        reach = np.linalg.norm(p, axis=1).max()
        expect(reach <= furthest, "%s: a corner %g from the light" % (name, reach))
        expect(uncovered_faces(p * 0.99, t, support), name + ": shrunk by 1 % and still enclosing")


def case_meshes():
    checks_see_planted_faults()
    generated = os.path.join(ARGS.content, "Generated")
    recipes = {}
    for name, closed, sub_meshes in MESH_RECIPES:
        with open(os.path.join(generated, name)) as f:
            recipes[name] = json.load(f)
        expect(recipes[name]["closed"] == closed, name + ": the file's own closed flag")
        expect(len(recipes[name]["subMeshes"]) == sub_meshes, name + ": sub-mesh count")
        check_uvs(name, recipes[name], name in PALETTE_RECIPES)
    check_light_volumes(recipes)
    description = {"levels": [{"assets": [
        {"class": "Mesh", "name": name, "import": "Generated/" + name, "fields": {"m_Name": name}}
        for name, _, _ in MESH_RECIPES]}]}
    data = build_description(ARGS, "meshes", description)
    stored = by_name(inspect(ARGS, os.path.join(data, "sharedassets0.assets")))
    for name, closed, _ in MESH_RECIPES:
        if expect(name in stored, name + ": not stored"):
            check_loaded_mesh(name, recipes[name], stored[name]["value"], closed)
    # The built-in primitives in the demo data are the same recipes.
    resources = {o["pathId"]: o for o in inspect(ARGS, os.path.join(ARGS.demo_data, "vorna default resources"))["objects"]}
    for local_id, name, recipe in BUILTIN_MESHES:
        if expect(local_id in resources, "built-in mesh %d missing" % local_id):
            value = resources[local_id]["value"]
            expect(value["m_Name"] == name, "built-in mesh %d is named %r" % (local_id, value["m_Name"]))
            check_loaded_mesh(name, recipes[recipe], value, dict((r[0], r[1]) for r in MESH_RECIPES)[recipe])


# --- Textures ---

RGBA32, RGB24, ALPHA8 = 4, 3, 1
BYTES_PER_PIXEL = {RGBA32: 4, RGB24: 3, ALPHA8: 1}

# (entry name, file, "format", "mips", the pixels Pillow reads for it)
TEXTURES = [
    ("Gradient RGBA32", "Gradient256x64.png", "RGBA32", True, lambda im: np.asarray(im.convert("RGBA"))),
    ("Gradient RGB24", "Gradient256x64.png", "RGB24", True, lambda im: np.asarray(im.convert("RGB"))),
    ("Gradient alpha", "Gradient256x64.png", "Alpha8", True, lambda im: np.asarray(im.convert("RGBA"))[:, :, 3]),
    ("Warning sign", "WarningSign.png", "RGBA32", False, lambda im: np.asarray(im.convert("RGBA"))),
    ("Ring coverage", "Ring.png", "Alpha8", False, lambda im: np.asarray(im)),  # grey: its level
    ("Baked text", "EscToExit_text.png", "Alpha8", False, lambda im: np.asarray(im)),
    ("Sky front", "Sky_front.png", "RGB24", False, lambda im: np.asarray(im.convert("RGB"))),
    ("Water normals", "WaterNormal.png", "RGB24", True, lambda im: np.asarray(im.convert("RGB"))),
]
FORMAT_IDS = {"RGBA32": RGBA32, "RGB24": RGB24, "Alpha8": ALPHA8}

# The mip chain of a 256 x 64 texture: each level's size, and where it
# starts in the image data, in pixels.
MIPS_256x64 = [
    (256, 64, 0), (128, 32, 16384), (64, 16, 20480), (32, 8, 21504), (16, 4, 21760),
    (8, 2, 21824), (4, 1, 21840), (2, 1, 21844), (1, 1, 21846),
]
MIPS_256x64_PIXELS = 21847


def levels_of(value):
    width, height = value["m_Width"], value["m_Height"]
    out = [(width, height)]
    while value["m_MipMap"] and (width, height) != (1, 1):
        width, height = max(width // 2, 1), max(height // 2, 1)
        out.append((width, height))
    return out


def box_down(level, width, height):
    """The next level by averaging 2 x 2 blocks (2 x 1 or 1 x 2 at a side
    of one pixel)."""
    h, w = level.shape[:2]
    sy, sx = (2 if h > 1 else 1), (2 if w > 1 else 1)
    blocks = level.astype(np.float64).reshape(height, sy, width, sx, -1)
    return blocks.mean(axis=(1, 3))


def case_textures():
    description = {"levels": [{"assets": [
        {"class": "Texture2D", "name": name, "import": "Generated/" + file, "format": fmt, "mips": mips,
         "fields": {"m_Name": name}}
        for name, file, fmt, mips, _ in TEXTURES]}]}
    data = build_description(ARGS, "textures", description)
    stored = by_name(inspect(ARGS, os.path.join(data, "sharedassets0.assets")))
    for name, file, fmt, mips, pillow in TEXTURES:
        if not expect(name in stored, name + ": not stored"):
            continue
        value = stored[name]["value"]
        picture = Image.open(os.path.join(ARGS.content, "Generated", file))
        expected = pillow(picture)
        bpp = BYTES_PER_PIXEL[FORMAT_IDS[fmt]]
        expect(value["m_TextureFormat"] == FORMAT_IDS[fmt], "%s: format %d" % (name, value["m_TextureFormat"]))
        expect(value["m_MipMap"] == mips, name + ": mips")
        expect((value["m_Width"], value["m_Height"]) == picture.size, "%s: size %dx%d" %
               (name, value["m_Width"], value["m_Height"]))
        pixels = np.asarray(value["image data"], dtype=np.uint8)
        expect(len(pixels) == value["m_CompleteImageSize"], name + ": image data against its size")
        width, height = picture.size
        # The engine keeps pictures bottom-up: row 0 is the file's last.
        level0 = pixels[:width * height * bpp].reshape(height, width, bpp)[::-1]
        if bpp == 1:
            level0 = level0[:, :, 0]
        if not expect(np.array_equal(level0, expected), name + ": level 0 differs from Pillow's pixels"):
            continue
        # Every mip level is the box filter of the one above, within rounding.
        at = width * height * bpp
        above = level0.reshape(height, width, -1)
        for w, h in levels_of(value)[1:]:
            level = pixels[at:at + w * h * bpp].reshape(h, w, bpp)[::-1].astype(np.float64)
            model = box_down(above, w, h)
            expect(np.abs(level - model).max() <= 1, "%s: level %dx%d is off the box filter by %g" %
                   (name, w, h, np.abs(level - model).max()))
            above = level
            at += w * h * bpp
        expect(at == len(pixels), "%s: %d bytes after the last level" % (name, len(pixels) - at))
        if picture.size == (256, 64) and mips:
            levels = levels_of(value)
            expect([(w, h) for w, h, _ in MIPS_256x64] == levels, "%s: levels %r" % (name, levels))
            expect(value["m_CompleteImageSize"] == MIPS_256x64_PIXELS * bpp,
                   "%s: %d bytes" % (name, value["m_CompleteImageSize"]))
            offset = 0
            for w, h, start in MIPS_256x64:
                expect(offset == start, "%s: level %dx%d starts at pixel %d" % (name, w, h, offset))
                offset += w * h


# --- Imports: materials, and what is refused ---

def case_imports():
    shader = os.path.abspath(os.path.join(os.path.dirname(ARGS.demo), "../../Runtime/Shaders/Builtin/Normal-Diffuse.shader"))
    # Top-level assets go where they are used: the level's renderer reaches
    # the mesh and the material, the material its shader and textures.
    description = {"assets": [
        {"class": "Mesh", "name": "Fighter", "import": "Generated/fighter.mesh.json", "fields": {"m_Name": "Fighter"}},
        {"class": "Texture2D", "name": "Unused", "import": "Generated/Ring.png"},
        {"class": "Shader", "name": "Diffuse shader", "text": shader, "fields": {"m_Name": "Diffuse"}},
        {"class": "Texture2D", "name": "Palette", "import": "Generated/Palette.png", "format": "RGB24", "mips": False,
         "fields": {"m_Name": "Palette"}},
        {"class": "Texture2D", "name": "Water", "import": "Generated/WaterNormal.png", "fields": {"m_Name": "Water"}},
        {"class": "Material", "name": "Hull", "shader": "Diffuse shader",
         "properties": {"_Color": [1, 0.5, 0.25, 1], "_Shininess": 0.75, "_MainTex": "Palette",
                        "_BumpMap": {"texture": "Water", "scale": [2, 3], "offset": [0.5, 0]}, "_Detail": None},
         "fields": {"m_Name": "Hull", "m_CustomRenderQueue": 2100}},
    ], "levels": [{"objects": [
        {"gameObject": "Jet", "components": [{"class": "MeshFilter", "fields": {"m_Mesh": "Fighter"}},
                                             {"class": "MeshRenderer", "fields": {"m_Materials": ["Hull"]}}]}]}]}
    data = build_description(ARGS, "imports", description)
    inspected = inspect(ARGS, os.path.join(data, "sharedassets0.assets"))
    stored = by_name(inspected)
    expect(sorted(stored) == ["Diffuse", "Fighter", "Hull", "Palette", "Water"],
           "placed by use: %r" % sorted(stored))
    hull = stored["Hull"]["value"]
    def ref(name):
        return {"m_FileID": 0, "m_PathID": stored[name]["pathId"]}
    expect(hull["m_Shader"] == {"m_FileID": 0, "m_PathID": stored["Diffuse"]["pathId"]}, "Hull: shader %r" %
           hull["m_Shader"])
    expect(hull["m_CustomRenderQueue"] == 2100, "Hull: fields lie beside the import")
    saved = hull["m_SavedProperties"]
    colours = {e["first"]["name"]: e["second"] for e in array(saved["m_Colors"])}
    floats = {e["first"]["name"]: e["second"] for e in array(saved["m_Floats"])}
    textures = {e["first"]["name"]: e["second"] for e in array(saved["m_TexEnvs"])}
    expect(colours == {"_Color": {"r": 1, "g": 0.5, "b": 0.25, "a": 1}}, "Hull: colours %r" % colours)
    expect(floats == {"_Shininess": 0.75}, "Hull: floats %r" % floats)
    expect(textures.get("_MainTex") == {"m_Texture": ref("Palette"), "m_Scale": {"x": 1, "y": 1},
                                        "m_Offset": {"x": 0, "y": 0}}, "Hull: _MainTex %r" % textures.get("_MainTex"))
    expect(textures.get("_BumpMap") == {"m_Texture": ref("Water"), "m_Scale": {"x": 2, "y": 3},
                                        "m_Offset": {"x": 0.5, "y": 0}}, "Hull: _BumpMap %r" % textures.get("_BumpMap"))
    expect(textures.get("_Detail", {}).get("m_Texture") == {"m_FileID": 0, "m_PathID": 0}, "Hull: _Detail")

    # Each refused description: its entry, the exact line, and nothing written.
    bad_mesh = os.path.join(ARGS.scratch, "bad.mesh.json")
    with open(bad_mesh, "w") as out:
        json.dump({"vertices": [0, 0, 0, 1, 0, 0, 0, 1, 0], "subMeshes": [{"topology": 0, "indices": [0, 1, 3]}]}, out)
    odd_mesh = os.path.join(ARGS.scratch, "odd.mesh.json")
    with open(odd_mesh, "w") as out:
        json.dump({"vertices": [0, 0, 0, 1, 0], "subMeshes": [{"topology": 0, "indices": [0]}]}, out)
    not_png = os.path.join(ARGS.scratch, "not.png")
    with open(not_png, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    cases = [
        ({"class": "Font", "import": "Generated/Cube.mesh.json"}, "a Font imports nothing"),
        ({"class": "Texture2D", "import": "Generated/Ring.png", "format": "DXT1"},
         "\"format\" must be \"RGBA32\", \"RGB24\" or \"Alpha8\""),
        ({"class": "Mesh", "import": "Generated/Cube.mesh.json", "mips": False},
         "\"mips\" goes with a Texture2D's \"import\""),
        ({"class": "Texture2D", "import": "Generated/Nothing.png"},
         "no file at \"Generated/Nothing.png\" in the content folder"),
        ({"class": "Mesh", "import": odd_mesh},
         "mesh file \"%s\": \"vertices\" must be x, y, z numbers, at most 65535 vertices" % odd_mesh),
        ({"class": "Texture2D", "import": not_png}, "image file \"%s\": not a PNG the decoder takes" % not_png),
        ({"class": "Texture2D", "shader": "X"}, "\"shader\" goes with a Material"),
        ({"class": "Material", "properties": {"_Color": [1, 2]}},
         "property \"_Color\": expected a number, a colour [r, g, b, a], a texture name or null, or "
         "{\"texture\", \"scale\", \"offset\"}"),
        ({"class": "Material", "shader": None, "fields": {"m_Shader": None}},
         "\"m_Shader\" is given by \"shader\" or \"properties\" and in \"fields\""),
    ]
    for entry, reason in cases:
        check_refused({"levels": [{"assets": [dict(entry, name="E")]}]}, "levels[0].assets[0] \"E\": " + reason)
    # The mesh's own checks: an index past the vertices.
    check_refused({"levels": [{"assets": [{"class": "Mesh", "name": "E", "import": bad_mesh}]}]},
                  "levels[0].assets[0] \"E\": mesh file \"%s\": the mesh refused it: " % bad_mesh, prefix=True)
    # The built-in file's owners and rows.
    check_refused({"owners": [{"localId": 10202, "class": "Mesh", "name": "Cube.fbx"}]},
                  "owners[0]: expected {\"localId\", \"class\", \"name\", \"owner\": text or null} of a row of the "
                  "built-in resource table")
    check_refused({"owners": [{"localId": 10202, "class": "Mesh", "name": "Cube", "owner": "x"}]},
                  "owners[0]: the built-in resource table has no row 10202 of class Mesh named \"Cube\"")
    check_refused({"resources": [{"class": "Texture2D", "name": "E", "localId": 10202,
                                  "import": "Generated/Ring.png"}]},
                  "resources[0] \"E\": the local id 10202 is the built-in row of a Mesh, not of a Texture2D")


def check_refused(description, line, prefix=False):
    folder = os.path.join(ARGS.scratch, "refused")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "description.json")
    with open(path, "w") as out:
        json.dump(description, out)
    run = build(ARGS, path, os.path.join(folder, "Data"))
    # libpng itself prints its complaint on the line before (the decoder
    # installs no error function of its own); the builder's line is last.
    got = run.stderr.rstrip("\n").split("\n")[-1]
    want = "vorna-build-data: " + line
    expect(run.returncode == 1 and (got.startswith(want) if prefix else got == want),
           "refused with %d %r, wanted %r" % (run.returncode, got, want))
    expect(not os.path.exists(os.path.join(folder, "Data")), line + ": something was written")


# --- Sounds ---

AUDIO_CLIP = 83
PEAK_CEILING_DB = -1.0
# A mean this small is well under one step of 16 bits (1 / 32768).
DC_LIMIT = 1.0 / 65536


def sox_stats(path):
    """sox's own "stats" effect: its table as name -> value text."""
    run = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("sox stats %s failed: %s" % (path, run.stderr))
    table = {}
    for line in run.stderr.splitlines():
        parts = line.rsplit(None, 1)
        if len(parts) == 2:
            table[parts[0].strip()] = parts[1]
    return table


def soxi(path, flag):
    run = subprocess.run(["soxi", flag, path], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("soxi %s %s failed: %s" % (flag, path, run.stderr))
    return run.stdout.strip()


def sox_samples(path):
    """The samples as sox decodes them: raw signed 16-bit, native order."""
    run = subprocess.run(["sox", path, "-t", "s16", "-"], capture_output=True)
    if run.returncode != 0:
        raise SystemExit("sox decode %s failed: %s" % (path, run.stderr))
    return np.frombuffer(run.stdout, dtype=np.int16).astype(np.int64)


def check_sound(label, path, samples, loop):
    expect(soxi(path, "-r") == "22050", "%s: rate %s" % (label, soxi(path, "-r")))
    expect(soxi(path, "-c") == "1", "%s: %s channels" % (label, soxi(path, "-c")))
    expect(soxi(path, "-b") == "16", "%s: %s bits" % (label, soxi(path, "-b")))
    expect(soxi(path, "-e") == "Signed Integer PCM", "%s: encoding %s" % (label, soxi(path, "-e")))
    expect(int(soxi(path, "-s")) == samples, "%s: %s samples, the manifest says %d" % (label, soxi(path, "-s"), samples))
    stats = sox_stats(path)
    peak = float(stats["Pk lev dB"])
    expect(peak <= PEAK_CEILING_DB, "%s: peak %.2f dBFS above %.1f" % (label, peak, PEAK_CEILING_DB))
    expect(abs(float(stats["DC offset"])) <= DC_LIMIT, "%s: DC offset %s" % (label, stats["DC offset"]))
    if loop:
        x = sox_samples(path)
        step = int(np.max(np.abs(np.diff(x))))
        join = abs(int(x[-1]) - int(x[0]))
        expect(join <= step, "%s: the loop joins by %d, its largest step is %d" % (label, join, step))
    return path


def looped_with_a_click(samples):
    """A planted fault: the same loop cut short by a quarter period."""
    return samples[: len(samples) - 13]


def case_sounds():
    folder = os.path.join(ARGS.content, "Generated")
    with open(os.path.join(folder, "sounds.json")) as f:
        manifest = json.load(f)
    expect(manifest["rate"] == 22050, "manifest rate %r" % manifest["rate"])
    expect(len(manifest["sounds"]) >= 13, "only %d sounds" % len(manifest["sounds"]))
    files = {}
    for sound in manifest["sounds"]:
        files[sound["file"]] = check_sound(sound["file"], os.path.join(folder, sound["file"]), sound["samples"],
                                           sound["loop"])
    # The join check must see a loop that clicks: the plane's engine, cut
    # off mid-period and written back through sox.
    engine = os.path.join(folder, "Sounds/PlaneEngine.wav")
    cut = os.path.join(ARGS.scratch, "cut.wav")
    x = sox_samples(engine)
    raw = os.path.join(ARGS.scratch, "cut.raw")
    looped_with_a_click(x).astype("<i2").tofile(raw)
    subprocess.run(["sox", "-t", "s16", "-r", "22050", "-c", "1", raw, cut], check=True)
    before = len(FAILURES)
    check_sound("planted", cut, len(x) - 13, True)
    planted = FAILURES[before:]
    del FAILURES[before:]
    expect(any("the loop joins" in f for f in planted), "a loop cut mid-period passed the join check: %r" % planted)
    # The game's clips hold each file's bytes, whichever shared assets got them.
    stored = {}
    for name in sorted(os.listdir(ARGS.game_data)):
        if name.startswith("sharedassets"):
            for o in inspect(ARGS, os.path.join(ARGS.game_data, name))["objects"]:
                if o["classId"] == AUDIO_CLIP:
                    stored[o["value"]["m_Name"]] = (o["value"], name)
    expect(len(stored) == len(files), "the game stores %d clips of %d sounds" % (len(stored), len(files)))
    for clip, (value, where) in sorted(stored.items()):
        data = bytes(array(value["m_AudioData"]))
        matches = [f for f, p in files.items() if open(p, "rb").read() == data]
        expect(len(matches) == 1, "clip %r in %s holds no sound file's bytes" % (clip, where))
        expect(value["m_Type"] == 20, "clip %r: type %r, not WAV" % (clip, value["m_Type"]))


# --- Determinism ---

def tree_bytes(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def case_determinism():
    runs = []
    for run in ("first", "second"):
        folder = os.path.join(ARGS.scratch, run)
        shutil.rmtree(folder, ignore_errors=True)
        content = os.path.join(folder, "Content")
        generated = subprocess.run([sys.executable, ARGS.generator, "--font", ARGS.font, "--out", content],
                                   capture_output=True, text=True, env=dict(os.environ, LC_ALL="de_DE.UTF-8"))
        if generated.returncode != 0:
            raise SystemExit("the generators failed: " + generated.stderr)
        built = build(ARGS, ARGS.demo, os.path.join(folder, "Data"), content,
                      ["--assembly", ARGS.assembly, "--assembly", ARGS.assembly + ".mdb"])
        if built.returncode != 0:
            raise SystemExit("the builder failed: " + built.stderr)
        runs.append((tree_bytes(content), tree_bytes(os.path.join(folder, "Data"))))
    for kind, first, second in (("Content", runs[0][0], runs[1][0]), ("Data", runs[0][1], runs[1][1])):
        expect(sorted(first) == sorted(second), "%s: files %r against %r" % (kind, sorted(first), sorted(second)))
        for name in sorted(set(first) & set(second)):
            expect(first[name] == second[name], "%s/%s differs between two runs" % (kind, name))
    # The game's levels, from the same content, built twice.
    game = []
    for run in ("first", "second"):
        out = os.path.join(ARGS.scratch, run, "GameData")
        extra = []
        for assembly in ARGS.game_assembly:
            extra += ["--assembly", assembly]
        built = build(ARGS, ARGS.game_description, out, os.path.join(ARGS.scratch, run, "Content"), extra)
        if built.returncode != 0:
            raise SystemExit("the builder failed on the game: " + built.stderr)
        game.append(tree_bytes(out))
    expect(sorted(game[0]) == sorted(game[1]), "GameData: files differ between two runs")
    for name in sorted(set(game[0]) & set(game[1])):
        expect(game[0][name] == game[1][name], "GameData/%s differs between two runs" % name)
    # The build tree's own content is what a run gives.
    built = tree_bytes(ARGS.content)
    for name, data in runs[0][0].items():
        expect(built.get(name) == data, "the build's Content/%s is not what the generators give" % name)


CASES = {"meshes": case_meshes, "textures": case_textures, "imports": case_imports, "sounds": case_sounds,
         "determinism": case_determinism}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("generator", "font", "content", "build-data", "inspect", "demo", "demo-data", "assembly", "scratch"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--game-description", required=True)
    parser.add_argument("--game-data", required=True)
    parser.add_argument("--game-assembly", action="append", default=[])
    ARGS = parser.parse_args()
    os.makedirs(ARGS.scratch, exist_ok=True)
    CASES[ARGS.case]()
    for failure in FAILURES:
        print("FAIL: " + failure)
    print("%s: %s" % (ARGS.case, "failed" if FAILURES else "passed"))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
