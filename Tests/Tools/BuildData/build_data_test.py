#!/usr/bin/env python3
"""Descriptions with game objects, scripts, prefabs and several levels.

Each case writes a description (and the files it names) into a scratch
folder, runs vorna-build-data on it and reads the folder back through
vorna-inspect --json. The preload lists are checked against a walk of the
references written here, over the inspector's JSON; files against Python's
own SHA-256.

usage: build_data_test.py BUILD_DATA INSPECT PLAYER ENGINE_ASSEMBLY SCRIPTS_DIR
"""
import copy
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

BUILD_DATA, INSPECT, PLAYER, ENGINE, SCRIPTS = sys.argv[1:6]
FLIGHT = os.path.join(SCRIPTS, "FlightScripts.dll")
OTHER = os.path.join(SCRIPTS, "OtherScripts.dll")

# The runtime's own allocations are suppressed leaks; the list of them would
# follow the tools' output on stderr.
ENV = dict(os.environ)
ENV["ASAN_OPTIONS"] = (ENV.get("ASAN_OPTIONS", "") + ":print_suppressions=0").lstrip(":")

GAME_OBJECT, TRANSFORM, MATERIAL, SHADER, TEXT_ASSET = 1, 4, 21, 48, 49
MONO_BEHAVIOUR, MONO_SCRIPT, MONO_MANAGER, PRELOAD_DATA = 114, 115, 116, 150
FIRST_USER_TAG = 20000


def managers(levels, assemblies=("VornaEngine.dll", "FirstPass.dll", "FlightScripts.dll")):
    """Every global manager the player starts with."""
    return [
        {"class": "PlayerSettings", "fields": {"productName": "Builder Tests"}},
        {"class": "InputManager"},
        {"class": "TagManager", "fields": {"tags": ["Enemy", ""], "User Layer 8": "Ships"}},
        {"class": "AudioManager"},
        {"class": "MonoManager", "fields": {"m_AssemblyNames": list(assemblies)}},
        {"class": "GraphicsSettings"},
        {"class": "TimeManager"},
        {"class": "DelayedCallManager"},
        {"class": "PhysicsManager"},
        {"class": "BuildSettings", "fields": {"levels": list(levels), "isDebugBuild": False}},
        {"class": "QualitySettings"},
        {"class": "ResourceManager"},
        {"class": "MasterServerInterface"},
        {"class": "NavMeshLayers"},
        {"class": "Physics2DSettings", "fields": {"m_Gravity": {"x": 0.5, "y": -4.5}, "m_VelocityIterations": 10}},
    ]


def manager(d, class_name):
    return [m for m in d["managers"] if m["class"] == class_name][0]


def run(arguments, cwd):
    return subprocess.run([BUILD_DATA] + arguments, cwd=cwd, env=ENV, capture_output=True, text=True)


def inspect(path):
    result = subprocess.run([INSPECT, "--json", path], env=ENV, capture_output=True, text=True,
                            errors="surrogateescape")
    if result.returncode != 0:
        raise AssertionError("vorna-inspect %s: %s" % (path, result.stderr))
    return json.loads(result.stdout)


def class_fields(name):
    result = subprocess.run([BUILD_DATA, "--fields", name], env=ENV, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def listing(folder):
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class Scratch:
    def __init__(self):
        self.holder = tempfile.TemporaryDirectory()
        self.path = self.holder.name

    def close(self):
        self.holder.cleanup()

    def write(self, name, content):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content if isinstance(content, bytes) else
                      (content if isinstance(content, str) else json.dumps(content, indent=1)).encode())
        return path

    def build(self, description, out="Data", extra=()):
        self.write("description.json", description)
        return run(list(extra) + ["description.json", out], self.path)


def objects_of(inspected, class_id):
    return [o for o in inspected["objects"] if o["classId"] == class_id]


def by_name(inspected, class_id, name):
    found = [o for o in objects_of(inspected, class_id) if o["value"].get("m_Name") == name]
    assert len(found) == 1, "%d objects of class %d named %r" % (len(found), class_id, name)
    return found[0]


def ref(file_id, path_id):
    return {"m_FileID": file_id, "m_PathID": path_id}


# --- Errors ---------------------------------------------------------------

def error_base():
    """Two levels; level 1 holds the player whose components the cases break."""
    return {
        "managers": managers(["Scenes/First.scn", "Scenes/Second.scn"]),
        "levels": [
            {"objects": []},
            {"objects": [
                {"gameObject": "Player", "children": [{"gameObject": "Rail"}], "components": [
                    {"class": "Transform", "fields": {"m_LocalPosition": {"x": 1, "y": 0, "z": 0}}},
                    {"script": "WeaponRail", "fields": {"slot": 1}},
                    {"script": "Loadout"},
                    {"script": "WeaponRail", "fields": {"slot": 2}},
                    {"script": "FlightInputController", "fields": {"fireButton": "FireButton"}},
                    {"script": "ProjectileWeapon", "fields": {"muzzle": "Player"}},
                    {"script": "WeaponSelector", "fields": {"weapons": ["Player#WeaponRail", "Player#WeaponRail#2"]}},
                ]},
                {"gameObject": "FireButton", "components": [{"script": "WeaponRail"}]},
            ],
             "assets": []},
        ],
        "assemblies": [ENGINE, FLIGHT],
    }


def player(d):
    return d["levels"][1]["objects"][0]


def component(d, i):
    return player(d)["components"][i]


def case_dangling_list_element(d):
    component(d, 6)["fields"]["weapons"][1] = "Player/Rails"


def case_no_behaviour(d):
    d["levels"][1]["objects"][1]["components"] = []


def case_not_an_object(d):
    component(d, 0)["fields"]["m_LocalPosition"] = 3


def case_misspelt_field(d):
    component(d, 0)["fields"] = {"m_LocalPositon": {"x": 1, "y": 0, "z": 0}}


def case_prefab_cycle(d, s):
    s.write("Prefabs/a.json", {"gameObject": "A", "children": [{"prefab": "Prefabs/b.json"}]})
    s.write("Prefabs/b.json", {"gameObject": "B", "children": [{"prefab": "Prefabs/a.json"}]})
    player(d)["children"].append({"prefab": "Prefabs/a.json", "name": "Turret"})


def case_missing_script_class(d):
    player(d)["components"][2] = {"script": "Steer"}


def case_class_in_two_assemblies(d):
    d["assemblies"].append(OTHER)
    manager(d, "MonoManager")["fields"]["m_AssemblyNames"].append("OtherScripts.dll")
    player(d)["components"][2] = {"script": "Twice"}


def case_not_a_script(d):
    player(d)["components"][2] = {"script": "NotAScript"}


def case_wrong_script_class(d):
    component(d, 6)["fields"]["weapons"][0] = "Player#Loadout"


def case_unknown_tag(d):
    player(d)["tag"] = "Boss"


def case_unknown_layer(d):
    player(d)["layer"] = "Clouds"


def case_include_cycle(d, s):
    s.write("Shared/x.json", {"include": ["Shared/y.json"]})
    s.write("Shared/y.json", {"include": ["Shared/x.json"]})
    d["include"] = ["Shared/x.json"]


def case_fault_in_an_included_file(d, s):
    s.write("Shared/docks.json", '// the harbour\n{"objects": [{"gameObject": "Dock", "components": '
            '[{"class": "Transform", "fields": {"m_Father": "Nobody"}}]}]}')
    d["levels"][1]["include"] = ["Shared/docks.json"]


def case_fault_in_a_prefab(d, s):
    s.write("Prefabs/gun.json", {"gameObject": "Gun", "children": [{"gameObject": "Barrel"}], "components": [
        {"script": "ProjectileWeapon", "fields": {"muzzle": "Gun/Nothing"}}]})
    player(d)["children"].append({"prefab": "Prefabs/gun.json"})


def case_scripts_without_manager(d):
    d["managers"].remove(manager(d, "MonoManager"))


def case_file_into_a_number(d, s):
    s.write("notes.bin", b"\x01\x02")
    d["levels"][1]["assets"].append({"class": "Material", "name": "M", "files": {"m_CustomRenderQueue": "notes.bin"}})


def case_not_a_component(d):
    player(d)["components"].append({"class": "Material"})


def case_second_transform(d):
    player(d)["components"].append({"class": "Transform"})


def case_scene_name_twice_in_a_level(d):
    d["levels"][1]["objects"].append({"gameObject": "Player"})


def case_asset_name_of_a_scene_object(d):
    d["levels"][1]["assets"].append({"class": "Material", "name": "FireButton"})


def case_bad_game_object_name(d):
    player(d)["children"].append({"gameObject": "Left/Right"})


ERRORS = [
    (case_dangling_list_element,
     'levels[1].objects[0].components[6] "Player#WeaponSelector": field "weapons[1]": no object is named "Player/Rails"'),
    (case_no_behaviour,
     'levels[1].objects[0].components[4] "Player#FlightInputController": field "fireButton": '
     '"FireButton" has no MonoBehaviour'),
    (case_not_an_object,
     'levels[1].objects[0].components[0] "Player#Transform": field "m_LocalPosition": expected an object'),
    (case_misspelt_field, 'levels[1].objects[0].components[0] "Player#Transform": unknown field "m_LocalPositon"'),
    (case_prefab_cycle, "Prefabs/a.json: prefab cycle: Prefabs/a.json, Prefabs/b.json, Prefabs/a.json"),
    (case_missing_script_class,
     'levels[1].objects[0].components[2] "Player#Steer": no script class "Steer" in the assemblies'),
    (case_class_in_two_assemblies,
     'levels[1].objects[0].components[2] "Player#Twice": the script class "Twice" is in both FlightScripts.dll '
     'and OtherScripts.dll'),
    (case_not_a_script,
     'levels[1].objects[0].components[2] "Player#NotAScript": "NotAScript" is neither a MonoBehaviour nor a '
     'ScriptableObject'),
    (case_wrong_script_class,
     'levels[1].objects[0].components[6] "Player#WeaponSelector": field "weapons[0]": "Player#Loadout" is a '
     'Loadout, not a WeaponRail'),
    (case_unknown_tag, 'levels[1].objects[0] "Player": "tag": the TagManager has no tag "Boss"'),
    (case_unknown_layer, 'levels[1].objects[0] "Player": "layer": the TagManager has no layer "Clouds"'),
    (case_include_cycle, "Shared/x.json: include cycle: Shared/x.json, Shared/y.json, Shared/x.json"),
    (case_fault_in_an_included_file,
     'Shared/docks.json:objects[0].components[0] "Dock#Transform": field "m_Father": no object is named "Nobody"'),
    (case_fault_in_a_prefab,
     'Prefabs/gun.json:components[0] "Player/Gun#ProjectileWeapon": field "muzzle": no object is named '
     '"Gun/Nothing"'),
    (case_scripts_without_manager,
     'levels[1].objects[0].components[1] "Player#WeaponRail": scripts need a MonoManager in "managers"'),
    (case_file_into_a_number,
     'levels[1].assets[0] "M": field "m_CustomRenderQueue": a file fills only a byte array or a text'),
    (case_not_a_component, 'levels[1].objects[0].components[7]: "Material" is not a component'),
    (case_second_transform,
     'levels[1].objects[0].components[7] "Player#Transform#2": a game object has one Transform'),
    (case_scene_name_twice_in_a_level,
     'levels[1].objects[2] "Player": the name "Player" is taken by levels[1].objects[0] "Player"'),
    (case_asset_name_of_a_scene_object,
     'levels[1].assets[0] "FireButton": the name "FireButton" is taken by levels[1].objects[1] "FireButton"'),
    (case_bad_game_object_name,
     'levels[1].objects[0].children[1]: "gameObject" must be a non-empty name without "/" or "#"'),
]


class Errors(unittest.TestCase):
    def test_the_base_of_the_cases_builds(self):
        s = Scratch()
        result = s.build(error_base())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        s.close()

    def test_each_fault_gives_its_line_and_writes_nothing(self):
        for case, line in ERRORS:
            with self.subTest(case.__name__):
                s = Scratch()
                d = error_base()
                if case.__code__.co_argcount == 2:
                    case(d, s)
                else:
                    case(d)
                s.write("description.json", d)
                before = listing(s.path)
                result = run(["description.json", "Data"], s.path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, "vorna-build-data: " + line + "\n")
                self.assertEqual(result.stdout, "")
                self.assertEqual(listing(s.path), before)
                s.close()


# --- Round trip -----------------------------------------------------------

NOTES = b"first line\n\x00zero byte, then bytes that are not UTF-8: \xff\xfe\xc3(, and \xe2\x82\xac"


def level_for_round_trip(suffix):
    """One level: every kind once, its asset names made unique by suffix."""
    return {
        "objects": [
            {"gameObject": "Ship", "tag": "Enemy", "layer": "Ships", "active": False,
             "position": [1.5, -2, 0.25], "euler": [0, 90, 0], "scale": {"x": 2, "y": 2, "z": 2},
             "children": [{"gameObject": "Mast", "position": [0, 4, 0]}],
             "components": [
                 {"script": "Loadout", "files": {"blob": "notes.bin"}, "fields": {
                     "counts": [5, 6, 7], "target": "Ship/Mast", "paint": "Hull" + suffix,
                     "style": {"m_Name": "title", "m_FontSize": 14, "m_Padding": {"m_Left": 3}}}},
             ]},
        ],
        "assets": [
            {"class": "Material", "name": "Hull" + suffix,
             "fields": {"m_Shader": "Hull shader" + suffix, "m_CustomRenderQueue": 2500}},
            {"class": "Shader", "name": "Hull shader" + suffix, "text": "hull.shader",
             "fields": {"m_Name": "Hull shader" + suffix}},
            {"class": "TextAsset", "name": "Notes" + suffix, "files": {"m_Script": "notes.bin"},
             "fields": {"m_Name": "Notes" + suffix}},
            {"script": "Palette", "name": "Palette" + suffix, "fields": {"names": ["sea", "sky"]}},
        ],
    }


def round_trip_description():
    return {
        "managers": managers(["Scenes/First.scn", "Scenes/Second.scn"]),
        "levels": [level_for_round_trip(""), level_for_round_trip(" 2")],
        "assemblies": [ENGINE, FLIGHT],
    }


class RoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Scratch()
        cls.s.write("hull.shader", "Shader \"Hull\" { SubShader { Pass { } } }\n")
        cls.s.write("notes.bin", NOTES)
        cls.result = cls.s.build(round_trip_description())
        assert cls.result.returncode == 0, cls.result.stderr
        data = os.path.join(cls.s.path, "Data")
        cls.files = {name: inspect(os.path.join(data, name))
                     for name in ("mainData", "level0", "sharedassets0.assets", "sharedassets1.assets")}

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def check(self, value, class_name, given, set_by_builder=()):
        """The given fields have their values; the others are the class's defaults
        but those the builder or the class itself derives."""
        defaults = class_fields(class_name)
        self.assertEqual(sorted(value), sorted(defaults))
        for key, default in defaults.items():
            if key in set_by_builder:
                continue
            if key not in given:
                self.assertEqual(value[key], default, key)
            elif isinstance(default, dict) and list(default) == ["Array"] and isinstance(given[key], list):
                self.assertEqual(value[key]["Array"], given[key], key)
            else:
                self.assertEqual(value[key], given[key], key)

    def scene_and_assets(self, level):
        return (self.files["mainData" if level == 0 else "level0"],
                self.files["sharedassets%d.assets" % level])

    def test_game_objects_and_transforms(self):
        for level in (0, 1):
            with self.subTest(level=level):
                scene, _ = self.scene_and_assets(level)
                ship = by_name(scene, GAME_OBJECT, "Ship")
                self.check(ship["value"], "GameObject",
                           {"m_Name": "Ship", "m_Tag": FIRST_USER_TAG, "m_Layer": 8, "m_IsActive": False},
                           set_by_builder=("m_Component",))
                components = ship["value"]["m_Component"]["Array"]
                self.assertEqual([c["first"] for c in components], [TRANSFORM, MONO_BEHAVIOUR])
                transform = [o for o in scene["objects"] if o["pathId"] == components[0]["second"]["m_PathID"]][0]
                half = 0.707106769
                self.check(transform["value"], "Transform", {
                    "m_LocalPosition": {"x": 1.5, "y": -2, "z": 0.25},
                    "m_LocalRotation": {"x": 0, "y": half, "z": 0, "w": half},
                    "m_LocalScale": {"x": 2, "y": 2, "z": 2}}, set_by_builder=("m_GameObject", "m_Children"))
                self.assertEqual(transform["value"]["m_GameObject"], ref(0, ship["pathId"]))
                mast = by_name(scene, GAME_OBJECT, "Mast")
                mast_transform = mast["value"]["m_Component"]["Array"][0]["second"]
                self.assertEqual(transform["value"]["m_Children"]["Array"], [mast_transform])

    def test_assets(self):
        with open(os.path.join(self.s.path, "hull.shader"), "rb") as f:
            hull_shader = f.read().decode()
        for level, suffix in ((0, ""), (1, " 2")):
            with self.subTest(level=level):
                _, assets = self.scene_and_assets(level)
                shader = by_name(assets, SHADER, "Hull shader" + suffix)
                self.check(shader["value"], "Shader", {"m_Name": "Hull shader" + suffix, "m_Script": hull_shader})
                material = objects_of(assets, MATERIAL)[0]
                self.check(material["value"], "Material",
                           {"m_CustomRenderQueue": 2500, "m_Shader": ref(0, shader["pathId"])})
                notes = by_name(assets, TEXT_ASSET, "Notes" + suffix)
                self.check(notes["value"], "TextAsset", {"m_Name": "Notes" + suffix}, set_by_builder=("m_Script",))
                stored = notes["value"]["m_Script"].encode("utf-8", "surrogateescape")
                self.assertEqual(hashlib.sha256(stored).hexdigest(), hashlib.sha256(NOTES).hexdigest())

    def test_managers(self):
        main = self.files["mainData"]
        build = objects_of(main, 141)[0]["value"]
        self.check(build, "BuildSettings", {"levels": ["Scenes/First.scn", "Scenes/Second.scn"], "isDebugBuild": False})
        tags = objects_of(main, 78)[0]["value"]
        # Its read walk gives every list of sorting layers the default one.
        self.check(tags, "TagManager", {"tags": ["Enemy", ""], "User Layer 8": "Ships"},
                   set_by_builder=("m_SortingLayers",))
        # The 2D world's settings are the real class, not an empty shell.
        settings2d = objects_of(main, 19)[0]["value"]
        self.check(settings2d, "Physics2DSettings", {"m_Gravity": {"x": 0.5, "y": -4.5}, "m_VelocityIterations": 10})

    def test_scripts_and_their_fields(self):
        main = self.files["mainData"]
        scripts = {o["value"]["m_ClassName"]: o for o in objects_of(main, MONO_SCRIPT)}
        self.assertEqual(sorted(scripts), ["Loadout", "Palette"])
        for script in scripts.values():
            self.assertEqual(script["value"]["m_AssemblyName"], "FlightScripts.dll")
            self.assertEqual(script["value"]["m_Name"], script["value"]["m_ClassName"])
        manager = objects_of(main, MONO_MANAGER)[0]["value"]
        self.assertEqual(sorted(r["m_PathID"] for r in manager["m_Scripts"]["Array"]),
                         sorted(s["pathId"] for s in scripts.values()))
        for level in (0, 1):
            with self.subTest(level=level):
                scene, assets = self.scene_and_assets(level)
                main_file = 0 if level == 0 else scene["externals"].index("mainData") + 1
                assets_file = scene["externals"].index("sharedassets%d.assets" % level) + 1
                loadout = objects_of(scene, MONO_BEHAVIOUR)[0]["value"]
                self.assertEqual(loadout["m_Script"], ref(main_file, scripts["Loadout"]["pathId"]))
                self.assertEqual(loadout["counts"]["Array"], [5, 6, 7])
                mast = by_name(scene, GAME_OBJECT, "Mast")
                self.assertEqual(loadout["target"], mast["value"]["m_Component"]["Array"][0]["second"])
                material = objects_of(assets, MATERIAL)[0]
                self.assertEqual(loadout["paint"], ref(assets_file, material["pathId"]))
                self.assertEqual(loadout["weight"], 12.5)  # the script's own default
                self.assertEqual(bytes(loadout["blob"]["Array"]), NOTES)
                style = loadout["style"]
                self.assertEqual((style["m_Name"], style["m_FontSize"], style["m_Padding"]["m_Left"]), ("title", 14, 3))
                self.assertEqual(style["m_RichText"], True)  # a GUI style's default
                palette = [o for o in objects_of(assets, MONO_BEHAVIOUR)][0]["value"]
                self.assertEqual(palette["names"]["Array"], ["sea", "sky"])
                self.assertEqual(palette["tint"], {"r": 1, "g": 0.5, "b": 0.25, "a": 1})
                self.assertEqual(palette["m_GameObject"], ref(0, 0))


# --- Levels, placement and preload lists ------------------------------------

def levels_description():
    ship = lambda paint, extra=(): {"gameObject": "Ship", "components": [
        {"script": "Loadout", "fields": {"paint": paint, "target": "Ship"}}] + list(extra)}
    return {
        "managers": managers(["Scenes/First.scn", "Scenes/Second.scn", "Scenes/Third.scn"]),
        "levels": [
            {"objects": [ship("Sails"), {"gameObject": "Hopper", "components": [{"script": "LevelHopper", "fields": {"next": "Second"}}]}]},
            {"objects": [ship("Hull"), {"gameObject": "Reporter", "components": [{"script": "LevelReporter", "fields": {"greeting": "ahoy"}}]}],
             "assets": [{"class": "Material", "name": "Flag"}]},
            {"objects": [ship("Hull", [{"script": "ProjectileWeapon", "fields": {"bullet": "Prefabs/bullet"}}])]},
        ],
        "assets": [
            {"class": "Material", "name": "Hull", "fields": {"m_Shader": "Builtin diffuse"}},
            {"class": "Material", "name": "Sails"},
            {"class": "Material", "name": "Unused"},
        ],
        "resources": [{"class": "Shader", "name": "Builtin diffuse", "localId": 7, "fields": {"m_Name": "Diffuse"}}],
        "assemblies": [ENGINE, FLIGHT],
    }


def write_levels_fixture(s):
    s.write("Prefabs/bullet.json", {"gameObject": "Bullet", "scale": [0.5, 0.5, 0.5],
                                    "components": [{"script": "WeaponRail", "fields": {"slot": 3}}]})


FILES = ["mainData", "level0", "level1", "sharedassets0.assets", "sharedassets1.assets", "sharedassets2.assets",
         "vorna default resources"]


def references(value):
    if isinstance(value, dict):
        if set(value) == {"m_FileID", "m_PathID"}:
            if value["m_PathID"] != 0:
                yield value["m_FileID"], value["m_PathID"]
            return
        for member in value.values():
            yield from references(member)
    elif isinstance(value, list):
        for element in value:
            yield from references(element)


def resolve(files, name, file_id, path_id):
    if file_id == 0:
        return name, path_id
    external = files[name]["externals"][file_id - 1]
    return os.path.basename(external), path_id


def reached_assets(files, level):
    """Every object the level's scene and own shared assets reach, outside the scene file."""
    scene = "mainData" if level == 0 else "level%d" % (level - 1)
    assets = "sharedassets%d.assets" % level
    pending = [(scene, o["pathId"]) for o in files[scene]["objects"]]
    pending += [(assets, o["pathId"]) for o in files[assets]["objects"] if o["classId"] != PRELOAD_DATA]
    seen = set(pending)
    while pending:
        name, path_id = pending.pop()
        obj = [o for o in files[name]["objects"] if o["pathId"] == path_id][0]
        for file_id, target in references(obj["value"]):
            key = resolve(files, name, file_id, target)
            if key not in seen:
                seen.add(key)
                pending.append(key)
    return {key for key in seen if key[0] != scene}


class ExplicitScripts(unittest.TestCase):
    """Script assets declared as MonoScript entries, beside one the "script"
    form makes: the manager lists every one, whichever form declared it."""

    def test_the_manager_lists_every_script_asset(self):
        s = Scratch()
        self.addCleanup(s.close)

        def script(name, class_name):
            return {"class": "MonoScript", "name": name,
                    "fields": {"m_Name": class_name, "m_ClassName": class_name, "m_AssemblyName": "FlightScripts.dll"}}
        # The inspector reads a file's objects in order, so the behaviours of
        # explicit scripts stay out of the files it is asked to print.
        description = {
            "managers": managers(["Scenes/First.scn", "Scenes/Second.scn"]),
            "levels": [
                {"objects": [{"gameObject": "Player", "components": [{"script": "Loadout"}]}],
                 "assets": [script("Rail script", "WeaponRail")]},
                {"objects": [{"gameObject": "Turret", "components": [
                    {"class": "MonoBehaviour", "fields": {"m_Script": "Selector script"}}]}],
                 "assets": [script("Selector script", "WeaponSelector")]},
            ],
            "assemblies": [ENGINE, FLIGHT],
        }
        result = s.build(description)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = os.path.join(s.path, "Data")
        files = {name: inspect(os.path.join(data, name))
                 for name in ("mainData", "sharedassets0.assets", "sharedassets1.assets")}
        declared = set()
        for name, inspected in files.items():
            for found in objects_of(inspected, MONO_SCRIPT):
                declared.add(((name, found["pathId"]), found["value"]["m_ClassName"]))
        self.assertEqual(sorted(c for _, c in declared), ["Loadout", "WeaponRail", "WeaponSelector"])
        manager = objects_of(files["mainData"], MONO_MANAGER)[0]["value"]
        listed = [resolve(files, "mainData", r["m_FileID"], r["m_PathID"]) for r in manager["m_Scripts"]["Array"]]
        self.assertEqual(len(listed), len(set(listed)))
        self.assertEqual(set(listed), {where for where, _ in declared})


class Levels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Scratch()
        write_levels_fixture(cls.s)
        cls.result = cls.s.build(levels_description(), extra=["--report", "report.json"])
        assert cls.result.returncode == 0, cls.result.stderr
        cls.data = os.path.join(cls.s.path, "Data")
        cls.files = {name: inspect(os.path.join(cls.data, name)) for name in FILES}

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_three_levels_give_their_files(self):
        self.assertEqual(listing(self.data), sorted(FILES + ["Managed/VornaEngine.dll", "Managed/FlightScripts.dll"]))

    def materials(self, name):
        return {o["pathId"] for o in objects_of(self.files[name], MATERIAL)}

    def test_an_asset_lives_in_the_lowest_level_that_uses_it(self):
        # Sails: level 0; Hull: levels 1 and 2, once, in level 1's; Flag: level 1's own; Unused: nowhere.
        self.assertEqual(len(self.materials("sharedassets0.assets")), 1)
        self.assertEqual(len(self.materials("sharedassets1.assets")), 2)
        self.assertEqual(len(self.materials("sharedassets2.assets")), 0)
        self.assertEqual(len(objects_of(self.files["sharedassets2.assets"], GAME_OBJECT)), 1)  # the bullet
        hull = [o for o in objects_of(self.files["sharedassets1.assets"], MATERIAL)
                if o["value"]["m_Shader"]["m_PathID"] == 7]
        self.assertEqual(len(hull), 1)
        external = self.files["sharedassets1.assets"]["externals"][hull[0]["value"]["m_Shader"]["m_FileID"] - 1]
        self.assertEqual(external, "library/vorna default resources")
        # The level-2 ship's paint is level 1's hull.
        level2 = self.files["level1"]
        paint = objects_of(level2, MONO_BEHAVIOUR)[0]["value"]["paint"]
        self.assertEqual(resolve(self.files, "level1", paint["m_FileID"], paint["m_PathID"]),
                         ("sharedassets1.assets", hull[0]["pathId"]))

    def test_each_preload_list_is_what_its_level_reaches(self):
        for level in range(3):
            with self.subTest(level=level):
                name = "sharedassets%d.assets" % level
                preload = [o for o in self.files[name]["objects"] if o["pathId"] == 1][0]
                self.assertEqual(preload["classId"], PRELOAD_DATA)
                listed = [(r["m_FileID"], r["m_PathID"]) for r in preload["value"]["m_Assets"]["Array"]]
                self.assertEqual(listed, sorted(listed))
                self.assertEqual(len(listed), len(set(listed)))
                self.assertEqual({resolve(self.files, name, f, p) for f, p in listed},
                                 reached_assets(self.files, level))

    def test_the_report_counts_what_each_file_holds(self):
        with open(os.path.join(self.s.path, "report.json")) as f:
            report = json.load(f)
        for entry in report["files"]:
            with self.subTest(file=entry["name"]):
                path = os.path.join(self.data, entry["name"])
                self.assertEqual(entry["bytes"], os.path.getsize(path))
                counts = {}
                for o in self.files[entry["name"]]["objects"]:
                    counts[o["classId"]] = counts.get(o["classId"], 0) + 1
                self.assertEqual(sum(entry["objects"].values()), sum(counts.values()))
        self.assertEqual(report["leftOut"], ["Unused"])
        for assembly in report["assemblies"]:
            with open(os.path.join(self.data, "Managed", assembly["name"]), "rb") as f:
                self.assertEqual(assembly["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertIn("vorna-build-data: left out, no level uses it: Unused\n", self.result.stderr)

    def test_the_player_loads_the_second_level_by_name_from_level0(self):
        # Level 0's script loads the level its field names, "Second" (index
        # 1), whose script, stored in level0, says so with its own field. Both
        # levels are read on the loading thread, fields included. The player's GL driver keeps allocations of its own
        # to the end, which the leak checker would count against the run.
        env = dict(ENV)
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        result = subprocess.run([PLAYER, "--data", self.data, "--frames", "4"], env=env, capture_output=True,
                                text=True, errors="replace", timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        self.assertIn('loaded level 1 "Second" ahoy', result.stdout)
        self.assertNotIn("different serialization layout", result.stdout + result.stderr)

    def test_two_runs_give_the_same_bytes(self):
        again = run(["description.json", "Again"], self.s.path)
        self.assertEqual(again.returncode, 0, again.stderr)
        again_folder = os.path.join(self.s.path, "Again")
        self.assertEqual(listing(again_folder), listing(self.data))
        for name in listing(self.data):
            with open(os.path.join(self.data, name), "rb") as a, open(os.path.join(again_folder, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


# --- Placed instances and generated files -----------------------------------

class PlacedInstancesAndGeneratedFiles(unittest.TestCase):
    """An instance's "position" and "euler" replace its prefab root's own, each
    alone; a "files" path under Generated/ is read from the content folder,
    not beside the description."""

    @classmethod
    def setUpClass(cls):
        cls.s = Scratch()
        cls.s.write("Prefabs/crate.json", {"gameObject": "Crate", "position": [1, 2, 3], "euler": [0, 0, 90],
                                           "children": [{"gameObject": "Lid", "position": [0, 1, 0]}]})
        cls.s.write("Generated/notes.bin", b"beside the description")
        cls.s.write("Content/Generated/notes.bin", b"from the content build")
        description = {
            "managers": managers(["Scenes/First.scn"]),
            "levels": [{"objects": [
                {"prefab": "Prefabs/crate.json", "name": "AsIs"},
                {"prefab": "Prefabs/crate.json", "name": "Moved", "position": [5, 0, -1]},
                {"prefab": "Prefabs/crate.json", "name": "Turned", "euler": [0, 90, 0]},
                {"gameObject": "Shelf", "children": [{"prefab": "Prefabs/crate.json", "name": "Both",
                                                      "position": [0, 4, 0], "euler": [90, 0, 0]}]},
            ], "assets": [{"class": "TextAsset", "name": "Notes", "fields": {"m_Name": "Notes"},
                           "files": {"m_Script": "Generated/notes.bin"}}]}],
            "assemblies": [ENGINE],
        }
        cls.result = cls.s.build(description, extra=["--content", "Content"])
        assert cls.result.returncode == 0, cls.result.stderr
        data = os.path.join(cls.s.path, "Data")
        cls.scene = inspect(os.path.join(data, "mainData"))
        cls.assets = inspect(os.path.join(data, "sharedassets0.assets"))

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def transform_of(self, name):
        game_object = by_name(self.scene, GAME_OBJECT, name)
        path_id = game_object["value"]["m_Component"]["Array"][0]["second"]["m_PathID"]
        return [o for o in self.scene["objects"] if o["pathId"] == path_id][0]["value"]

    def test_each_instance_takes_what_it_gives_and_keeps_the_rest(self):
        half = 0.707106769
        cases = [
            ("AsIs", {"x": 1, "y": 2, "z": 3}, {"x": 0, "y": 0, "z": half, "w": half}),
            ("Moved", {"x": 5, "y": 0, "z": -1}, {"x": 0, "y": 0, "z": half, "w": half}),
            ("Turned", {"x": 1, "y": 2, "z": 3}, {"x": 0, "y": half, "z": 0, "w": half}),
            ("Both", {"x": 0, "y": 4, "z": 0}, {"x": half, "y": 0, "z": 0, "w": half}),
        ]
        for name, position, rotation in cases:
            with self.subTest(name=name):
                transform = self.transform_of(name)
                self.assertEqual(transform["m_LocalPosition"], position)
                for axis in "xyzw":
                    self.assertAlmostEqual(transform["m_LocalRotation"][axis], rotation[axis], places=6)
        # The prefab's children keep their own places.
        for lid in [o for o in objects_of(self.scene, TRANSFORM)
                    if o["value"]["m_LocalPosition"] == {"x": 0, "y": 1, "z": 0}]:
            self.assertEqual(lid["value"]["m_LocalRotation"], {"x": 0, "y": 0, "z": 0, "w": 1})
        self.assertEqual(len([o for o in objects_of(self.scene, GAME_OBJECT) if o["value"]["m_Name"] == "Lid"]), 4)

    def test_a_generated_file_comes_from_the_content_folder(self):
        notes = by_name(self.assets, TEXT_ASSET, "Notes")
        self.assertEqual(notes["value"]["m_Script"], "from the content build")

    def test_bad_placements_and_missing_generated_files_are_refused(self):
        cases = [
            ({"prefab": "Prefabs/crate.json", "position": 3}, 'levels[0].objects[0]: field "position": '),
            ({"prefab": "Prefabs/crate.json", "euler": [1, 2]}, 'levels[0].objects[0]: field "euler": '),
            ({"prefab": "Prefabs/crate.json", "scale": [1, 1, 1]}, 'levels[0].objects[0]: unknown key "scale"'),
        ]
        for entry, line in cases:
            with self.subTest(line=line):
                d = {"managers": managers(["Scenes/First.scn"]), "levels": [{"objects": [entry]}],
                     "assemblies": [ENGINE]}
                result = self.s.build(d, out="Refused", extra=["--content", "Content"])
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith("vorna-build-data: " + line), result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.s.path, "Refused")))
        d = {"managers": managers(["Scenes/First.scn"]), "levels": [{"objects": []}], "assemblies": [ENGINE],
             "assets": [{"class": "TextAsset", "name": "Gone", "files": {"m_Script": "Generated/gone.bin"}}]}
        result = self.s.build(d, out="Refused", extra=["--content", "Content"])
        self.assertEqual(result.returncode, 1)
        self.assertIn('no file at "Generated/gone.bin"', result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
