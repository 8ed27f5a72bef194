#!/usr/bin/env python3
"""Child runs of vorna-player over a data folder.

  transcript       --frames 5 with standard output a pipe: the console lines
                   match the golden transcript, and the system log holds the
                   registration line, then the same console lines. The
                   device's renderer, vendor, version and extension lines
                   must hold what an OpenGL ES 2.0 context of this machine
                   answers, asked here through EGL directly.
  console_to_file  standard output a file: the console hook stays out, so
                   the system log holds the registration line only.
  screenshot       --screenshot FILE over a landscape variant of the demo:
                   an 8-bit RGB PNG of 960 x 640: the HUD label's ink in its
                   predicted box, the sky's face ahead in the top row and
                   everywhere outside a numpy rasterisation of the cube's
                   projected silhouette (except within one pixel of its
                   outline), and the cube's sunlit face brighter than its
                   shaded one.
  shadow           the demo's cube over a ground plane under its sun casting
                   hard shadows: the ground's dark pixels are numpy's
                   projection of the cube along the sun.
  memory           a level of 1,000 lit cubes played for 300 and for 900
                   frames: the two runs' peak resident sizes differ by less
                   than 5 %.
  startup_failure  a data folder without mainData: the engine's line, status 1.
  arguments        command lines the player refuses while it parses them:
                   a usage line and status 2, before anything runs.
  screenshot_unwritten
                   --screenshot into a folder that does not exist: status 1,
                   and the writer's failure comes before the teardown; a
                   screenshot of a frame start-up runs itself: status 1.
  window           --window under xvfb-run for a few frames: status 0 and the
                   launch and terminate lines.

The runs leave leak detection off: the process ends after the engine's
teardown, and memory freed after it (the shell's objects, the GL driver's
exit handlers) is left to the process's end by the memory manager.
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

ADDRESS = re.compile(r"0x[0-9a-fA-F]+")
SOURCE_LINE = re.compile(r"\(Filename: (.*) Line: \d+\)")
TIMING = re.compile(r"\d+(\.\d+)? ?ms\b")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def environment():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def live_gl_strings():
    """GL_RENDERER, GL_VENDOR, GL_VERSION and GL_EXTENSIONS of a surfaceless
    Mesa context of OpenGL ES 2.0, made through EGL here, independently of
    the player's own code."""
    egl = ctypes.CDLL("libEGL.so.1")
    gles = ctypes.CDLL("libGLESv2.so.2")
    egl.eglGetProcAddress.restype = ctypes.c_void_p
    egl.eglGetProcAddress.argtypes = [ctypes.c_char_p]
    get_display = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p)(
        egl.eglGetProcAddress(b"eglGetPlatformDisplayEXT"))
    EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, None, None)
    egl.eglInitialize.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    if not display or not egl.eglInitialize(display, None, None):
        fail("no surfaceless EGL display")
    attributes = (ctypes.c_int * 5)(0x3033, 0x0001, 0x3040, 0x0004, 0x3038)  # pbuffer, ES2 bit
    config = ctypes.c_void_p()
    count = ctypes.c_int()
    egl.eglChooseConfig.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                    ctypes.c_void_p]
    egl.eglChooseConfig(display, attributes, ctypes.byref(config), 1, ctypes.byref(count))
    egl.eglBindAPI(0x30A0)  # EGL_OPENGL_ES_API
    egl.eglCreateContext.restype = ctypes.c_void_p
    egl.eglCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    context = egl.eglCreateContext(display, config, None, (ctypes.c_int * 3)(0x3098, 2, 0x3038))
    egl.eglCreatePbufferSurface.restype = ctypes.c_void_p
    egl.eglCreatePbufferSurface.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    surface = egl.eglCreatePbufferSurface(display, config, (ctypes.c_int * 5)(0x3057, 16, 0x3056, 16, 0x3038))
    egl.eglMakeCurrent.argtypes = [ctypes.c_void_p] * 4
    if not context or not surface or not egl.eglMakeCurrent(display, surface, surface, context):
        fail("no EGL context to ask for the GL strings")
    gles.glGetString.restype = ctypes.c_char_p
    gles.glGetString.argtypes = [ctypes.c_uint]
    strings = [gles.glGetString(name).decode("utf-8") for name in (0x1F01, 0x1F00, 0x1F02, 0x1F03)]
    egl.eglMakeCurrent(display, None, None, None)
    egl.eglDestroySurface.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    egl.eglDestroyContext.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    egl.eglDestroySurface(display, surface)
    egl.eglDestroyContext(display, context)
    return strings


def mask(lines, gl_strings):
    """Addresses and timings, and the device's GL texts, which name the
    machine's driver: each line that holds exactly the live text becomes a
    placeholder; a line that differs is kept, so that the golden comparison
    shows it."""
    renderer, vendor, version, extensions = gl_strings
    texts = {"Renderer: " + renderer: "Renderer: <renderer>",
             "Vendor:   " + vendor: "Vendor:   <vendor>",
             "Version:  " + version: "Version:  <version>"}
    # The extension list comes in pieces of at most 1,023 characters.
    pieces = [extensions[at:at + 1023] for at in range(0, len(extensions), 1023)]
    out = []
    index = 0
    while index < len(lines):
        line = lines[index]
        if line in texts:
            out.append(texts[line])
            if texts[line] == "Version:  <version>" and lines[index + 1:index + 1 + len(pieces)] == pieces:
                out.append("<extensions>")
                index += len(pieces)
            index += 1
            continue
        line = TIMING.sub("<ms>", ADDRESS.sub("0x…", line))
        line = SOURCE_LINE.sub(r"(Filename: \1 Line: <n>)", line)
        out.append(line)
        index += 1
    return out


def system_log_lines(home):
    path = os.path.join(home, "Library", "Logs", "system.log")
    if not os.path.exists(path):
        fail("no system log at " + path)
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").replace("\\n", "\n").replace("\\\\", "\\") for line in f]


def run(args, player, home, stdout_file=None, extra=()):
    shutil.rmtree(home, ignore_errors=True)
    command = list(extra) + [player, "--home", home] + args
    if stdout_file is not None:
        with open(stdout_file, "wb") as out:
            result = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, env=environment(), timeout=240)
        with open(stdout_file, "rb") as f:
            stdout = f.read()
    else:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment(),
                                timeout=240)
        stdout = result.stdout
    return result.returncode, stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


def read_png(path):
    """Width, height, colour type, bit depth and the raw rows of a
    non-interlaced PNG; filters undone for 8-bit RGB."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, colour, depth, interlace, rows


def hud_ink_checked(rows, width, background, box):
    """Fails unless the box (left, top, right, bottom; exclusive) holds the
    HUD's ink; returns the rows with the box painted over in background."""
    left, top, right, bottom = box
    fill = bytes(background)
    ink = 0
    painted = []
    for y, row in enumerate(rows):
        row = bytearray(row)
        if top <= y < bottom:
            for x in range(left, min(right, width)):
                if row[3 * x:3 * x + 3] != fill:
                    ink += 1
                row[3 * x:3 * x + 3] = fill
        painted.append(bytes(row))
    if ink < 100:
        fail("the HUD box %s holds %d ink pixels" % (box, ink))
    return painted


def find_object(description, name):
    for level in description["levels"]:
        for entry in level["objects"]:
            if entry["name"] == name:
                return entry["fields"]
    fail("the demo has no object " + name)


def cube_silhouette_mask(description, width, height):
    """The demo cube's projected silhouette, rasterised with numpy from the
    demo description alone: the camera's transform and the Camera class's
    default projection (60 degrees vertically, near 0.3), the cube's
    position and rotation, the corners of a unit cube. Answers the pixels
    inside (bottom row first) and those whose centres lie within one pixel
    of the outline."""
    import numpy as np
    eye = find_object(description, "Camera transform")["m_LocalPosition"]
    cube = find_object(description, "Cube transform")
    position = np.array([cube["m_LocalPosition"][k] for k in "xyz"], dtype=np.float64)
    q = cube["m_LocalRotation"]
    x, y, z, w = q["x"], q["y"], q["z"], q["w"]
    rotation = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                         [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                         [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    corners = np.array([[sx, sy, sz] for sx in (-0.5, 0.5) for sy in (-0.5, 0.5) for sz in (-0.5, 0.5)])
    world = corners @ rotation.T + position
    view = world - np.array([eye[k] for k in "xyz"], dtype=np.float64)  # the camera is not turned
    focal = 1.0 / np.tan(np.radians(60.0) / 2)
    aspect = width / height
    ndc = np.stack([view[:, 0] * focal / aspect / view[:, 2], view[:, 1] * focal / view[:, 2]], axis=1)
    points = (ndc + 1.0) * 0.5 * np.array([width, height])
    # The outline: the convex hull of the projected corners (monotone chain).
    ordered = sorted(map(tuple, points))

    def half(chain):
        out = []
        for p in chain:
            while len(out) >= 2 and ((out[-1][0] - out[-2][0]) * (p[1] - out[-2][1]) -
                                     (out[-1][1] - out[-2][1]) * (p[0] - out[-2][0])) <= 0:
                out.pop()
            out.append(p)
        return out[:-1]
    hull = np.array(half(ordered) + half(ordered[::-1]))
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    inside = np.ones((height, width), dtype=bool)
    near = np.zeros((height, width), dtype=bool)
    for a, b in zip(hull, np.roll(hull, -1, axis=0)):
        edge = b - a
        inside &= edge[0] * (py - a[1]) - edge[1] * (px - a[0]) >= 0
        t = np.clip(((px - a[0]) * edge[0] + (py - a[1]) * edge[1]) / edge.dot(edge), 0.0, 1.0)
        near |= np.hypot(px - (a[0] + t * edge[0]), py - (a[1] + t * edge[1])) <= 1.0
    return inside, near


def sky_colour(demo):
    """The colour of the sky face ahead of the camera (+z): the first pass of
    the demo's six-pass sky shader, in 8 bits."""
    with open(os.path.join(os.path.dirname(demo), "Skybox-Faces.shader"), encoding="utf-8") as f:
        first = re.search(r"Color \(([^)]*)\)", f.read()).group(1)
    return tuple(int(round(float(v) * 255)) for v in first.split(",")[:3])


def rotate(q, v):
    import numpy as np
    u, w = np.array([q["x"], q["y"], q["z"]], dtype=np.float64), q["w"]
    return 2 * u.dot(v) * u + (w * w - u.dot(u)) * v + 2 * w * np.cross(u, v)


def check_first_mesh(description, width, height, rows, sky):
    """The camera looks straight ahead into the sky's +z face: the top row and
    every pixel away from the cube's outline outside it have that face's
    colour. Inside, the cube is lit by the sun through "Diffuse": of its two
    faces towards the camera, the one that faces the sun is the brighter."""
    import numpy as np
    image = np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width, 3)[::-1]  # bottom row first
    if np.any(image[height - 1] != np.array(sky, dtype=np.uint8)):
        fail("the top row is not all the sky's colour %s: %s" % (sky, tuple(image[height - 1][0])))
    inside, near = cube_silhouette_mask(description, width, height)
    if not inside.any():
        fail("the cube's silhouette is empty")
    outside = ~inside & ~near
    wrong = np.argwhere(np.any(image != np.array(sky, dtype=np.uint8), axis=2) & outside)
    if len(wrong):
        y, x = wrong[0]
        fail("%d pixels outside the cube differ from the sky; the first, (%d, %d) from the bottom left, is %s"
             % (len(wrong), x, y, tuple(image[y, x])))
    if np.any(np.all(image == np.array(sky, dtype=np.uint8), axis=2) & inside & ~near):
        fail("the sky shows inside the cube's silhouette")

    # The faces towards the camera, their centres projected as the mask does.
    eye = np.array([find_object(description, "Camera transform")["m_LocalPosition"][k] for k in "xyz"])
    cube = find_object(description, "Cube transform")
    position = np.array([cube["m_LocalPosition"][k] for k in "xyz"], dtype=np.float64)
    to_sun = -rotate(find_object(description, "Sun transform")["m_LocalRotation"], np.array([0.0, 0.0, 1.0]))
    focal = 1.0 / np.tan(np.radians(60.0) / 2)
    faces = []
    for axis in np.eye(3):
        for sign in (-1.0, 1.0):
            normal = rotate(cube["m_LocalRotation"], sign * axis)
            centre = position + 0.5 * normal
            if normal.dot(eye - centre) <= 0:
                continue
            view = centre - eye
            x = (view[0] * focal / (width / height) / view[2] + 1) * 0.5 * width
            y = (view[1] * focal / view[2] + 1) * 0.5 * height
            faces.append((normal.dot(to_sun), int(image[int(y), int(x)].astype(int).sum()), (int(x), int(y))))
    if len(faces) != 2:
        fail("%d faces of the cube face the camera" % len(faces))
    (_, dim, at_dim), (_, bright, at_bright) = sorted(faces)
    if not bright > dim:
        fail("the sunlit face at %s (%d) is not brighter than the shaded face at %s (%d)" % (at_bright, bright,
                                                                                           at_dim, dim))


def slab_hits(origins, directions, centre, rotation, half):
    """The distance along each ray to where it enters a box (centre, rotation
    whose columns are the box's axes, half extents), +inf where it misses;
    rays starting inside enter at 0."""
    import numpy as np
    o = (origins - centre) @ rotation
    d = directions @ rotation
    with np.errstate(divide="ignore", invalid="ignore"):
        t1 = (-half - o) / d
        t2 = (half - o) / d
    near = np.nanmax(np.minimum(t1, t2), axis=-1)
    far = np.nanmin(np.maximum(t1, t2), axis=-1)
    hit = (far >= np.maximum(near, 0.0))
    return np.where(hit, np.maximum(near, 0.0), np.inf)


def shadow_masks(description, width, height, ground_y, ground_half, ground_centre):
    """numpy's projection of the cube along the sun onto the ground: for
    each pixel (bottom row first) whose camera ray meets the ground before
    the cube, whether the ray from that point towards the sun meets the
    cube. Answers the ground pixels, the shadowed ones among them, and those
    within two pixels of a boundary (the shadow's, the ground's or the
    cube's outline)."""
    import numpy as np
    eye = np.array([find_object(description, "Camera transform")["m_LocalPosition"][k] for k in "xyz"])
    cube = find_object(description, "Cube transform")
    centre = np.array([cube["m_LocalPosition"][k] for k in "xyz"], dtype=np.float64)
    rotation = np.stack([rotate(cube["m_LocalRotation"], axis) for axis in np.eye(3)], axis=1)
    half = np.full(3, 0.5)
    to_sun = -rotate(find_object(description, "Sun transform")["m_LocalRotation"], np.array([0.0, 0.0, 1.0]))
    focal = 1.0 / np.tan(np.radians(60.0) / 2)
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    rays = np.stack([(2 * px / width - 1) * (width / height) / focal, (2 * py / height - 1) / focal,
                     np.ones_like(px)], axis=-1)
    origins = np.broadcast_to(eye, rays.shape)
    with np.errstate(divide="ignore"):
        t = np.where(rays[..., 1] < 0, (ground_y - eye[1]) / rays[..., 1], np.inf)
    points = eye + rays * t[..., None]
    ground = (np.isfinite(t) & (np.abs(points[..., 0] - ground_centre[0]) <= ground_half) &
              (np.abs(points[..., 2] - ground_centre[2]) <= ground_half))
    ground &= slab_hits(origins, rays, centre, rotation, half) > t
    shadowed = ground & np.isfinite(slab_hits(np.where(ground[..., None], points, 0.0),
                                              np.broadcast_to(to_sun, rays.shape), centre, rotation, half))
    near = np.zeros_like(ground)
    for mask in (ground, shadowed):
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                near |= mask != np.roll(np.roll(mask, dy, axis=0), dx, axis=1)
    return ground, shadowed, near


DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "DemoData", "demo.json")


def demo_description():
    """The demo's description as the builder reads it, with the files it
    names anchored beside the original, so that a copy can live anywhere."""
    with open(DEMO, encoding="utf-8") as f:
        # The builder takes whole-line // comments; JSON does not.
        description = json.loads("".join(line for line in f if not line.lstrip().startswith("//")))

    def anchor(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "text" and isinstance(value, str) and value.startswith("../"):
                    node[key] = os.path.abspath(os.path.join(os.path.dirname(DEMO), value))
                elif key == "include" and isinstance(value, list):
                    node[key] = [os.path.abspath(os.path.join(os.path.dirname(DEMO), path)) for path in value]
                elif key == "files" and isinstance(value, dict):
                    for field, path in value.items():
                        if isinstance(path, str) and path.startswith("../"):
                            value[field] = os.path.abspath(os.path.join(os.path.dirname(DEMO), path))
                else:
                    anchor(value)
        elif isinstance(node, list):
            for value in node:
                anchor(value)
    anchor(description)
    return DEMO, description


def build_data(options, description_path, name="Data"):
    """The data folder vorna-build-data writes for a description, in the
    scratch folder, with this build's engine assembly and content."""
    builder = os.path.join(os.path.dirname(options.player), "vorna-build-data")
    folder = os.path.join(options.scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    assembly = os.path.join(options.data, "Managed", "VornaEngine.dll")
    # The generated content the built-in file imports lives beside Data.
    content = os.path.join(os.path.dirname(options.data), "Content")
    subprocess.run([builder, "--assembly", assembly, "--assembly", assembly + ".mdb", "--content", content,
                    description_path, folder],
                   check=True, stdout=subprocess.DEVNULL, env=environment())
    return folder


def lit_cubes(description, count):
    """The demo's level with its cube replaced by count copies of it, in a
    block of ten by ten columns ahead of the camera, all in view, turned as
    the demo's is and lit by its sun through "Diffuse"."""
    level = description["levels"][0]
    cube = {o["name"]: o for o in level["objects"]}
    for name in ("Cube", "Cube transform", "Cube filter", "Cube renderer"):
        level["objects"].remove(cube[name])
    for i in range(count):
        level["objects"].append({
            "gameObject": "Cube %d" % i,
            "position": [1.1 * (i % 10 - 4.5), 1.1 * (i // 100) - 3.0, 6.0 + 1.1 * (i // 10 % 10)],
            "euler": [0, 30, 0],
            "components": [{"class": "MeshFilter", "fields": {"m_Mesh": "Cube mesh"}},
                           {"class": "MeshRenderer",
                            "fields": {"m_Enabled": True, "m_Materials": ["Cube material"]}}]})
    return description


def peak_resident_kb(args, player, home):
    """The peak resident size of one child run of the player, from the
    kernel's account of it (the same figure as VmHWM in its status)."""
    shutil.rmtree(home, ignore_errors=True)
    env = environment()
    # The address sanitizer's quarantine would hold freed blocks up to its
    # own limit and grow the figure by itself.
    env["ASAN_OPTIONS"] += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    child = subprocess.Popen([player, "--home", home] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=env)
    _, status, usage = os.wait4(child.pid, 0)
    errors = child.stderr.read().decode("utf-8", "replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        fail("%r: status %d: %s" % (args, os.waitstatus_to_exitcode(status), errors[-2000:]))
    return usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--player", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--xvfb-run")
    options = parser.parse_args()
    os.makedirs(options.scratch, exist_ok=True)
    home = os.path.join(options.scratch, "home")
    data = ["--data", options.data]

    if options.case == "transcript":
        status, stdout, stderr = run(["--frames", "5"] + data, options.player, home)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        with open(os.path.join(options.golden, "frames5.txt"), encoding="utf-8") as f:
            golden = f.read().split("\n")[:-1]
        # The runtime's folder lines name where the data folder lies.
        lines = [line.replace(os.path.abspath(options.data), "<data>") for line in stdout.split("\n")[:-1]]
        gl_strings = live_gl_strings()
        if mask(lines, gl_strings) != golden:
            fail("transcript differs:\n" + "\n".join(mask(lines, gl_strings)))
        logged = system_log_lines(home)
        if not re.fullmatch(r"-> registered mono modules (0x)?[0-9a-fA-F]+", logged[0]):
            fail("first system-log line: " + logged[0])
        # Every console line after the launch's line break, in order.
        console = [line.replace("<data>", os.path.abspath(options.data)) for line in lines[1:]]
        # The system log keeps one entry per console print, a multi-line
        # message in one; blank lines are the console's spacing.
        logged_lines = "\n".join(logged[1:]).split("\n")
        if [line for line in logged_lines if line] != [line for line in console if line]:
            fail("system log:\n" + "\n".join(logged))
    elif options.case == "console_to_file":
        out = os.path.join(options.scratch, "stdout.txt")
        status, stdout, stderr = run(["--frames", "2"] + data, options.player, home, stdout_file=out)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        if "-> applicationWillTerminate()\n" not in stdout:
            fail("console lines missing from the file: " + stdout)
        logged = system_log_lines(home)
        if len(logged) != 1 or not logged[0].startswith("-> registered mono modules "):
            fail("the console reached the system log:\n" + "\n".join(logged))
    elif options.case == "screenshot":
        demo, description = demo_description()
        for manager in description["managers"]:
            if manager["class"] == "PlayerSettings":
                manager.setdefault("fields", {})["defaultScreenOrientation"] = 3  # landscape left
        landscape = os.path.join(options.scratch, "landscape.json")
        with open(landscape, "w", encoding="utf-8") as f:
            json.dump(description, f)
        folder = build_data(options, landscape)
        shot = os.path.join(options.scratch, "shots", "frame8.png")
        shutil.rmtree(os.path.dirname(shot), ignore_errors=True)
        os.makedirs(os.path.dirname(shot))
        status, stdout, stderr = run(["--frames", "8", "--screenshot", shot, "--data", folder], options.player, home)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        width, height, colour, depth, interlace, rows = read_png(shot)
        if (width, height, colour, depth, interlace) != (960, 640, 2, 8, 0):
            fail("PNG %dx%d colour %d depth %d" % (width, height, colour, depth))
        # The HUD label "HUD 42" (built-in font at 16 pixels) hangs from 20
        # pixels right of and below the upper left corner: its ink lies
        # above the first line's baseline (ascent 14.48) and within six em
        # widths. The box is checked for ink, then counts as background.
        sky = sky_colour(demo)
        rows = hud_ink_checked(rows, width, sky, (20, 20, 20 + 6 * 16, 20 + 15))
        check_first_mesh(description, width, height, rows, sky)
    elif options.case == "shadow":
        # The demo's cube lifted over a ground plane in "Diffuse", under its
        # sun casting hard shadows at a quality level that draws them: the
        # ground's dark pixels are where numpy projects the cube along the
        # sun.
        demo, description = demo_description()
        for manager in description["managers"]:
            if manager["class"] == "PlayerSettings":
                manager.setdefault("fields", {})["defaultScreenOrientation"] = 3  # landscape left
            if manager["class"] == "QualitySettings":
                manager["fields"] = {"m_CurrentQuality": 2}  # "Simple": hard shadows within 20
        find_object(description, "Sun light")["m_Shadows"] = {"m_Type": 1, "m_Resolution": 3}
        find_object(description, "Cube transform")["m_LocalPosition"]["y"] = 2.2
        ground_y, ground_half, ground_centre = 1.0, 3.0, (0.0, 1.0, -6.0)
        description["levels"][0]["objects"].append({
            "gameObject": "Ground", "position": list(ground_centre), "scale": [ground_half / 5, 1, ground_half / 5],
            "components": [{"class": "MeshFilter", "fields": {"m_Mesh": "Builtin Plane.fbx"}},
                           {"class": "MeshRenderer",
                            "fields": {"m_Enabled": True, "m_Materials": ["Cube material"]}}]})
        path = os.path.join(options.scratch, "shadow.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(description, f)
        folder = build_data(options, path)
        shot = os.path.join(options.scratch, "shadow.png")
        status, stdout, stderr = run(["--frames", "8", "--screenshot", shot, "--data", folder], options.player, home)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        if "fallback shader" in stdout:
            fail("a fallback was not found: " + stdout)
        import numpy as np
        width, height, _, _, _, rows = read_png(shot)
        image = np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width, 3)[::-1].astype(int)
        ground, shadowed, near = shadow_masks(description, width, height, ground_y, ground_half, ground_centre)
        if shadowed.sum() < 500:
            fail("the predicted shadow covers only %d pixels" % shadowed.sum())
        brightness = image.sum(axis=2)
        lit_level = np.median(brightness[ground & ~shadowed & ~near])
        dark_level = np.median(brightness[shadowed & ~near])
        if not dark_level < lit_level - 30:
            fail("the ground where the shadow falls (%d) is not darker than the lit ground (%d)" %
                 (dark_level, lit_level))
        dark = brightness < (lit_level + dark_level) / 2
        wrong = ground & ~near & (dark != shadowed)
        print("shadow: %d pixels predicted, %d drawn dark, %d disagree away from the outlines" %
              (shadowed.sum(), (dark & ground).sum(), wrong.sum()))
        if wrong.any():
            y, x = np.argwhere(wrong)[0]
            fail("%d ground pixels disagree with the projected shadow; the first, (%d, %d) from the bottom "
                 "left, is %s where %s was predicted" % (wrong.sum(), x, y, "dark" if dark[y, x] else "lit",
                                                          "shadow" if shadowed[y, x] else "light"))
    elif options.case == "memory":
        # A thousand lit cubes: whatever a frame makes, it must give back,
        # so a run of 900 frames peaks where one of 300 does.
        _, description = demo_description()
        path = os.path.join(options.scratch, "cubes.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(lit_cubes(description, 1000), f)
        folder = build_data(options, path)
        short = peak_resident_kb(["--frames", "300", "--data", folder], options.player, home)
        long = peak_resident_kb(["--frames", "900", "--data", folder], options.player, home)
        print("peak resident size: %d KiB after 300 frames, %d KiB after 900" % (short, long))
        if abs(long - short) >= 0.05 * short:
            fail("900 frames peak at %d KiB, 300 at %d KiB" % (long, short))
    elif options.case == "startup_failure":
        empty = os.path.join(options.scratch, "Empty")
        os.makedirs(empty, exist_ok=True)
        status, stdout, stderr = run(["--frames", "1", "--data", empty], options.player, home)
        if status != 1:
            fail("status %d" % status)
        if not stdout.endswith("   engine intialization failed\n"):
            fail("output: " + stdout)
    elif options.case == "arguments":
        shot = os.path.join(options.scratch, "shot.png")
        folder = os.path.join(options.scratch, "shots")
        os.makedirs(folder, exist_ok=True)
        refused = [
            (["--frames", "0", "--screenshot", shot], "--screenshot needs at least one frame"),
            (["--frames", "3", "--screenshot", folder + "/"], "--screenshot names a folder"),
            (["--frames", "3", "--screenshot", folder], "--screenshot names a folder"),
            (["--frames", "3", "--screenshot", folder + "/.."], "--screenshot names a folder"),
            (["--frames", "3", "--screenshot", ""], "--screenshot names a folder"),
            (["--window", "--screenshot", shot], "--screenshot takes a headless run"),
            (["--frames", "-1"], None),
            (["--frames", "3x"], None),
            (["--speed", "3"], None),
            (["--screenshot"], None),
        ]
        for args, reason in refused:
            status, stdout, stderr = run(args + data, options.player, home)
            if status != 2 or stdout or "usage: vorna-player" not in stderr:
                fail("%r: status %d, out %r, err %r" % (args, status, stdout, stderr))
            if reason is not None and reason not in stderr:
                fail("%r: %r" % (args, stderr))
            if os.path.exists(home):
                fail("%r: the run started before the arguments were refused" % args)
    elif options.case == "screenshot_unwritten":
        shot = os.path.join(options.scratch, "missing", "shot.png")
        shutil.rmtree(os.path.dirname(shot), ignore_errors=True)
        status, stdout, stderr = run(["--frames", "8", "--screenshot", shot] + data, options.player, home)
        if status != 1 or "no screenshot was written to '%s'" % shot not in stderr:
            fail("status %d: %s" % (status, stderr))
        lines = stdout.split("\n")
        if "Failed to store screen shot" not in lines or "-> applicationWillTerminate()" not in lines or \
                lines.index("Failed to store screen shot") > lines.index("-> applicationWillTerminate()"):
            fail("the writer's failure must come before the teardown:\n" + stdout)
        # Frame 3 is one of start-up's own: no later frame stands in for it.
        taken = os.path.join(options.scratch, "early.png")
        status, stdout, stderr = run(["--frames", "3", "--screenshot", taken] + data, options.player, home)
        if status != 1 or "so frame 3 cannot be captured" not in stderr or os.path.exists(taken):
            fail("status %d: %s" % (status, stderr))
    elif options.case == "window":
        status, stdout, stderr = run(["--window", "--frames", "3"] + data, options.player, home,
                                     extra=[options.xvfb_run, "-a"])
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        lines = stdout.split("\n")
        for expected in ("-> applicationDidFinishLaunching()", "-> applicationDidBecomeActive()",
                         "-> applicationWillTerminate()"):
            if expected not in lines:
                fail("missing %r in:\n%s" % (expected, stdout))
    else:
        fail("unknown case " + options.case)
    print("ok")


if __name__ == "__main__":
    main()
