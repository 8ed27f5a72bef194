#!/usr/bin/env python3
"""The game's data folder as the inspector prints it: the level order, the
landscape orientation, the fixed time step and the script assemblies.

With a second data folder (one whose level holds every game script), each
of its script assets names the assembly file its class is compiled into,
as the game's folder layout puts it.

Usage: check_game_settings.py VORNA_INSPECT GAME_DATA_FOLDER [SCRIPTS_DATA_FOLDER GAME_SOURCE_FOLDER]
"""
import pathlib
import re
import json
import subprocess
import sys

# Class ids of the settings read here.
PLAYER_SETTINGS, TIME_MANAGER, MONO_MANAGER, BUILD_SETTINGS, MONO_SCRIPT = 129, 5, 116, 141, 115
LANDSCAPE_LEFT = 3

EXPECTED_LEVELS = ["Scenes/Title.scn", "Scenes/Select.scn", "Scenes/Flight.scn", "Scenes/Vehicle.scn",
                   "Scenes/Harbour.scn", "Scenes/Docks.scn", "Scenes/Pads.scn", "Scenes/Tap.scn"]
# The engine's assembly, the slot the runtime never loads, then the game's.
EXPECTED_ASSEMBLIES = ["VornaEngine.dll", "Placeholder-firstpass.dll", "Assembly-Game-firstpass.dll",
                       "Assembly-Game.dll", "Assembly-VornaScript-firstpass.dll", "Assembly-VornaScript.dll"]


def inspect_objects(inspect, path):
    run = subprocess.run([inspect, "--json", path], capture_output=True, text=True, check=True)
    return json.loads(run.stdout)["objects"]


def check_script_assets(inspect, data, sources, failures, minimum):
    """Each script asset's assembly is the folder its class's source sits in."""
    folder_of = {}
    for path in pathlib.Path(sources).glob("*/**/*.cs"):
        for name in re.findall(r"^public (?:partial )?class (\w+)", path.read_text(encoding="utf-8"), re.M):
            folder_of[name] = path.relative_to(sources).parts[0] + ".dll"
    scripts = [o["value"] for o in inspect_objects(inspect, f"{data}/mainData") if o["classId"] == MONO_SCRIPT]
    game_scripts = [s for s in scripts if s["m_ClassName"] in folder_of]
    if len(game_scripts) < minimum:
        failures.append(f"only {len(game_scripts)} game script assets")
    for script in game_scripts:
        if script["m_AssemblyName"] != folder_of[script["m_ClassName"]]:
            failures.append(f"{script['m_ClassName']}: in {script['m_AssemblyName']}, "
                            f"expected {folder_of[script['m_ClassName']]}")


def main():
    inspect, data = sys.argv[1], sys.argv[2]
    objects = {}
    for entry in inspect_objects(inspect, f"{data}/mainData"):
        objects.setdefault(entry["classId"], entry["value"])
    failures = []
    if len(sys.argv) == 5:
        # The title screen's scripts in the game's folder; every game script
        # in the other.
        check_script_assets(inspect, data, sys.argv[4], failures, 2)
        check_script_assets(inspect, sys.argv[3], sys.argv[4], failures, 80)

    def expect(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}: {actual!r}, expected {expected!r}")

    expect("levels", objects[BUILD_SETTINGS]["levels"]["Array"], EXPECTED_LEVELS)
    expect("orientation", objects[PLAYER_SETTINGS]["defaultScreenOrientation"], LANDSCAPE_LEFT)
    # Printed as the float's shortest decimal of nine digits.
    expect("fixed timestep", round(objects[TIME_MANAGER]["Fixed Timestep"], 7), 0.02)
    expect("assemblies", objects[MONO_MANAGER]["m_AssemblyNames"]["Array"], EXPECTED_ASSEMBLIES)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
