#!/usr/bin/python3
"""Generates the engine's internal-call glue from Runtime/Bindings/InternalCalls.table.

    generate_bindings.py            write the generated files
    generate_bindings.py --check    exit 1 (naming the stale files) unless they are current
    generate_bindings.py --self-test  checks the row rules on rows of its own

Writes:
  Runtime/Bindings/BindingHandlers.h          one declaration per handler
  Runtime/Bindings/InternalCallTable.inc      the registrar's (name, thunk) entries
  Tests/Fixtures/Managed/VornaEngine/InternalCalls.cs
                                              the managed `extern` declarations, as
                                              partial classes of the engine assembly

The outputs are checked in, so that building needs no Python and a change of
the table shows in review as a change of every side; the test suite runs the
check. A handler's declaration comes from the same row as its managed
declaration, so a definition that disagrees with the table does not compile.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TABLE = os.path.join(ROOT, "Runtime", "Bindings", "InternalCalls.table")
HANDLERS = os.path.join(ROOT, "Runtime", "Bindings", "BindingHandlers.h")
ENTRIES = os.path.join(ROOT, "Runtime", "Bindings", "InternalCallTable.inc")
MANAGED = os.path.join(ROOT, "Tests", "Fixtures", "Managed", "VornaEngine", "InternalCalls.cs")

# Managed scalar -> native type. A managed bool crosses as one byte and a char
# as one UTF-16 unit.
SCALARS = {
    "void": "void",
    "bool": "ScriptingBool",
    "char": "uint16_t",
    "byte": "uint8_t",
    "sbyte": "int8_t",
    "short": "int16_t",
    "ushort": "uint16_t",
    "int": "int32_t",
    "uint": "uint32_t",
    "long": "int64_t",
    "ulong": "uint64_t",
    "float": "float",
    "double": "double",
    "IntPtr": "void*",
    "string": "MonoString*",
}

# Value types by their managed name: native type and size in bytes. They
# cross by address (ref, out) only.
VALUE_TYPES = {
    "Vector2": ("Vector2f", 8),
    "Vector3": ("Vector3f", 12),
    "Vector4": ("Vector4f", 16),
    "Quaternion": ("Quaternionf", 16),
    "Color": ("ColorRGBAf", 16),
    "Color32": ("ColorRGBA32", 4),
    "Rect": ("Rectf", 16),
    "Bounds": ("AABB", 24),
    "Matrix4x4": ("Matrix4x4f", 64),
}

# The widest value a handler may return in registers; a value type above it
# leaves through a trailing out parameter.
MAX_RETURNED_BYTES = 8


class TableError(Exception):
    pass


class Parameter:
    def __init__(self, text, where):
        text = text.strip()
        default = None
        if "=" in text:
            text, default = [part.strip() for part in text.split("=", 1)]
        words = text.split()
        modifier = None
        if words and words[0] in ("ref", "out"):
            modifier = words.pop(0)
        if len(words) != 2:
            raise TableError("%s: cannot read parameter '%s'" % (where, text))
        self.modifier, self.type, self.name, self.default = modifier, words[0], words[1], default
        if self.modifier and self.type not in VALUE_TYPES:
            raise TableError("%s: %s %s: only value types cross by address" % (where, self.modifier, self.type))
        if not self.modifier and self.type in VALUE_TYPES:
            raise TableError("%s: value type %s must cross by ref or out" % (where, self.type))

    def native(self):
        if self.modifier:
            return "%s* %s" % (VALUE_TYPES[self.type][0], self.name)
        return "%s %s" % (native_type(self.type), self.name)

    def managed(self):
        text = "%s %s" % (self.type, self.name)
        if self.modifier:
            text = self.modifier + " " + text
        if self.default is not None:
            text += " = " + self.default
        return text


def native_type(managed):
    if managed.endswith("[]"):
        return "MonoArray*"
    if managed in SCALARS:
        return SCALARS[managed]
    if managed in VALUE_TYPES:
        raise TableError("value type %s is never passed by value" % managed)
    # Engine objects, System.Object, System.Type and every other reference.
    return "MonoObject*"


class Row:
    def __init__(self, fields, where):
        if len(fields) != 6:
            raise TableError("%s: a row has six fields, this one %d" % (where, len(fields)))
        self.klass, self.method, kind, self.result, parameters, self.access = fields
        if kind not in ("static", "instance"):
            raise TableError("%s: '%s' is neither static nor instance" % (where, kind))
        if not self.klass.startswith("VornaEngine"):
            raise TableError("%s: %s is outside the VornaEngine namespace" % (where, self.klass))
        self.static = kind == "static"
        self.parameters = [Parameter(p, where) for p in split_parameters(parameters)]
        if self.result in VALUE_TYPES:
            if VALUE_TYPES[self.result][1] > MAX_RETURNED_BYTES:
                out = Parameter("out %s value" % self.result, where)
                self.parameters.append(out)
                self.result = "void"
            else:
                raise TableError("%s: small value-type results are not supported yet" % where)
        self.name = self.klass + "::" + self.method
        self.handler = self.klass.rsplit(".", 1)[1] + "_" + self.method.replace(".", "")
        self.property = None
        match = re.fullmatch(r"(get|set)_(\w+)", self.method)
        if match:
            self.property = (match.group(1), match.group(2))
            if match.group(1) == "get" and self.parameters:
                raise TableError("%s: a getter takes no parameters" % where)
            if match.group(1) == "set" and (len(self.parameters) != 1 or self.result != "void"):
                raise TableError("%s: a setter takes one value and returns nothing" % where)

    def native_declaration(self):
        parameters = ([] if self.static else ["MonoObject* self"]) + [p.native() for p in self.parameters]
        return "%s %s(%s);" % (native_type(self.result), self.handler, ", ".join(parameters))


def split_parameters(text):
    text = text.strip()
    return [part for part in text.split(",")] if text else []


def read_table(path):
    rows, types = [], {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            where = "%s:%d" % (os.path.relpath(path, ROOT), number)
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("type "):
                words = line.split()
                if len(words) < 4 or "partial" not in words:
                    raise TableError("%s: a type line names the class and a partial declaration" % where)
                types[words[1]] = " ".join(words[2:])
                continue
            rows.append(Row([field.strip() for field in line.split("|")], where))
    seen = set()
    for row in rows:
        if row.name in seen:
            raise TableError("%s is listed twice" % row.name)
        seen.add(row.name)
    return rows, types


HEADER_NOTE = "Generated by Tools/Bindings/generate_bindings.py from Runtime/Bindings/InternalCalls.table; do not edit."


def handlers_text(rows):
    lines = [
        "#pragma once",
        "// " + HEADER_NOTE,
        "//",
        "// One handler per managed internal call, with the parameters the runtime",
        "// passes: `self` first for an instance method, then the managed",
        "// parameters in order; value types by address.",
        "#include <cstdint>",
        "",
        "#include <mono/metadata/object-forward.h>",
        "",
        "typedef struct _MonoString MonoString;",
        "typedef struct _MonoArray MonoArray;",
        "/// A managed bool: one byte, true when not 0.",
        "using ScriptingBool = uint8_t;",
    ]
    used = sorted({VALUE_TYPES[p.type][0] for row in rows for p in row.parameters if p.modifier})
    for native in used:
        lines.append("struct %s;" % native)
    klass = None
    for row in rows:
        if row.klass != klass:
            klass = row.klass
            lines += ["", "// " + klass]
        lines.append(row.native_declaration())
    return "\n".join(lines) + "\n"


def entries_text(rows):
    lines = ["// " + HEADER_NOTE, "// The registrar's entries, in table order."]
    for row in rows:
        lines.append('VORNA_INTERNAL_CALL("%s", %s)' % (row.name, row.handler))
    return "\n".join(lines) + "\n"


ICALL = "[MethodImpl(MethodImplOptions.InternalCall)]"


def managed_class_text(klass, declaration, rows):
    short = klass.rsplit(".", 1)[1]
    body = []
    properties = {}
    order = []
    for row in rows:
        if row.property:
            key = row.property[1]
            if key not in properties:
                properties[key] = {}
                order.append(("property", key))
            properties[key][row.property[0]] = row
        else:
            order.append(("method", row))
    for kind, item in order:
        if kind == "property":
            accessors = properties[item]
            first = accessors.get("get") or accessors.get("set")
            value_type = accessors["get"].result if "get" in accessors else accessors["set"].parameters[0].type
            static = "static " if first.static else ""
            body.append("        %s %sextern %s %s" % (first.access, static, value_type, item))
            body.append("        {")
            for accessor in ("get", "set"):
                if accessor in accessors:
                    body.append("            %s %s;" % (ICALL, accessor))
            body.append("        }")
        else:
            row = item
            static = "static " if row.static else ""
            parameters = ", ".join(p.managed() for p in row.parameters)
            body.append("        " + ICALL)
            if row.method == ".ctor":
                body.append("        %s extern %s(%s);" % (row.access, short, parameters))
            else:
                body.append("        %s %sextern %s %s(%s);" % (row.access, static, row.result, row.method, parameters))
        body.append("")
    if body:
        body.pop()
    return ["    %s %s" % (declaration, short), "    {"] + body + ["    }"]


def managed_text(rows, types):
    lines = [
        "// " + HEADER_NOTE,
        "using System;",
        "using System.Runtime.CompilerServices;",
    ]
    by_namespace = {}
    class_order = []
    for row in rows:
        if row.klass not in class_order:
            class_order.append(row.klass)
    for klass in class_order:
        by_namespace.setdefault(klass.rsplit(".", 1)[0], []).append(klass)
    for namespace, classes in by_namespace.items():
        lines += ["", "namespace " + namespace, "{"]
        for index, klass in enumerate(classes):
            if index:
                lines.append("")
            declaration = types.get(klass, "public partial class")
            lines += managed_class_text(klass, declaration, [r for r in rows if r.klass == klass])
        lines.append("}")
    return "\n".join(lines) + "\n"


def self_test():
    """The rules a row must follow, on rows made up here."""
    wide = Row(["VornaEngine.GUI", "INTERNAL_get_area", "instance", "Rect", "", "private"], "test")
    assert wide.result == "void" and [p.managed() for p in wide.parameters] == ["out Rect value"], "wide result"
    assert wide.native_declaration() == "void GUI_INTERNAL_get_area(MonoObject* self, Rectf* value);"
    flag = Row(["VornaEngine.Behaviour", "set_enabled", "instance", "void", "bool value", "public"], "test")
    assert flag.native_declaration() == "void Behaviour_set_enabled(MonoObject* self, ScriptingBool value);"
    letter = Row(["VornaEngine.Event", "get_character", "instance", "char", "", "public"], "test")
    assert letter.native_declaration() == "uint16_t Event_get_character(MonoObject* self);"
    moved = Row(["VornaEngine.Object", "INTERNAL_CALL_Move", "static", "Object", "Object o, ref Vector3 by", "private"],
                "test")
    assert moved.native_declaration() == "MonoObject* Object_INTERNAL_CALL_Move(MonoObject* o, Vector3f* by);"
    assert moved.handler == "Object_INTERNAL_CALL_Move"
    constructor = Row(["VornaEngine.MonoBehaviour", ".ctor", "instance", "void", "", "public"], "test")
    assert constructor.handler == "MonoBehaviour_ctor"
    for bad in (["VornaEngine.A", "M", "instance", "void", "Vector3 v", "public"],   # value type by value
                ["VornaEngine.A", "M", "instance", "Vector2", "", "public"],       # small value result
                ["VornaEngine.A", "set_x", "instance", "int", "int v", "public"],  # setter with a result
                ["Other.A", "M", "static", "void", "", "public"],                  # outside the namespace
                ["VornaEngine.A", "M", "sometimes", "void", "", "public"]):
        try:
            Row(bad, "test")
        except TableError:
            continue
        raise AssertionError("accepted %s" % bad)
    return 0


def main(argv):
    if "--self-test" in argv[1:]:
        return self_test()
    check = "--check" in argv[1:]
    try:
        rows, types = read_table(TABLE)
    except TableError as error:
        print("generate_bindings: %s" % error, file=sys.stderr)
        return 2
    outputs = {HANDLERS: handlers_text(rows), ENTRIES: entries_text(rows), MANAGED: managed_text(rows, types)}
    stale = []
    for path, text in outputs.items():
        current = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as existing:
                current = existing.read()
        if current == text:
            continue
        if check:
            stale.append(os.path.relpath(path, ROOT))
        else:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
    if stale:
        print("generate_bindings: out of date, run Tools/Bindings/generate_bindings.py: %s" % ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
