"""Every GLSL ES program text of the shader corpus compiles.

Usage: check_gles_programs.py CORPUS_DIR

The texts are the strings that begin with "!!GLES" (found with the oracle's
scanner). Each is split the way the GL ES device splits it: the block opened
by "#ifdef VERTEX" and the one opened by "#ifdef FRAGMENT" come out, each
with its nested #if ... #endif pairs, and the rest is shared by both stages.
The vertex stage is the shared text and the vertex block; the fragment stage
the shared text, the precision line after the leading '#' lines, and the
fragment block. glslangValidator checks both as GLSL ES 1.00.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shader_oracle  # noqa: E402


def extract_block(name, text):
    """(block, text without it); an empty block and the text unchanged when
    the block is missing or never closed."""
    opener = "#ifdef " + name
    at = text.find(opener)
    if at < 0:
        return "", text
    start = at + len(opener)
    depth, p = 1, start
    while depth > 0:
        e = text.find("#endif", p)
        i = text.find("#if", p)
        if e < 0:
            return "", text
        if i >= 0 and i < e:
            depth, p = depth + 1, i + 1
        else:
            depth, p = depth - 1, e + 1
    endif = p - 1
    return text[start:endif], text[:at] + text[endif + len("#endif") + 1:]


def with_precision(fragment):
    """The precision line goes after leading blanks and '#' lines."""
    i = 0
    while i < len(fragment):
        if fragment[i] in " \t\n\r\f\v":
            i += 1
        elif fragment[i] == "#":
            while i < len(fragment) and fragment[i] not in "\n\r":
                i += 1
        else:
            break
    return fragment[:i] + "precision mediump float;\n" + fragment[i:]


def split_program(text):
    vertex, rest = extract_block("VERTEX", text)
    fragment, shared = extract_block("FRAGMENT", rest)
    return shared + vertex, with_precision(shared + fragment), bool(vertex or fragment)


def validate(stage, source, workdir, label):
    path = os.path.join(workdir, "program." + stage)
    with open(path, "w") as f:
        f.write("#version 100\n" + source)
    result = subprocess.run(["glslangValidator", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        print("FAILED %s (%s):\n%s\n%s" % (label, stage, source, result.stdout.decode(errors="replace")))
        return False
    return True


def main():
    corpus_dir = sys.argv[1]
    checked = failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name in sorted(os.listdir(corpus_dir)):
            if not name.endswith(".shader"):
                continue
            with open(os.path.join(corpus_dir, name), "rb") as f:
                tokens, _, _ = shader_oracle.scan(f.read())
            for index, token in enumerate(t for t in tokens if t.type == "STRING"):
                if not token.value.startswith(b"!!GLES"):
                    continue
                vertex, fragment, has_blocks = split_program(token.value[len(b"!!GLES"):].decode("utf-8"))
                if not has_blocks:
                    continue  # a fragment slot's placeholder: the vertex program holds both stages
                label = "%s string %d" % (name, index)
                for stage, source in (("vert", vertex), ("frag", fragment)):
                    checked += 1
                    failed += not validate(stage, source, workdir, label)
    if checked == 0:
        print("no GLSL ES program found in the corpus")
        failed += 1
    print("%d passed, %d failed" % (checked - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
