#!/usr/bin/env python3
"""Every internal call of the engine assembly, as monodis reads its metadata,
against the native handler registered for it.

    check_extern_signatures.py --monodis MONODIS --assembly VornaEngine.dll --root REPOSITORY
    check_extern_signatures.py --self-test

An enumeration or a value type passed by value arrives in registers as its
bits; a handler that declares it MonoObject* reads those bits as an address.
A value type by reference arrives as an address of its bytes, never as an
object. The handlers' declarations come from the generated *Handlers.h
files, and the registered name of each from the *Calls.inc files beside
them. A call without a generated handler is not checked here.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

METHOD = re.compile(r"^\d+: (?P<instance>instance )?(?:default|vararg) (?P<result>.+?) (?P<name>'[^']+'|\S+) "
                    r"\((?P<params>.*?)\)\s+\(param:.*internalcall")
ENTRY = re.compile(r'VORNA_(?:RAW_)?INTERNAL_CALL\("(?P<name>[^"]+)", (?P<handler>\w+)\)')
DECLARATION = re.compile(r"^(?P<result>[\w:* ]+?)\s*\b(?P<handler>\w+)\((?P<params>[^)]*)\)(?: noexcept)?;$")
OBJECTS = ("MonoObject*", "MonoString*", "MonoArray*")


def managed_type(text):
    # "[out] valuetype X& 'value'": the direction mark is not part of the type.
    words = [w for w in text.strip().split(" ") if w not in ("[out]", "[in]")]
    return " ".join(words[:-1]) if len(words) > 1 else words[0]


def native_type(text):
    text = text.strip()
    # "MonoObject* self" or "int32_t value": drop the name.
    match = re.match(r"^(.*?[\w*])\s+\w+$", text)
    return (match.group(1) if match else text).replace(" *", "*").strip()


def read_calls(listing):
    """{registered name: (instance, result, [parameter types])}"""
    calls = {}
    klass = None
    for line in listing.splitlines():
        if line.startswith("########## "):
            klass = line[len("########## "):].strip()
            continue
        match = METHOD.match(line)
        if not match or klass is None:
            continue
        params = match.group("params").strip()
        types = [managed_type(p) for p in params.split(",")] if params else []
        name = "%s::%s" % (klass, match.group("name").strip("'"))
        calls[name] = (match.group("instance") is not None, match.group("result"), types)
    return calls


def read_handlers(texts):
    """{registered name: (result, [native parameter types])} from handler headers and call lists."""
    declarations, entries = {}, {}
    for text in texts:
        for line in text.splitlines():
            entry = ENTRY.search(line)
            if entry:
                entries[entry.group("name")] = entry.group("handler")
                continue
            declaration = DECLARATION.match(line.strip())
            if declaration and not line.startswith(("#", "//", "typedef", "using")):
                params = declaration.group("params").strip()
                types = [native_type(p) for p in params.split(",")] if params else []
                declarations[declaration.group("handler")] = (declaration.group("result").strip(), types)
    return {name: declarations[handler] for name, handler in entries.items() if handler in declarations}


def crossing_fault(managed, native):
    """Why this managed type cannot arrive as this native type, or None."""
    if managed.endswith("[]"):
        return None if native == "MonoArray*" else "is an array"
    if managed.startswith("valuetype ") and managed.endswith("&"):
        return None if native.endswith("*") and native not in OBJECTS else "crosses by address"
    if managed.startswith("valuetype "):
        return "crosses as an object" if native in OBJECTS or native.endswith("*") else None
    return None


def check(calls, handlers):
    failures = []
    for name, (instance, result, types) in sorted(calls.items()):
        handler = handlers.get(name)
        if handler is None:
            continue
        native_result, native_types = handler
        if instance:
            native_types = native_types[1:]
        if len(native_types) < len(types):
            failures.append("%s: %d managed parameters, the handler takes %d" % (name, len(types), len(native_types)))
            continue
        for index, (managed, native) in enumerate(zip(types, native_types)):
            fault = crossing_fault(managed, native)
            if fault:
                failures.append("%s: parameter %d (%s) %s: the handler declares %s" % (name, index, managed, fault, native))
        fault = crossing_fault(result, native_result)
        if fault:
            failures.append("%s: the result (%s) %s: the handler declares %s" % (name, result, fault, native_result))
    return failures


def self_test():
    listing = "\n".join([
        "########## VornaEngine.Mesh",
        "1: instance default valuetype VornaEngine.MeshTopology GetTopology (int32 submesh)  (param: 1 impl_flags: cil managed internalcall )",
        "2: instance default void SetIndices (int32[] indices, valuetype VornaEngine.MeshTopology topology, int32 submesh)  (param: 2 impl_flags: cil managed internalcall )",
        "3: instance default void INTERNAL_get_bounds ([out] valuetype VornaEngine.Bounds& 'value')  (param: 3 impl_flags: cil managed internalcall )",
        "4: instance default void '.ctor' ()  (param: 4 impl_flags: cil managed )",
    ])
    calls = read_calls(listing)
    assert sorted(calls) == ["VornaEngine.Mesh::GetTopology", "VornaEngine.Mesh::INTERNAL_get_bounds",
                             "VornaEngine.Mesh::SetIndices"], calls
    sound = "\n".join([
        'VORNA_RAW_INTERNAL_CALL("VornaEngine.Mesh::GetTopology", Mesh_GetTopology)',
        'VORNA_INTERNAL_CALL("VornaEngine.Mesh::SetIndices", Mesh_SetIndices)',
        'VORNA_INTERNAL_CALL("VornaEngine.Mesh::INTERNAL_get_bounds", Mesh_INTERNAL_get_bounds)',
        "int32_t Mesh_GetTopology(MonoObject* self, int32_t submesh) noexcept;",
        "void Mesh_SetIndices(MonoObject* self, MonoArray* indices, int32_t topology, int32_t submesh);",
        "void Mesh_INTERNAL_get_bounds(MonoObject* self, AABB* value);",
    ])
    assert check(calls, read_handlers([sound])) == [], check(calls, read_handlers([sound]))
    # The fault the generator once made: an undeclared enumeration as an object.
    planted = sound.replace("int32_t topology", "MonoObject* topology").replace(
        "int32_t Mesh_GetTopology", "MonoObject* Mesh_GetTopology").replace("AABB* value", "MonoObject* value")
    failures = check(calls, read_handlers([planted]))
    assert len(failures) == 3, failures
    assert any("SetIndices: parameter 1 (valuetype VornaEngine.MeshTopology) crosses as an object" in f
               for f in failures), failures
    print("self-test passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monodis")
    parser.add_argument("--assembly")
    parser.add_argument("--root")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    listing = subprocess.run([args.monodis, "--method", args.assembly], check=True, capture_output=True, text=True)
    calls = read_calls(listing.stdout)
    paths = glob.glob(os.path.join(args.root, "Runtime", "**", "*Handlers.h"), recursive=True)
    paths += glob.glob(os.path.join(args.root, "Runtime", "**", "*Calls.inc"), recursive=True)
    texts = []
    for path in paths:
        with open(path, encoding="utf-8") as source:
            texts.append(source.read())
    handlers = read_handlers(texts)
    checked = sum(1 for name in calls if name in handlers)
    failures = check(calls, handlers)
    for failure in failures:
        print(failure)
    print("%d internal calls, %d with generated handlers checked, %d faults" % (len(calls), checked, len(failures)))
    if checked == 0:
        print("no handler matched: the listing or the headers were not read")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
