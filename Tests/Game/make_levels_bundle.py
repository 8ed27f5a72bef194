#!/usr/bin/env python3
"""Builds the game's levels as the managed test host loads them: the data
folder of Content/Project.json with the tests' assembly appended to the
script assemblies, so that the host's runner is found beside the game.

A scratch description folder mirrors Content/ by symbolic links, except for
ProjectSettings.json, which is written with the extra assembly name (and
the engine's Runtime/ beside it, which the built-in resources name); the
builder then reads every level, prefab and shader exactly as the game's
own build does.

usage: make_levels_bundle.py BUILD_DATA CONTENT_SOURCE CONTENT_BUILD SCRATCH BUNDLE ASSEMBLY...
(the assemblies in the order of the game's build, the tests' own last)
"""
import json
import os
import shutil
import subprocess
import sys


def read_commented_json(path):
    with open(path, encoding="utf-8") as f:
        return json.loads("".join(line for line in f if not line.lstrip().startswith("//")))


def main():
    build_data, source, content, scratch, bundle = sys.argv[1:6]
    assemblies = sys.argv[6:]
    shutil.rmtree(scratch, ignore_errors=True)
    # The built-in resources name engine files beside Content/ ("../Runtime").
    root = scratch
    scratch = os.path.join(root, "Content")
    os.makedirs(scratch)
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(source)), "Runtime"), os.path.join(root, "Runtime"))
    for name in sorted(os.listdir(source)):
        if name != "ProjectSettings.json":
            os.symlink(os.path.join(source, name), os.path.join(scratch, name))
    settings = read_commented_json(os.path.join(source, "ProjectSettings.json"))
    tests = [os.path.basename(a) for a in assemblies if a.endswith("VornaEngine.Tests.dll")]
    for manager in settings["managers"]:
        if manager["class"] == "MonoManager":
            manager["fields"]["m_AssemblyNames"] += tests
    with open(os.path.join(scratch, "ProjectSettings.json"), "w", encoding="utf-8") as out:
        json.dump(settings, out, indent=1)
    data = os.path.join(bundle, "Data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(bundle, exist_ok=True)
    command = [build_data]
    for assembly in assemblies:
        command += ["--assembly", assembly]
    command += ["--content", content, os.path.join(scratch, "Project.json"), data]
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main())
