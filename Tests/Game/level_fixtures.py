"""Single-level data folders built from the game's own Content/: a mirror of
the folder by symbolic links (with the engine's Runtime/ beside it, which the
built-in resources name), and a description whose one level is either one of
the game's levels or a few objects of a test's own, over the game's managers,
built-in resources and shared assets."""
import json
import os
import shutil
import subprocess


def read_commented_json(path):
    with open(path, encoding="utf-8") as f:
        return json.loads("".join(line for line in f if not line.lstrip().startswith("//")))


def make_mirror(source, scratch):
    """Mirrors source (Content/) below scratch; answers the mirror's folder."""
    shutil.rmtree(scratch, ignore_errors=True)
    folder = os.path.join(scratch, "mirror", "Content")
    os.makedirs(folder)
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(source)), "Runtime"),
               os.path.join(scratch, "mirror", "Runtime"))
    for name in os.listdir(source):
        os.symlink(os.path.join(source, name), os.path.join(folder, name))
    return folder


def one_level_managers(source, scene="Case", target_resolution=None):
    """The game's managers with one level; target_resolution, when given,
    picks the player's surface (7: 768 x 1024, turned to landscape)."""
    settings = read_commented_json(os.path.join(source, "ProjectSettings.json"))["managers"]
    for manager in settings:
        if manager["class"] == "BuildSettings":
            manager["fields"]["levels"] = ["Scenes/%s.scn" % scene]
        if manager["class"] == "PlayerSettings" and target_resolution is not None:
            manager.setdefault("fields", {})["targetResolution"] = target_resolution
    return settings


def build_one_level(build_data, assemblies, content, source, mirror, name, level, out, scene="Case",
                    target_resolution=None):
    """Writes mirror/name.json with the level and builds it into out."""
    description = os.path.join(mirror, name + ".json")
    with open(description, "w", encoding="utf-8") as f:
        json.dump({"include": ["Builtin.json", "Shared/Resources.json", "Shared/Assets.json"],
                   "managers": one_level_managers(source, scene, target_resolution), "levels": [level]}, f)
    command = [build_data]
    for assembly in assemblies:
        command += ["--assembly", assembly]
    return subprocess.run(command + ["--content", content, description, out], capture_output=True, text=True)
