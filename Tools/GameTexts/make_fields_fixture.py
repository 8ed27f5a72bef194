#!/usr/bin/env python3
"""Makes the fields-survive fixture of the game's script classes.

Reads the script classes of Game/*/ (every class deriving from MonoBehaviour
through the game's own bases) and writes:
  - a data description whose level 1 holds one game object per class,
    named after it, whose script sets every scene-set field (public, or
    [SerializeField]) to a value unlike its default: a reference to a prop
    of the field's type, two elements in an array, a named style, each
    field of a record;
  - ExpectedGameFields.cs, the table a managed test compares each field
    with after loading that level: class, field and the value's canonical
    text, which the test forms the same way by reflection.

A field the engine's walk does not keep (static, read-only, private
without the attribute, an unsupported type, a record without
[Serializable]) makes the data builder refuse the level or the test read
another value back.
"""
import argparse
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]

CLASS_RE = re.compile(r"^(\[Serializable\]\s*\n)?public (?:partial )?class (\w+)(?: : (\w+))?", re.M)
# Top-level and nested enumerations alike (a field names a nested one by
# its own name).
ENUM_RE = re.compile(r"^\s*public enum (\w+)\s*\{([^}]*)\}", re.M)
# The engine's enumerations that script fields use, with their values.
ENGINE_ENUMS = {"Space": [0, 1]}
FIELD_RE = re.compile(
    r"^    (\[SerializeField\] )?(public )?(new )?(static )?(readonly )?([\w\[\]<>]+) (\w+)(?:\s*=\s*([^;]*))?;", re.M)

FLOAT_STRUCTS = {
    "Vector2": ["x", "y"], "Vector3": ["x", "y", "z"], "Vector4": ["x", "y", "z", "w"],
    "Quaternion": ["x", "y", "z", "w"], "Color": ["r", "g", "b", "a"], "Rect": ["x", "y", "width", "height"],
}
# The stream names the matrix's elements by row and column; the managed
# struct's fields are mRC too.
MATRIX_ELEMENTS = [(r, c) for r in range(4) for c in range(4)]

# Components on the two prop objects, and assets of the level: what a
# reference field of each type points at.
PROP_COMPONENTS = ["Camera", "GUITexture", "AudioSource", "Light", "Rigidbody", "SpringJoint", "WheelCollider",
                   "CharacterController"]
COMPONENT_FOR = {"Component": "Camera", "Behaviour": "Camera", "GUIElement": "GUITexture"}
ASSET_CLASSES = {"Texture": "Texture2D", "Texture2D": "Texture2D", "AudioClip": "AudioClip", "Material": "Material",
                 "RenderTexture": "RenderTexture", "GUISkin": "GUISkin"}


class Source:
    def __init__(self):
        self.classes = {}  # name -> {"base", "serializable", "fields": [(name, type, init, flags)]}
        self.enums = dict(ENGINE_ENUMS)  # name -> [values]

    def read(self, text):
        for match in ENUM_RE.finditer(text):
            values = [int(v) for v in re.findall(r"=\s*(-?\d+)", match.group(2))]
            self.enums[match.group(1)] = values
        matches = list(CLASS_RE.finditer(text))
        for index, match in enumerate(matches):
            end = matches[index + 1].start() if index + 1 < len(matches) else len(text)
            body = text[match.end():end]
            body = body[:body.find("\n}") + 1] if "\n}" in body else body
            fields = []
            for field in FIELD_RE.finditer(body):
                attribute, public, _, static, readonly, type_name, name, init = field.groups()
                # A public static is a class's shared state, not a scene
                # setting; one marked [SerializeField] is a mistake the
                # builder's refusal shows.
                fields.append({"name": name, "type": type_name, "init": (init or "").strip(),
                               "selected": bool(attribute or (public and not static)), "static": bool(static),
                               "readonly": bool(readonly)})
            # A partial class's halves add up.
            known = self.classes.setdefault(match.group(2), {"base": None, "serializable": False, "fields": []})
            known["base"] = known["base"] or match.group(3)
            known["serializable"] = known["serializable"] or bool(match.group(1))
            known["fields"] += fields

    def is_behaviour(self, name):
        seen = set()
        while name in self.classes and name not in seen:
            seen.add(name)
            name = self.classes[name]["base"]
        return name == "MonoBehaviour"

    def chain_fields(self, name):
        chain = []
        while name in self.classes:
            chain.append(name)
            name = self.classes[name]["base"]
        fields = []
        for klass in reversed(chain):
            fields += [f for f in self.classes[klass]["fields"] if f["selected"]]
        return fields


def fmt(value):
    # Values are quarters below 2^20: their shortest text is the same in
    # C# ("R") and Python.
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


class Maker:
    def __init__(self, source):
        self.source = source
        self.counter = 0
        self.assets = {}
        self.skipped = []

    def next_float(self):
        self.counter += 1
        return self.counter + 0.25

    def next_int(self):
        self.counter += 1
        return 100 + self.counter

    def asset(self, asset_class, index):
        name = f"{asset_class.lower()}{index}"
        if name not in self.assets:
            if asset_class == "GUISkin":
                self.assets[name] = {"script": "VornaEngine.GUISkin", "name": name, "fields": {"m_Name": name}}
            elif asset_class == "Texture2D":
                self.assets[name] = {"class": "Texture2D", "name": name,
                                     "fields": {"m_Name": name, "m_Width": 1, "m_Height": 1,
                                                "m_CompleteImageSize": 1, "m_TextureFormat": 1, "m_ImageCount": 1,
                                                "m_TextureDimension": 2, "image data": [0]}}
            else:
                self.assets[name] = {"class": asset_class, "name": name, "fields": {"m_Name": name}}
        return name

    def reference(self, type_name, index):
        """(description value, canonical text) of a reference of this type."""
        prop = f"Prop{index}"
        if type_name in ("GameObject", "Object"):
            return prop, f"GameObject:{prop}"
        if type_name == "Transform":
            return f"{prop}#Transform", f"Transform:{prop}"
        if type_name in PROP_COMPONENTS or type_name in COMPONENT_FOR:
            component = COMPONENT_FOR.get(type_name, type_name)
            return f"{prop}#{component}", f"{component}:{prop}"
        if type_name in ASSET_CLASSES:
            asset_class = ASSET_CLASSES[type_name]
            name = self.asset(asset_class, index)
            return name, f"{asset_class}:{name}"
        if self.source.is_behaviour(type_name):
            holder = f"{type_name}{index}" if index > 1 else type_name
            return f"{holder}#{type_name}", f"{type_name}:{holder}"
        return None

    def value(self, field_type, init):
        """(description value, canonical text), or None for a type left out."""
        if field_type.endswith("[]"):
            element = field_type[:-2]
            items = [self.element(element, i) for i in (1, 2)]
            if any(item is None for item in items):
                return None
            return [i[0] for i in items], "[" + ",".join(i[1] for i in items) + "]"
        return self.element(field_type, 1, init)

    def element(self, field_type, index, init=""):
        if field_type == "int":
            v = self.next_int()
            return v, str(v)
        if field_type == "float":
            v = self.next_float()
            return v, fmt(v)
        if field_type == "bool":
            v = init != "false" and init != ""
            # The walk stores a flag as one byte.
            return (0 if v else 1), ("false" if v else "true")
        if field_type == "string":
            self.counter += 1
            v = f"text{self.counter}"
            return v, "s:" + v
        if field_type in FLOAT_STRUCTS:
            names = FLOAT_STRUCTS[field_type]
            values = {n: self.next_float() for n in names}
            return values, "{" + ",".join(f"{n}={fmt(values[n])}" for n in sorted(names)) + "}"
        if field_type == "Matrix4x4":
            values = {f"e{r}{c}": self.next_float() for r, c in MATRIX_ELEMENTS}
            canon = {f"m{r}{c}": values[f"e{r}{c}"] for r, c in MATRIX_ELEMENTS}
            return values, "{" + ",".join(f"{n}={fmt(canon[n])}" for n in sorted(canon)) + "}"
        if field_type == "LayerMask":
            v = self.next_int()
            return {"m_Bits": v}, "{value=" + str(v) + "}"
        if field_type == "AnimationCurve":
            # Three keys in time order, unlike any default curve's; the
            # canonical text is the keys' fields by name.
            keys = [{n: self.next_float() for n in ("time", "value", "inSlope", "outSlope")} for _ in range(3)]
            canon = ",".join("{" + ",".join(f"{n}={fmt(k[n])}" for n in sorted(k)) + "}" for k in keys)
            return {"m_Curve": keys, "m_PreInfinity": 1, "m_PostInfinity": 0}, "curve:[" + canon + "]"
        if field_type == "GUIStyle":
            self.counter += 1
            name = f"style{self.counter}"
            return {"m_Name": name}, "style:" + name
        if field_type in self.source.enums:
            members = self.source.enums[field_type]
            default = 0
            match = re.match(r"\w+\.(\w+)", init)
            if match:
                body = open_enum_default(self.source, field_type, match.group(1))
                default = body if body is not None else 0
            v = next(m for m in members if m != default)
            return v, str(v)
        reference = self.reference(field_type, index)
        if reference:
            return reference
        record = self.source.classes.get(field_type)
        if record is not None and not self.source.is_behaviour(field_type):
            values, canon = {}, {}
            for field in self.source.chain_fields(field_type):
                made = self.value(field["type"], field["init"])
                if made is None:
                    continue
                values[field["name"]], canon[field["name"]] = made
            return values, "{" + ",".join(f"{n}={canon[n]}" for n in sorted(canon)) + "}"
        return None


def _fields_of(self, owner, record, prefix, expected):
    """The description of record's fields; a row per field, a record field
    by its dotted path, so that a failure names the field."""
    values = {}
    for field in self.source.chain_fields(record):
        path = prefix + field["name"]
        nested = self.source.classes.get(field["type"])
        if nested is not None and not self.source.is_behaviour(field["type"]):
            values[field["name"]] = self.fields_of(owner, field["type"], path + ".", expected)
            continue
        made = self.value(field["type"], field["init"])
        if made is None:
            self.skipped.append(f"{owner}.{path} ({field['type']})")
            continue
        values[field["name"]] = made[0]
        expected.append((owner, path, made[1]))
    return values


Maker.fields_of = _fields_of


def open_enum_default(source, enum_name, member):
    text = ENUM_SOURCES.get(enum_name, "")
    match = re.search(rf"\b{member}\s*=\s*(-?\d+)", text)
    return int(match.group(1)) if match else None


ENUM_SOURCES = {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", type=pathlib.Path, default=ROOT / "Game")
    parser.add_argument("--managers", type=pathlib.Path, required=True, help="a description holding the managers")
    parser.add_argument("--assembly", action="append", default=[], help="an assembly file of the data folder")
    parser.add_argument("--out-description", type=pathlib.Path, required=True)
    parser.add_argument("--out-expected", type=pathlib.Path, required=True)
    parser.add_argument("--constants", type=pathlib.Path, default=ROOT / "Content" / "Constants.json")
    args = parser.parse_args()

    source = Source()
    for path in sorted(args.game.glob("*/**/*.cs")):
        text = path.read_text(encoding="utf-8")
        for match in ENUM_RE.finditer(text):
            ENUM_SOURCES[match.group(1)] = match.group(2)
        source.read(text)

    maker = Maker(source)
    objects = []
    for index in (1, 2):
        objects.append({"gameObject": f"Prop{index}", "components": [{"class": c} for c in PROP_COMPONENTS]})
    expected = []
    behaviours = sorted(name for name in source.classes if source.is_behaviour(name))
    for klass in behaviours:
        fields = maker.fields_of(klass, klass, "", expected)
        objects.append({"gameObject": klass, "components": [{"script": klass, "fields": fields}]})
        # A second holder of each behaviour type, for arrays of that type.
        objects.append({"gameObject": f"{klass}2", "components": [{"script": klass}]})

    description = json.loads(re.sub(r"^\s*//.*$", "", args.managers.read_text(encoding="utf-8"), flags=re.M))
    description["levels"] = [{"objects": []}, {"objects": objects, "assets": list(maker.assets.values())}]
    description["assemblies"] = args.assembly
    args.out_description.write_text(json.dumps(description, indent=1) + "\n", encoding="utf-8")

    lines = ["// Generated by Tools/GameTexts/make_fields_fixture.py; do not edit.",
             "namespace VornaEngine.Tests", "{", "    static class ExpectedGameFields", "    {",
             "        // Class, field and the canonical text of the value the fixture gave it.",
             "        public static readonly string[] Rows = {"]
    for klass, field, canon in expected:
        lines.append(f"            {json.dumps(klass)}, {json.dumps(field)}, {json.dumps(canon)},")
    lines += ["        };", "        // Behaviour classes of the fixture level, one game object each.",
              "        public static readonly string[] Classes = {"]
    lines += [f"            {json.dumps(k)}," for k in behaviours]
    lines += ["        };", "        // Fields whose type the fixture cannot give a value.",
              "        public static readonly string[] Skipped = {"]
    lines += [f"            {json.dumps(s)}," for s in maker.skipped]
    # The texts, for the managed checks: each assembly's GameTexts carries
    # them, and a name that reaches a method names one of its receiver.
    constants = json.loads(args.constants.read_text(encoding="utf-8"))
    files = {a["key"]: a["file"][:-4] for a in constants["assemblies"]}
    lines += ["        };", "        // Assembly, constant name and text of every generated text.",
              "        public static readonly string[] Texts = {"]
    for entry in constants["texts"]:
        for key in entry["in"]:
            lines.append(f"            {json.dumps(files[key])}, {json.dumps(entry['name'])}, {json.dumps(entry['text'])},")
    lines += ["        };", "        // A name that reaches a method and the class that receives it.",
              "        public static readonly string[] Receivers = {"]
    for entry in constants["texts"]:
        if entry.get("receiver"):
            lines.append(f"            {json.dumps(entry['text'])}, {json.dumps(entry['receiver'])},")
    lines += ["        };", "    }", "}"]
    args.out_expected.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
