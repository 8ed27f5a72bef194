"""A second reading of the shader language, for checking the engine's parser.

The scanner here matches with regular expressions per lexical state and picks
the longest match, the first-listed pattern winning ties; the grammar is an
LALR(1) grammar run by lark. summarise() prints the same normalised summary
as vorna-shader-summary: acceptance, the records, and the tree.
"""

import math
import re
import struct

from lark import Lark, Token, Tree
from lark.exceptions import UnexpectedInput
from lark.lexer import Lexer

# --- Lexical states and keyword tables -------------------------------------------

DEFAULT, TEXTURE, FOG, STENCIL, CMAT, TEXGEN, BIND, COMPARE, MASK = range(9)

# (spelling, terminal, value, next state or None)
GENERAL = [
    ("Shader", "SHADER"), ("SubShader", "SUBSHADER"), ("Category", "CATEGORY"),
    ("Properties", "PROPERTIES"), ("Range", "RANGE"), ("Fallback", "FALLBACK"),
    ("Dependency", "DEPENDENCY"), ("CustomEditor", "CUSTOMEDITOR"), ("Tags", "TAGS"),
    ("LOD", "LOD"), ("Name", "NAME"),
    ("Pass", "PASS", 0, DEFAULT), ("GrabPass", "GRABPASS", 0, DEFAULT),
    ("UsePass", "USEPASS", 0, DEFAULT), ("Program", "PROGRAM", 0, DEFAULT),
    ("SubProgram", "SUBPROGRAM", 0, DEFAULT),
    ("On", "ON"), ("True", "ON"), ("Off", "OFF"), ("False", "OFF"),
    ("BindChannels", "BINDCHANNELS"), ("Bind", "BIND", 0, BIND),
    ("Cull", "CULL"), ("Front", "CULLMODE", 1), ("Back", "CULLMODE", 2),
    ("ZWrite", "ZWRITE"), ("Offset", "OFFSET"), ("AlphaToMask", "ALPHATOMASK"),
    ("Lighting", "LIGHTING"), ("SeparateSpecular", "SEPARATESPECULAR"),
    ("Material", "MATERIAL"), ("Ambient", "AMBIENT"), ("Diffuse", "DIFFUSE"),
    ("Specular", "SPECULAR"), ("Emission", "EMISSION"), ("Shininess", "SHININESS"),
    ("ZTest", "ZTEST", 0, COMPARE), ("AlphaTest", "ALPHATEST", 0, COMPARE),
    ("ColorMask", "COLORMASK", 0, MASK), ("ColorMaterial", "COLORMATERIAL", 0, CMAT),
    ("Fog", "FOG", 0, FOG), ("Stencil", "STENCIL", 0, STENCIL),
    ("Blend", "BLEND", 0, DEFAULT), ("BlendOp", "BLENDOP", 0, DEFAULT),
]
GENERAL += [(n, "BLENDFACTOR", v) for v, n in enumerate(
    "Zero One DstColor SrcColor OneMinusDstColor SrcAlpha OneMinusSrcColor DstAlpha "
    "OneMinusDstAlpha SrcAlphaSaturate OneMinusSrcAlpha".split())]
GENERAL += [("ConstantColor", "BLENDFACTOR", 1), ("ConstantAlpha", "BLENDFACTOR", 1),
            ("OneMinusConstantColor", "BLENDFACTOR", 0), ("OneMinusConstantAlpha", "BLENDFACTOR", 0)]
GENERAL += [(n, "BLENDOPERATION", v) for v, n in enumerate(
    "Add Sub RevSub Min Max LogicalClear LogicalSet LogicalCopy LogicalCopyInverted LogicalNoop "
    "LogicalInvert LogicalAnd LogicalNand LogicalOr LogicalNor LogicalXor LogicalEquiv "
    "LogicalAndReverse LogicalAndInverted LogicalOrReverse LogicalOrInverted".split())]
GENERAL_COLOR = [("Color", "COLOR")]
DEFAULT_AND_TEXTURE = [
    ("SetTexture", "SETTEXTURE", 0, TEXTURE), ("2D", "TEXDIM", 2, TEXTURE),
    ("Rect", "TEXDIM", 2, TEXTURE), ("3D", "TEXDIM", 3, TEXTURE), ("Cube", "TEXDIM", 4, TEXTURE),
    ("Any", "TEXDIM", 5, TEXTURE), ("Float", "FLOAT"), ("Int", "FLOAT"), ("Vector", "VECTOR"),
    ("Matrix", "MATRIX"), ("Keywords", "KEYWORDS"), ("ConstBuffer", "CONSTBUFFER"),
    ("BindCB", "BINDCB"), ("SetBuffer", "SETBUFFER"), ("VectorInt", "VECTORINT"),
    ("ScalarInt", "SCALARINT"), ("VectorBool", "VECTORBOOL"), ("ScalarBool", "SCALARBOOL"),
]
TEXTURE_OWN = [
    ("ConstantColor", "TCONSTANTCOLOR"), ("Combine", "COMBINE"), ("One", "TONE"),
    ("Lerp", "LERP"), ("Dot3", "DOT3"), ("Dot3RGBA", "DOT3RGBA"), ("Quad", "QUAD"),
    ("Double", "DOUBLE"), ("LightmapMode", "LIGHTMAPMODE"), ("TexGen", "TEXGEN", 0, TEXGEN),
    ("Bind", "BIND"),
]
TEXTURE_OWN += [(n, "CSOURCE", v) for v, n in enumerate(
    ["Previous", "Texture", "Constant", "Primary",
     "Previous Alpha", "Texture Alpha", "Constant Alpha", "Primary Alpha"])]
TEXGEN_MODES = [(n, "TEXGENMODE", v + 1, TEXTURE) for v, n in enumerate(
    "SphereMap ObjectLinear EyeLinear CubeReflect CubeNormal".split())]
FOG_OWN = [("Color", "COLOR"), ("Mode", "MODE"), ("Density", "DENSITY"), ("Range", "RANGE"),
           ("Off", "FOGMODE", 0), ("Linear", "FOGMODE", 1), ("Exp", "FOGMODE", 2),
           ("Exp2", "FOGMODE", 3), ("Global", "FOGMODE", -1)]
COMPARISONS = "Never Less Equal LEqual Greater NotEqual GEqual Always".split()
STENCIL_OWN = [(n, t) for n, t in [
    ("Ref", "REF"), ("ReadMask", "READMASK"), ("WriteMask", "WRITEMASK"), ("Comp", "COMP"),
    ("CompFront", "COMPFRONT"), ("CompBack", "COMPBACK"), ("Pass", "SPASS"), ("Fail", "FAIL"),
    ("ZFail", "ZFAIL"), ("PassFront", "PASSFRONT"), ("FailFront", "FAILFRONT"),
    ("ZFailFront", "ZFAILFRONT"), ("PassBack", "PASSBACK"), ("FailBack", "FAILBACK"),
    ("ZFailBack", "ZFAILBACK")]]
STENCIL_OWN += [(n, "COMPAREFN", v + 1) for v, n in enumerate(COMPARISONS)]
STENCIL_OWN += [(n, "STENCILOP", v) for v, n in enumerate(
    "Keep Zero Replace IncrSat DecrSat Invert IncrWrap DecrWrap".split())]
COMPARE_OWN = [(n, "COMPAREFN", v + 1, DEFAULT) for v, n in enumerate(COMPARISONS)]
BIND_OWN = [("Vertex", "VCHANNEL", 1, DEFAULT), ("Color", "VCHANNEL", 2, DEFAULT),
            ("Color0", "VCHANNEL", 2, DEFAULT), ("Normal", "VCHANNEL", 3, DEFAULT),
            ("TexCoord", "VCHANNEL", 4, DEFAULT)]
BIND_OWN += [("TexCoord%d" % i, "VCHANNEL", 5 + i, DEFAULT) for i in range(8)]
BIND_OWN += [("Attr%d" % i, "VCHANNEL", 13 + i, DEFAULT) for i in range(16)]
CMAT_OWN = [("Emission", "CMATMODE", 1, DEFAULT), ("AmbientAndDiffuse", "CMATMODE", 2, DEFAULT)]

STATE_TABLES = {
    DEFAULT: [GENERAL, GENERAL_COLOR, DEFAULT_AND_TEXTURE],
    TEXTURE: [TEXTURE_OWN, DEFAULT_AND_TEXTURE],
    FOG: [FOG_OWN],
    STENCIL: [STENCIL_OWN],
    CMAT: [CMAT_OWN],
    TEXGEN: [TEXGEN_MODES, GENERAL, GENERAL_COLOR],
    BIND: [BIND_OWN, GENERAL],
    COMPARE: [COMPARE_OWN, GENERAL, GENERAL_COLOR],
    MASK: [GENERAL, GENERAL_COLOR],
}


def _keyword_maps():
    maps = {}
    for state, tables in STATE_TABLES.items():
        words = {}
        for table in tables:
            for row in table:
                spelling, terminal = row[0], row[1]
                value = row[2] if len(row) > 2 else 0
                nxt = row[3] if len(row) > 3 else None
                words.setdefault(spelling.lower().encode(), (terminal, value, nxt))
        maps[state] = (words, sorted({len(k) for k in words}, reverse=True))
    return maps


KEYWORDS = _keyword_maps()

BRACKET_RE = re.compile(rb"\[[A-Za-z_#][A-Za-z0-9_# (),.]*\]")
NUMBER_RE = re.compile(rb"-?[0-9]+(\.[0-9]*)?|-?\.[0-9]+")
LINE_RE = re.compile(rb"#line", re.I)
MESSAGE_RE = re.compile(rb"#warning|#error", re.I)
IDENT_RE = re.compile(rb"[A-Za-z_#][A-Za-z0-9_#]*")
STRING_RE = re.compile(rb'"[^"\x00]*"')
BLANK_RE = re.compile(rb"[ \t]+")
LINE_COMMENT_RE = re.compile(rb"//[^\r\n\x00]*")
NEWLINE_RE = re.compile(rb"\r\n|\n\r|\r|\n")
BLOCK_RE = re.compile(rb"/\*")
MASK_RE = re.compile(rb"[RGBA0]+", re.I)
CHAR_NAMES = {ord("{"): "LBRACE", ord("}"): "RBRACE", ord(","): "COMMA", ord("="): "EQ",
              ord("("): "LPAR", ord(")"): "RPAR", ord("*"): "STAR", ord("+"): "PLUS",
              ord("-"): "MINUS"}
INT_MAX = 2**31 - 1
INT_MIN = -(2**31)


def to_float32(value):
    """The double made a float, rounding to nearest; too large is infinite."""
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return math.copysign(math.inf, value)


def number_value(text):
    """Digits accumulated in double precision, each fraction digit weighted by
    a factor that starts at 0.1 and shrinks tenfold, then made a float."""
    negative = text.startswith(b"-")
    body = text[1:] if negative else text
    whole, _, fraction = body.partition(b".")
    value = 0.0
    for d in whole:
        value = value * 10.0 + (d - 48)
    weight = 0.1
    for d in fraction:
        value += (d - 48) * weight
        weight *= 0.1
    return to_float32(-value if negative else value)


def saturate_int(value):
    if value != value:
        return 0
    if value >= 2147483648.0:
        return INT_MAX
    if value <= -2147483648.0:
        return INT_MIN
    return int(value)


class ScanError(Exception):
    pass


def scan(text):
    """Tokens (lark Tokens whose line is the scanner's line after the token),
    the scanner's records [(line, message, warning)], and the final line."""
    tokens, records = [], []
    line, state, pos, n = 1, DEFAULT, 0, len(text)

    def advance(count):
        nonlocal line
        line = min(INT_MAX, line + count)

    def fail(message):
        records.append((line, "Parse error: " + message, False))

    while pos < n:
        if state == CMAT:
            lowered = text[pos:pos + 17].lower()
            if lowered == b"ambientanddiffuse":
                tokens.append(Token("CMATMODE", 2, line=line))
                pos, state = pos + 17, DEFAULT
            elif lowered[:8] == b"emission":
                tokens.append(Token("CMATMODE", 1, line=line))
                pos, state = pos + 8, DEFAULT
            else:
                pos += 1
            continue

        words, lengths = KEYWORDS[state]
        # Candidates in the order they are listed; the longest wins, the
        # earlier one on a tie.
        best = None  # (length, kind, extra)
        for length in lengths:
            if pos + length <= n and text[pos:pos + length].lower() in words:
                best = (length, "keyword", words[text[pos:pos + length].lower()])
                break
        if state == MASK:
            m = MASK_RE.match(text, pos)
            if m and (best is None or m.end() - pos > best[0]):
                best = (m.end() - pos, "mask", None)
        for kind, regex in (("bracket", BRACKET_RE), ("number", NUMBER_RE), ("line", LINE_RE),
                            ("message", MESSAGE_RE), ("ident", IDENT_RE), ("string", STRING_RE),
                            ("blank", BLANK_RE), ("comment", LINE_COMMENT_RE),
                            ("newline", NEWLINE_RE), ("block", BLOCK_RE)):
            m = regex.match(text, pos)
            if m and m.end() > pos and (best is None or m.end() - pos > best[0]):
                best = (m.end() - pos, kind, None)
        if best is None:
            best = (1, "char", None)
        length, kind, extra = best
        piece = text[pos:pos + length]
        pos += length

        if kind == "keyword":
            terminal, value, nxt = extra
            tokens.append(Token(terminal, value, line=line))
            if nxt is not None:
                state = nxt
        elif kind == "mask":
            bits = 0
            for c in piece.lower():
                bits |= {ord("r"): 8, ord("g"): 4, ord("b"): 2, ord("a"): 1}.get(c, 0)
            tokens.append(Token("MASKBITS", bits, line=line))
            state = DEFAULT
        elif kind == "bracket":
            tokens.append(Token("BRACKET", piece[1:-1], line=line))
        elif kind == "number":
            tokens.append(Token("NUMBER", number_value(piece), line=line))
        elif kind == "ident":
            tokens.append(Token("IDENT", piece, line=line))
        elif kind == "string":
            advance(piece.count(b"\n"))
            tokens.append(Token("STRING", piece[1:-1], line=line))
        elif kind == "newline":
            advance(1)
        elif kind == "block":
            depth, closed = 1, False
            while pos < n:
                c = text[pos]
                pos += 1
                if c == 0x0A:
                    advance(1)
                elif c == 0x0D:
                    advance(1)
                    if pos < n:
                        if text[pos] == 0x0D:
                            advance(1)
                        pos += 1
                elif c == 0x2F and pos < n and text[pos] == 0x2A:
                    pos += 1
                    depth += 1
                elif c == 0x2A:
                    while pos < n and text[pos] == 0x2A:
                        pos += 1
                    if pos < n and text[pos] == 0x2F:
                        pos += 1
                        depth -= 1
                        if depth == 0:
                            closed = True
                            break
            if not closed:
                fail("Block comment not closed (EOF in comment)")
                return tokens, records, line
        elif kind == "line":
            value, digits, done = 0, 0, False
            while pos < n:
                c = text[pos]
                pos += 1
                if c in (0x20, 0x09):
                    continue
                if 0x30 <= c <= 0x39 and digits < 255:
                    digits += 1
                    value = min(INT_MAX, value * 10 + c - 48)
                    continue
                done = True
                break
            if not done:
                fail("EOF in #LINE directive")
                return tokens, records, line
            line = value
        elif kind == "message":
            warning = piece.lower() == b"#warning"
            while pos < n and text[pos] in (0x20, 0x09):
                pos += 1
            end = pos
            while end < n and text[end] not in (0x0A, 0x0D, 0x00):
                end += 1
            if end == pos or end >= n or text[end] == 0:
                fail("#warning not terminated" if warning else "#error not terminated")
                return tokens, records, line
            records.append((line, text[pos:end].decode("latin-1"), warning))
            pos = end + 1
        elif kind == "char":
            c = piece[0]
            if c == ord("}") and state in (TEXTURE, FOG, STENCIL):
                state = DEFAULT
            tokens.append(Token(CHAR_NAMES.get(c, "OTHER"), piece, line=line))
        # blanks and line comments are skipped
    return tokens, records, line


# --- The grammar ----------------------------------------------------------------------

TERMINALS = sorted({row[1] for tables in STATE_TABLES.values() for t in tables for row in t}
                   | {"MASKBITS", "BRACKET", "NUMBER", "IDENT", "STRING", "OTHER"}
                   | set(CHAR_NAMES.values()))

GRAMMAR = r"""
start: SHADER STRING LBRACE properties? content* RBRACE
?content: category | subshader | fallback | dependency | customeditor
category: CATEGORY LBRACE command* content* RBRACE
subshader: SUBSHADER LBRACE subitem+ RBRACE
subitem: command* pass_
pass_: PASS LBRACE command* stage* RBRACE -> normalpass
     | GRABPASS LBRACE grabitem* RBRACE -> grabpass
     | USEPASS STRING -> usepass
grabitem: TAGS LBRACE tag* RBRACE -> grabtags
        | NAME STRING -> grabname
        | STRING -> grabtexture
fallback: FALLBACK STRING | FALLBACK STRING COMMA NUMBER | FALLBACK OFF
dependency: DEPENDENCY STRING EQ STRING
customeditor: CUSTOMEDITOR STRING

properties: PROPERTIES LBRACE property* RBRACE
property: BRACKET* IDENT LPAR STRING COMMA ptype
ptype: COLOR RPAR EQ vec4 -> pcolor
     | VECTOR RPAR EQ vec4 -> pvector
     | FLOAT RPAR EQ vec4 -> pvector
     | FLOAT RPAR EQ NUMBER -> pfloat
     | RANGE LPAR NUMBER COMMA NUMBER RPAR RPAR EQ NUMBER -> prange
     | TEXDIM RPAR EQ STRING texopts? -> ptexture
texopts: LBRACE texopt* RBRACE
texopt: TEXDIM | TEXGEN TEXGENMODE | MATRIX BRACKET | LIGHTMAPMODE
vec4: LPAR NUMBER COMMA NUMBER COMMA NUMBER (COMMA NUMBER)? RPAR

command: LOD NUMBER -> c_lod
       | NAME STRING -> c_name
       | TAGS LBRACE tag* RBRACE -> c_tags
       | BINDCHANNELS LBRACE binding+ RBRACE -> c_bindchannels
       | MATERIAL LBRACE matitem* RBRACE -> c_material
       | FOG LBRACE fogitem* RBRACE -> c_fog
       | STENCIL LBRACE stencilitem* RBRACE -> c_stencil
       | COLOR colour -> c_color
       | LIGHTING onoff -> c_lighting
       | SEPARATESPECULAR onoff -> c_sepspec
       | ALPHATOMASK flag -> c_alphatomask
       | ZWRITE flag -> c_zwrite
       | ZTEST cmp -> c_ztest
       | ZTEST ON -> c_zteston
       | ZTEST OFF -> c_ztestoff
       | ALPHATEST cmp value -> c_alphatest
       | ALPHATEST ON value -> c_alphateston
       | ALPHATEST OFF -> c_alphatestoff
       | CULL cullv -> c_cull
       | CULL OFF -> c_culloff
       | COLORMASK maskv -> c_colormask
       | COLORMATERIAL CMATMODE -> c_colormaterial
       | BLEND factor factor -> c_blend
       | BLEND factor factor COMMA factor factor -> c_blend2
       | BLEND OFF -> c_blendoff
       | BLENDOP opv -> c_blendop
       | BLENDOP opv COMMA opv -> c_blendop2
       | OFFSET value COMMA value -> c_offset
       | PROGRAM STRING LBRACE subprogram* RBRACE -> c_program
tag: IDENT EQ IDENT | STRING EQ STRING
binding: BIND STRING COMMA VCHANNEL
matitem: (AMBIENT | DIFFUSE | SPECULAR | EMISSION) colour | SHININESS value
fogitem: COLOR colour -> fogcolor
       | MODE FOGMODE -> fogmode
       | DENSITY value -> fogdensity
       | RANGE value COMMA value -> fogrange
stencilitem: (REF | READMASK | WRITEMASK) value
           | (COMP | COMPFRONT | COMPBACK) cmp
           | (SPASS | FAIL | ZFAIL | PASSFRONT | FAILFRONT | ZFAILFRONT | PASSBACK | FAILBACK | ZFAILBACK) sop

stage: SETTEXTURE BRACKET | SETTEXTURE BRACKET LBRACE stageitem* RBRACE
stageitem: TCONSTANTCOLOR colour -> constantcolor
         | COMBINE combiner -> combine1
         | COMBINE combiner COMMA combiner -> combine2
         | MATRIX BRACKET -> stagematrix
combiner: source modifier -> comb_alone
        | source STAR source modifier -> comb_mul
        | source STAR source PLUS source modifier -> comb_mad
        | source STAR source PLUS MINUS source modifier -> comb_mads
        | source STAR source MINUS source modifier -> comb_msub
        | source operator source modifier -> comb_op
operator: PLUS -> op_add
        | PLUS MINUS -> op_adds
        | MINUS -> op_sub
        | DOT3 -> op_dot3
        | DOT3RGBA -> op_dot3rgba
        | LERP LPAR CSOURCE RPAR -> op_lerp
modifier: (DOUBLE | QUAD)?
source: CSOURCE | TONE MINUS CSOURCE

subprogram: SUBPROGRAM STRING LBRACE spitem* RBRACE | SUBPROGRAM LBRACE spitem* RBRACE
spitem: STRING -> sp_text
      | BIND STRING VCHANNEL -> sp_bind
      | FLOAT NUMBER BRACKET -> sp_float
      | VECTOR NUMBER BRACKET NUMBER? -> sp_vector
      | SCALARINT NUMBER BRACKET -> sp_scalarint
      | VECTORINT NUMBER BRACKET NUMBER -> sp_vectorint
      | SCALARBOOL NUMBER BRACKET -> sp_scalarbool
      | VECTORBOOL NUMBER BRACKET NUMBER -> sp_vectorbool
      | MATRIX NUMBER BRACKET NUMBER? -> sp_matrix
      | SETTEXTURE NUMBER BRACKET TEXDIM NUMBER? -> sp_texture
      | SETTEXTURE BRACKET TEXDIM -> sp_texture_auto
      | KEYWORDS LBRACE STRING* RBRACE -> sp_keywords
      | CONSTBUFFER STRING NUMBER -> sp_cbuffer
      | BINDCB STRING NUMBER -> sp_bindcb
      | SETBUFFER NUMBER BRACKET -> sp_buffer

value: NUMBER | BRACKET
colour: LPAR value COMMA value COMMA value (COMMA value)? RPAR | BRACKET
cmp: COMPAREFN | BRACKET
cullv: CULLMODE | BRACKET
factor: BLENDFACTOR | BRACKET
opv: BLENDOPERATION | BRACKET
sop: STENCILOP | BRACKET
maskv: MASKBITS | BRACKET | OFF
flag: BRACKET | ON | OFF
onoff: ON | OFF
""" + "%declare " + " ".join(TERMINALS) + "\n"


class _TokenList(Lexer):
    def __init__(self, lexer_conf):
        pass

    def lex(self, data):
        yield from data


PARSER = Lark(GRAMMAR, parser="lalr", lexer=_TokenList, keep_all_tokens=True,
              maybe_placeholders=False)


# --- Meaning of the tree -------------------------------------------------------------------

def quote(data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    out = ['"']
    for c in data:
        if c in (0x22, 0x5C):
            out.append("\\" + chr(c))
        elif c == 0x0A:
            out.append("\\n")
        elif c == 0x0D:
            out.append("\\r")
        elif c == 0x09:
            out.append("\\t")
        elif c < 0x20 or c >= 0x7F:
            out.append("\\x%02x" % c)
        else:
            out.append(chr(c))
    return "".join(out) + '"'


def fmt(value):
    return "%.9g" % value


class Value:
    def __init__(self, val=0.0, prop=None):
        self.val, self.prop = val, prop

    def __str__(self):
        return "@" + self.prop.decode("latin-1") if self.prop is not None else fmt(self.val)


class Vec:
    def __init__(self, comps=(0.0, 0.0, 0.0, 1.0), prop=None):
        self.comps = [c if isinstance(c, Value) else Value(c) for c in comps]
        self.prop = prop

    def __str__(self):
        if self.prop is not None:
            return "@@" + self.prop.decode("latin-1")
        return "(" + ",".join(str(c) for c in self.comps) + ")"


def root_state():
    s = {
        "name": b"", "ztest": Value(4), "zwrite": Value(1), "atfunc": Value(0), "atref": Value(0),
        "cull": Value(2), "ofactor": Value(0), "ounits": Value(0), "lighting": 0, "a2m": Value(0),
        "src": Value(1), "dst": Value(0), "srca": Value(1), "dsta": Value(0), "op": Value(0),
        "opa": Value(0), "mask": Value(15), "color": Vec(), "diffuse": Vec(), "ambient": Vec(),
        "specular": Vec(), "emission": Vec(), "shininess": Value(0), "sepspec": 0,
        "ref": Value(0), "readmask": Value(255), "writemask": Value(255),
        "fogcolor": Vec(prop=b"vorna_FogColor"), "fogstart": Value(0, b"vorna_FogStart"),
        "fogend": Value(0, b"vorna_FogEnd"), "fogdensity": Value(0, b"vorna_FogDensity"),
        "fogmode": -1, "cmat": 0, "bindings": {}, "tags": {}, "lod": 0,
    }
    for k in ("comp", "compfront", "compback"):
        s[k] = Value(8)
    for k in STENCIL_OPS:
        s[k] = Value(0)
    return s


STENCIL_OPS = ["spass", "fail", "zfail", "passfront", "failfront", "zfailfront",
               "passback", "failback", "zfailback"]


def copy_state(s):
    c = dict(s)
    c["bindings"] = dict(s["bindings"])
    c["tags"] = dict(s["tags"])
    return c


def upper(data):
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in data)


def lower(data):
    return bytes(c + 32 if 0x41 <= c <= 0x5A else c for c in data)


SOURCE_CHANNELS = [b"VERTEX", b"NORMAL", b"COLOR", b"TEXCOORD", b"TEXCOORD1", b"TANGENT"]


def source_channel(name):
    name = upper(name)
    return SOURCE_CHANNELS.index(name) if name in SOURCE_CHANNELS else -1


MARKERS = {0: b"opengl", 1: b"d3d9", 2: b"d3d11", 3: b"ps3", 6: b"xbox360", 8: b"gles ",
           9: b"flash", 10: b"glesdesktop "}


def survives(name, platform):
    if name is None:
        return True
    if platform == 5:
        return False
    marker = MARKERS.get(platform)
    return marker is None or marker in name


def tokens_of(tree):
    return [c for c in tree.children if isinstance(c, Token)]


def subtrees(tree, data=None):
    return [c for c in tree.children if isinstance(c, Tree) and (data is None or c.data == data)]


class Meaning:
    def __init__(self, platform):
        self.platform = platform
        self.records = []
        self.states = [root_state()]
        self.programs = {}

    # Small pieces
    def value(self, tree):
        t = tree.children[0]
        return Value(t.value) if t.type == "NUMBER" else Value(0.0, t.value)

    def enum_or_prop(self, tree):
        t = tree.children[0]
        if t.type == "BRACKET":
            return Value(0.0, t.value)
        if t.type == "OFF":
            return Value(0)
        return Value(float(t.value))

    def colour(self, tree):
        if isinstance(tree.children[0], Token) and tree.children[0].type == "BRACKET":
            return Vec((0.0, 0.0, 0.0, 0.0), prop=tree.children[0].value)
        values = [self.value(v) for v in subtrees(tree, "value")]
        if len(values) == 3:
            values.append(Value(1.0))
        return Vec(values)

    def tags(self, tree, into):
        for tag in subtrees(tree, "tag"):
            key, _, value = tag.children
            into[lower(key.value)] = lower(value.value)

    # The shader
    def shader(self, tree):
        node = {"name": tree.children[1].value, "fallback": b"", "off": 0, "editor": b"",
                "deps": [], "props": [], "subs": []}
        for child in subtrees(tree):
            self.content(child, node)
        return node

    def content(self, tree, node):
        kind = tree.data
        if kind == "properties":
            for p in subtrees(tree, "property"):
                node["props"].append(self.property(p))
        elif kind == "category":
            self.states.append(copy_state(self.states[-1]))
            for child in subtrees(tree):
                if child.data == "command":
                    pass
                if child.data.startswith("c_"):
                    self.command(child)
                else:
                    self.content(child, node)
            self.states.pop()
        elif kind == "subshader":
            self.states.append(copy_state(self.states[-1]))
            sub = {"passes": []}
            for item in subtrees(tree, "subitem"):
                for child in subtrees(item):
                    if child.data.startswith("c_"):
                        self.command(child)
                    else:
                        sub["passes"].append(self.pass_(child))
            sub["tags"] = dict(self.states[-1]["tags"])
            sub["lod"] = self.states[-1]["lod"]
            self.states.pop()
            node["subs"].append(sub)
        elif kind == "fallback":
            toks = tokens_of(tree)
            if toks[1].type == "OFF":
                node["off"] = 1
            else:
                node["fallback"] = toks[1].value
        elif kind == "dependency":
            toks = tokens_of(tree)
            node["deps"].append((toks[1].value, toks[3].value))
        elif kind == "customeditor":
            node["editor"] = tokens_of(tree)[1].value

    def property(self, tree):
        toks = tokens_of(tree)
        p = {"name": b"", "desc": b"", "type": 2, "flags": 0, "attrs": [], "default": [0.0] * 4,
             "tex": b"", "dim": 5, "texgen": 0, "matrix": b""}
        i = 0
        while toks[i].type == "BRACKET":
            a = toks[i].value
            if lower(a) == b"hideininspector":
                p["flags"] |= 1
            elif lower(a) == b"perrendererdata":
                p["flags"] |= 2
            else:
                p["attrs"].append(a)
            i += 1
        p["name"], p["desc"] = toks[i].value, toks[i + 2].value
        ptype = subtrees(tree)[0]
        numbers = [t.value for t in ptype.children if isinstance(t, Token) and t.type == "NUMBER"]
        vec = subtrees(ptype, "vec4")
        if vec:
            numbers = [t.value for t in tokens_of(vec[0]) if t.type == "NUMBER"]
            if len(numbers) == 3:
                numbers.append(1.0)
        if ptype.data == "pcolor":
            p["type"], p["default"] = 0, numbers
        elif ptype.data == "pvector":
            p["type"], p["default"] = 1, numbers
        elif ptype.data == "pfloat":
            p["type"], p["default"] = 2, [numbers[0], 0.0, 0.0, 0.0]
        elif ptype.data == "prange":
            p["type"], p["default"] = 3, [numbers[2], numbers[0], numbers[1], 0.0]
        else:
            ptoks = tokens_of(ptype)
            p["type"], p["dim"], p["tex"] = 4, ptoks[0].value, ptoks[3].value
            for opts in subtrees(ptype, "texopts"):
                for opt in subtrees(opts, "texopt"):
                    o = tokens_of(opt)
                    if o[0].type == "TEXDIM":
                        p["dim"] = o[0].value
                    elif o[0].type == "TEXGEN":
                        p["texgen"] = o[1].value
                    elif o[0].type == "MATRIX":
                        p["matrix"] = o[1].value
        return p

    def pass_(self, tree):
        if tree.data == "usepass":
            return ("use", tree.children[1].value)
        self.states.append(copy_state(self.states[-1]))
        if tree.data == "grabpass":
            texture = b""
            for item in subtrees(tree):
                if item.data == "grabtags":
                    self.tags(item, self.states[-1]["tags"])
                elif item.data == "grabname":
                    self.states[-1]["name"] = upper(item.children[1].value)
                else:
                    texture = item.children[0].value
            top = self.states.pop()
            return ("grab", top["name"], texture, dict(top["tags"]))
        stages = []
        for child in subtrees(tree):
            if child.data == "stage":
                stages.append(self.stage(child))
            else:
                self.command(child)
        top = self.states.pop()
        programs, self.programs = self.programs, {}
        return ("pass", top, stages, programs)

    def stage(self, tree):
        toks = tokens_of(tree)
        st = {"tex": toks[1].value, "matrix": None, "color": 0x01010000, "alpha": 0x01050004,
              "const": Vec((0.0, 0.0, 0.0, 0.0)), "given": 0}
        for item in subtrees(tree):
            if item.data == "constantcolor":
                st["const"], st["given"] = self.colour(subtrees(item, "colour")[0]), 1
            elif item.data == "stagematrix":
                st["matrix"] = item.children[1].value
            else:
                words = [self.combiner(c) for c in subtrees(item)]
                st["color"] = st["alpha"] = words[0]
                if len(words) == 2:
                    st["alpha"] = words[1] | 0x40004
        return st

    def source(self, tree):
        toks = tokens_of(tree)
        return toks[-1].value + (8 if toks[0].type == "TONE" else 0)

    def combiner(self, tree):
        sources = [self.source(s) for s in subtrees(tree, "source")]
        mods = tokens_of(subtrees(tree, "modifier")[0])
        scale = {None: 1, "DOUBLE": 2, "QUAD": 4}[mods[0].type if mods else None]
        a = sources[0]
        if tree.data == "comb_alone":
            op, b = 0, 0
        elif tree.data == "comb_mul":
            op, b = 1, sources[1]
        elif tree.data in ("comb_mad", "comb_mads", "comb_msub"):
            form = {"comb_mad": 0xA, "comb_mads": 0xC, "comb_msub": 0xE}[tree.data]
            op, b = (form << 4) | sources[1], sources[2]
        else:
            operator = subtrees(tree, None)[1]
            if operator.data == "op_lerp":
                op = 0x80 + operator.children[2].value
            else:
                op = {"op_add": 2, "op_adds": 3, "op_sub": 4, "op_dot3": 6, "op_dot3rgba": 7}[operator.data]
            b = sources[1]
        return (scale << 24) | (a << 16) | (op << 8) | b

    def command(self, tree):
        s = self.states[-1]
        kind = tree.data
        toks = tokens_of(tree)
        subs = subtrees(tree)
        if kind == "c_lod":
            s["lod"] = saturate_int(toks[1].value)
        elif kind == "c_name":
            s["name"] = upper(toks[1].value)
        elif kind == "c_tags":
            self.tags(tree, s["tags"])
        elif kind == "c_bindchannels":
            bound = {}
            for binding in subtrees(tree, "binding"):
                bt = tokens_of(binding)
                source, target = source_channel(bt[1].value), bt[3].value
                ok = 13 <= target <= 28 or (source == 0 and target == 1) or (source == 1 and target == 3) \
                    or (source == 2 and target == 2) or (source in (3, 4, 5) and 4 <= target <= 12)
                if ok:
                    bound[target] = source
                else:
                    self.records.append((0, "Invalid channel binding (%d to %d)" % (source, target), False))
            s["bindings"].update(bound)
        elif kind == "c_material":
            for item in subtrees(tree, "matitem"):
                it = tokens_of(item)[0]
                if it.type == "SHININESS":
                    s["shininess"] = self.value(subtrees(item, "value")[0])
                else:
                    s[it.type.lower()] = self.colour(subtrees(item, "colour")[0])
        elif kind == "c_fog":
            for item in subs:
                if item.data == "fogcolor":
                    s["fogcolor"] = self.colour(subtrees(item)[0])
                elif item.data == "fogmode":
                    s["fogmode"] = item.children[1].value
                elif item.data == "fogdensity":
                    s["fogdensity"] = self.value(subtrees(item)[0])
                else:
                    values = subtrees(item, "value")
                    s["fogstart"], s["fogend"] = self.value(values[0]), self.value(values[1])
        elif kind == "c_stencil":
            for item in subs:
                key = tokens_of(item)[0].type.lower()
                arg = subtrees(item)[0]
                s[key] = self.value(arg) if arg.data == "value" else self.enum_or_prop(arg)
        elif kind == "c_color":
            s["color"] = self.colour(subs[0])
        elif kind == "c_lighting":
            s["lighting"] = int(tokens_of(subs[0])[0].type == "ON")
        elif kind == "c_sepspec":
            s["sepspec"] = int(tokens_of(subs[0])[0].type == "ON")
        elif kind in ("c_alphatomask", "c_zwrite"):
            t = subs[0].children[0]
            v = Value(0.0, t.value) if t.type == "BRACKET" else Value(1.0 if t.type == "ON" else 0.0)
            s["a2m" if kind == "c_alphatomask" else "zwrite"] = v
        elif kind == "c_ztest":
            s["ztest"] = self.enum_or_prop(subs[0])
        elif kind == "c_zteston":
            s["ztest"] = Value(4)
        elif kind == "c_ztestoff":
            s["ztest"] = Value(0)
        elif kind == "c_alphatest":
            s["atfunc"], s["atref"] = self.enum_or_prop(subs[0]), self.value(subs[1])
        elif kind == "c_alphateston":
            s["atfunc"], s["atref"] = Value(4), self.value(subs[0])
        elif kind == "c_alphatestoff":
            s["atfunc"] = Value(0)
        elif kind == "c_cull":
            s["cull"] = self.enum_or_prop(subs[0])
        elif kind == "c_culloff":
            s["cull"] = Value(0)
        elif kind == "c_colormask":
            s["mask"] = self.enum_or_prop(subs[0])
        elif kind == "c_colormaterial":
            s["cmat"] = toks[1].value
        elif kind == "c_blend":
            s["src"], s["dst"] = self.enum_or_prop(subs[0]), self.enum_or_prop(subs[1])
            s["srca"], s["dsta"] = s["src"], s["dst"]
        elif kind == "c_blend2":
            s["src"], s["dst"], s["srca"], s["dsta"] = [self.enum_or_prop(f) for f in subs]
        elif kind == "c_blendoff":
            s["src"], s["dst"], s["srca"], s["dsta"] = Value(1), Value(0), Value(1), Value(0)
        elif kind == "c_blendop":
            s["op"] = s["opa"] = self.enum_or_prop(subs[0])
        elif kind == "c_blendop2":
            s["op"], s["opa"] = self.enum_or_prop(subs[0]), self.enum_or_prop(subs[1])
        elif kind == "c_offset":
            s["ofactor"], s["ounits"] = self.value(subs[0]), self.value(subs[1])
        elif kind == "c_program":
            self.program(tree)

    def program(self, tree):
        toks = tokens_of(tree)
        kind, closing_line = toks[1].value, toks[-1].line
        subs = [sp for sp in (self.subprogram(t) for t in subtrees(tree, "subprogram")) if sp is not None]
        slots = {b"vp": "vp", b"fp": "fp", b"gp": "gp", b"hp": "hp", b"dp": "dp"}
        if kind not in slots:
            self.records.append((closing_line, "Shader program had errors", False))
            return
        if slots[kind] in self.programs:
            self.records.append((closing_line, "Shader program of type '%s' already exists"
                                 % kind.decode("latin-1"), False))
        self.programs[slots[kind]] = subs

    def subprogram(self, tree):
        toks = tokens_of(tree)
        name = toks[1].value if toks[1].type == "STRING" else None
        sp = {"text": b"", "keywords": set(), "bindings": {}, "values": [], "matrices": [],
              "textures": [], "buffers": [], "cbuffers": [], "bindcbs": []}

        def values():
            return sp["cbuffers"][-1][2] if sp["cbuffers"] else sp["values"]

        def matrices():
            return sp["cbuffers"][-1][3] if sp["cbuffers"] else sp["matrices"]

        for item in subtrees(tree, None):
            it = tokens_of(item)
            nums = [saturate_int(t.value) for t in it if t.type == "NUMBER"]
            brackets = [t.value for t in it if t.type == "BRACKET"]
            kind = item.data
            if kind == "sp_text":
                sp["text"] = it[0].value
            elif kind == "sp_bind":
                sp["bindings"][it[2].value] = source_channel(it[1].value)
            elif kind in ("sp_float", "sp_scalarint", "sp_scalarbool"):
                ptype = {"sp_float": 0, "sp_scalarint": 1, "sp_scalarbool": 2}[kind]
                values().append((brackets[0], ptype, nums[0], 1))
            elif kind in ("sp_vector", "sp_vectorint", "sp_vectorbool"):
                ptype = {"sp_vector": 0, "sp_vectorint": 1, "sp_vectorbool": 2}[kind]
                values().append((brackets[0], ptype, nums[0], nums[1] if len(nums) > 1 else 4))
            elif kind == "sp_matrix":
                matrices().append((brackets[0], nums[0], nums[1] if len(nums) > 1 else 4))
            elif kind == "sp_texture":
                dim = [t.value for t in it if t.type == "TEXDIM"][0]
                sp["textures"].append((brackets[0], nums[0], dim, nums[1] if len(nums) > 1 else nums[0]))
            elif kind == "sp_texture_auto":
                count = len(sp["textures"])
                sp["textures"].append((brackets[0], count, it[2].value, count))
            elif kind == "sp_keywords":
                sp["keywords"] |= {t.value for t in it if t.type == "STRING"}
            elif kind == "sp_cbuffer":
                sp["cbuffers"].append((it[1].value, nums[0], [], []))
            elif kind == "sp_bindcb":
                sp["bindcbs"].append((it[1].value, nums[0]))
            elif kind == "sp_buffer":
                sp["buffers"].append((nums[0], brackets[0]))
        return sp if survives(name, self.platform) else None


# --- The summary ----------------------------------------------------------------------

def tags_text(tags):
    entries = sorted(quote(k + b"=" + v) for k, v in tags.items())
    return "{" + ",".join(entries) + "}"


def bindings_text(bindings):
    return "[" + ",".join("%d:%d" % (t, bindings[t]) for t in sorted(bindings) if 1 <= t <= 28) + "]"


def state_lines(s):
    v = lambda k: str(s[k])
    return [
        "  name %s lod %d tags %s" % (quote(s["name"]), s["lod"], tags_text(s["tags"])),
        "  ztest %s zwrite %s alphatest %s %s cull %s offset %s %s a2m %s mask %s" % tuple(
            v(k) for k in ("ztest", "zwrite", "atfunc", "atref", "cull", "ofactor", "ounits", "a2m", "mask")),
        "  blend %s %s %s %s op %s %s" % tuple(v(k) for k in ("src", "dst", "srca", "dsta", "op", "opa")),
        "  lighting %d separatespecular %d colormaterial %d color %s" % (
            s["lighting"], s["sepspec"], s["cmat"], v("color")),
        "  material %s %s %s %s %s" % tuple(v(k) for k in ("diffuse", "ambient", "specular", "emission",
                                                          "shininess")),
        "  stencil " + " ".join(v(k) for k in ["ref", "readmask", "writemask", "comp", "compfront",
                                               "compback"] + STENCIL_OPS),
        "  fog %d %s %s %s %s" % (s["fogmode"], v("fogcolor"), v("fogstart"), v("fogend"), v("fogdensity")),
        "  bindings " + bindings_text(s["bindings"]),
    ]


def subprogram_lines(sp):
    lines = ["    sub %s keywords [%s] bindings %s" % (
        quote(sp["text"]), ",".join(sorted(k.decode("latin-1") for k in sp["keywords"])),
        bindings_text(sp["bindings"]))]

    def values(lst):
        lines.extend("     value %s %d %d %d" % (quote(n), t, i, c) for n, t, i, c in lst)

    def matrices(lst):
        lines.extend("     matrix %s %d %d" % (quote(n), i, r) for n, i, r in lst)

    values(sp["values"])
    matrices(sp["matrices"])
    lines.extend("     texture %s %d %d %d" % (quote(n), i, d, s) for n, i, d, s in sp["textures"])
    lines.extend("     buffer %d %s" % (i, quote(n)) for i, n in sp["buffers"])
    for name, size, vals, mats in sp["cbuffers"]:
        lines.append("     cbuffer %s %d" % (quote(name), size))
        values(vals)
        matrices(mats)
    lines.extend("     bindcb %s %d" % (quote(n), i) for n, i in sp["bindcbs"])
    return lines


def summarise(text, platform=8):
    """The summary, line by line, as vorna-shader-summary prints it."""
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    tokens, scan_records, final_line = scan(text)
    try:
        tree = PARSER.parse(tokens)
    except UnexpectedInput as error:
        # At the end of the tokens the line is where scanning stopped: the
        # end of the text, or a scanner error, which ends the stream.
        token = getattr(error, "token", None)
        line = final_line if token is None or token.type == "$END" else token.line
        return ["reject", "failline %d" % line]

    meaning = Meaning(platform)
    node = meaning.shader(tree)
    records = {}
    for line, message, warning in scan_records + meaning.records:
        records.setdefault((line, message.encode("latin-1")), warning)
    out = ["accept"]
    for (line, message), warning in sorted(records.items()):
        out.append("record %d %s %s" % (line, "w" if warning else "e", quote(message)))
    out.append("shader %s fallback %s off %d editor %s" % (
        quote(node["name"]), quote(node["fallback"]), node["off"], quote(node["editor"])))
    out.extend("dependency %s %s" % (quote(a), quote(b)) for a, b in node["deps"])
    for p in node["props"]:
        out.append("property %s %s %d %d [%s] %s %s %s %s %s %d %d %s" % (
            quote(p["name"]), quote(p["desc"]), p["type"], p["flags"],
            ",".join(quote(a) for a in p["attrs"]), *[fmt(x) for x in p["default"]],
            quote(p["tex"]), p["dim"], p["texgen"], quote(p["matrix"])))
    for sub in node["subs"]:
        out.append("subshader lod %d tags %s" % (sub["lod"], tags_text(sub["tags"])))
        for p in sub["passes"]:
            if p[0] == "use":
                out.append(" usepass " + quote(p[1]))
            elif p[0] == "grab":
                out.append(" grabpass %s %s tags %s" % (quote(p[1]), quote(p[2]), tags_text(p[3])))
            else:
                _, state, stages, programs = p
                out.append(" pass")
                out.extend(state_lines(state))
                for st in stages:
                    out.append("  stage @%s matrix %s 0x%08x 0x%08x constant %s %d" % (
                        st["tex"].decode("latin-1"),
                        "@" + st["matrix"].decode("latin-1") if st["matrix"] is not None else "-",
                        st["color"], st["alpha"], st["const"], st["given"]))
                for slot in ("vp", "fp", "gp", "hp", "dp"):
                    if slot in programs:
                        out.append("  program " + slot)
                        for sp in programs[slot]:
                            out.extend(subprogram_lines(sp))
    return out
