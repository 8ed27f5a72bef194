#!/usr/bin/env python3
"""Fails when an engine library includes a header from a layer above its own.

The libraries layer one way, bottom first: math, core, serialization, scene,
then each later subsystem in build order, with the application shell on top.
The kits sit beside the core and know nothing of the engine: they include no
engine header at all. Tests, benchmarks and tools sit above everything and are
not checked.

A subsystem's script bindings sit in a ScriptBindings folder directly inside
its own layer folder, above Runtime/Bindings, so that they compile into the
subsystem's library and the binding generator finds their tables; a
ScriptBindings folder anywhere else is an offence as well.

Usage: check-layers.py [REPOSITORY_ROOT]
Prints one line per offending include or folder and exits 1 when there is any.
"""
import os
import re
import sys

# Folder prefix -> layer. A file belongs to the longest prefix that holds it.
LAYERS = [
    ("Runtime/Math", 0),
    ("Runtime/Core", 1),
    ("Runtime/Serialize", 2),
    ("Runtime/Scene", 3),
    ("Runtime/Platform", 4),
    ("Runtime/Player", 5),
    ("Runtime/Mono", 6),
    ("Runtime/Bindings", 7),
    ("Runtime/GfxDevice", 11),
    ("Runtime/Shaders", 12),
    ("Runtime/Textures", 13),
    ("Runtime/Meshes", 14),
    ("Runtime/Camera", 15),
    ("Runtime/IMGUI", 16),
    ("Runtime/Physics", 18),
    ("Runtime/Audio", 19),
    ("Runtime/Particles", 20),
    ("Runtime/AnimationRuntime", 20.5),
    ("Runtime/Animation", 21),
    ("Runtime/Animator", 22),
    ("Runtime/Terrain", 24),
    ("Runtime/Physics2D", 25),
    ("Runtime/Navigation", 26),
    ("Runtime/Network", 27),
    ("Classes", 100),
]
KITS = "Kits"
BINDINGS = "Runtime/Bindings"
SCRIPT_BINDINGS = "ScriptBindings"
CHECKED_ROOTS = ("Runtime", "Classes", KITS)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer of a repository-relative path, or None when it has none."""
    best = None
    for prefix, layer in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, layer)
    return best


def is_kit(path):
    return path == KITS or path.startswith(KITS + "/")


def violations(root):
    found = []
    for top in CHECKED_ROOTS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(folder, name)
                source = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as handle:
                    for number, line in enumerate(handle, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        problem = judge(source, header)
                        if problem:
                            found.append(f"{source}:{number}: includes {header}: {problem}")
    return found


def misplaced_binding_folders(root):
    """Every ScriptBindings folder that is not directly inside a layer folder above the bindings."""
    found = []
    bindings_layer = dict(LAYERS)[BINDINGS]
    for top in CHECKED_ROOTS:
        base = os.path.join(root, top)
        for folder, names, _ in os.walk(base):
            for name in sorted(names):
                if name != SCRIPT_BINDINGS:
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                parent = path.rsplit("/", 1)[0]
                layer = dict(LAYERS).get(parent)
                if parent.startswith("Runtime/") and layer is not None and layer > bindings_layer:
                    continue
                found.append(f"{path}: a ScriptBindings folder belongs directly in a subsystem's layer folder above "
                             f"{BINDINGS} (Tools/check-layers.py)")
    return found


def judge(source, header):
    """Why source may not include header, or None when it may."""
    header_is_engine = header.startswith(("Runtime/", "Classes/"))
    if is_kit(source):
        if header_is_engine:
            return "a kit knows nothing of the engine"
        return None
    if is_kit(header):
        return None
    own = layer_of(source)
    other = layer_of(header)
    if own is None:
        return "the source's folder has no layer (add it to Tools/check-layers.py)" if header_is_engine else None
    if other is None:
        if header_is_engine:
            return "the header's folder has no layer (add it to Tools/check-layers.py)"
        return None
    if other[1] > own[1]:
        return f"{other[0]} is a layer above {own[0]}"
    return None


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = violations(root)
    folders = misplaced_binding_folders(root)
    for line in found + folders:
        print(line)
    if found:
        print(f"check-layers: {len(found)} include(s) reach a layer above their own", file=sys.stderr)
    if folders:
        print(f"check-layers: {len(folders)} ScriptBindings folder(s) outside a layer folder", file=sys.stderr)
    return 1 if found or folders else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
