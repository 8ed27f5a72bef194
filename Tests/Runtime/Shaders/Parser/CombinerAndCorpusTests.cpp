/*
 * Runs the shader parser over inline snippets and fixture files and compares the returned tree and
 * error records with fixed values. The combiner tests cover both directions, from source text to
 * packed words and from packed words to decoded fields, and share several words so that the two
 * tables support each other. The corpus tests load their text through ReadFixture and look into
 * the parsed passes. The remaining tests feed broken or very large text, where a parse has to end
 * in a tree or in a recorded error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Shaders/Parser/ParseTestSupport.h"

using namespace Pennaform;

namespace
{
struct CombinerCase
{
    // Goes between the braces of SetTexture. An empty body is a valid case and yields the default
    // words.
    const char* stage;
    uint32_t color;
    // A single combine without a comma fills both words alike. A separate or defaulted alpha part
    // has the alpha bit set in its sources, so texture is 1 in the colour word but 5 here.
    uint32_t alpha;
};

// The top byte of a word is the scale, bits 16-19 hold the first source and bits 0-3 the second.
// Within a source the low two bits select previous 0, texture 1, constant 2 or primary 3; adding 4
// selects alpha and adding 8 one-minus. So "one - previous - texture alpha" packs 8 for the first
// source, 4 + 1 = 5 for the second, and 04 in bits 8-15 for the subtraction.
TEST(ShaderCombiners, PackedWords)
{
    // With three sources, the multiplier or lerp factor sits in bits 8-11 and the last source in
    // bits 0-3. For "texture * primary + previous" bits 8-15 are a3, whose 3 is primary, and the
    // low byte is 00 for previous.
    const CombinerCase cases[] = {
        {"", 0x01010000u, 0x01050004u},
        {"combine texture * primary Double", 0x02010103u, 0x02010103u},
        {"combine constant", 0x01020000u, 0x01020000u},
        {"combine texture, previous", 0x01010000u, 0x01040004u},
        {"combine previous + texture Quad", 0x04000201u, 0x04000201u},
        {"combine previous +- texture", 0x01000301u, 0x01000301u},
        {"combine one - previous - texture alpha", 0x01080405u, 0x01080405u},
        {"combine texture dot3 primary", 0x01010603u, 0x01010603u},
        {"combine texture dot3rgba primary", 0x01010703u, 0x01010703u},
        {"combine texture lerp (previous alpha) constant", 0x01018402u, 0x01018402u},
        {"combine texture * primary + previous", 0x0101a300u, 0x0101a300u},
        {"combine texture * primary +- constant", 0x0101c302u, 0x0101c302u},
        {"combine texture * one - primary - previous", 0x0101eb00u, 0x0101eb00u},
        {"combine texture * previous, texture * constant alpha", 0x01010100u, 0x01050106u | 0x40004u},
    };
    for (const CombinerCase& c : cases)
    {
        SCOPED_TRACE(c.stage);
        const ParseResult r = Parse(InPass(std::string("SetTexture [_T] { ") + c.stage + " }"));
        // A failed ASSERT returns from the whole test, which protects the dereference below but
        // also skips the remaining rows.
        ASSERT_NE(r.node, nullptr) << r.Records();
        const ParserTextureStage& stage = r.Pass().stages.at(0);
        EXPECT_EQ(stage.colorCombiner, c.color);
        EXPECT_EQ(stage.alphaCombiner, c.alpha);
    }
}

struct DecodeCase
{
    uint32_t word;
    // Matters to the expected operation of 0x0101c302, which is 10 with the flag and 5 without it.
    // The other words are tested only with it set.
    bool flag;
    int operation;
    // Uses the same source numbers as the packed words. The third slot is the factor or multiplier
    // and stays 0 in words without one.
    int sources[3];
    // Bit 0 means alpha and bit 1 one-minus. The third operand gains the alpha bit whatever the
    // word holds: bits 10-11 of 0x0101eb00 are 2, and 2 | 1 gives the expected 3.
    int operands[3];
    int scale;
};

TEST(ShaderCombiners, DecodedWords)
{
    const DecodeCase cases[] = {
        {0x02010103u, true, 1, {1, 3, 0}, {0, 0, 0}, 2},
        {0x01050004u, true, 0, {1, 0, 0}, {1, 1, 0}, 1},
        {0x01080405u, true, 4, {0, 1, 0}, {2, 1, 0}, 1},
        // Lerp: the factor source in bits 8-9, always read as alpha.
        {0x01018402u, true, 5, {1, 2, 0}, {0, 0, 1}, 1},
        {0x0101a300u, true, 8, {1, 0, 3}, {0, 0, 1}, 1},
        {0x0101c302u, true, 10, {1, 2, 3}, {0, 0, 1}, 1},
        {0x0101c302u, false, 5, {1, 2, 3}, {0, 0, 1}, 1},
        {0x0101eb00u, true, 9, {1, 0, 3}, {0, 0, 3}, 1},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.flag);
        const DecodedCombiner d = DecodeCombinerWord(c.word, c.flag);
        EXPECT_EQ(d.operation, c.operation);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(d.sources[i], c.sources[i]) << i;
            EXPECT_EQ(d.operands[i], c.operands[i]) << i;
        }
        EXPECT_EQ(d.scale, c.scale);
    }
}

// --- The corpus ----------------------------------------------------------------------------

std::string ReadFixture(const char* name)
{
    // Binary mode keeps line endings as stored, which the byte count and the "\n" comparisons in
    // the tests below rely on.
    std::ifstream file(std::string(VORNA_SHADER_FIXTURES) + "/" + name, std::ios::binary);
    // ASSERT macros need a void function, so a missing file is reported here and the caller goes
    // on with an empty string.
    EXPECT_TRUE(file.good()) << name;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ShaderCorpus, EveryFileParsesWithoutRecords)
{
    for (const char* name : {"Default.shader", "VertexLit.shader", "Combiners.shader", "TexGen.shader",
                             "GlslDiffuse.shader", "GrabAndUsePass.shader", "FallbackChain.shader"})
    {
        SCOPED_TRACE(name);
        const ParseResult r = Parse(ReadFixture(name));
        EXPECT_NE(r.node, nullptr);
        // Checked apart from the tree, so a record that accompanies a usable tree also fails the
        // test.
        EXPECT_TRUE(r.errors.IsEmpty()) << r.Records();
    }
}

TEST(ShaderCorpus, DefaultShader)
{
    const std::string text = ReadFixture("Default.shader");
    // Ties the test to the exact fixture bytes; any edit to the file has to update this number.
    EXPECT_EQ(text.size(), 150u);
    const ParseResult r = Parse(text);
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(r.node->name, "Default");
    ASSERT_EQ(r.node->subShaders.size(), 1u);
    // Tag names and values are both stored as interned ids, so the expected strings are interned
    // before comparing.
    EXPECT_EQ(r.node->subShaders[0]->tags.at(GetShaderTagID("FORCESUPPORTED")), GetShaderTagID("true"));
    const ParserPass& pass = r.Pass();
    EXPECT_EQ(pass.state.cull.val, 0.0f);
    ASSERT_EQ(pass.stages.size(), 1u);
    EXPECT_EQ(pass.stages[0].texture, FastPropertyName("_Dummy").index);
    EXPECT_EQ(pass.stages[0].colorCombiner, 0x01020000u);
    EXPECT_TRUE(pass.stages[0].hasConstantColor);
    EXPECT_EQ(pass.stages[0].constantColor.comps[0].val, 1.0f);
    EXPECT_EQ(pass.stages[0].constantColor.comps[1].val, 0.0f);
    EXPECT_EQ(pass.stages[0].constantColor.comps[2].val, 1.0f);
}

TEST(ShaderCorpus, GlslDiffuseVariantsByPlatform)
{
    const std::string text = ReadFixture("GlslDiffuse.shader");
    const ParseResult gles = Parse(text, 8);
    ASSERT_NE(gles.node, nullptr);
    const ParserProgram& vertex = *gles.Pass().programs[kProgramVertex];
    ASSERT_EQ(vertex.size(), 2u);
    // The mask has one bit per keyword number. The 1 is widened before the shift because shifting
    // a plain int that far could overflow.
    EXPECT_EQ(vertex[0].keywords, (uint64_t(1) << kKeywordDirectional) | (uint64_t(1) << kKeywordLightmapOff));
    EXPECT_EQ(vertex[1].keywords, (uint64_t(1) << kKeywordPoint) | (uint64_t(1) << kKeywordLightmapOff));
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(vertex[0].text.rfind("!!GLES\n", 0), 0u);
    EXPECT_EQ(vertex[1].matrices.at(1).rows, 3);
    EXPECT_EQ(gles.Pass().programs[kProgramFragment]->size(), 2u);

    const ParseResult gl = Parse(text, 0);
    ASSERT_NE(gl.node, nullptr);
    ASSERT_EQ(gl.Pass().programs[kProgramVertex]->size(), 1u);
    EXPECT_EQ(gl.Pass().programs[kProgramVertex]->at(0).text, "!!ARBvp1.0\nEND\n");
    // The program list exists for this platform too, but no variant in it was kept. Dereferencing
    // it requires a non-null pointer even when it is empty.
    EXPECT_TRUE(gl.Pass().programs[kProgramFragment]->empty());
}

TEST(ShaderCorpus, GrabPassesAndNestedCategories)
{
    const ParseResult r = Parse(ReadFixture("GrabAndUsePass.shader"));
    ASSERT_NE(r.node, nullptr);
    ASSERT_EQ(r.node->subShaders.size(), 2u);
    const ParserSubShaderNode& first = *r.node->subShaders[0];
    ASSERT_EQ(first.passes.size(), 4u);
    EXPECT_EQ(first.passes[0]->kind, ParserBasePass::kGrab);
    EXPECT_EQ(static_cast<const ParserGrabPass&>(*first.passes[1]).textureName, "_BehindTex");
    EXPECT_EQ(first.passes[2]->kind, ParserBasePass::kUse);
    // Pass() casts without looking at the kind, so the index has to name a normal pass; the three
    // before it are grab, grab and use passes.
    const ParserPass& tinted = r.Pass(0, 3);
    EXPECT_EQ(tinted.state.name, "TINTED");
    EXPECT_EQ(tinted.state.cull.val, 0.0f);
    EXPECT_EQ(tinted.state.zWrite.val, 0.0f);
    EXPECT_EQ(tinted.state.tags.at(GetShaderTagID("queue")), GetShaderTagID("transparent"));
    EXPECT_EQ(tinted.state.fogMode, 1);
    EXPECT_EQ(tinted.state.stencilPass.val, 2.0f);
    // The second sub-shader is inside the outer Category only.
    const ParserPass& outer = r.Pass(1, 0);
    // The first sub-shader's pass has cull 0, so state leaking out of its inner block would show
    // up here.
    EXPECT_EQ(outer.state.cull.val, 1.0f);
    EXPECT_EQ(outer.state.zWrite.val, 0.0f);
    EXPECT_EQ(outer.state.srcBlend.val, 1.0f);
    EXPECT_EQ(outer.state.zTest.val, 5.0f);
    EXPECT_TRUE(r.node->fallbackOff);
}

// --- Hostile input ---------------------------------------------------------------------------

std::string Repeat(const std::string& piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(ShaderParserHostileInput, EndsInRecordsOrATree)
{
    const size_t mib = size_t(1) << 20;
    std::string keywords;
    for (int i = 0; i < 100; ++i)
        keywords += " \"HOSTILE_KEYWORD_" + std::to_string(i) + "\"";
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The NUL rows pass an explicit length because construction from a plain C string would stop
    // at the first NUL. That length must stay within the literal. The accepted column says whether
    // a tree is expected, not whether the record list is empty.
    const Case cases[] = {
        {"NUL bytes", std::string("Shader \"a\0b\" { \0\0 }", 20), false},
        {"NUL bytes in a comment", std::string("Shader \"a\" { /* \0 */ }", 22), true},
        {"a 1 MiB string", "Shader \"" + std::string(mib, 's') + "\" { }", true},
        {"a 1 MiB identifier", "Shader \"x\" { Properties { " + std::string(mib, 'i') + " (\"d\", Float) = 1 } }", true},
        {"a 1 MiB number", "Shader \"x\" { SubShader { LOD " + std::string(mib, '7') + " Pass { } } }", true},
        {"20,000 nested Categories", "Shader \"x\" { " + Repeat("Category { ", 20000) + Repeat("} ", 20000) + "}",
         false},
        {"a 300-digit #line", "Shader \"x\" {\n#line " + std::string(300, '8') + "\n}", false},
        {"an unterminated string", "Shader \"x\" { Fallback \"abc", false},
        {"an unterminated comment", "Shader \"x\" { /* abc", false},
        {"an unterminated bracket", InPass("SetTexture [_MainTex"), false},
        {"100 names in one Keywords list",
         InPass("Program \"vp\" { SubProgram \"gles \" { Keywords {" + keywords + " } \"x\" } }"), true},
        {"a million opening parentheses", InPass("Color " + std::string(mib, '(')), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ParseResult r = Parse(c.text);
        // The message is cut to 200 characters since records may quote input of a megabyte; substr
        // accepts shorter strings.
        EXPECT_EQ(r.node != nullptr, c.accepted) << r.Records().substr(0, 200);
        if (!r.node)
        {
            // A rejected text must explain itself: a null tree with no error would leave the
            // caller without a reason.
            EXPECT_TRUE(r.errors.HasErrors());
        }
    }
}

// Lists 100 names, more than a 64-bit mask can represent, so some of them cannot get a bit.
TEST(ShaderParserHostileInput, KeywordsPastTheTableSetNoBit)
{
    std::string keywords;
    for (int i = 0; i < 100; ++i)
        keywords += " \"FULL_TABLE_KEYWORD_" + std::to_string(i) + "\"";
    const ParseResult r = Parse(InPass("Program \"vp\" { SubProgram { Keywords {" + keywords + " } } }"));
    ASSERT_NE(r.node, nullptr);
    EXPECT_LE(ShaderKeywordMap::GetCount(), kMaxShaderKeywords);
    const uint64_t mask = r.Pass().programs[kProgramVertex]->at(0).keywords;
    // Every bit it has is one of the names it listed.
    for (int k = 0; k < 64; ++k)
        if (mask & (uint64_t(1) << k))
        {
            // A name that was wrongly given another keyword's bit would map back to a foreign name
            // here. An empty mask passes, so the result does not depend on how much room the table
            // had left.
            EXPECT_EQ(ShaderKeywordMap::GetName(k).rfind("FULL_TABLE_KEYWORD_", 0), 0u) << k;
        }
}
}  // namespace
