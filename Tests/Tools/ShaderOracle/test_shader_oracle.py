"""The engine's shader parser against the oracle of shader_oracle.py.

Usage: test_shader_oracle.py SUMMARY_TOOL CORPUS_DIR

Texts: the corpus, shaders generated from the grammar with random letter
case, blanks, comments and directives, and mutations of them (pieces
dropped, doubled, swapped or inserted, characters replaced, the text cut
short). Each is summarised by vorna-shader-summary and by the oracle; the
two must agree on acceptance, on the line where a rejected text failed, and
for accepted ones on the records and the whole tree.
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shader_oracle  # noqa: E402

SEED = 20261216
GENERATED = 300
MUTANTS_PER_TEXT = 3

KEYWORD_POOL = ["DIRECTIONAL", "POINT", "SPOT", "LIGHTMAP_ON", "LIGHTMAP_OFF", "SHADOWS_SCREEN",
                "ORACLE_A", "ORACLE_B", "ORACLE_C"]
CHANNELS = ["Vertex", "Normal", "Color", "TexCoord", "TexCoord0", "TexCoord1", "TexCoord5", "Attr0", "Attr15"]
SOURCES = ["vertex", "NORMAL", "Color", "texcoord", "TEXCOORD1", "tangent", "bogus"]
COMPARES = ["Never", "Less", "Equal", "LEqual", "Greater", "NotEqual", "GEqual", "Always"]
FACTORS = ["Zero", "One", "DstColor", "SrcColor", "OneMinusDstColor", "SrcAlpha", "OneMinusSrcColor",
           "DstAlpha", "OneMinusDstAlpha", "SrcAlphaSaturate", "OneMinusSrcAlpha", "ConstantColor",
           "OneMinusConstantAlpha"]
OPS = ["Add", "Sub", "RevSub", "Min", "Max", "LogicalXor", "LogicalOrInverted"]
STENCIL_OPS = ["Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "IncrWrap", "DecrWrap"]
SOURCES_TEX = ["Previous", "Texture", "Constant", "Primary", "Previous Alpha", "Texture Alpha",
               "Constant Alpha", "Primary Alpha"]
INSERTS = ["}", "{", "]", "[", "Cull", "Off", '"', "/*", "*/", "#line 3\n", "#warning hey\n", "#error\n",
           "\x00", "SetTexture", "2D", "Pass", ",", "(", ")", "Previous Alpha", "Previous  Alpha", "[_X]", "-",
           "+", "ColorMask", "0", "RGB", "Category {", "Fog", "Stencil", "=", "Lighting", "[_L]", "Program",
           "SubProgram", "\"s\"", "1.5", "Bind", "Tags", "ColorMaterial", "\r", "#LINE 9 9\n", "//"]


class Generator:
    def __init__(self, rng):
        self.r = rng

    def kw(self, word):
        c = self.r.random()
        if c < 0.6:
            return word
        if c < 0.75:
            return word.upper()
        if c < 0.9:
            return word.lower()
        return "".join(ch.upper() if self.r.random() < 0.5 else ch.lower() for ch in word)

    def sep(self):
        return self.r.choice([" ", " ", " ", "  ", "\n", "\t", "\r\n", " /* note */ ", " // rest\n",
                              "\n#warning look here\n", "\n#line 40\n", " /* a /* nested */ one */ ",
                              "\n\r", "\r", "\r#warning cr ended\r"])

    def number(self):
        return self.r.choice(["1", "0", "0.5", "-2", ".25", "3.", "100", "-0.125", "255", "16777217",
                              "2.5", "-.75", "1" * 45, "7"])

    def bracket(self):
        return "[" + self.r.choice(["_Color", "_MainTex", "_A", "_Cutoff", "_x (y), z.w", "#hash", "_B2"]) + "]"

    def string(self):
        return '"' + self.r.choice(["Main", "A b", "two\nlines", "", "x/y", "gles ", "Test/VertexLit"]) + '"'

    def value(self):
        return [self.number()] if self.r.random() < 0.7 else [self.bracket()]

    def colour(self):
        if self.r.random() < 0.2:
            return [self.bracket()]
        out = ["("] + self.value() + [","] + self.value() + [","] + self.value()
        if self.r.random() < 0.6:
            out += [","] + self.value()
        return out + [")"]

    def either(self, token_list):
        return [self.kw(self.r.choice(token_list))] if self.r.random() < 0.8 else [self.bracket()]

    def tags(self):
        out = [self.kw("Tags"), "{"]
        for _ in range(self.r.randint(0, 3)):
            if self.r.random() < 0.5:
                out += [self.r.choice(["Queue", "RenderType", "LightMode", "queue"]), "=",
                        self.r.choice(["Transparent", "Opaque", "Vertex", "Always"])]
            else:
                out += ['"' + self.r.choice(["Queue", "LightMode", "IgnoreProjector"]) + '"', "=",
                        '"' + self.r.choice(["Geometry", "True", "ForwardBase", "vertex"]) + '"']
        return out + ["}"]

    def command(self):
        r = self.r
        choice = r.randint(0, 25)
        kw = self.kw
        if choice == 0:
            return [kw("LOD"), self.number()]
        if choice == 1:
            return [kw("Name"), self.string()]
        if choice == 2:
            return self.tags()
        if choice == 3:
            out = [kw("BindChannels"), "{"]
            for _ in range(r.randint(1, 3)):
                out += [kw("Bind"), '"' + r.choice(SOURCES) + '"', ",", kw(r.choice(CHANNELS))]
            return out + ["}"]
        if choice == 4:
            out = [kw("Material"), "{"]
            for _ in range(r.randint(0, 3)):
                item = r.choice(["Ambient", "Diffuse", "Specular", "Emission", "Shininess"])
                out += [kw(item)] + (self.value() if item == "Shininess" else self.colour())
            return out + ["}"]
        if choice == 5:
            out = [kw("Fog"), "{"]
            for _ in range(r.randint(0, 3)):
                item = r.randint(0, 3)
                if item == 0:
                    out += [kw("Color")] + self.colour()
                elif item == 1:
                    out += [kw("Mode"), kw(r.choice(["Off", "Linear", "Exp", "Exp2", "Global"]))]
                elif item == 2:
                    out += [kw("Density")] + self.value()
                else:
                    out += [kw("Range")] + self.value() + [","] + self.value()
            return out + ["}"]
        if choice == 6:
            out = [kw("Stencil"), "{"]
            for _ in range(r.randint(0, 3)):
                item = r.randint(0, 2)
                if item == 0:
                    out += [kw(r.choice(["Ref", "ReadMask", "WriteMask"]))] + self.value()
                elif item == 1:
                    out += [kw(r.choice(["Comp", "CompFront", "CompBack"]))] + self.either(COMPARES)
                else:
                    out += [kw(r.choice(["Pass", "Fail", "ZFail", "PassFront", "ZFailBack"]))] + \
                        self.either(STENCIL_OPS)
            return out + ["}"]
        if choice == 7:
            return [kw("Color")] + self.colour()
        if choice == 8:
            return [kw(r.choice(["Lighting", "SeparateSpecular"])), kw(r.choice(["On", "Off", "True", "False"]))]
        if choice == 9:
            return [kw(r.choice(["ZWrite", "AlphaToMask"])), r.choice([kw("On"), kw("Off"), self.bracket()])]
        if choice == 10:
            return [kw("ZTest"), kw(r.choice(COMPARES + ["On", "Off"]))]
        if choice == 11:
            return [kw("AlphaTest")] + r.choice([[kw("Off")], [kw("On")] + self.value(),
                                                  [kw(r.choice(COMPARES))] + self.value()])
        if choice == 12:
            return [kw("Cull"), kw(r.choice(["Off", "Front", "Back"]))]
        if choice == 13:
            return [kw("ColorMask"), r.choice(["0", "RGB", "A", "rgba", "GB", kw("Off"), "0RG"])]
        if choice == 14:
            return [kw("ColorMaterial"), kw(r.choice(["Emission", "AmbientAndDiffuse"]))]
        if choice == 15:
            out = [kw("Blend")]
            if r.random() < 0.2:
                return out + [kw("Off")]
            out += self.either(FACTORS) + self.either(FACTORS)
            if r.random() < 0.4:
                out += [","] + self.either(FACTORS) + self.either(FACTORS)
            return out
        if choice == 16:
            out = [kw("BlendOp")] + self.either(OPS)
            if r.random() < 0.4:
                out += [","] + self.either(OPS)
            return out
        if choice == 17:
            return [kw("Offset")] + self.value() + [","] + self.value()
        if choice in (18, 19):
            return self.program()
        return [kw("Cull"), kw("Back")]

    def commands(self, count_max=3):
        out = []
        for _ in range(self.r.randint(0, count_max)):
            out += self.command()
        return out

    def program(self):
        r = self.r
        kind = r.choice(["vp", "fp", "vp", "fp", "gp", "xp"])
        out = [self.kw("Program"), '"' + kind + '"', "{"]
        for _ in range(r.randint(0, 3)):
            out += [self.kw("SubProgram")]
            if r.random() < 0.8:
                out.append('"' + r.choice(["gles ", "opengl ", "gles d3d9", "glesdesktop ", "flash"]) + '"')
            out.append("{")
            if r.random() < 0.5:
                out += [self.kw("Keywords"), "{"] + ['"' + r.choice(KEYWORD_POOL) + '"'
                                                    for _ in range(r.randint(0, 3))] + ["}"]
            if r.random() < 0.3:
                out += [self.kw("Bind"), '"' + r.choice(SOURCES) + '"', self.kw(r.choice(CHANNELS))]
            for _ in range(r.randint(0, 3)):
                item = r.randint(0, 7)
                if item == 0:
                    out += [self.kw("Float"), str(r.randint(0, 9)), self.bracket()]
                elif item == 1:
                    out += [self.kw("Vector"), str(r.randint(0, 9)), self.bracket()] + \
                        ([str(r.randint(1, 4))] if r.random() < 0.5 else [])
                elif item == 2:
                    out += [self.kw(r.choice(["ScalarInt", "ScalarBool"])), "1", self.bracket()]
                elif item == 3:
                    out += [self.kw(r.choice(["VectorInt", "VectorBool"])), "2", self.bracket(), "3"]
                elif item == 4:
                    out += [self.kw("Matrix"), "0", self.bracket()] + (["3"] if r.random() < 0.5 else [])
                elif item == 5:
                    out += [self.kw("ConstBuffer"), '"cb"', "64"]
                elif item == 6:
                    out += [self.kw("BindCB"), '"cb"', "1"]
                else:
                    out += [self.kw("SetBuffer"), "2", self.bracket()]
            out.append('"!!GLES\nvoid main () {}\n"' if r.random() < 0.7 else '"text"')
            for _ in range(r.randint(0, 2)):
                if r.random() < 0.5:
                    out += [self.kw("SetTexture"), str(r.randint(0, 3)), self.bracket(),
                            self.kw(r.choice(["2D", "Cube", "3D", "Rect", "Any"]))] + \
                        (["1"] if r.random() < 0.5 else [])
                else:
                    out += [self.kw("SetTexture"), self.bracket(), self.kw(r.choice(["2D", "Cube"]))]
            out.append("}")
        return out + ["}"]

    def source(self):
        if self.r.random() < 0.2:
            return [self.kw("One"), "-", self.kw(self.r.choice(SOURCES_TEX))]
        s = self.r.choice(SOURCES_TEX)
        return [self.kw(s)] if " " not in s else [" ".join(self.kw(w) for w in s.split(" "))]

    def combiner(self):
        r = self.r
        out = self.source()
        form = r.randint(0, 6)
        if form == 1:
            out += ["*"] + self.source()
        elif form == 2:
            out += ["*"] + self.source() + [r.choice(["+", "-"])] + self.source()
        elif form == 3:
            out += ["*"] + self.source() + ["+", "-"] + self.source()
        elif form == 4:
            out += [r.choice(["+", "-", self.kw("Dot3"), self.kw("Dot3RGBA")])] + self.source()
        elif form == 5:
            out += ["+", "-"] + self.source()
        elif form == 6:
            out += [self.kw("Lerp"), "(", self.kw(r.choice(SOURCES_TEX)), ")"] + self.source()
        if r.random() < 0.3:
            out.append(self.kw(r.choice(["Double", "Quad"])))
        return out

    def stage(self):
        r = self.r
        out = [self.kw("SetTexture"), self.bracket()]
        if r.random() < 0.15:
            return out
        out.append("{")
        for _ in range(r.randint(0, 3)):
            item = r.randint(0, 2)
            if item == 0:
                out += [self.kw("ConstantColor")] + self.colour()
            elif item == 1:
                out += [self.kw("Combine")] + self.combiner()
                if r.random() < 0.3:
                    out += [","] + self.combiner()
            else:
                out += [self.kw("Matrix"), self.bracket()]
        return out + ["}"]

    def pass_(self):
        r = self.r
        kind = r.random()
        if kind < 0.1:
            return [self.kw("UsePass"), self.string()]
        if kind < 0.2:
            out = [self.kw("GrabPass"), "{"]
            for _ in range(r.randint(0, 2)):
                item = r.randint(0, 2)
                out += self.tags() if item == 0 else [self.kw("Name"), self.string()] if item == 1 \
                    else [self.string()]
            return out + ["}"]
        out = [self.kw("Pass"), "{"] + self.commands(4)
        for _ in range(r.randint(0, 3)):
            out += self.stage()
        return out + ["}"]

    def subshader(self):
        out = [self.kw("SubShader"), "{"]
        for _ in range(self.r.randint(1, 3)):
            out += self.commands(2) + self.pass_()
        return out + ["}"]

    def content(self, depth):
        r = self.r
        choice = r.random()
        if choice < 0.2 and depth < 3:
            out = [self.kw("Category"), "{"] + self.commands(2)
            for _ in range(r.randint(0, 2)):
                out += self.content(depth + 1)
            return out + ["}"]
        if choice < 0.75:
            return self.subshader()
        if choice < 0.85:
            return [self.kw("Fallback")] + r.choice([[self.string()], [self.string(), ",", self.number()],
                                                      [self.kw("Off")]])
        if choice < 0.93:
            return [self.kw("Dependency"), self.string(), "=", self.string()]
        return [self.kw("CustomEditor"), self.string()]

    def property(self, last):
        r = self.r
        out = [self.bracket() if r.random() < 0.5 else r.choice(["[HideInInspector]", "[PERRENDERERDATA]"])
               for _ in range(r.randint(0, 2))]
        out += [r.choice(["_Color", "_MainTex", "_P1", "_Shininess"]), "(", self.string(), ","]
        kind = r.randint(0, 5)
        vec = lambda: ["(", self.number(), ",", self.number(), ",", self.number()] + \
            ([",", self.number()] if r.random() < 0.6 else []) + [")"]
        if kind == 0:
            out += [self.kw("Color"), ")", "="] + vec()
        elif kind == 1:
            out += [self.kw("Vector"), ")", "="] + vec()
        elif kind == 2:
            out += [self.kw(r.choice(["Float", "Int"])), ")", "="] + (vec() if r.random() < 0.3 else [self.number()])
        elif kind == 3:
            out += [self.kw("Range"), "(", self.number(), ",", self.number(), ")", ")", "=", self.number()]
        else:
            out += [self.kw(r.choice(["2D", "3D", "Cube", "Rect", "Any"])), ")", "=", self.string()]
            if not last or r.random() < 0.8:
                out.append("{")
                for _ in range(r.randint(0, 2)):
                    opt = r.randint(0, 3)
                    out += [[self.kw("2D")], [self.kw("TexGen"), self.kw(r.choice(
                        ["SphereMap", "ObjectLinear", "EyeLinear", "CubeReflect", "CubeNormal"]))],
                        [self.kw("Matrix"), self.bracket()], [self.kw("LightmapMode")]][opt]
                out.append("}")
        return out

    def shader(self):
        r = self.r
        out = [self.kw("Shader"), self.string(), "{"]
        if r.random() < 0.6:
            count = r.randint(0, 4)
            out += [self.kw("Properties"), "{"]
            for i in range(count):
                out += self.property(i == count - 1)
            out.append("}")
        for _ in range(r.randint(0, 3)):
            out += self.content(0)
        return out + ["}"]

    def join(self, pieces):
        text = pieces[0] if pieces else ""
        for p in pieces[1:]:
            text += self.sep() + p
        if self.r.random() < 0.1:
            text = "\ufeff" + text
        return text.encode("utf-8")

    def mutate(self, pieces):
        r = self.r
        pieces = list(pieces)
        kind = r.randint(0, 5)
        if kind == 0 and pieces:
            del pieces[r.randrange(len(pieces))]
        elif kind == 1 and pieces:
            i = r.randrange(len(pieces))
            pieces.insert(i, pieces[i])
        elif kind == 2:
            pieces.insert(r.randrange(len(pieces) + 1), r.choice(INSERTS))
        elif kind == 3 and len(pieces) > 1:
            i = r.randrange(len(pieces) - 1)
            pieces[i], pieces[i + 1] = pieces[i + 1], pieces[i]
        text = self.join(pieces)
        if kind == 4 and text:
            return text[:r.randrange(len(text))]
        if kind == 5 and text:
            i = r.randrange(len(text))
            return text[:i] + bytes([r.choice(b"{}[]()\"*/-+.,=#\x00\n\r Aa0")]) + text[i + 1:]
        return text


def run_tool(tool, paths, platform):
    out = subprocess.run([tool, "--platform", str(platform)] + paths, check=True,
                         stdout=subprocess.PIPE).stdout.decode("latin-1")
    summaries = {}
    current = None
    for line in out.split("\n"):
        if line.startswith("== "):
            current = line[3:]
            summaries[current] = []
        elif line and current is not None:
            summaries[current].append(line)
    return summaries


def compare(tool, texts, platform, workdir):
    paths = []
    for i, text in enumerate(texts):
        path = os.path.join(workdir, "text%04d.shader" % i)
        with open(path, "wb") as f:
            f.write(text)
        paths.append(path)
    engine = run_tool(tool, paths, platform)
    failures, accepted = [], 0
    for path, text in zip(paths, texts):
        ours = shader_oracle.summarise(text, platform)
        theirs = engine.get(path)
        accepted += ours[0] == "accept"
        if ours != theirs:
            failures.append((path, text, theirs, ours))
    return failures, accepted


def report(failures):
    for path, text, engine, oracle in failures[:5]:
        print("DIFFERENT: %s\n  text: %r" % (path, text[:400]))
        for i in range(max(len(engine or []), len(oracle))):
            a = engine[i] if engine and i < len(engine) else "<none>"
            b = oracle[i] if i < len(oracle) else "<none>"
            if a != b:
                print("  line %d\n    engine: %s\n    oracle: %s" % (i, a, b))
                break


def main():
    tool, corpus_dir = sys.argv[1], sys.argv[2]
    rng = random.Random(SEED)
    gen = Generator(rng)
    corpus = [open(os.path.join(corpus_dir, name), "rb").read()
              for name in sorted(os.listdir(corpus_dir)) if name.endswith(".shader")]
    texts = list(corpus)
    for _ in range(GENERATED):
        pieces = gen.shader()
        texts.append(gen.join(pieces))
        for _ in range(MUTANTS_PER_TEXT):
            texts.append(gen.mutate(pieces))

    failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        failures, accepted = compare(tool, texts, 8, workdir)
        report(failures)
        failed += len(failures)
        # The corpus once more on another platform, whose sub-programs differ.
        corpus_failures, _ = compare(tool, corpus, 0, workdir)
        report(corpus_failures)
        failed += len(corpus_failures)

    total = len(texts) + len(corpus)
    print("shader oracle: %d texts, %d accepted, %d rejected" % (len(texts), accepted, len(texts) - accepted))
    # Both outcomes must be well represented, or the comparison proves little.
    if accepted < len(texts) // 5 or len(texts) - accepted < len(texts) // 5:
        print("the generated texts are too one-sided")
        failed += 1
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
