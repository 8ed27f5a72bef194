#!/usr/bin/env python3
"""The layer check catches an include that reaches up, and lets the rest by."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "check-layers.py")

CASES = [
    # (file, its include, whether the check must fail)
    ("Runtime/Core/A.cpp", "Runtime/Math/Vector3.h", False),
    ("Runtime/Core/A.cpp", "Runtime/Core/B.h", False),
    ("Runtime/Core/A.cpp", "Runtime/Scene/Behaviour.h", True),
    ("Runtime/Math/A.h", "Runtime/Core/Log/Log.h", True),
    ("Runtime/Serialize/Transfer/A.h", "Runtime/Scene/X.h", True),
    ("Runtime/Scene/A.cpp", "Runtime/Serialize/Transfer/TypeTree.h", False),
    ("Runtime/Physics/A.cpp", "Runtime/Physics2D/B.h", True),
    ("Runtime/Physics2D/A.cpp", "Runtime/Physics/B.h", False),
    ("Runtime/Animation/A.cpp", "Runtime/AnimationRuntime/B.h", False),
    ("Runtime/Animator/A.cpp", "Runtime/AnimationRuntime/B.h", False),
    ("Runtime/AnimationRuntime/A.cpp", "Runtime/Animation/B.h", True),
    ("Runtime/AnimationRuntime/A.cpp", "Runtime/Animator/B.h", True),
    ("Runtime/Animation/A.cpp", "Runtime/Animator/B.h", True),
    ("Kits/Host/A.cpp", "Runtime/Core/Log/Log.h", True),
    ("Kits/Host/A.cpp", "Kits/Host/B.h", False),
    ("Runtime/Core/A.cpp", "Kits/Host/B.h", False),
    ("Classes/A.cpp", "Runtime/Player/B.h", False),
    ("Runtime/Player/A.cpp", "Classes/B.h", True),
    ("Runtime/Unknown/A.cpp", "Runtime/Core/B.h", True),
    ("Runtime/Core/A.cpp", "<vector>", False),
]


def run_case(source, header):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, source)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            if header.startswith("<"):
                handle.write(f"#include {header}\n")
            else:
                handle.write(f'// a comment\n  #  include "{header}"\n')
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result


# (a ScriptBindings folder's place, whether the check must fail)
FOLDER_CASES = [
    ("Runtime/Shaders/ScriptBindings", False),
    ("Runtime/Physics2D/ScriptBindings", False),
    ("Runtime/Shaders/Parser/ScriptBindings", True),   # not directly in the layer folder
    ("Runtime/Unknown/ScriptBindings", True),          # a folder without a layer
    ("Runtime/ScriptBindings", True),
    ("Runtime/Bindings/ScriptBindings", True),         # the bindings' own tables sit in Tables/
    ("Runtime/Scene/ScriptBindings", True),            # below the binding frame
    ("Kits/Host/ScriptBindings", True),
    ("Classes/ScriptBindings", True),
]


def run_folder_case(folder):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, folder)
        os.makedirs(path)
        with open(os.path.join(path, "A.table"), "w") as handle:
            handle.write("# no rows\n")
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


def main():
    failures = 0
    for folder, must_fail in FOLDER_CASES:
        result = run_folder_case(folder)
        failed = result.returncode != 0
        if failed != must_fail or (must_fail and f"{folder}: " not in result.stdout):
            print(f"FAIL folder {folder}: exit {result.returncode}, output {result.stdout!r}")
            failures += 1
    for source, header, must_fail in CASES:
        result = run_case(source, header)
        failed = result.returncode != 0
        named = f"{source}:2: includes {header}" in result.stdout
        if failed != must_fail or (must_fail and not named):
            print(f"FAIL {source} -> {header}: exit {result.returncode}, output {result.stdout!r}")
            failures += 1
    # The repository itself keeps to its layers.
    repo = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
    if repo.returncode != 0:
        print("FAIL the repository reaches up:\n" + repo.stdout)
        failures += 1
    if failures:
        print(f"check-layers test: {failures} case(s) went wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
