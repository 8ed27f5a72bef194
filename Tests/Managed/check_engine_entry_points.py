#!/usr/bin/env python3
"""The managed members the engine calls by name, checked in the engine
assembly's metadata as monodis reads it.

    check_engine_entry_points.py --monodis MONODIS --assembly VornaEngine.dll

Native code finds these methods by class and name and calls them with fixed
arguments, so a renamed method or a changed parameter list breaks the call
without any compiler noticing. monodis is an independent reader of the
metadata: it does not share the engine's lookups.

Each row gives the class, whether the method is static, its result and its
parameter types in monodis's spelling (parameter names are ignored). Where
the engine's argument fits more than one declaration, the row lists each
(a tuple): an enumeration or a 32-bit integer for the integer the engine
passes, a texture's class or its base class for the object it passes. A row
marked "later" belongs to a part of the assembly still to come: it may be
absent, but once present it must match.
"""
import argparse
import re
import subprocess
import sys

GC = "VornaEngine.SocialPlatforms.GameCenter"
GC_TYPES = {name: "valuetype %s.%s" % (GC, name)
            for name in ("GcUserProfileData", "GcAchievementData", "GcAchievementDescriptionData", "GcScoreData")}
TEXTURE = ("class VornaEngine.Texture2D", "class VornaEngine.Texture")
TYPE = "class [mscorlib]System.Type"
# The queued game-center results carry one 32-bit argument.
FLAG = ("bool", "int32")

# (class, static, result, name, parameter types, later)
ROWS = [
    ("VornaEngine.Application", True, "void", "CallLogCallback",
     ["string", "string", ("valuetype VornaEngine.LogType", "int32")], False),
    ("VornaEngine.SetupCoroutine", True, "object", "InvokeMember", ["object", "string", "object"], False),
    ("VornaEngine.SetupCoroutine", True, "object", "InvokeStatic", [TYPE, "string", "object"], False),
    ("VornaEngine.AttributeHelperEngine", True, "bool", "CheckIsEditorScript", [TYPE], False),
    ("VornaEngine.AttributeHelperEngine", True, TYPE + "[]", "GetRequiredComponents", [TYPE], False),
    ("VornaEngine.StackTraceUtility", True, "string", "ExtractStackTrace", [], False),
    ("VornaEngine.StackTraceUtility", True, "void", "ExtractStringFromExceptionInternal",
     ["object", "[out] string&", "[out] string&"], False),
    ("VornaEngine.StackTraceUtility", True, "string", "PostprocessStacktrace", ["string", "bool"], False),
    ("VornaEngine.StackTraceUtility", True, "void", "SetProjectFolder", ["string"], False),
    ("VornaEngine.UnhandledExceptionHandler", True, "void", "RegisterUECatcher", [], False),
    ("VornaEngine.Display", True, "void", "RecreateDisplayList", ["native int[]"], False),
    ("VornaEngine.Display", True, "void", "FireDisplaysUpdated", [], False),
    ("VornaEngine.Event", True, "void", "Internal_MakeMasterEventCurrent", [], False),
    ("VornaEngine.Font", False, "void", "InvokeFontTextureRebuildCallback_Internal", [], False),
    ("VornaEngine.AudioClip", False, "void", "InvokePCMReaderCallback_Internal", ["float32[]"], False),
    ("VornaEngine.AudioClip", False, "void", "InvokePCMSetPositionCallback_Internal", ["int32"], False),
    # A behaviour's GUI pass.
    ("VornaEngine.GUIUtility", True, "void", "BeginGUI", ["int32", "int32", "int32"], False),
    ("VornaEngine.GUIUtility", True, "void", "EndGUI", ["int32"], False),
    ("VornaEngine.GUIUtility", True, "bool", "EndGUIFromException", ["class [mscorlib]System.Exception"], False),
    # A window's contents, run by the native window manager.
    ("VornaEngine.GUI", True, "void", "CallWindowDelegate",
     ["class VornaEngine.GUI/WindowFunction", "int32", "class VornaEngine.GUISkin", "int32", "float32", "float32",
      "class VornaEngine.GUIStyle"], False),
    # The scripts' mouse events.
    ("VornaEngine.SendMouseEvents", True, "void", "DoSendMouseEvents", ["int32", "int32"], True),
    # The game-center layer's results, which the engine assembly's platform takes.
    (GC + ".GameCenterPlatform", True, "void", "AuthenticateCallbackWrapper", ["int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "ClearFriends", ["int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetFriends", [GC_TYPES["GcUserProfileData"], "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetFriendImage", [TEXTURE, "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "TriggerFriendsCallbackWrapper", ["int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "ClearUsers", ["int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetUser", [GC_TYPES["GcUserProfileData"], "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetUserImage", [TEXTURE, "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "TriggerUsersCallbackWrapper", [], False),
    (GC + ".GameCenterPlatform", True, "void", "ClearAchievementDescriptions", ["int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetAchievementDescription",
     [GC_TYPES["GcAchievementDescriptionData"], "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "SetAchievementDescriptionImage", [TEXTURE, "int32"], False),
    (GC + ".GameCenterPlatform", True, "void", "TriggerAchievementDescriptionCallback", [], False),
    (GC + ".GameCenterPlatform", True, "void", "AchievementCallbackWrapper", [GC_TYPES["GcAchievementData"] + "[]"],
     False),
    (GC + ".GameCenterPlatform", True, "void", "ProgressCallbackWrapper", [FLAG], False),
    (GC + ".GameCenterPlatform", True, "void", "ScoreCallbackWrapper", [FLAG], False),
    (GC + ".GameCenterPlatform", True, "void", "ScoreLoaderCallbackWrapper", [GC_TYPES["GcScoreData"] + "[]"], False),
    (GC + ".GameCenterPlatform", True, "void", "LeaderboardCallbackWrapper", [FLAG], False),
    (GC + ".GameCenterPlatform", True, "void", "TriggerResetAchievementCallback", [FLAG], False),
    (GC + ".GcLeaderboard", False, "void", "SetScores", [GC_TYPES["GcScoreData"] + "[]"], False),
    (GC + ".GcLeaderboard", False, "void", "SetLocalScore", [GC_TYPES["GcScoreData"]], False),
    (GC + ".GcLeaderboard", False, "void", "SetMaxRange", ["unsigned int32"], False),
    (GC + ".GcLeaderboard", False, "void", "SetTitle", ["string"], False),
]

METHOD = re.compile(r"^\d+: (?P<static>instance )?(?:default|vararg) (?P<result>.+?) (?P<name>'[^']+'|\S+) \((?P<params>.*?)\)"
                    r"\s+\(param:")


def parameter_type(text):
    """A parameter without its name: monodis writes "type name"."""
    words = text.strip().split(" ")
    return " ".join(words[:-1]) if len(words) > 1 else words[0]


def read_methods(text):
    """{(class, name): [(static, result, [parameter types])]}"""
    methods = {}
    klass = None
    for line in text.splitlines():
        if line.startswith("########## "):
            klass = line[len("########## "):].strip()
            continue
        match = METHOD.match(line)
        if not match or klass is None:
            continue
        params = match.group("params").strip()
        types = [parameter_type(p) for p in params.split(",")] if params else []
        name = match.group("name").strip("'")
        methods.setdefault((klass, name), []).append((match.group("static") is None, match.group("result"), types))
    return methods


def describe(static, result, types):
    spelled = [" or ".join(t) if isinstance(t, tuple) else t for t in types]
    return "%s%s (%s)" % ("static " if static else "", result, ", ".join(spelled))


def matches(expected, found):
    static, result, types = expected
    found_static, found_result, found_types = found
    if static != found_static or result != found_result or len(types) != len(found_types):
        return False
    return all(f in t if isinstance(t, tuple) else f == t for t, f in zip(types, found_types))


def check(methods):
    failures = []
    for klass, static, result, name, types, later in ROWS:
        found = methods.get((klass, name))
        if not found:
            if not later:
                failures.append("%s::%s is missing" % (klass, name))
            continue
        if not any(matches((static, result, types), f) for f in found):
            failures.append("%s::%s is %s, the engine calls %s" % (
                klass, name, " or ".join(describe(*f) for f in found), describe(static, result, types)))
    return failures


def self_test():
    text = "\n".join([
        "########## VornaEngine.Sample",
        "1: instance default void '.ctor' ()  (param: 1 impl_flags: cil managed )",
        "2: default void Log (string logString, int32 'type', [out] string& text)  (param: 1 impl_flags: cil managed )",
        "3: instance default class [mscorlib]System.Type[] Kinds ()  (param: 4 impl_flags: cil managed )",
    ])
    methods = read_methods(text)
    assert methods[("VornaEngine.Sample", ".ctor")] == [(False, "void", [])], methods
    assert methods[("VornaEngine.Sample", "Log")] == [(True, "void", ["string", "int32", "[out] string&"])], methods
    assert methods[("VornaEngine.Sample", "Kinds")] == [(False, "class [mscorlib]System.Type[]", [])], methods
    assert matches((True, "void", ["string", ("int32", "bool"), "[out] string&"]), methods[("VornaEngine.Sample", "Log")][0])
    assert not matches((True, "void", ["string", "bool", "[out] string&"]), methods[("VornaEngine.Sample", "Log")][0])
    assert not matches((False, "void", ["string", "int32", "[out] string&"]), methods[("VornaEngine.Sample", "Log")][0])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monodis")
    parser.add_argument("--assembly")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    listing = subprocess.run([args.monodis, "--method", args.assembly], check=True, capture_output=True, text=True)
    methods = read_methods(listing.stdout)
    if not methods:
        print("monodis listed no methods of %s" % args.assembly)
        return 1
    failures = check(methods)
    for failure in failures:
        print(failure)
    print("%d entry points checked, %d failed" % (len(ROWS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
