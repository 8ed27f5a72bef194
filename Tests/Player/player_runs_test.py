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
                   predicted box against FreeType's own rendering of it (Pillow),
                   the sky's face ahead in the top row and
                   everywhere outside a numpy rasterisation of the cube's
                   projected silhouette (except within one pixel of its
                   outline), and the cube's sunlit face brighter than its
                   shaded one.
  scripts          the demo level with a behaviour that formats numbers,
                   dates and a vector through the class library and reads
                   the environment and a file, each logged; and with one
                   whose OnGUI draws a label and a laid-out button, found in
                   their rectangles against the frame without it.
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
  window           --window under xvfb-run for a few frames, with an input
                   file: status 0 and the launch and terminate lines.
  captures         --input with --capture and --hashes: the start-up line,
                   one hash line per capture in frame order whose fields
                   Pillow and hashlib find in the PNG's decoded pixels, and a
                   capture into a missing folder: status 1.
  capture_arguments
                   the command lines of --input, --capture and --hashes the
                   player refuses: the reason, a usage line and status 2,
                   before anything runs.
  play_script      ./play.sh run from another folder (its set-up and build
                   stubbed, the player this test's) passes --input,
                   --capture and --hashes on with the caller's paths.

The runs leave leak detection off: the process ends after the engine's
teardown, and memory freed after it (the shell's objects, the GL driver's
exit handlers) is left to the process's end by the memory manager.
"""
import argparse
import ctypes
import hashlib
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


def run(args, player, home, stdout_file=None, extra=(), variables=None):
    shutil.rmtree(home, ignore_errors=True)
    command = list(extra) + [player, "--home", home] + args
    env = environment()
    env.update(variables or {})
    if stdout_file is not None:
        with open(stdout_file, "wb") as out:
            result = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, env=env, timeout=240)
        with open(stdout_file, "rb") as f:
            stdout = f.read()
    else:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=240)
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


FONT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Runtime", "IMGUI", "Builtin",
                    "LiberationSans-Regular.ttf")


def freetype_ink(text, size, origin, shape):
    """FreeType's coverage (0 to 1) of the text in the built-in face at the
    size, through Pillow: the pen starts at origin (x, baseline row, rows
    top-down) and moves by each glyph's advance rounded to a pixel, as the
    engine's layout does. The engine renders its glyphs unhinted, which
    Pillow cannot ask for: the text is drawn eight times as large, where
    hinting moves the outline by a sixty-fourth of a pixel at most, and each
    8 x 8 block is averaged, which is the outline's area coverage."""
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont
    k = 8
    face = ImageFont.truetype(FONT, size * k, layout_engine=ImageFont.Layout.BASIC)
    image = Image.new("L", (shape[1] * k, shape[0] * k), 0)
    draw = ImageDraw.Draw(image)
    pen = origin[0]
    for character in text:
        draw.text((pen * k, origin[1] * k), character, fill=255, font=face, anchor="ls")
        pen += int(round(face.getlength(character) / k))
    large = np.asarray(image, dtype=np.float64) / 255.0
    return large.reshape(shape[0], k, shape[1], k).mean(axis=(1, 3))


def hud_ink_checked(rows, width, background, box):
    """Fails unless the box (left, top, right, bottom; exclusive) holds the
    HUD's "HUD 42" as FreeType draws it in white over the background: the
    ink masks (coverage of at least one half) overlap by an intersection
    over union of 0.8 or more, at the best shift of at most a pixel, and
    the part of the ink's bounding box that is ink is FreeType's within
    20 %. Returns the rows with the box painted over in background."""
    import numpy as np
    left, top, right, bottom = box
    frame = np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(len(rows), width, 3).astype(np.float64)
    sky = np.array(background, dtype=np.float64)
    # White text over the sky: the coverage is the move towards white.
    coverage = ((frame - sky) / np.maximum(255.0 - sky, 1.0)).max(axis=2)
    drawn = coverage[top:bottom, left:right] >= 0.5
    # FreeType's text drawn one pixel in from the box, so that the masks
    # can meet at a shift of up to a pixel either way: the pen starts at
    # the box's left and the baseline lies the snapped ascent (14 pixels at
    # 16) below its top.
    oracle = freetype_ink("HUD 42", 16, (1, 14 + 1), (bottom - top + 2, right - left + 2)) >= 0.5
    best = 0.0
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            expected = oracle[dy:dy + bottom - top, dx:dx + right - left]
            union = np.logical_or(drawn, expected).sum()
            best = max(best, np.logical_and(drawn, expected).sum() / union if union else 0.0)

    def filled(mask):
        ys, xs = np.nonzero(mask)
        if len(xs) == 0:
            return 0.0
        return mask.sum() / float((xs.max() - xs.min() + 1) * (ys.max() - ys.min() + 1))

    drawn_fill, expected_fill = filled(drawn), filled(oracle)
    if best < 0.8 or abs(drawn_fill - expected_fill) > 0.2 * expected_fill:
        picture = "\n".join("".join("#" if v else "." for v in row) for row in drawn)
        fail("the HUD label is not FreeType's \"HUD 42\": intersection over union %.3f, filled %.3f against %.3f"
             "\n%s" % (best, drawn_fill, expected_fill, picture))
    fill = bytes(background)
    painted = []
    for y, row in enumerate(rows):
        row = bytearray(row)
        if top <= y < bottom:
            for x in range(left, min(right, width)):
                row[3 * x:3 * x + 3] = fill
        painted.append(bytes(row))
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


def pixels_hash(path):
    """Width, height and the SHA-256 of a PNG's pixels as RGBA rows from
    the bottom row up, decoded by Pillow."""
    from PIL import Image
    with Image.open(path) as image:
        rgba = image.convert("RGBA")
        width, height = rgba.size
        rows = rgba.tobytes()
    stride = width * 4
    bottom_up = b"".join(rows[y * stride:(y + 1) * stride] for y in reversed(range(height)))
    return width, height, hashlib.sha256(bottom_up).hexdigest()


STARTUP_LINE = re.compile(r"^vorna-player: start-up ran (\d+) frames$", re.M)


def check_captures(options, home, data):
    folder = os.path.join(options.scratch, "captures")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    script = os.path.join(folder, "input.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("0 key 119 down\n1 touch 0 began 10 10\n2 touch 0 ended 10 10\n3 key 119 up\n")
    shots = {frame: os.path.join(folder, "frame%d.png" % frame) for frame in (12, 7, 9)}
    hashes = os.path.join(folder, "hashes.txt")
    args = ["--frames", "12", "--input", script, "--hashes", hashes] + data
    for frame, path in shots.items():  # not in frame order: the lines are
        args += ["--capture", str(frame), path]
    status, stdout, stderr = run(args, options.player, home)
    if status != 0:
        fail("status %d: %s" % (status, stderr))
    startup = STARTUP_LINE.findall(stderr)
    if len(startup) != 1 or int(startup[0]) >= 7:
        fail("the start-up line, once, before frame 7: %r" % stderr)
    with open(hashes, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines[-1] != "" or len(lines) != 4:
        fail("three lines, each ended: %r" % lines)
    for line, frame in zip(lines, sorted(shots)):
        fields = line.split(" ")
        width, height, digest = pixels_hash(shots[frame])
        if fields != [str(frame), str(width), str(height), digest]:
            fail("frame %d: %r, the PNG holds %d x %d %s" % (frame, line, width, height, digest))

    # One capture of three cannot be written: status 1, the others are.
    missing = os.path.join(folder, "missing", "frame8.png")
    kept = os.path.join(folder, "kept.png")
    status, stdout, stderr = run(["--frames", "9", "--capture", "8", missing, "--capture", "9", kept,
                                  "--hashes", hashes] + data, options.player, home)
    if status != 1 or "no capture of frame 8 was written to '%s'" % missing not in stderr:
        fail("status %d: %s" % (status, stderr))
    with open(hashes, encoding="utf-8") as f:
        if [line.split(" ")[0] for line in f.read().split("\n")[:-1]] != ["9"]:
            fail("the hash file holds the written capture only")
    # A frame start-up runs itself cannot be captured.
    status, stdout, stderr = run(["--frames", "9", "--capture", "2", kept] + data, options.player, home)
    if status != 1 or "so frame 2 cannot be captured" not in stderr:
        fail("status %d: %s" % (status, stderr))


def check_capture_arguments(options, home, data):
    folder = os.path.join(options.scratch, "refused")
    os.makedirs(folder, exist_ok=True)
    shot = os.path.join(folder, "shot.png")
    bad_input = os.path.join(folder, "bad.txt")
    with open(bad_input, "w", encoding="utf-8") as f:
        f.write("0 key 119 down\n# a comment\n4 key 119 held\n")
    refused = [
        (["--input", os.path.join(folder, "none.txt")],
         "vorna-player: input script '%s': cannot be read" % os.path.join(folder, "none.txt")),
        (["--input", bad_input], "vorna-player: input script '%s', line 3: expected down or up, found 'held'"
         % bad_input),
        (["--input", folder], "vorna-player: input script '%s': cannot be read" % folder),
        (["--frames", "10", "--capture", "11", shot], "--capture of frame 11 comes after the last frame, 10"),
        (["--capture", "61", shot], "--capture of frame 61 comes after the last frame, 60"),
        (["--frames", "10", "--capture", "5", shot, "--capture", "5", shot + "2"],
         "--capture of frame 5 is asked for twice"),
        (["--frames", "10", "--screenshot", shot, "--capture", "10", shot + "2"],
         "--capture of frame 10 is asked for twice"),
        (["--window", "--capture", "5", shot], "--capture takes a headless run"),
        (["--frames", "10", "--capture", "0", shot], "--capture needs a frame number from 1 on"),
        (["--frames", "10", "--capture", "x", shot], "--capture needs a frame number from 1 on"),
        (["--frames", "10", "--capture", "5", folder], "--capture names a folder"),
        (["--frames", "10", "--hashes", os.path.join(folder, "h.txt")], "--hashes needs a capture to hash"),
        (["--frames", "10", "--capture", "5", shot, "--hashes", folder + "/"], "--hashes names a folder"),
        (["--window", "--hashes", os.path.join(folder, "h.txt")], "--hashes takes a headless run"),
        (["--frames", "10", "--capture", "5"], None),
        (["--input"], None),
    ]
    for args, reason in refused:
        status, stdout, stderr = run(args + data, options.player, home)
        if status != 2 or stdout or "usage: vorna-player" not in stderr:
            fail("%r: status %d, out %r, err %r" % (args, status, stdout, stderr))
        if reason is not None and reason not in stderr:
            fail("%r: %r" % (args, stderr))
        if os.path.exists(home):
            fail("%r: the run started before the arguments were refused" % args)


def check_play_script(options, home):
    """play.sh in a copy of the repository whose set-up, cmake and build are
    stubs: what it hands the player is all that runs."""
    repository = os.path.join(options.scratch, "repository")
    shutil.rmtree(repository, ignore_errors=True)
    os.makedirs(os.path.join(repository, "Tools"))
    os.makedirs(os.path.join(repository, "build", "release", "bin"))
    stubs = os.path.join(options.scratch, "stubs")
    os.makedirs(stubs, exist_ok=True)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "play.sh")
    shutil.copy(source, os.path.join(repository, "play.sh"))
    for path in (os.path.join(repository, "Tools", "setup-debian.sh"), os.path.join(stubs, "cmake")):
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    os.symlink(os.path.abspath(options.player), os.path.join(repository, "build", "release", "bin", "vorna-player"))
    caller = os.path.join(options.scratch, "caller")
    shutil.rmtree(caller, ignore_errors=True)
    os.makedirs(caller)
    with open(os.path.join(caller, "input.txt"), "w", encoding="utf-8") as f:
        f.write("0 key 99 down\n1 key 99 up\n")
    env = environment()
    env["PATH"] = stubs + os.pathsep + env.get("PATH", "")
    shutil.rmtree(home, ignore_errors=True)
    result = subprocess.run([os.path.join(repository, "play.sh"), "--frames", "30", "--input", "input.txt",
                             "--capture", "10", "a.png", "--capture", "20", "b.png", "--hashes", "h.txt",
                             "--data", os.path.abspath(options.data), "--home", home],
                            cwd=caller, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=240)
    if result.returncode != 0:
        fail("status %d: %s" % (result.returncode, result.stderr.decode("utf-8", "replace")))
    for name in ("a.png", "b.png", "h.txt"):
        if not os.path.isfile(os.path.join(caller, name)):
            fail("play.sh wrote no %s in the caller's folder" % name)
    with open(os.path.join(caller, "h.txt"), encoding="utf-8") as f:
        if [line.split(" ")[0] for line in f.read().split("\n")[:-1]] != ["10", "20"]:
            fail("hash lines of frames 10 and 20")


DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "DemoData", "demo.json")


def demo_description():
    """The demo's description, with the files it names made absolute so that
    a copy in a scratch folder finds them."""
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
    return description


def build_data(options, description, name, assemblies=()):
    """Builds the description into scratch/<name>/Data with the demo's
    engine assembly and the given script assemblies; returns the folder."""
    builder = os.path.join(os.path.dirname(options.player), "vorna-build-data")
    root = os.path.join(options.scratch, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    path = os.path.join(root, "description.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f)
    folder = os.path.join(root, "Data")
    engine = os.path.join(options.data, "Managed", "VornaEngine.dll")
    arguments = ["--assembly", engine, "--assembly", engine + ".mdb"]
    for assembly in assemblies:
        arguments += ["--assembly", assembly]
    # The generated content the built-in file imports lives beside Data.
    content = os.path.join(os.path.dirname(options.data), "Content")
    result = subprocess.run([builder] + arguments + ["--content", content, path, folder],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
    if result.returncode != 0:
        fail("vorna-build-data: " + result.stderr.decode("utf-8", "replace"))
    return folder

# What the class-library probe logs, call by call.
PROBE_LINES = [
    "probe float: 2.5",
    "probe double format: 3.142",
    "probe int format: 00042",
    "probe float parse: 2.5",
    "probe date: 2001-02-03T04:05:06.0000000Z",
    "probe now: True",
    "probe vector: (1, 2.5, -3)",
    "probe builder: 0.75",
    "probe random: True",
    "probe environment: harbour",
    "probe file: True sails",
]


def screenshot_rows(options, home, folder, name, variables):
    shot = os.path.join(options.scratch, name + ".png")
    if os.path.exists(shot):
        os.remove(shot)
    status, stdout, stderr = run(["--frames", "8", "--screenshot", shot, "--data", folder], options.player, home,
                                 variables=variables)
    if status != 0:
        fail("%s: status %d: %s" % (name, status, stderr))
    width, height, _, _, _, rows = read_png(shot)
    return width, height, rows, stdout


def scripts_case(options, home):
    """The demo level with a behaviour that formats numbers, dates and a
    vector, reads the environment and a file, and one whose OnGUI draws a
    label and a laid-out button: each call logs its value, and the GUI's
    pixels are where its rectangles put them and nowhere else, against the
    same level without the GUI behaviour."""
    probes = os.path.join(options.scripts, "PlayerProbes.dll")
    description = demo_description()
    for manager in description["managers"]:
        if manager["class"] == "MonoManager":
            # Slot 1 is never loaded; script assemblies start at 2.
            manager["fields"]["m_AssemblyNames"] = ["VornaEngine.dll", "", "PlayerProbes.dll"]
    objects = description["levels"][0]["objects"]
    probe = {"gameObject": "Probe", "components": [{"class": "Transform"}, {"script": "ClassLibraryProbe"}]}
    objects.append(probe)
    # With its symbols, so that its log entries name their place.
    plain = build_data(options, description, "plain", [probes, probes + ".mdb"])
    # The GUI behaviour's script is declared as an asset of its own, not
    # through the "script" form.
    description["levels"][0].setdefault("assets", []).append(
        {"class": "MonoScript", "name": "GUI probe script",
         "fields": {"m_Name": "GUIProbe", "m_ClassName": "GUIProbe", "m_AssemblyName": "PlayerProbes.dll"}})
    probe["components"].append({"class": "MonoBehaviour", "fields": {"m_Script": "GUI probe script"}})
    drawn = build_data(options, description, "gui", [probes, probes + ".mdb"])

    text = os.path.join(options.scratch, "probe.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("sails\n")
    variables = {"VORNA_PROBE_VALUE": "harbour", "VORNA_PROBE_FILE": text}
    width, height, plain_rows, stdout = screenshot_rows(options, home, plain, "plain", variables)
    logged = [line for line in stdout.split("\n") if line.startswith("probe ")]
    if logged != PROBE_LINES + ["probe component: False"]:
        fail("the probe logged:\n" + "\n".join(logged) + "\n\n" + stdout[-4000:])
    # Each entry names the script's own file and line, where the probe
    # calls Debug.Log, not the binding's.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Scripts", "PlayerProbes.cs")
    with open(source, encoding="utf-8") as f:
        call_line = [n for n, text in enumerate(f, 1) if 'Debug.Log("probe "' in text]
    lines = stdout.split("\n")
    for k, line in enumerate(lines):
        if line.startswith("probe "):
            where = next((SOURCE_LINE.search(after) for after in lines[k + 1:k + 4] if SOURCE_LINE.search(after)), None)
            position = where and re.search(r"\(Filename: (.*) Line: (\d+)\)", where.group(0))
            if not position or os.path.realpath(position.group(1)) != os.path.realpath(source) or \
                    [int(position.group(2))] != call_line:
                fail("the entry %r names %r, not %s line %s" % (line, where and where.group(0), source, call_line))
    loads = [stdout]
    _, _, gui_rows, stdout = screenshot_rows(options, home, drawn, "gui", variables)
    loads.append(stdout)
    if "Exception" in stdout:
        fail("the GUI behaviour raised:\n" + stdout[-4000:])
    if "probe component: True" not in stdout.split("\n"):
        fail("GetComponent(\"GUIProbe\") found no behaviour of an explicitly declared script:\n" + stdout[-4000:])
    # Each script is one object: none claims another's instance id.
    for output in loads:
        if "is already registered to another object" in output:
            fail("a load registered an instance id twice:\n" + output[-4000:])

    # GUI coordinates run from the upper left, as the PNG's rows do.
    import numpy as np
    a = np.frombuffer(b"".join(plain_rows), dtype=np.uint8).reshape(height, width, 3).astype(int)
    b = np.frombuffer(b"".join(gui_rows), dtype=np.uint8).reshape(height, width, 3).astype(int)
    changed = np.abs(a - b).max(axis=2) > 2
    label = (40, 200, 240, 240)
    button = (40, 300, 240, 360)
    inside = {}
    for box in (label, button):
        inside[box] = int(changed[box[1]:box[3], box[0]:box[2]].sum())
        changed[box[1]:box[3], box[0]:box[2]] = False
    outside = int(changed.sum())
    if inside[label] < 40 or inside[button] < 400 or outside:
        fail("changed pixels: %d in the label's box, %d in the button's, %d elsewhere"
             % (inside[label], inside[button], outside))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--player", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--xvfb-run")
    parser.add_argument("--scripts", help="the folder of the probe behaviours' assembly")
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
        description = demo_description()
        for manager in description["managers"]:
            if manager["class"] == "PlayerSettings":
                manager.setdefault("fields", {})["defaultScreenOrientation"] = 3  # landscape left
        folder = build_data(options, description, "landscape")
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
        sky = sky_colour(DEMO)
        rows = hud_ink_checked(rows, width, sky, (20, 20, 20 + 6 * 16, 20 + 15))
        check_first_mesh(description, width, height, rows, sky)
    elif options.case == "scripts":
        scripts_case(options, home)
    elif options.case == "shadow":
        # The demo's cube lifted over a ground plane in "Diffuse", under its
        # sun casting hard shadows at a quality level that draws them: the
        # ground's dark pixels are where numpy projects the cube along the
        # sun.
        description = demo_description()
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
        folder = build_data(options, description, "shadow")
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
        description = demo_description()
        folder = build_data(options, lit_cubes(description, 1000), "cubes")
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
    elif options.case == "captures":
        check_captures(options, home, data)
    elif options.case == "capture_arguments":
        check_capture_arguments(options, home, data)
    elif options.case == "play_script":
        check_play_script(options, home)
    elif options.case == "window":
        # An input file plays in a window too.
        script = os.path.join(options.scratch, "window-input.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write("0 key 99 down\n1 key 99 up\n1 accelerometer 0 -0.5 -0.8\n")
        status, stdout, stderr = run(["--window", "--frames", "3", "--input", script] + data, options.player, home,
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
