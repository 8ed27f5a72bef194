/*
 * Tests the fog patch for pairs of GLSL shader texts in two ways: against text put together here,
 * and by having glslangValidator compile and link the result. Each fixture shader is kept cut at
 * the places where the patch inserts something. Joined plainly, the pieces are the input; joined
 * with the inserted texts between them, they are the expected output. The patch edits both strings
 * in place and returns whether it could, so the tests hand it copies. The other tests search
 * patched text for telling parts or run small text helpers through tables.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Graphics/GlslFogPatch.h"
#include "Tests/Support/ScratchFolder.h"

// POSIX leaves this declaration to the program; the spawned validator is given it as its
// environment.
extern char** environ;

namespace
{
// The texts the patch inserts, written out here as the shader writer reads
// them, so the test states the expected output independently of the code.
const char* const kVertexDeclarations[2][2] = {
    // below 150: plain, premultiplied
    {"uniform highp vec4 _vorna_FogParams;\nvarying lowp float _vorna_FogVar;\n",
     "uniform highp vec4 _vorna_FogParams;\nuniform lowp vec4 _vorna_FogColor;\nvarying lowp vec4 "
     "_vorna_FogColorPreMul;\nvarying lowp vec4 _vorna_FogVar;\n"},
    // 150 or more
    {"uniform highp vec4 _vorna_FogParams;\nout lowp float _vorna_FogVar;\n",
     "uniform highp vec4 _vorna_FogParams;\nuniform lowp vec4 _vorna_FogColor;\nout lowp vec4 "
     "_vorna_FogColorPreMul;\nout lowp vec4 _vorna_FogVar;\n"},
};
// Indexed like the vertex table, [modern][premultiplied]. The plain shape needs the fog colour
// uniform here because it mixes per fragment; the premultiplied one receives the colour already
// weighted, as a varying. Names and types must match the vertex table's varyings, or the pair
// would not link.
const char* const kFragmentDeclarations[2][2] = {
    {"uniform lowp vec4 _vorna_FogColor;\nvarying lowp float _vorna_FogVar;\n",
     "varying lowp vec4 _vorna_FogColorPreMul;\nvarying lowp vec4 _vorna_FogVar;\n"},
    {"uniform lowp vec4 _vorna_FogColor;\nin lowp float _vorna_FogVar;\n",
     "in lowp vec4 _vorna_FogColorPreMul;\nin lowp vec4 _vorna_FogVar;\n"},
};
// By mode 1 to 3: plain, premultiplied.
const char* const kVertexCode[3][2] = {
    {"  _vorna_FogVar = clamp (_vorna_FogParams.z * gl_Position.z + _vorna_FogParams.w, 0.0, 1.0);\n",
     "  _vorna_FogVar = vec4(clamp (_vorna_FogParams.z * gl_Position.z + _vorna_FogParams.w, 0.0, 1.0)); "
     "_vorna_FogVar.a = 1.0;\n  _vorna_FogColorPreMul = _vorna_FogColor * (vec4(1.0)-_vorna_FogVar);\n"},
    {"  float _patchFog = _vorna_FogParams.y * gl_Position.z;\n  _vorna_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n",
     "  float _patchFog = _vorna_FogParams.y * gl_Position.z;\n  _vorna_FogVar = vec4(clamp (exp2(-_patchFog), 0.0, "
     "1.0)); _vorna_FogVar.a = 1.0;\n  _vorna_FogColorPreMul = _vorna_FogColor * (vec4(1.0)-_vorna_FogVar);\n"},
    {"  float _patchFog = _vorna_FogParams.x * gl_Position.z;\n  _patchFog = _patchFog * _patchFog;\n  _vorna_FogVar = "
     "clamp (exp2(-_patchFog), 0.0, 1.0);\n",
     "  float _patchFog = _vorna_FogParams.x * gl_Position.z;\n  _patchFog = _patchFog * _patchFog;\n  _vorna_FogVar = "
     "vec4(clamp (exp2(-_patchFog), 0.0, 1.0)); _vorna_FogVar.a = 1.0;\n  _vorna_FogColorPreMul = _vorna_FogColor * "
     "(vec4(1.0)-_vorna_FogVar);\n"},
};

// A source split where the patch edits it: preamble | before the vertex
// code (or main's "{") | up to the white space before the last "}" | rest.
struct ShaderPieces
{
    // The directive lines at the top; the declarations go right behind them, as #version has to
    // stay first.
    const char* preamble;
    // For a vertex shader this runs through the gl_Position statement and its line end, since the
    // fog code reads gl_Position; for a fragment shader it stops right after main's "{".
    const char* head;
    const char* body;
    // In a fragment shader this starts with the white space before the last "}", and the final
    // colour write goes in front of it. The vertex shader gets nothing here.
    const char* tail;
    std::string Whole() const { return std::string(preamble) + head + body + tail; }
};

struct SourcePair
{
    const char* name;
    ShaderPieces vertex;
    ShaderPieces fragment;
    // What the fragment shader writes its colour to, spelled exactly as in its body, because the
    // expected text is made by replacing this string.
    const char* outputName;
    bool modern;  // the version that decides the declarations is 150 or more
};

// The es300 vertex head ends in "\r\n", so the fog code must land behind both characters, not
// between them.
const SourcePair kPairs[] = {
    {"es100",
     {"#version 100\n", "attribute highp vec4 _glesVertex;\nvarying lowp vec4 xlv_COLOR;\nvoid main ()\n{\n  gl_Position = _glesVertex;\n",
      "  xlv_COLOR = vec4(0.5);\n", "}\n"},
     {"#version 100\n", "varying lowp vec4 xlv_COLOR;\nvoid main ()\n{", "\n  gl_FragColor = xlv_COLOR;", "\n}\n"},
     "gl_FragColor",
     false},
    // A version line and two more directives: the declarations go after all three.
    {"es300",
     {"#version 300 es\n#define SHADER_API_GLES3 1\n#define FOG_TEST 1\n",
      "in highp vec4 _glesVertex;\nout lowp vec4 xlv_COLOR;\nvoid main ()\n{\n  gl_Position = _glesVertex;\r\n",
      "  xlv_COLOR = vec4(0.5);\n", "}\n"},
     // ES 3 has no gl_FragData: the translated shader names its output
     // array so that the body still reads "gl_FragData[0]".
     {"#version 300 es\n#define gl_FragData _glesFragData\n",
      "precision mediump float;\nout mediump vec4 _glesFragData[4];\nin lowp vec4 xlv_COLOR;\nvoid main ()\n{",
      "\n  gl_FragData[0] = xlv_COLOR;", "\n}\n"},
     "gl_FragData[0]",
     true},
};

// find must not be empty: an empty string matches at every position, and the loop would not end.
std::string Replaced(std::string text, const std::string& find, const std::string& replacement)
{
    // The search goes on behind the inserted text, so a replacement that contains find is not
    // replaced again.
    for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + replacement.size()))
        text.replace(at, find.size(), replacement);
    return text;
}

std::string ExpectedVertex(const SourcePair& pair, int mode, bool premultiplied)
{
    const ShaderPieces& v = pair.vertex;
    // Mode 0 gets the declarations but no code. Mode 2 plain, for example, takes
    // kVertexCode[1][0], the exp2 text without a square.
    std::string code = mode >= 1 && mode <= 3 ? kVertexCode[mode - 1][premultiplied] : "";
    return std::string(v.preamble) + kVertexDeclarations[pair.modern][premultiplied] + v.head + code + v.body + v.tail;
}

// Takes no mode: the mode changes only how the vertex shader computes the factor, so the fragment
// text is the same for all of them.
std::string ExpectedFragment(const SourcePair& pair, bool premultiplied)
{
    const ShaderPieces& f = pair.fragment;
    const std::string output = pair.outputName;
    // Both shapes give colour * f + fog * (1 - f); with f = 0.25 that is a quarter of the shader's
    // colour and three quarters fog. Alpha stays the shader's own: the plain shape mixes only rgb,
    // and the premultiplied one has a factor of 1 in alpha, which makes the added fog alpha 0.
    const std::string fogged =
        premultiplied ? "\n  " + output + " = _patchFragColor * _vorna_FogVar + _vorna_FogColorPreMul;\n"
                      : "\n  _patchFragColor.rgb = mix (_vorna_FogColor.rgb, _patchFragColor.rgb, _vorna_FogVar); " +
                            output + " = _patchFragColor;\n";
    // The output name is replaced in head and body only, before the fog text is added, so the last
    // statement still writes the real output. The new variable is declared just inside main's "{",
    // ahead of its first use.
    return std::string(f.preamble) + kFragmentDeclarations[pair.modern][premultiplied] +
           Replaced(std::string(f.head) + "\nlowp vec4 _patchFragColor;\n" + f.body, output, "_patchFragColor") + fogged +
           f.tail;
}

struct ProcessRun
{
    // Stays -1 when the validator could not be started or did not exit normally, so a check for 0
    // fails then too.
    int exitCode = -1;
    std::string output;
};

// glslangValidator compiles and links the pair; its own verdict is the oracle.
ProcessRun ValidateAndLink(const ScratchFolder& folder, const std::string& vertex, const std::string& fragment)
{
    // The validator tells the shader stage from the file suffix, .vert or .frag.
    const std::string vertexPath = folder.WriteFile("fog.vert", vertex);
    const std::string fragmentPath = folder.WriteFile("fog.frag", fragment);
    const std::string logPath = folder.Join("glslang.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order of these two actions matters: descriptor 1 is opened on the log first, then 2 is
    // made a copy of it. The other way round, error output would go to the test's own standard
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // With -l the two stages are also linked, so the fog varyings are checked as a pair and not
    // just within each shader.
    std::vector<std::string> args = {"glslangValidator", "-l", vertexPath, fragmentPath};
    // Holds pointers into the strings of args, which must stay alive and unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    ProcessRun run;
    pid_t pid = 0;
    // Searches PATH for the tool and returns an error number, 0 meaning success.
    if (posix_spawnp(&pid, "glslangValidator", &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        // Waiting first also ensures that the log is complete before it is read below.
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The log may not exist if the spawn failed; output is then left empty.
    FILE* log = std::fopen(logPath.c_str(), "rb");
    if (log)
    {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, log)) > 0)
            run.output.append(buffer, got);
        std::fclose(log);
    }
    return run;
}

TEST(GlslFogPatch, InsertsThePartsTextsAndTheResultCompiles)
{
    ScratchFolder folder;
    for (const SourcePair& pair : kPairs)
    {
        for (int mode = 0; mode <= 3; ++mode)
        {
            for (bool premultiplied : {false, true})
            {
                SCOPED_TRACE(testing::Message() << pair.name << " mode " << mode << " premultiplied " << premultiplied);
                std::string vertex = pair.vertex.Whole();
                std::string fragment = pair.fragment.Whole();
                // The unpatched pair is compiled first, so that a later failure can be put down to
                // the patch and not to the fixture or the tool.
                const ProcessRun unpatched = ValidateAndLink(folder, vertex, fragment);
                ASSERT_EQ(unpatched.exitCode, 0) << "the fixture itself must compile:\n" << unpatched.output;

                // In mode 0 the fragment shader still reads the fog varying although no vertex
                // code writes it; that pair has to compile and link as well.
                ASSERT_TRUE(PatchGlslShaderForFog(vertex, fragment, mode, premultiplied));
                EXPECT_EQ(vertex, ExpectedVertex(pair, mode, premultiplied));
                EXPECT_EQ(fragment, ExpectedFragment(pair, premultiplied));
                const ProcessRun patched = ValidateAndLink(folder, vertex, fragment);
                EXPECT_EQ(patched.exitCode, 0) << vertex << "\n---\n" << fragment << "\n---\n" << patched.output;
            }
        }
    }
}

// The plain shape mixes per fragment, so the fragment source's version
// decides; the premultiplied shape is decided by the vertex source's.
TEST(GlslFogPatch, VersionComesFromTheSourceTheShapeDependsOn)
{
    // The two versions differ on purpose to show which one decides. Such a pair cannot be linked,
    // so its text is only searched.
    const std::string vertex300 = "#version 300 es\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n  p;\n}\n";
    const std::string fragment100 = "#version 100\nvoid main() {\n  gl_FragColor = vec4(1.0);\n}\n";
    {
        std::string vertex = vertex300, fragment = fragment100;
        // Plain: the fragment source's 100 is below 150, so both get "varying", even the vertex
        // source of version 300.
        ASSERT_TRUE(PatchGlslShaderForFog(vertex, fragment, 1, false));
        EXPECT_NE(vertex.find("varying lowp float _vorna_FogVar;"), std::string::npos) << vertex;
        EXPECT_NE(fragment.find("varying lowp float _vorna_FogVar;"), std::string::npos);
    }
    {
        std::string vertex = vertex300, fragment = fragment100;
        // Premultiplied: the vertex source's 300 decides, so the fragment source of version 100
        // gets "in".
        ASSERT_TRUE(PatchGlslShaderForFog(vertex, fragment, 1, true));
        EXPECT_NE(vertex.find("out lowp vec4 _vorna_FogVar;"), std::string::npos) << vertex;
        EXPECT_NE(fragment.find("in lowp vec4 _vorna_FogVar;"), std::string::npos);
    }
}

TEST(GlslFogPatch, OutputNamesAreSearchedInOrder)
{
    std::string vertex = "void main() {\n  gl_Position = vec4(0.0);\n  x;\n}\n";
    // "gl_FragColor" only appears in a comment; gl_FragData[0] is written.
    std::string fragment = "void main() {\n  // not gl_FragColor\n  gl_FragData[0] = vec4(1.0);\n}\n";
    ASSERT_TRUE(PatchGlslShaderForFog(vertex, fragment, 2, false));
    EXPECT_NE(fragment.find("_vorna_FogVar); gl_FragData[0] = _patchFragColor;"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("// not gl_FragColor"), std::string::npos);
    // The shader's own write must be gone. The pattern includes "= vec4", so the patch's closing
    // write to the same name does not match it.
    EXPECT_EQ(fragment.find("  gl_FragData[0] = vec4"), std::string::npos);
}

TEST(GlslFogPatch, FailsWithoutWhatItHooksInto)
{
    const std::string goodVertex = "void main() {\n  gl_Position = vec4(0.0);\n  x;\n}\n";
    const std::string goodFragment = "void main() {\n  gl_FragColor = vec4(1.0);\n}\n";
    // Each case spoils one of the two sources and leaves the other good, so the failure comes from
    // the part named. Only the return value is checked.
    const struct
    {
        const char* what;
        std::string vertex;
        std::string fragment;
    } kCases[] = {
        {"no gl_Position", "void main() {\n  x = 1.0;\n}\n", goodFragment},
        {"no ';' after gl_Position", "void main() { gl_Position = p }", goodFragment},
        {"nothing after the statement", "gl_Position = p;\r\n", goodFragment},
        {"no fragment output", goodVertex, "void main() {\n  x = 1.0;\n}\n"},
        {"no main", goodVertex, "gl_FragColor = vec4(1.0);"},
        {"no body", goodVertex, "void main() gl_FragColor;"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::string vertex = c.vertex, fragment = c.fragment;
        EXPECT_FALSE(PatchGlslShaderForFog(vertex, fragment, 1, false));
    }
}

// A "}" right after the last statement: the tail goes before the "}", not
// into the statement.
TEST(GlslFogPatch, BodyClosedRightAfterTheLastStatement)
{
    std::string vertex = "#version 100\nattribute vec4 p;\nvoid main() { gl_Position = p; p; }";
    // No white space stands between ";" and "}", so the insertion point falls directly behind the
    // semicolon.
    std::string fragment = "#version 100\nvoid main() { gl_FragColor = vec4(1.0);}";
    ASSERT_TRUE(PatchGlslShaderForFog(vertex, fragment, 1, false));
    EXPECT_NE(fragment.find("_patchFragColor = vec4(1.0);\n  _patchFragColor.rgb = mix"), std::string::npos) << fragment;
    ScratchFolder folder;
    const ProcessRun run = ValidateAndLink(folder, vertex, fragment);
    EXPECT_EQ(run.exitCode, 0) << fragment << "\n" << run.output;
}

TEST(GlslFogPatch, CanAddFogVaryingsCountsVaryingDeclarations)
{
    auto withVaryings = [](int count) {
        std::string source;
        for (int i = 0; i < count; ++i)
            source += "varying lowp vec4 v" + std::to_string(i) + ";\n";
        return source + "void main() { gl_Position = vec4(0.0); }\n";
    };
    // Five varyings and the two for fog make 7, below 8; with six the sum is 8 and the answer is
    // no.
    EXPECT_TRUE(CanAddFogVaryings(withVaryings(5), 8));
    EXPECT_FALSE(CanAddFogVaryings(withVaryings(6), 8));
    // The two fog varyings must stay below the limit, not reach it.
    EXPECT_TRUE(CanAddFogVaryings(withVaryings(0), 3));
    EXPECT_FALSE(CanAddFogVaryings(withVaryings(0), 2));
    // Only "varying " with its blank counts.
    EXPECT_TRUE(CanAddFogVaryings("varyingX a; varying\tb;", 3));
}

TEST(GlslFogPatch, VersionAndPreambleTables)
{
    // Blanks around "version" may be there or not, but the directive must be the first thing in
    // the text besides white space. Version 0 stands for none found.
    const struct
    {
        const char* source;
        int version;
    } kVersions[] = {
        {"#version 300 es\n", 300}, {"  \n#  version\t100\nvoid", 100}, {"#version150", 150},
        {"// first\n#version 100\n", 0}, {"", 0}, {"#version es\n", 0}, {"#define version 100\n", 0},
    };
    for (const auto& c : kVersions)
        EXPECT_EQ(GetGlslVersion(c.source), c.version) << c.source;

    const struct
    {
        const char* source;
        size_t start;
        // Counted from the beginning of the text, not from start. In the first case the three
        // lines take 16, 12 and 10 characters, which gives 38. White space after the last
        // directive is skipped too, hence 28 in the second.
        size_t end;
    } kPreambles[] = {
        {"#version 300 es\n#define A 1\n#define B\nin vec4 p;", 0, 38},
        {"  \n\t#extension X : enable\n  uniform", 0, 28},
        {"uniform", 0, 0},
        {"#version 100", 0, 12},
        {"", 0, 0},
        {"void a;\n#define X\nb", 8, 18},
    };
    for (const auto& c : kPreambles)
        EXPECT_EQ(SkipGlslPreamble(c.source, c.start), c.end) << c.source;
}

TEST(GlslFogPatch, ArrayUniformsAndTextReplacement)
{
    const struct
    {
        const char* name;
        int arraySize;
        // Expected value of the output argument: true in the cases where a name before "[0]" marks
        // the array, false where the size alone does.
        bool flag;
        bool result;
    } kUniforms[] = {
        {"_Lights[0]", 1, true, true}, {"a[0]", 1, true, true}, {"[0]", 1, false, false},
        {"_Color", 4, false, true},    {"_Color", 1, false, false}, {"_Lights[1]", 1, false, false},
    };
    for (const auto& c : kUniforms)
    {
        // Starts as the opposite of what is expected, so a call that leaves the flag unwritten
        // fails the check.
        bool flag = !c.flag;
        EXPECT_EQ(IsGlslArrayUniform(c.name, std::strlen(c.name), c.arraySize, flag), c.result) << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
    }

    // "aaa" with "a" to "aa" must give six letters: inserted text is not searched again. An empty
    // search string changes nothing.
    const struct
    {
        const char* text;
        const char* find;
        const char* replacement;
        // Matches before this offset stay: from 1 on, "a b a" keeps its first "a".
        size_t start;
        const char* result;
    } kReplacements[] = {
        {"a b a", "a", "xx", 0, "xx b xx"},
        {"aaa", "a", "aa", 0, "aaaaaa"},
        {"a b a", "a", "c", 1, "a b c"},
        {"text", "", "x", 0, "text"},
        {"abab", "ab", "", 0, ""},
        {"abc", "zz", "y", 0, "abc"},
    };
    for (const auto& c : kReplacements)
    {
        std::string text = c.text;
        ReplaceAllText(text, c.find, c.replacement, c.start);
        EXPECT_EQ(text, c.result) << c.text << " / " << c.find;
    }
}
}  // namespace
