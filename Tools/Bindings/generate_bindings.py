#!/usr/bin/python3
"""Generates the engine's internal-call glue from the binding tables, Runtime/Bindings/Tables/*.table.

    generate_bindings.py            write the generated files
    generate_bindings.py --check    exit 1 (naming the stale files) unless they are current
    generate_bindings.py --self-test  checks the row rules on rows of its own

Writes, for each table <Group>.table:
  Runtime/Bindings/Generated/<Group>Handlers.h   one declaration per handler
  Runtime/Bindings/Generated/<Group>Calls.inc    the registrar's (name, thunk) entries
  Managed/VornaEngine/Generated/<Group>.cs       the managed `extern` declarations, as
                                                 partial classes of the engine assembly
and the two files that gather them: Runtime/Bindings/BindingHandlers.h and
Runtime/Bindings/InternalCallTable.inc. One table per group of bindings keeps
the groups' generated files apart, so that they change only with their own rows.

The outputs are checked in, so that building needs no Python and a change of
the table shows in review as a change of every side; the test suite runs the
check. A handler's declaration comes from the same row as its managed
declaration, so a definition that disagrees with the table does not compile.
"""
import glob
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TABLES = os.path.join(ROOT, "Runtime", "Bindings", "Tables")
GENERATED = os.path.join(ROOT, "Runtime", "Bindings", "Generated")
HANDLERS = os.path.join(ROOT, "Runtime", "Bindings", "BindingHandlers.h")
ENTRIES = os.path.join(ROOT, "Runtime", "Bindings", "InternalCallTable.inc")
MANAGED = os.path.join(ROOT, "Managed", "VornaEngine", "Generated")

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
# cross by address (ref, out); a result of at most MAX_RETURNED_BYTES is
# returned by value. A table adds its own with a line
# "value <managed name> <native type> <size>".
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

# Enumerations by their managed name: the native integer they cross as. A
# table adds its own with a line "enum <managed name> <managed integer type>".
ENUMS = {}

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
    if managed in ENUMS:
        return SCALARS[ENUMS[managed]]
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
        if self.result in VALUE_TYPES and VALUE_TYPES[self.result][1] > MAX_RETURNED_BYTES:
            out = Parameter("out %s value" % self.result, where)
            self.parameters.append(out)
            self.result = "void"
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

    def native_result(self):
        if self.result in VALUE_TYPES:
            return VALUE_TYPES[self.result][0]
        return native_type(self.result)

    def native_declaration(self):
        parameters = ([] if self.static else ["MonoObject* self"]) + [p.native() for p in self.parameters]
        return "%s %s(%s);" % (self.native_result(), self.handler, ", ".join(parameters))

    def value_types(self):
        used = {VALUE_TYPES[p.type][0] for p in self.parameters if p.modifier}
        if self.result in VALUE_TYPES:
            used.add(VALUE_TYPES[self.result][0])
        return used


def split_parameters(text):
    text = text.strip()
    return [part for part in text.split(",")] if text else []


def read_value_types(paths):
    """The value types the tables add; a type declared twice must agree."""
    declared = {}
    for path in paths:
        with open(path, encoding="utf-8") as table:
            for number, line in enumerate(table, 1):
                where = "%s:%d" % (os.path.relpath(path, ROOT), number)
                words = line.split()
                if words and words[0] == "enum":
                    if len(words) != 3 or words[2] not in ("byte", "sbyte", "short", "ushort", "int", "uint", "long", "ulong"):
                        raise TableError("%s: an enum line names the managed type and an integer type" % where)
                    if ENUMS.get(words[1], words[2]) != words[2]:
                        raise TableError("%s: %s is already declared as %s" % (where, words[1], ENUMS[words[1]]))
                    ENUMS[words[1]] = words[2]
                    continue
                if not words or words[0] != "value":
                    continue
                if len(words) != 4 or not words[3].isdigit():
                    raise TableError("%s: a value line names the managed type, the native type and the size" % where)
                entry = (words[2], int(words[3]))
                known = VALUE_TYPES.get(words[1]) or declared.get(words[1])
                if known and known != entry:
                    raise TableError("%s: %s is already declared as %s, %d bytes" % (where, words[1], known[0], known[1]))
                declared[words[1]] = entry
    VALUE_TYPES.update(declared)


def read_table(path):
    rows, types = [], {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            where = "%s:%d" % (os.path.relpath(path, ROOT), number)
            line = line.strip()
            if not line or line.startswith("#") or line.startswith("value ") or line.startswith("enum "):
                continue
            if line.startswith("type "):
                words = line.split()
                if len(words) < 4 or "partial" not in words:
                    raise TableError("%s: a type line names the class and a partial declaration" % where)
                types[words[1]] = " ".join(words[2:])
                continue
            rows.append(Row([field.strip() for field in line.split("|")], where))
    return rows, types


def read_tables():
    """Every table, in name order: [(group, rows, types)]."""
    paths = sorted(glob.glob(os.path.join(TABLES, "*.table")))
    read_value_types(paths)
    tables, seen, typed = [], {}, {}
    for path in paths:
        group = os.path.splitext(os.path.basename(path))[0]
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", group):
            raise TableError("%s: a table's name is one word" % os.path.relpath(path, ROOT))
        rows, types = read_table(path)
        for row in rows:
            if row.name in seen:
                raise TableError("%s is listed twice (%s and %s)" % (row.name, seen[row.name], group))
            seen[row.name] = group
        for klass, declaration in types.items():
            if typed.get(klass, declaration) != declaration:
                raise TableError("%s: the type line of %s disagrees with another table's" % (group, klass))
            typed[klass] = declaration
        tables.append((group, rows, types))
    # A class whose rows lie in several tables is declared alike in each.
    for group, rows, types in tables:
        for row in rows:
            if row.klass in typed:
                types.setdefault(row.klass, typed[row.klass])
    return tables


def header_note(group):
    return ("Generated by Tools/Bindings/generate_bindings.py from Runtime/Bindings/Tables/%s.table; do not edit."
            % group)


GATHER_NOTE = "Generated by Tools/Bindings/generate_bindings.py from Runtime/Bindings/Tables; do not edit."


def handlers_text(rows, group):
    lines = [
        "#pragma once",
        "// " + header_note(group),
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
    used = sorted(set().union(*[row.value_types() for row in rows]))
    for native in used:
        lines.append("struct %s;" % native)
    klass = None
    for row in rows:
        if row.klass != klass:
            klass = row.klass
            lines += ["", "// " + klass]
        lines.append(row.native_declaration())
    return "\n".join(lines) + "\n"


def entries_text(rows, group):
    lines = ["// " + header_note(group), "// The registrar's entries, in table order."]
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


def managed_text(rows, types, group):
    lines = [
        "// " + header_note(group),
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
    small = Row(["VornaEngine.Input", "get_mouseScrollDelta", "static", "Vector2", "", "public"], "test")
    assert small.native_declaration() == "Vector2f Input_get_mouseScrollDelta();", "small result by value"
    ENUMS.setdefault("SelfTestFlags", "int")
    flags = Row(["VornaEngine.Object", "set_selfTestFlags", "instance", "void", "SelfTestFlags value", "public"], "test")
    assert flags.native_declaration() == "void Object_set_selfTestFlags(MonoObject* self, int32_t value);", "enum"
    constructor = Row(["VornaEngine.MonoBehaviour", ".ctor", "instance", "void", "", "public"], "test")
    assert constructor.handler == "MonoBehaviour_ctor"
    for bad in (["VornaEngine.A", "M", "instance", "void", "Vector3 v", "public"],   # value type by value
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
        tables = read_tables()
    except TableError as error:
        print("generate_bindings: %s" % error, file=sys.stderr)
        return 2
    outputs = {}
    for group, rows, types in tables:
        outputs[os.path.join(GENERATED, group + "Handlers.h")] = handlers_text(rows, group)
        outputs[os.path.join(GENERATED, group + "Calls.inc")] = entries_text(rows, group)
        outputs[os.path.join(MANAGED, group + ".cs")] = managed_text(rows, types, group)
    groups = [group for group, _, _ in tables]
    outputs[HANDLERS] = "\n".join(
        ["#pragma once", "// " + GATHER_NOTE, "// The handlers of every binding table."] +
        ['#include "Runtime/Bindings/Generated/%sHandlers.h"' % group for group in groups]) + "\n"
    outputs[ENTRIES] = "\n".join(
        ["// " + GATHER_NOTE, "// The registrar's entries of every binding table, table by table."] +
        ['#include "Runtime/Bindings/Generated/%sCalls.inc"' % group for group in groups]) + "\n"
    # A generated file whose table is gone is stale as well.
    for folder, pattern in ((GENERATED, "*"), (MANAGED, "*.cs")):
        for path in glob.glob(os.path.join(folder, pattern)):
            if path not in outputs:
                outputs[path] = None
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
        elif text is None:
            os.remove(path)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
    if stale:
        print("generate_bindings: out of date, run Tools/Bindings/generate_bindings.py: %s" % ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
