#!/usr/bin/env python3
"""vorna-build-data --check against small levels that each break one rule.

Every case is a level built by the data builder from a mirror of Content/
(symbolic links, so prefabs, shared assets and shaders are the game's own):
either a few objects of its own or the game's Flight level with one change.
The check must fail with exit status 1 and name the case's rule and object
path; the unbroken Flight level, built the same way, must pass. The names
the rules read must be the game's constants.

usage: level_check_test.py BUILD_DATA INSPECT CONTENT_SOURCE CONTENT_BUILD CONSTANTS RULES_HEADER SCRATCH ASSEMBLY...
"""
import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys

BUILD_DATA, INSPECT, SOURCE, CONTENT, CONSTANTS, RULES, SCRATCH = sys.argv[1:8]
ASSEMBLIES = sys.argv[8:]
FAILURES = []

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from level_fixtures import build_one_level, make_mirror, one_level_managers, read_commented_json  # noqa: E402


def managers():
    return one_level_managers(SOURCE)


def flight():
    return read_commented_json(os.path.join(SOURCE, "Levels", "Flight.json"))


def named(objects, path):
    """The entry of a game object by its path in a level's objects."""
    head, _, rest = path.partition("/")
    for entry in objects:
        if entry.get("gameObject") == head or entry.get("name") == head:
            return named(entry.get("children", []), rest) if rest else entry
    raise KeyError(path)


def component(entry, kind):
    return [c for c in entry["components"] if c.get("script") == kind or c.get("class") == kind][0]


def flight_with(change):
    level = flight()
    change(level["objects"])
    return level


def own(objects):
    return {"objects": objects}


def mesh(material="Palette material"):
    return [{"class": "MeshFilter", "fields": {"m_Mesh": "Builtin Cube.fbx"}},
            {"class": "MeshRenderer", "fields": {"m_Materials": [material]}}]


def set_field(path, kind, name, value):
    def change(objects):
        component(named(objects, path), kind).setdefault("fields", {})[name] = value
    return change


def round_zones(names):
    return [{"gameObject": n, "components": [{"class": "BoxCollider", "fields": {"m_IsTrigger": True}},
                                             {"script": "LevelSetupScript"}]} for n in names]


# (case, level, rule, path of the object named)
CASES = [
    # The builder writes no class outside the player's registry, so these two
    # are written as a box collider and a text asset whose class ids in the
    # file's object table are then turned into the capsule's and the physic
    # material's: a folder another tool could have written.
    ("a capsule collider", dict(own([{"gameObject": "Pill", "components": [{"class": "BoxCollider"}]}]),
                                patch=("mainData", 65, 136)), "classes", "Pill"),
    ("a physic material", {"objects": [], "assets": [{"class": "TextAsset", "name": "Ice"}],
                           "patch": ("sharedassets0.assets", 49, 134)}, "classes", ""),
    ("weapons below the root", own([{"gameObject": "Carrier", "components": [{"class": "BoxCollider"}], "children": [
        {"gameObject": "Deck", "components": [{"script": "WeaponSelector"}]}]}]), "roots", "Carrier/Deck"),
    ("a collider below hit points", own([{"gameObject": "Hulk", "components": [
        {"script": "HealthPoints"}, {"class": "BoxCollider"}], "children": [
        {"gameObject": "Mast", "components": [{"class": "SphereCollider"}]}]}]), "colliders", "Hulk/Mast"),
    ("hit points without a collider", own([{"gameObject": "Hulk", "components": [{"script": "HealthPoints"}]}]),
     "colliders", "Hulk"),
    ("a turned player plane", flight_with(lambda o: named(o, "Player").__setitem__("euler", [0, 10, 0])),
     "player-rotation", "Player"),
    ("two score keepers", flight_with(lambda o: o.append({"gameObject": "Spare", "components": [{"script": "ScoreKeeper"}]})),
     "flight-singletons", "Player"),
    ("a zoom camera that draws", flight_with(set_field("Player/ScopeCamera", "Camera", "m_Enabled", 1)),
     "zoom-camera", "Player"),
    ("no zoom camera", flight_with(set_field("Player", "ScreenMarkerGUI", "zoomCamera", None)), "zoom-camera", "Player"),
    ("no fire button", flight_with(set_field("Player", "FlightInputController", "fireButton", None)),
     "fire-button", "Player"),
    ("a main camera without a GUI layer",
     flight_with(lambda o: named(o, "Main Camera")["components"].remove(component(named(o, "Main Camera"), "GUILayer"))),
     "fire-button", "Player"),
    ("four proximity points", flight_with(set_field("Player", "ProximityWarningLabel", "points",
                                                    ["Bounds/Centre", "Bounds/North", "Bounds/South", "Bounds/East"])),
     "proximity-points", "Player"),
    ("hiding the plane's own marker", flight_with(set_field("Level", "ScaledMenuGUI", "hiddenOnGameOver",
                                                            "Player#ScreenMarkerGUI")), "hidden-on-game-over", "Level"),
    ("a projectile without a body", own([{"gameObject": "Gun", "components": [
        {"script": "ProjectileWeapon", "fields": {"projectilePrefab": "Prefabs/MuzzleFlash"}},
        {"class": "BoxCollider"}]}]), "prefab-bodies", "MuzzleFlash"),
    ("a silent explosion", own([{"gameObject": "Shell", "components": [
        {"script": "ExplosiveProjectile", "fields": {"effectPrefab": "Prefabs/MuzzleFlash"}}]}]),
     "effect-audio", "MuzzleFlash"),
    ("water off its layer", own([{"gameObject": "Sea", "components": mesh("Sea material") + [
        {"script": "WaterReflectionRefraction"}]}]), "water", "Sea"),
    ("water without the support tag", own([{"gameObject": "Sea", "layer": "Water", "components": mesh() + [
        {"script": "WaterReflectionRefraction"}]}]), "water", "Sea"),
    ("tiles without the quality selector", own([{"gameObject": "Lake", "components": [
        {"script": "MirrorReflectionRenderer"}], "children": [
        {"gameObject": "Tile", "layer": "Water", "components": mesh("Lake material") + [{"script": "WaterTileLink"}]}]}]),
     "water", "Lake/Tile"),
    ("a wheel without its template collider", own([{"gameObject": "Bike", "components": [
        {"class": "Rigidbody"}, {"class": "AudioSource"},
        {"script": "VehicleWheelController", "fields": {"frontWheel": "Bike/Front", "rearWheel": "Bike/Rear",
                                                        "gearShiftSound": "Bike#AudioSource"}}], "children": [
        {"gameObject": "Front"}, {"gameObject": "Rear", "components": [{"class": "WheelCollider"}]}]}]),
     "vehicle", "Bike"),
    ("a skid effect prefab", own([{"gameObject": "Bike", "components": [
        {"class": "Rigidbody"}, {"class": "AudioSource"},
        {"script": "VehicleWheelController", "fields": {"frontWheel": "Bike/Front", "rearWheel": "Bike/Rear",
                                                        "gearShiftSound": "Bike#AudioSource",
                                                        "skidEffectPrefab": "Prefabs/MuzzleFlash"}}], "children": [
        {"gameObject": "Front", "components": [{"class": "WheelCollider"}]},
        {"gameObject": "Rear", "components": [{"class": "WheelCollider"}]}]}]), "vehicle", "Bike"),
    ("an undefined tag", own([{"gameObject": "Ace", "components": [
        {"script": "EnemyPilotAI", "fields": {"targetTags": ["Player", "Pirates"]}}]}]), "tags", "Ace"),
    ("an outcome zone without its booms", own([{"gameObject": "Gate", "components": [
        {"class": "BoxCollider", "fields": {"m_IsTrigger": True}}, {"script": "TriggerOutcomeZone"}]}] +
        [{"gameObject": n} for n in ("Barrier", "Gatehouse", "Searchlight", "Boom North")]), "names", "Gate"),
    ("three round zones", own(round_zones(["ZoneC", "ZoneW", "ZoneN"]) + [{"gameObject": "Hero"}]), "names", "ZoneC"),
    ("a round skin without its styles", own([{"gameObject": "RoundHud", "components": [
        {"script": "RoundTimerHud", "fields": {"skin": "Menu skin"}}]}]), "names", "RoundHud"),
    ("a mover without a spawn point", own([{"gameObject": "Walker", "components": [
        {"class": "CharacterController"}, {"script": "CharacterControllerMoverD"}]}]), "names", "Walker"),
    ("a motor without a character controller", own([{"gameObject": "Walker", "components": [
        {"class": "BoxCollider"}, {"script": "CharacterMotorScript"}]}]), "characters", "Walker"),
    ("an orbited character with a second collider", own([{"gameObject": "Hero", "components": [
        {"class": "CharacterController"}, {"script": "ThirdPersonControllerScript"}, {"script": "OrbitCameraScript"}],
        "children": [{"gameObject": "Hat", "components": [{"class": "SphereCollider"}]}]}]), "characters", "Hero/Hat"),
    ("a zoom camera outside its rig", own([{"gameObject": "SpawnPoint"}, {"gameObject": "Rig"},
        {"gameObject": "Eye", "components": [{"class": "Camera"}, {"script": "CollisionZoomCamera"}]},
        {"gameObject": "Walker", "components": [{"class": "CharacterController"}, {"script": "TouchCharacterControl",
            "fields": {"cameraRig": "Rig", "zoomCamera": "Eye#CollisionZoomCamera"}}]}]), "characters", "Walker"),
    ("a skid-mark builder off the origin", own([{"gameObject": "Marks", "position": [1, 0, 0], "components": [
        {"class": "MeshFilter"}, {"class": "MeshRenderer"}, {"script": "ProceduralMeshBuilder"}]}]),
     "characters", "Marks"),
]


def patch_class(path, old, new):
    """Turns the first object-table entry of type and class old into class new
    (little-endian: type id, then the 16-bit class id)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(struct.pack("<ih", old, old))
    if at < 0:
        raise AssertionError("no object of class %d in %s" % (old, path))
    data[at + 4:at + 6] = struct.pack("<h", new)
    with open(path, "wb") as f:
        f.write(data)


def build_and_check(index, level):
    level = dict(level)
    patch = level.pop("patch", None)
    data = os.path.join(SCRATCH, "data%d" % index)
    built = build_one_level(BUILD_DATA, ASSEMBLIES, CONTENT, SOURCE, MIRROR, "case%d" % index, level, data)
    if built.returncode != 0:
        return None, "the builder failed: " + (built.stderr.splitlines()[0] if built.stderr else "?")
    if patch:
        patch_class(os.path.join(data, patch[0]), patch[1], patch[2])
    checked = subprocess.run([BUILD_DATA, "--check", data, "--inspect", INSPECT], capture_output=True, text=True)
    try:
        report = json.loads(checked.stdout)
    except ValueError:
        return None, "no report: %s" % checked.stderr[-400:]
    return (checked.returncode, report), None


def check_constants():
    """The names the rules look for are the game's own texts."""
    with open(RULES, encoding="utf-8") as f:
        header = f.read()
    texts = {t["name"]: t["text"] for t in read_commented_json(CONSTANTS)["texts"]}
    lists = {
        "kOutcomeObjects": [texts["OutcomeDeactivated%d" % i] for i in (1, 2, 3)] +
                           [texts["OutcomeRemoved%d" % i] for i in (1, 2)],
        "kRoundZones": [texts[n] for n in ("CountingZoneName", "MinusXZoneName", "PlusZZoneName", "PlusXZoneName")],
        "kRoundSkinStyles": [texts[n] for n in ("IndicatorStyle", "CompleteIndicatorStyle", "PausePanelStyle",
                                                "FailedPanelStyle", "TimeUpPanelStyle", "WonPanelStyle")],
    }
    for name, want in lists.items():
        found = re.search(r"%s\[\] = \{([^}]*)\}" % name, header)
        got = re.findall(r'"([^"]*)"', found.group(1)) if found else None
        if got != want:
            FAILURES.append("%s is %r, the constants say %r" % (name, got, want))
    for name, key in (("kRoundPlayer", "PlayerObjectName"), ("kSpawnPoint", "SpawnPointName")):
        if not re.search(r'%s = "%s";' % (name, re.escape(texts[key])), header):
            FAILURES.append("%s is not %r" % (name, texts[key]))


def main():
    global MIRROR
    MIRROR = make_mirror(SOURCE, SCRATCH)
    check_constants()
    jobs = [("the unbroken Flight level", flight(), None, None)] + CASES
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = list(pool.map(lambda item: build_and_check(*item), enumerate(job[1] for job in jobs)))
    for (name, _, rule, path), (outcome, error) in zip(jobs, results):
        if error:
            FAILURES.append("%s: %s" % (name, error))
            continue
        status, report = outcome
        findings = report["findings"]
        if rule is None:
            if status != 0 or findings:
                FAILURES.append("%s: status %d, findings %s" % (name, status, json.dumps(findings)))
            continue
        if status != 1 or report["passed"]:
            FAILURES.append("%s: status %d, passed %r" % (name, status, report["passed"]))
        if not any(f["rule"] == rule and f["path"] == path for f in findings):
            FAILURES.append("%s: no %r finding at %r in %s" % (name, rule, path, json.dumps(findings)))
        others = [f for f in findings if f["rule"] != rule]
        if others:
            FAILURES.append("%s: findings of other rules %s" % (name, json.dumps(others)))
    for failure in FAILURES:
        print("FAIL: " + failure)
    print("level check: %d cases, %s" % (len(CASES), "failed" if FAILURES else "passed"))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
