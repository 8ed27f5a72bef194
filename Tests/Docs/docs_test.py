#!/usr/bin/env python3
"""Keeps the README and docs/ true to the tree.

  links    every relative link and picture of README.md and docs/*.md names a
           file of the tree
  options  the README's option table lists exactly the options of the
           player's usage lines (asked of the player itself)
  layers   the README's layer list is Tools/check-layers.py's order, and
           docs/images/layers.dot is what Tools/draw-layers.py draws from it
  example  the worked example in docs/data.md is docs/examples/box.json, which
           builds into a data folder that the player plays, drawing the box
  picture  docs/images/demo.png is the frame ./play.sh writes of the demo: within
           2 per channel on 99.5 % of its pixels
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
OPTION = re.compile(r"--[a-z][a-z-]*")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def documents(root):
    paths = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    paths += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return paths


def environment():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def check_links(options):
    broken = []
    for path in documents(options.root):
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), target.split("#")[0]))
            inside = os.path.commonpath([resolved, options.root]) == options.root
            if not inside or not os.path.isfile(resolved):
                broken.append(f"{os.path.relpath(path, options.root)}: {target}")
    if broken:
        fail("links that name no file of the tree: " + ", ".join(broken))
    print("ok: every relative link resolves")


def readme_section(root, heading):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as handle:
        text = handle.read()
    start = text.find("\n## " + heading + "\n")
    if start < 0:
        fail(f"README.md has no section '{heading}'")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def check_options(options):
    table = set()
    for line in readme_section(options.root, "Play and test").splitlines():
        match = re.match(r"\|\s*`(--[a-z-]+)", line)
        if match:
            table.add(match.group(1))
    result = subprocess.run([options.player, "--no-such-option"], capture_output=True, text=True,
                            env=environment(), timeout=120)
    usage = [line for line in result.stderr.splitlines() if re.match(r"\s*(usage: )?vorna-player (\[|--)", line)]
    if result.returncode != 2 or not usage:
        fail(f"the player did not answer an unknown option with its usage lines and status 2: {result.stderr!r}")
    listed = set(OPTION.findall("\n".join(usage)))
    if table != listed:
        fail(f"the README lists {sorted(table)}, the usage lines {sorted(listed)}")
    print("ok: the README's options are the player's:", " ".join(sorted(listed)))


def check_layers(options):
    sys.path.insert(0, os.path.join(options.root, "Tools"))
    import importlib.util
    spec = importlib.util.spec_from_file_location("check_layers", os.path.join(options.root, "Tools", "check-layers.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    order = [folder for folder, _ in sorted(module.LAYERS, key=lambda row: row[1])]
    section = readme_section(options.root, "Layout")
    start = section.find("The layers, bottom first")
    if start < 0:
        fail("the README's layout has no layer list")
    sentence = section[start:section.find(";", start)]
    listed = re.findall(r"`([^`]+)`", sentence)
    listed = [name for name in listed if name != "Tools/check-layers.py"]
    if listed != order:
        fail(f"the README's layers {listed} are not the layer check's {order}")
    draw = subprocess.run([sys.executable, os.path.join(options.root, "Tools", "draw-layers.py"), "--check"],
                          capture_output=True, text=True)
    if draw.returncode != 0:
        fail(draw.stderr.strip())
    print("ok: the README's layers and the layer picture follow Tools/check-layers.py")


def run_player(options, data, frames, shot, scratch):
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    result = subprocess.run([options.player, "--frames", str(frames), "--screenshot", shot, "--data", data,
                             "--home", home], capture_output=True, text=True, env=environment(), timeout=300)
    if result.returncode != 0 or not os.path.isfile(shot):
        fail(f"the player ended with {result.returncode} over {data}: {result.stderr[-2000:]}")
    return numpy.asarray(Image.open(shot).convert("RGB"), dtype=numpy.int16)


def check_example(options):
    with open(os.path.join(options.root, "docs", "data.md"), encoding="utf-8") as handle:
        page = handle.read()
    example_path = os.path.join(options.root, "docs", "examples", "box.json")
    with open(example_path, encoding="utf-8") as handle:
        example = handle.read()
    blocks = re.findall(r"```json\n(.*?)```", page, re.S)
    if example not in blocks:
        fail("docs/data.md does not show docs/examples/box.json as it stands")
    with tempfile.TemporaryDirectory(dir=options.scratch) as scratch:
        data = os.path.join(scratch, "box")
        built = subprocess.run([options.builder, "--assembly", options.assembly, "--content", options.content,
                                example_path, data], capture_output=True, text=True, env=environment(), timeout=300)
        if built.returncode != 0:
            fail("the worked example does not build: " + built.stderr[-2000:])
        frame = run_player(options, data, 10, os.path.join(scratch, "box.png"), scratch)
    background = frame[0, 0]
    # The box is lit orange and white where the ring runs; the clear colour is the camera's default.
    drawn = numpy.any(numpy.abs(frame - background) > 8, axis=2)
    if drawn.mean() < 0.02:
        fail(f"the worked example's frame shows no box ({drawn.mean():.4f} of the pixels differ from the corner)")
    print(f"ok: the worked example builds and draws ({drawn.mean():.3f} of the frame is the box)")


def check_picture(options):
    picture = numpy.asarray(Image.open(os.path.join(options.root, "docs", "images", "demo.png")).convert("RGB"),
                            dtype=numpy.int16)
    with tempfile.TemporaryDirectory(dir=options.scratch) as scratch:
        frame = run_player(options, options.data, 60, os.path.join(scratch, "demo.png"), scratch)
    if frame.shape != picture.shape:
        fail(f"docs/images/demo.png is {picture.shape[1]} x {picture.shape[0]}, the frame "
             f"{frame.shape[1]} x {frame.shape[0]}: run ./play.sh --screenshot docs/images/demo.png")
    close = numpy.all(numpy.abs(frame - picture) <= 2, axis=2).mean()
    if close < 0.995:
        fail(f"docs/images/demo.png matches the demo's frame on {close:.4f} of its pixels, not 0.995: "
             "run ./play.sh --screenshot docs/images/demo.png")
    print(f"ok: docs/images/demo.png is the demo's frame ({close:.4f} of the pixels within 2)")


CASES = {"links": check_links, "options": check_options, "layers": check_layers, "example": check_example,
         "picture": check_picture}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--root", required=True)
    parser.add_argument("--player")
    parser.add_argument("--builder")
    parser.add_argument("--assembly")
    parser.add_argument("--content")
    parser.add_argument("--data")
    parser.add_argument("--scratch")
    options = parser.parse_args()
    options.root = os.path.realpath(options.root)
    if options.scratch:
        os.makedirs(options.scratch, exist_ok=True)
    CASES[options.case](options)


if __name__ == "__main__":
    main()
