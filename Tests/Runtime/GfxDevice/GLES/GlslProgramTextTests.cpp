/*
 * Checks how one GLSL text holding both stages is turned into the two texts given to the compiler.
 * A stage's block is cut out by name, the text left over is shared by both stages, and the
 * fragment stage then gets a default float precision line. Tables of inputs and exact outputs
 * cover the string handling. After that, whole programs go through the same split and precision
 * steps and on to glslangValidator, which must compile and link the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GlslProgramText.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// The function gives two results: block is the text it returns, and rest is what it leaves in the
// string it was handed.
struct ExtractCase
{
    const char* label;
    const char* name;
    const char* text;
    const char* block;
    const char* rest;
};

TEST(GlslProgramText, BlockExtraction)
{
    // Nested conditionals are counted. In the second case "#if A" opens a level, the first
    // "#endif" closes it and the next one ends the block. In the unbalanced case the single
    // "#endif" is spent on "#if A", so the block has no end: nothing is returned and the text
    // stays whole. After the closing "#endif" one character is dropped, which is why "\r\n" leaves
    // its "\n" behind.
    const ExtractCase cases[] = {
        {"plain block", "VERTEX", "a\n#ifdef VERTEX\nv\n#endif\nb\n", "\nv\n", "a\nb\n"},
        {"nested #if stays inside", "VERTEX", "#ifdef VERTEX\nx\n#if A\ny\n#endif\nz\n#endif\nrest",
         "\nx\n#if A\ny\n#endif\nz\n", "rest"},
        {"nested #ifndef and #ifdef", "FRAGMENT",
         "s\n#ifdef FRAGMENT\n#ifndef X\n#ifdef Y\n#endif\n#endif\nf\n#endif\nt\n",
         "\n#ifndef X\n#ifdef Y\n#endif\n#endif\nf\n", "s\nt\n"},
        {"missing #endif empties the block", "VERTEX", "s\n#ifdef VERTEX\nv\n", "", "s\n#ifdef VERTEX\nv\n"},
        {"unbalanced nesting empties the block", "VERTEX", "#ifdef VERTEX\n#if A\nv\n#endif\n", "",
         "#ifdef VERTEX\n#if A\nv\n#endif\n"},
        {"absent block", "VERTEX", "void main() {}\n", "", "void main() {}\n"},
        {"other name untouched", "FRAGMENT", "#ifdef VERTEX\nv\n#endif\n", "", "#ifdef VERTEX\nv\n#endif\n"},
        {"#endif at the very end", "VERTEX", "#ifdef VERTEX\nv\n#endif", "\nv\n", ""},
        {"only one character after #endif goes", "VERTEX", "#ifdef VERTEX\nv\n#endif\r\nafter", "\nv\n",
         "\nafter"},
        {"empty text", "VERTEX", "", "", ""},
        {"opening line at the end", "VERTEX", "#ifdef VERTEX", "", "#ifdef VERTEX"},
    };
    for (const ExtractCase& c : cases)
    {
        // A fresh copy for each case, because the extraction edits the string in place.
        std::string text = c.text;
        EXPECT_EQ(ExtractGlslBlock(c.name, text), c.block) << c.label;
        EXPECT_EQ(text, c.rest) << c.label;
    }
}

TEST(GlslProgramText, SplitKeepsSharedTextInBothStages)
{
    const std::string text =
        "\nuniform vec4 _Color;\n"
        "#ifdef VERTEX\n"
        "attribute vec4 _glesVertex;\n"
        "#if defined(SHADOWS)\nvarying vec4 s;\n#endif\n"
        "void main() { gl_Position = _glesVertex; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "void main() { gl_FragColor = _Color; }\n"
        "#endif\n"
        "// shared tail\n";
    const GlslStageTexts stages = SplitGlslProgramText(text);
    // Text from before and after the blocks is joined and put ahead of the stage's own code, so
    // the tail comes before main even though it was written last. The newline that follows it in
    // the expected texts is the one that ended the "#ifdef" line, which stays with the block.
    const std::string shared = "\nuniform vec4 _Color;\n// shared tail\n";
    EXPECT_EQ(stages.vertex, shared +
                                 "\nattribute vec4 _glesVertex;\n#if defined(SHADOWS)\nvarying vec4 s;\n#endif\n"
                                 "void main() { gl_Position = _glesVertex; }\n");
    EXPECT_EQ(stages.fragment, shared + "\nvoid main() { gl_FragColor = _Color; }\n");
}

struct PrecisionCase
{
    const char* label;
    const char* text;
    // True asks for highp and false for mediump.
    bool adreno;
    const char* patched;
};

TEST(GlslProgramText, PrecisionLineGoesAfterPreprocessorLines)
{
    // The line goes in front of the first character that is neither white space nor part of a
    // leading '#' line, since GLSL wants #version first and #extension ahead of other code. In the
    // white space case the two spaces before "uniform" are skipped as well, so they end up before
    // "precision". Once code has begun, a later '#' line no longer moves the spot.
    const PrecisionCase cases[] = {
        {"no preamble", "varying vec4 c;", false, "precision mediump float;\nvarying vec4 c;"},
        {"Adreno", "varying vec4 c;", true, "precision highp float;\nvarying vec4 c;"},
        {"#version and #extension", "#version 100\n#extension GL_OES_standard_derivatives : enable\nvarying vec4 c;",
         false, "#version 100\n#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\nvarying vec4 c;"},
        {"white space and carriage returns", "  \n\t#define X 1\r\n  uniform vec4 u;", false,
         "  \n\t#define X 1\r\n  precision mediump float;\nuniform vec4 u;"},
        {"a '#' later in the code", "float a;\n#define B\n", false, "precision mediump float;\nfloat a;\n#define B\n"},
        {"nothing but preprocessor lines", "#version 100\n#define A\n", false, "precision mediump float;\n"},
        {"empty", "", true, "precision highp float;\n"},
    };
    for (const PrecisionCase& c : cases)
        EXPECT_EQ(InsertGlslPrecisionLine(c.text, c.adreno), c.patched) << c.label;
}

// --- glslangValidator as the oracle of what the split gives the compiler ----------

struct ProgramFixture
{
    const char* label;
    const char* text;
};

// The order matters: a test below picks the last entry by its index.
const ProgramFixture kPrograms[] = {
    {"plain",
     "\n"
     "#ifdef VERTEX\n"
     "attribute vec4 _glesVertex;\n"
     "uniform mat4 glstate_matrix_mvp;\n"
     "void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
     "#endif\n"
     "#ifdef FRAGMENT\n"
     "uniform vec4 _Color;\n"
     "void main() { gl_FragColor = _Color; }\n"
     "#endif\n"},
    {"shared varyings and nested conditionals",
     "varying vec2 uv;\n"
     "#ifdef VERTEX\n"
     "attribute vec4 _glesVertex;\n"
     "attribute vec4 _glesMultiTexCoord0;\n"
     "#ifdef SCALE\n"
     "uniform float scale;\n"
     "#endif\n"
     "void main() {\n"
     "#if defined(SCALE)\n"
     "  uv = _glesMultiTexCoord0.xy * scale;\n"
     "#else\n"
     "  uv = _glesMultiTexCoord0.xy;\n"
     "#endif\n"
     "  gl_Position = _glesVertex;\n"
     "}\n"
     "#endif\n"
     "#ifdef FRAGMENT\n"
     "uniform sampler2D _MainTex;\n"
     "void main() { gl_FragColor = texture2D(_MainTex, uv); }\n"
     "#endif\n"},
    {"version and extension lines",
     "#version 100\n"
     "#extension GL_OES_standard_derivatives : enable\n"
     "varying vec4 c;\n"
     "#ifdef VERTEX\n"
     "attribute vec4 _glesVertex;\n"
     "attribute vec4 _glesColor;\n"
     "void main() { c = _glesColor; gl_Position = _glesVertex; }\n"
     "#endif\n"
     "#ifdef FRAGMENT\n"
     "void main() { gl_FragColor = c + dFdx(c); }\n"
     "#endif\n"},
};

ChildRun Validate(const ScratchFolder& folder, const std::string& vertex, const std::string& fragment)
{
    const std::string vertexPath = folder.WriteFile("stage.vert", vertex);
    const std::string fragmentPath = folder.WriteFile("stage.frag", fragment);
    // The validator tells the stage from the .vert or .frag extension, and -l links the two, so
    // varyings that do not match fail as well as syntax errors. Each call overwrites the files of
    // the one before.
    return RunChild("/usr/bin/glslangValidator", {"-l", vertexPath, fragmentPath}, folder.Path());
}

TEST(GlslProgramText, SplitAndPrecisionPatchedStagesCompileAndLink)
{
    ScratchFolder folder;
    for (const ProgramFixture& program : kPrograms)
    {
        const GlslStageTexts stages = SplitGlslProgramText(program.text);
        // Both precisions have to compile, since the flag changes the fragment text for every
        // program.
        for (bool adreno : {false, true})
        {
            const ChildRun run = Validate(folder, stages.vertex, InsertGlslPrecisionLine(stages.fragment, adreno));
            EXPECT_EQ(run.exitCode, 0) << program.label << (adreno ? " (highp)" : "") << "\n" << run.out << run.err;
        }
    }
}

TEST(GlslProgramText, TheOracleRejectsAFragmentStageWithoutPrecision)
{
    // Shows the validator checks what the precision line is for.
    ScratchFolder folder;
    // This program's fragment stage has the float varying c, and GLSL ES gives floats in a
    // fragment shader no default precision. The vertex stage has a default, so the failure comes
    // from the missing line.
    const GlslStageTexts stages = SplitGlslProgramText(kPrograms[2].text);
    EXPECT_NE(Validate(folder, stages.vertex, stages.fragment).exitCode, 0);
}
}  // namespace
