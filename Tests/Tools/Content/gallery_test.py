#!/usr/bin/env python3
"""The generated meshes on screen: every mesh recipe, textured with the
palette through the "Diffuse" material, under one directional light, built
into a data folder beside the demo's managers and rendered headless by the
player at 1024 x 768 on llvmpipe.

The frame must match the golden within 2 per channel on 99.5 % of its
pixels. Three faulted copies of the meshes (winding reversed, normals turned
round, texture coordinates moved to other palette cells) must each fail the
same comparison, so that the golden is seen to hold what it is there for.

    gallery_test.py --player P --build-data B --content C --assembly A
                    --demo D --golden G --scratch S [--write-golden]

--write-golden writes the golden from the unfaulted frame instead of
comparing (run it after a deliberate change to the recipes or the renderer).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 1024, 768
TOLERANCE = 2
REQUIRED_SHARE = 0.995

# The recipes, in the gallery's reading order (rows of four, from the top).
MESHES = ["Cube", "Sphere", "Cylinder", "Capsule", "Plane", "Quad", "fighter", "buoy", "crate", "hexprism",
          "island"]


def demo_description(path):
    """The demo's description with its relative file names made absolute."""
    with open(path, encoding="utf-8") as f:
        description = json.loads("".join(line for line in f if not line.lstrip().startswith("//")))
    base = os.path.dirname(os.path.abspath(path))

    def anchor(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "text" and isinstance(value, str) and not os.path.isabs(value):
                    node[key] = os.path.normpath(os.path.join(base, value))
                elif key == "include" and isinstance(value, list):
                    node[key] = [os.path.normpath(os.path.join(base, item)) for item in value]
                elif key == "files" and isinstance(value, dict):
                    for field, item in value.items():
                        if isinstance(item, str) and not os.path.isabs(item):
                            value[field] = os.path.normpath(os.path.join(base, item))
                else:
                    anchor(value)
        elif isinstance(node, list):
            for value in node:
                anchor(value)

    anchor(description)
    return description


def gallery_level(mesh_folder, shader_path):
    """The camera, the sun and one object per recipe, each scaled to fit a
    cell of the grid and turned so that three of its sides face the camera."""
    assets = [
        {"class": "Shader", "name": "Diffuse shader", "text": shader_path, "fields": {"m_Name": "Diffuse"}},
        {"class": "Texture2D", "name": "Palette", "import": "Generated/Palette.png", "format": "RGB24",
         "mips": False, "fields": {"m_Name": "Palette"}},
        {"class": "Material", "name": "Painted", "shader": "Diffuse shader",
         "properties": {"_Color": [1, 1, 1, 1], "_MainTex": "Palette"}, "fields": {"m_Name": "Painted"}},
    ]
    objects = [
        {"gameObject": "Camera", "position": [0, 0, -10],
         "components": [{"class": "Camera", "fields": {"m_ClearFlags": 2, "field of view": 60,
                                                       "m_BackGroundColor": {"r": 0.1, "g": 0.1, "b": 0.15,
                                                                             "a": 1}}}]},
        {"gameObject": "Sun", "euler": [40, -30, 0],
         "components": [{"class": "Light", "fields": {"m_Enabled": 1, "m_Type": 1, "m_Intensity": 0.9,
                                                      "m_Color": {"r": 1, "g": 1, "b": 1, "a": 1}}}]},
    ]
    for index, name in enumerate(MESHES):
        with open(os.path.join(mesh_folder, name + ".mesh.json"), encoding="utf-8") as f:
            bounds = json.load(f)["bounds"]
        size = max(bounds["extent"])
        scale = 1.3 / size if size > 0 else 1
        centre = np.array(bounds["center"]) * scale
        row, column = divmod(index, 4)
        position = [(column - 1.5) * 3.3 - centre[0], (1 - row) * 2.9 - centre[1], -centre[2]]
        assets.append({"class": "Mesh", "name": name, "import": "Generated/%s.mesh.json" % name,
                       "fields": {"m_Name": name}})
        objects.append({"gameObject": "Show " + name, "position": [round(float(v), 5) for v in position],
                        "euler": [-25, 35, 0], "scale": [scale, scale, scale],
                        "components": [{"class": "MeshFilter", "fields": {"m_Mesh": name}},
                                       {"class": "MeshRenderer", "fields": {"m_Materials": ["Painted"]}}]})
    return assets, objects


def fault(content, out, kind):
    """A copy of the content folder whose meshes carry one fault."""
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(content, out)
    for name in MESHES:
        path = os.path.join(out, "Generated", name + ".mesh.json")
        with open(path, encoding="utf-8") as f:
            mesh = json.load(f)
        if kind == "winding":
            for sub in mesh["subMeshes"]:
                triangles = sub["indices"] if "indices" in sub else None
                if triangles is not None:
                    for i in range(0, len(triangles) - 2, 3):
                        triangles[i + 1], triangles[i + 2] = triangles[i + 2], triangles[i + 1]
        elif kind == "normals":
            mesh["normals"] = [-v for v in mesh["normals"]]
        elif kind == "uv":
            mesh["uv"] = [(v + 0.37) % 1.0 for v in mesh["uv"]]
        with open(path, "w", encoding="utf-8") as f:
            json.dump(mesh, f)


def render(args, name, content, description):
    folder = os.path.join(args.scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "gallery.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f, indent=1)
    data = os.path.join(folder, "Data")
    built = subprocess.run([args.build_data, "--assembly", args.assembly, "--assembly", args.assembly + ".mdb",
                            "--content", content, path, data], capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("building the %s gallery failed: %s" % (name, built.stderr))
    shot = os.path.join(folder, "frame.png")
    home = os.path.join(folder, "home")
    os.makedirs(home)
    # The GL driver's compiler keeps allocations to the end, as in the
    # player's own end-to-end runs: the leak checker stays off here.
    environment = dict(os.environ, HOME=home)
    environment["ASAN_OPTIONS"] = (environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    ran = subprocess.run([args.player, "--frames", "8", "--screenshot", shot, "--data", data, "--home", home],
                         capture_output=True, text=True, env=environment)
    if ran.returncode != 0:
        raise SystemExit("the %s gallery's run failed (%d): %s" % (name, ran.returncode, ran.stderr))
    image = np.asarray(Image.open(shot).convert("RGB"), dtype=np.int16)
    if image.shape != (HEIGHT, WIDTH, 3):
        raise SystemExit("the %s gallery's frame is %r, not %d x %d" % (name, image.shape, WIDTH, HEIGHT))
    return image, shot


def share_within(image, golden):
    return float(np.mean(np.all(np.abs(image - golden) <= TOLERANCE, axis=2)))


def main():
    parser = argparse.ArgumentParser()
    for option in ("player", "build-data", "content", "assembly", "demo", "golden", "scratch"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--write-golden", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.scratch, exist_ok=True)

    description = demo_description(args.demo)
    for manager in description["managers"]:
        if manager["class"] == "PlayerSettings":
            fields = manager.setdefault("fields", {})
            fields["defaultScreenOrientation"] = 3  # landscape left
            fields["targetResolution"] = 7  # 768 x 1024, turned
    shader = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Runtime",
                                           "Shaders", "Builtin", "Normal-Diffuse.shader"))
    assets, objects = gallery_level(os.path.join(args.content, "Generated"), shader)
    description["levels"] = [{"objects": objects}]
    description["assets"] = assets

    image, shot = render(args, "sound", args.content, description)
    if args.write_golden:
        shutil.copyfile(shot, args.golden)
        print("wrote " + args.golden)
        return 0
    golden = np.asarray(Image.open(args.golden).convert("RGB"), dtype=np.int16)
    failures = []
    share = share_within(image, golden)
    if share < REQUIRED_SHARE:
        failures.append("the gallery matches the golden on %.2f %% of its pixels (%s)" % (100 * share, shot))
    # The golden must tell each fault from the sound meshes.
    for kind in ("winding", "normals", "uv"):
        faulted = os.path.join(args.scratch, "content-" + kind)
        fault(args.content, faulted, kind)
        faulty, faulty_shot = render(args, kind, faulted, description)
        faulty_share = share_within(faulty, golden)
        if faulty_share >= REQUIRED_SHARE:
            failures.append("meshes with their %s faulted still match the golden on %.2f %% (%s)" %
                            (kind, 100 * faulty_share, faulty_shot))
    for failure in failures:
        print("FAIL: " + failure)
    print("gallery: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
