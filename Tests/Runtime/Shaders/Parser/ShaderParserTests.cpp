/*
 * Feeds shader texts to the parser and compares the node tree and the error records with expected
 * values. Most tests wrap a few commands with InPass, call Parse and assert that the node is not
 * null before they read a pass from it. A state value holds either a literal, compared through
 * val, or a property, compared through prop with the index Prop returns. Later tests cover syntax
 * errors and their lines, deep nesting, and a caller's own error list. The last two use the error
 * list and the tag ids directly, with no parsing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Shaders/Parser/ParseTestSupport.h"

using namespace Pennaform;

namespace
{
// Looks a name up as FastPropertyName does and returns its index, the form in which parsed state
// refers to a property. A state value that holds a literal has -1 there instead.
int Prop(const char* name)
{
    return FastPropertyName(name).index;
}

TEST(ShaderParser, EmptyPropertiesAndNoSubShaders)
{
    const ParseResult r = Parse("Shader \"Empty\" { Properties { } }");
    // ASSERT leaves the test on failure, which the next lines need because they dereference node.
    // The streamed records show why the parse failed.
    ASSERT_NE(r.node, nullptr) << r.Records();
    EXPECT_EQ(r.node->name, "Empty");
    EXPECT_TRUE(r.node->properties.empty());
    EXPECT_TRUE(r.node->subShaders.empty());
    EXPECT_TRUE(r.errors.IsEmpty());
}

TEST(ShaderParser, StateReachesEveryPassBelowIt)
{
    // The three sub-shaders come out as one flat list in text order: index 0 from the outer
    // Category, 1 from the nested one, 2 from outside both. A Category only hands its state down.
    const ParseResult r = Parse(R"(Shader "C" {
        Category {
            Cull Off ZWrite Off
            SubShader { Pass { } Pass { Cull Front } }
            Category { SubShader { Blend One One Pass { } } }
        }
        SubShader { Pass { } }
    })");
    ASSERT_NE(r.node, nullptr) << r.Records();
    ASSERT_EQ(r.node->subShaders.size(), 3u);
    EXPECT_EQ(r.Pass(0, 0).state.cull.val, 0.0f);
    EXPECT_EQ(r.Pass(0, 0).state.zWrite.val, 0.0f);
    // A command inside a pass replaces just the inherited value it names, and only for that pass:
    // Cull goes from 0 to 1 here, while pass 0 beside it keeps 0.
    EXPECT_EQ(r.Pass(0, 1).state.cull.val, 1.0f);
    // Cull Off travels through the nested Category and its SubShader, neither of which sets it,
    // down to the pass.
    EXPECT_EQ(r.Pass(1, 0).state.cull.val, 0.0f);
    EXPECT_EQ(r.Pass(1, 0).state.srcBlend.val, 1.0f);
    EXPECT_EQ(r.Pass(1, 0).state.dstBlend.val, 1.0f);
    // Outside the Category the root defaults hold again.
    EXPECT_EQ(r.Pass(2, 0).state.cull.val, 2.0f);
    EXPECT_EQ(r.Pass(2, 0).state.zWrite.val, 1.0f);
    // Blend One One belonged to the second sub-shader alone, so the destination factor is back at
    // 0 here.
    EXPECT_EQ(r.Pass(2, 0).state.dstBlend.val, 0.0f);
}

TEST(ShaderParser, RootDefaults)
{
    const ParseResult r = Parse(InPass(""));
    ASSERT_NE(r.node, nullptr);
    // An empty pass shows the state the parser starts from, which other tests rely on when they
    // expect an untouched field to keep its value.
    const ParserStateBlock& s = r.Pass().state;
    // The same 4 that ZTest On gives in CommandValues.
    EXPECT_EQ(s.zTest.val, 4.0f);
    EXPECT_EQ(s.colorMask.val, 15.0f);
    EXPECT_EQ(s.stencilReadMask.val, 255.0f);
    EXPECT_EQ(s.stencilComp.val, 8.0f);
    // The fog keyword Global has this value too, so a pass without a Fog block reads like one with
    // Mode Global.
    EXPECT_EQ(s.fogMode, -1);
    // The fog values start out tied to properties, not to literals. A Fog block therefore has to
    // replace the property index as well as the number.
    EXPECT_EQ(s.fogColor.prop, Prop("vorna_FogColor"));
    EXPECT_EQ(s.fogStart.prop, Prop("vorna_FogStart"));
    EXPECT_EQ(s.fogEnd.prop, Prop("vorna_FogEnd"));
    EXPECT_EQ(s.fogDensity.prop, Prop("vorna_FogDensity"));
    EXPECT_EQ(s.matAmbient.comps[3].val, 1.0f);
    EXPECT_EQ(s.color.comps[3].val, 1.0f);
    EXPECT_EQ(s.bindings.boundTargets, 0u);
}

TEST(ShaderParser, MaterialFogAndStencilWriteOnlyTheirFields)
{
    // Two Material blocks follow each other on purpose: the second must add to the first, so
    // Ambient has to survive Diffuse and Shininess.
    const ParseResult r = Parse(InPass(R"(
        Material { Ambient (0.5, 0.5, 0.5, 0.5) }
        Material { Diffuse (1, 0, 0) Shininess [_Shininess] }
        Fog { Mode Exp2 Density 0.25 Range 1, [_FogEnd] Color (1, 1, 1, 1) }
        Stencil { Ref 2 Comp Equal PassBack IncrWrap ZFail [_ZF] })"));
    ASSERT_NE(r.node, nullptr) << r.Records();
    const ParserStateBlock& s = r.Pass().state;
    EXPECT_EQ(s.matAmbient.comps[0].val, 0.5f);
    EXPECT_EQ(s.matAmbient.comps[3].val, 0.5f);
    EXPECT_EQ(s.matDiffuse.comps[0].val, 1.0f);
    EXPECT_EQ(s.matDiffuse.comps[1].val, 0.0f);
    // A colour of three numbers ends up with 1 as its fourth component: (1, 0, 0) reads as (1, 0,
    // 0, 1).
    EXPECT_EQ(s.matDiffuse.comps[3].val, 1.0f);
    EXPECT_EQ(s.matShininess.prop, Prop("_Shininess"));
    EXPECT_EQ(s.fogMode, 3);
    EXPECT_EQ(s.fogDensity.val, 0.25f);
    // Density began as the property vorna_FogDensity. Writing 0.25 must also set prop to -1, or
    // the value would still count as tied to the property.
    EXPECT_EQ(s.fogDensity.prop, -1);
    // The two ends of Range are independent: the literal 1 goes to fogStart and the property
    // _FogEnd to fogEnd.
    EXPECT_EQ(s.fogStart.val, 1.0f);
    EXPECT_EQ(s.fogEnd.prop, Prop("_FogEnd"));
    EXPECT_EQ(s.fogColor.prop, -1);
    EXPECT_EQ(s.stencilRef.val, 2.0f);
    EXPECT_EQ(s.stencilComp.val, 3.0f);
    EXPECT_EQ(s.stencilPassBack.val, 6.0f);
    EXPECT_EQ(s.stencilZFail.prop, Prop("_ZF"));
    // Comp Equal changed stencilComp to 3 but does not spread to the front-face field, which keeps
    // 8.
    EXPECT_EQ(s.stencilCompFront.val, 8.0f);
}

// One row of BlendForms: commands go into a pass of their own, and the six numbers are the colour
// factors, the alpha factors and the two blend operations expected afterwards.
struct StateCase
{
    const char* commands;
    float src, dst, srcAlpha, dstAlpha, op, opAlpha;
};

TEST(ShaderParser, BlendForms)
{
    // Two factors fill the alpha pair too, so the first row gives 5, 10, 5, 10. Factors after a
    // comma go to alpha alone, as in 1, 0, 5, 1. Blend Off puts 1, 0 back after an earlier Blend.
    // BlendOp follows the same pattern: RevSub gives 2, 2, but Add, Max gives 0, 4.
    const StateCase cases[] = {
        {"Blend SrcAlpha OneMinusSrcAlpha", 5, 10, 5, 10, 0, 0},
        {"Blend One Zero, SrcAlpha One", 1, 0, 5, 1, 0, 0},
        {"Blend DstColor Zero Blend Off", 1, 0, 1, 0, 0, 0},
        {"BlendOp RevSub", 1, 0, 1, 0, 2, 2},
        {"BlendOp Add, Max", 1, 0, 1, 0, 0, 4},
        {"Blend ConstantColor OneMinusConstantAlpha BlendOp LogicalOrInverted", 1, 0, 1, 0, 20, 20},
    };
    for (const StateCase& c : cases)
    {
        // Names the failing row in the output, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.commands);
        const ParseResult r = Parse(InPass(c.commands));
        ASSERT_NE(r.node, nullptr) << r.Records();
        const ParserStateBlock& s = r.Pass().state;
        EXPECT_EQ(s.srcBlend.val, c.src);
        EXPECT_EQ(s.dstBlend.val, c.dst);
        EXPECT_EQ(s.srcBlendAlpha.val, c.srcAlpha);
        EXPECT_EQ(s.dstBlendAlpha.val, c.dstAlpha);
        EXPECT_EQ(s.blendOp.val, c.op);
        EXPECT_EQ(s.blendOpAlpha.val, c.opAlpha);
    }
    // Properties are copied to the alpha pair just as literals are, so _Dst shows up in
    // dstBlendAlpha.
    const ParseResult r = Parse(InPass("Blend [_Src] [_Dst]"));
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(r.Pass().state.srcBlend.prop, Prop("_Src"));
    EXPECT_EQ(r.Pass().state.dstBlendAlpha.prop, Prop("_Dst"));
}

TEST(ShaderParser, CommandValues)
{
    const ParseResult r = Parse(InPass(R"(Name "base" LOD 200.9 AlphaTest Greater [_Cutoff] ZTest Off
        ZWrite [_Z] Offset -1, [_Units] Cull Front ColorMask RGB Lighting On SeparateSpecular Off
        AlphaToMask True Color (0.25, [_G], 1) ColorMaterial AmbientAndDiffuse)"));
    ASSERT_NE(r.node, nullptr) << r.Records();
    const ParserStateBlock& s = r.Pass().state;
    // Pass names are stored in upper case, whatever the text used.
    EXPECT_EQ(s.name, "BASE");
    // The fraction is dropped, not rounded: 200.9 becomes 200.
    EXPECT_EQ(s.lod, 200);
    EXPECT_EQ(s.alphaTestFunction.val, 5.0f);
    EXPECT_EQ(s.alphaTestReference.prop, Prop("_Cutoff"));
    EXPECT_EQ(s.zTest.val, 0.0f);
    EXPECT_EQ(s.zWrite.prop, Prop("_Z"));
    EXPECT_EQ(s.offsetFactor.val, -1.0f);
    EXPECT_EQ(s.offsetUnits.prop, Prop("_Units"));
    EXPECT_EQ(s.cull.val, 1.0f);
    // The full mask is 15 and alpha is its lowest bit, so RGB leaves 14.
    EXPECT_EQ(s.colorMask.val, 14.0f);
    EXPECT_TRUE(s.lighting);
    EXPECT_FALSE(s.separateSpecular);
    EXPECT_EQ(s.alphaToMask.val, 1.0f);
    EXPECT_EQ(s.color.comps[1].prop, Prop("_G"));
    // The missing fourth component is filled with 1 even when another component is a property.
    EXPECT_EQ(s.color.comps[3].val, 1.0f);
    EXPECT_EQ(s.colorMaterial, 2);

    // On and Off stand for values here: On picks comparison 4 for both AlphaTest and ZTest, and
    // ColorMask Off is an empty mask.
    const ParseResult on = Parse(InPass("AlphaTest On 0.5 ZTest On ColorMask Off Color [_C]"));
    ASSERT_NE(on.node, nullptr) << on.Records();
    EXPECT_EQ(on.Pass().state.alphaTestFunction.val, 4.0f);
    EXPECT_EQ(on.Pass().state.alphaTestReference.val, 0.5f);
    EXPECT_EQ(on.Pass().state.zTest.val, 4.0f);
    EXPECT_EQ(on.Pass().state.colorMask.val, 0.0f);
    // A property for the whole colour is kept on the colour itself, index and name, whereas (0.25,
    // [_G], 1) above puts _G on a single component.
    EXPECT_EQ(on.Pass().state.color.prop, Prop("_C"));
    EXPECT_EQ(on.Pass().state.color.name, "_C");
}

TEST(ShaderParser, NumbersBecomingIntegersSaturate)
{
    // Sixty nines are about 1e60, beyond the largest float of about 3.4e38. Converting such a
    // value to int with a plain cast is undefined behaviour, so the conversion has to clamp.
    const std::string huge(60, '9');
    const ParseResult r = Parse("Shader \"L\" { SubShader { LOD " + huge + " Pass { LOD -" + huge + " } } }");
    ASSERT_NE(r.node, nullptr) << r.Records();
    // The LOD of a pass does not write back: the sub-shader keeps the upper limit while its pass
    // holds the lower one.
    EXPECT_EQ(r.node->subShaders[0]->lod, INT32_MAX);
    EXPECT_EQ(r.Pass().state.lod, INT32_MIN);

    // Truncates towards zero, so -1.9 gives -1 and not -2.
    EXPECT_EQ(SaturatingFloatToInt(-1.9f), -1);
    // The largest float below 2^31, as floats of this size are 128 apart. It still fits an int and
    // must come through unclamped.
    EXPECT_EQ(SaturatingFloatToInt(2147483520.0f), 2147483520);
    // NaN compares false with both limits, so range checks alone would let it through to the cast.
    // The agreed result is 0.
    EXPECT_EQ(SaturatingFloatToInt(__builtin_nanf("")), 0);
}

TEST(ShaderParser, ProgramBlocks)
{
    const ParseResult two = Parse(InPass(R"(
        Program "vp" { SubProgram "gles " { "first" } }
        Program "vp" { SubProgram "gles " { "second" } })"));
    ASSERT_NE(two.node, nullptr) << two.Records();
    EXPECT_EQ(two.Records(), "3: Shader program of type 'vp' already exists");
    ASSERT_NE(two.Pass().programs[kProgramVertex], nullptr);
    EXPECT_EQ(two.Pass().programs[kProgramVertex]->at(0).text, "second");
    EXPECT_EQ(two.Pass().programs[kProgramFragment], nullptr);

    // An unknown program type records an error but still returns a node, so callers have to look
    // at HasErrors and not only at the pointer. No slot may be filled from such a block.
    const ParseResult unknown = Parse(InPass("Program \"xp\" { SubProgram { \"x\" } }\n"));
    ASSERT_NE(unknown.node, nullptr);
    EXPECT_EQ(unknown.Records(), "1: Shader program had errors");
    for (const auto& slot : unknown.Pass().programs)
        EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(unknown.errors.HasErrors());
}

TEST(ShaderParser, PlatformFilter)
{
    // The text of each sub-program says which name it was declared with, so the survivors can be
    // read off directly. The last one has no platform name.
    const std::string text = InPass(R"(Program "fp" {
        SubProgram "opengl " { "gl" } SubProgram "gles " { "es" } SubProgram "glesdesktop " { "desk" }
        SubProgram { "any" } })");
    // survivors lists the texts expected to remain, in source order with single spaces between
    // them.
    struct Case
    {
        int platform;
        const char* survivors;
    };
    // Platform 8 keeps the gles sub-program, 0 the opengl one and 10 the glesdesktop one, each
    // along with the unnamed one. Platforms 4, 7 and 11 keep all four; 5 and 1 keep just the
    // unnamed one.
    const Case cases[] = {{8, "es any"}, {0, "gl any"}, {10, "desk any"}, {5, "any"}, {4, "gl es desk any"},
                          {7, "gl es desk any"}, {11, "gl es desk any"}, {1, "any"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.platform);
        const ParseResult r = Parse(text, c.platform);
        ASSERT_NE(r.node, nullptr) << r.Records();
        // Joins the remaining texts so that one comparison covers both which sub-programs are left
        // and their order.
        std::string survivors;
        for (const ParserSubProgram& sub : *r.Pass().programs[kProgramFragment])
            survivors += (survivors.empty() ? "" : " ") + sub.text;
        EXPECT_EQ(survivors, c.survivors);
    }
}

TEST(ShaderParser, SubProgramItems)
{
    const ParseResult r = Parse(InPass(R"(Program "vp" { SubProgram "gles " {
        Keywords { "DIRECTIONAL" "LIGHTMAP_ON" }
        Bind "vertex" Vertex Bind "tangent" TexCoord2
        Float 0 [_A] Vector 1 [_B] Vector 2 [_C] 3 ScalarInt 3 [_D] VectorBool 4 [_E] 2
        Matrix 5 [_M] Matrix 9 [_N] 3
        ConstBuffer "cb" 64 Vector 0 [_F] Matrix 1 [_G]
        BindCB "cb" 2 SetBuffer 1 [_Buf]
        SetTexture 3 [_T] 2D 1 SetTexture [_U] Cube SetTexture 7 [_V] 3D
        "!!GLES text" } })"));
    ASSERT_NE(r.node, nullptr) << r.Records();
    const ParserSubProgram& sub = r.Pass().programs[kProgramVertex]->at(0);
    EXPECT_EQ(sub.text, "!!GLES text");
    // Each keyword sets one bit of a 64-bit mask, so the order in the Keywords block does not
    // matter.
    EXPECT_EQ(sub.keywords, (uint64_t(1) << kKeywordDirectional) | (uint64_t(1) << kKeywordLightmapOn));
    EXPECT_EQ(sub.bindings.source[1], 0);
    EXPECT_EQ(sub.bindings.source[7], 5);  // no check inside sub-programs
    // Five, because _F is declared after ConstBuffer and belongs to that buffer. The same goes for
    // _G and the two matrices counted below.
    ASSERT_EQ(sub.values.size(), 5u);
    EXPECT_EQ(sub.values[0].count, 1);
    // A Vector has four components unless a number follows the property: _B gets 4, and _C with a
    // trailing 3 gets 3.
    EXPECT_EQ(sub.values[1].count, 4);
    EXPECT_EQ(sub.values[2].count, 3);
    EXPECT_EQ(sub.values[3].type, 1);
    EXPECT_EQ(sub.values[4].type, 2);
    EXPECT_EQ(sub.values[4].count, 2);
    ASSERT_EQ(sub.matrices.size(), 2u);
    // Matrices work the same way, with 4 rows by default and 3 for _N.
    EXPECT_EQ(sub.matrices[0].rows, 4);
    EXPECT_EQ(sub.matrices[1].rows, 3);
    ASSERT_EQ(sub.constantBuffers.size(), 1u);
    EXPECT_EQ(sub.constantBuffers[0].size, 64);
    EXPECT_EQ(sub.constantBuffers[0].values.at(0).name, "_F");
    EXPECT_EQ(sub.constantBuffers[0].matrices.at(0).name, "_G");
    EXPECT_EQ(sub.constantBufferBindings.at(0).index, 2);
    EXPECT_EQ(sub.buffers.at(0).name, "_Buf");
    ASSERT_EQ(sub.textures.size(), 3u);
    EXPECT_EQ(sub.textures[0].index, 3);
    EXPECT_EQ(sub.textures[0].sampler, 1);
    EXPECT_EQ(sub.textures[1].index, 1);  // the count so far
    // Without a sampler number the sampler equals the texture index, including an index that was
    // itself filled in.
    EXPECT_EQ(sub.textures[1].sampler, 1);
    EXPECT_EQ(sub.textures[1].dimension, 4);
    // An explicit index with no sampler number: both are 7.
    EXPECT_EQ(sub.textures[2].sampler, 7);
}

TEST(ShaderParser, ChannelBindings)
{
    const ParseResult r = Parse(InPass(R"(BindChannels {
        Bind "normal", texcoord0
        Bind "Vertex", vertex
        Bind "texcoord1", texcoord3
        Bind "anything", Attr4
        Bind "color", normal })"));
    ASSERT_NE(r.node, nullptr) << r.Records();
    EXPECT_EQ(r.Records(), "0: Invalid channel binding (1 to 5) | 0: Invalid channel binding (2 to 3)");
    const ParserChannelBindings& b = r.Pass().state.bindings;
    // Targets index the array and sources are its values: vertex, source 0, is bound to target 1,
    // and texcoord1, source 4, to target 8.
    EXPECT_EQ(b.source[1], 0);
    EXPECT_EQ(b.source[8], 4);
    // Attr4 is target 17, as Attr0 is 13. An unknown source name raises no error: the target
    // counts as bound, but its source stays -1 and adds no bit to usedSources.
    EXPECT_EQ(b.source[17], -1);
    // A rejected pair leaves its target as if the Bind were not there.
    EXPECT_EQ(b.source[5], -1);
    EXPECT_EQ(b.boundTargets, (1u << 1) | (1u << 8) | (1u << 17));
    EXPECT_EQ(b.usedSources, (1u << 0) | (1u << 4));
}

TEST(ShaderParser, TextureCoordinateSourcesBindToEveryUnitUpToTheLast)
{
    // "TexCoord" is unit target 4, "TexCoord0" to "TexCoord7" targets 5 to 12.
    struct Case
    {
        const char* target;
        int number;
    };
    const Case units[] = {{"TexCoord", 4},  {"texcoord0", 5}, {"TexCoord1", 6},  {"TexCoord2", 7}, {"TexCoord3", 8},
                          {"TexCoord4", 9}, {"TexCoord5", 10}, {"TexCoord6", 11}, {"TEXCOORD7", 12}};
    // Three sources times nine targets, each in a parse of its own, so a binding cannot hide
    // behind an earlier one.
    for (const char* source : {"texcoord", "texcoord1", "tangent"})
        for (const Case& unit : units)
        {
            SCOPED_TRACE(std::string(source) + " to " + unit.target);
            const ParseResult r =
                Parse(InPass("BindChannels { Bind \"" + std::string(source) + "\", " + unit.target + " }"));
            ASSERT_NE(r.node, nullptr) << r.Records();
            EXPECT_EQ(r.Records(), "");
            const ParserChannelBindings& b = r.Pass().state.bindings;
            EXPECT_EQ(b.boundTargets, 1u << unit.number);
            // The sources are numbered 3 for texcoord, 4 for texcoord1 and 5 for tangent.
            EXPECT_EQ(b.source[unit.number], std::string(source) == "texcoord" ? 3 : std::string(source) == "tangent" ? 5 : 4);
        }
    // One past the last unit is no channel at all: a syntax error.
    const ParseResult past = Parse(InPass("BindChannels { Bind \"texcoord\", TexCoord8 }"));
    EXPECT_EQ(past.node, nullptr);
    EXPECT_EQ(past.Records(), "1: Parse error: syntax error");
}

TEST(ShaderParser, Properties)
{
    // _Bare comes last for a reason: a texture property without braces leaves the scanner in the
    // texture block, where a following Color would not be a keyword. SyntaxErrors has that case.
    const ParseResult r = Parse(R"(Shader "P" { Properties {
        _Color ("Main Color", Color) = (1, 0.5, 0.25, 1)
        [HideInInspector] [perrendererdata] [Toggle] _F ("F", Float) = 2
        _V ("V", Int) = (1, 2, 3)
        _R ("R", Range (0.01, 1)) = 0.5
        _MainTex ("Base", 2D) = "white" { TexGen SphereMap Matrix [_M] LightmapMode }
        _Cube ("Cube", Cube) = "" {}
        _Bare ("Bare", 3D) = "black"
    } })");
    ASSERT_NE(r.node, nullptr) << r.Records();
    const auto& p = r.node->properties;
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0].type, ParserPropertyDef::kColor);
    EXPECT_EQ(p[0].defaultValue[2], 0.25f);
    EXPECT_EQ(p[1].type, ParserPropertyDef::kFloat);
    // HideInInspector and PerRendererData, matched in any case, turn into one flag bit each,
    // giving 3, and leave the attribute list. Toggle is not a flag and stays as text.
    EXPECT_EQ(p[1].flags, 3);
    EXPECT_EQ(p[1].attributes, std::vector<std::string>{"Toggle"});
    // The form of the default decides here: declared as Int, but given (1, 2, 3), the property is
    // stored as a vector with 1 as its fourth component.
    EXPECT_EQ(p[2].type, ParserPropertyDef::kVector);
    EXPECT_EQ(p[2].defaultValue[3], 1.0f);
    EXPECT_EQ(p[3].type, ParserPropertyDef::kRange);
    // A range keeps its default in slot 0 and its lower bound in slot 1.
    EXPECT_EQ(p[3].defaultValue[0], 0.5f);
    EXPECT_EQ(p[3].defaultValue[1], 0.01f);
    EXPECT_EQ(p[4].texture.name, "white");
    EXPECT_EQ(p[4].texture.texGen, 1);
    EXPECT_EQ(p[4].texture.matrixName, "_M");
    EXPECT_EQ(p[4].texture.dimension, 2);
    EXPECT_EQ(p[5].texture.dimension, 4);
    EXPECT_EQ(p[6].texture.name, "black");
}

TEST(ShaderParser, PassKindsAndShaderLevelItems)
{
    const ParseResult r = Parse(R"(Shader "K" {
        SubShader { Tags { Queue = Transparent } LOD 300 Name "outer"
            GrabPass { "_Grab" Name "grab" Tags { "LightMode" = "Always" } }
            UsePass "Other/BASE"
            Pass { Tags { Queue = Overlay } } }
        Fallback "Diffuse", 1
        Dependency "BaseMap" = "Diffuse"
        CustomEditor "Editor" })");
    ASSERT_NE(r.node, nullptr) << r.Records();
    const ParserSubShaderNode& sub = *r.node->subShaders[0];
    EXPECT_EQ(sub.lod, 300);
    // Tag names and values are both stored as ids that ignore case, so lower-case queue finds
    // Queue.
    EXPECT_EQ(sub.tags.at(GetShaderTagID("queue")), GetShaderTagID("transparent"));
    ASSERT_EQ(sub.passes.size(), 3u);
    // The kind has to be checked before the static_cast below, as casting a pass to the wrong type
    // is undefined behaviour.
    ASSERT_EQ(sub.passes[0]->kind, ParserBasePass::kGrab);
    const auto& grab = static_cast<const ParserGrabPass&>(*sub.passes[0]);
    EXPECT_EQ(grab.textureName, "_Grab");
    EXPECT_EQ(grab.name, "GRAB");
    // Its own LightMode plus the Queue inherited from the sub-shader. Its own Name, by contrast,
    // replaces the inherited one.
    EXPECT_EQ(grab.tags.size(), 2u);
    ASSERT_EQ(sub.passes[1]->kind, ParserBasePass::kUse);
    EXPECT_EQ(static_cast<const ParserUsePass&>(*sub.passes[1]).reference, "Other/BASE");
    // Index 2 counts the grab pass and the used pass as well; they share one list with ordinary
    // passes, in text order.
    const ParserPass& pass = r.Pass(0, 2);
    // This pass has no Name, so it takes the sub-shader's, while its own Queue tag overrides the
    // inherited Transparent.
    EXPECT_EQ(pass.state.name, "OUTER");
    EXPECT_EQ(pass.state.tags.at(GetShaderTagID("Queue")), GetShaderTagID("Overlay"));
    EXPECT_EQ(r.node->fallback, "Diffuse");
    EXPECT_FALSE(r.node->fallbackOff);
    ASSERT_EQ(r.node->dependencies.size(), 1u);
    EXPECT_EQ(r.node->dependencies[0].second, "Diffuse");
    EXPECT_EQ(r.node->customEditor, "Editor");

    const ParseResult off = Parse("Shader \"O\" { Fallback Off }");
    ASSERT_NE(off.node, nullptr);
    EXPECT_TRUE(off.node->fallbackOff);
}

TEST(ShaderParser, TagsAsIdentifiersAndStringsShareIds)
{
    const ParseResult a = Parse(InPass("Tags { LightMode = Vertex }"));
    const ParseResult b = Parse(InPass("Tags { \"LightMode\" = \"Vertex\" }"));
    ASSERT_NE(a.node, nullptr);
    ASSERT_NE(b.node, nullptr);
    EXPECT_EQ(a.Pass().state.tags, b.Pass().state.tags);
    EXPECT_EQ(a.Pass().state.tags.size(), 1u);
}

// text is a std::string because one case holds a NUL byte. line is where the parser is expected to
// give up, which can be later than the mistake itself.
struct SyntaxCase
{
    const char* name;
    std::string text;
    int line;
};

TEST(ShaderParser, SyntaxErrors)
{
    const SyntaxCase cases[] = {
        {"a stray bracket", "Shader \"S\" {\n SubShader { Pass {\n ] } } }", 3},
        {"commands after the last pass", "Shader \"S\" { SubShader { Pass { }\n Cull Off\n } }", 3},
        {"a sub-shader without a pass", "Shader \"S\" { SubShader {\n } }", 2},
        {"Properties after a SubShader", "Shader \"S\" { SubShader { Pass { } }\n Properties { } }", 2},
        {"a command after SetTexture", InPass("SetTexture [_A] { }\n Cull Off"), 2},
        {"a command after SetTexture without braces", InPass("SetTexture [_A]\n\n Cull Off"), 3},
        {"Lighting with a property", InPass("Lighting [_L]"), 1},
        {"a tag of an identifier and a string", InPass("Tags { A = \"B\" }"), 1},
        {"an empty BindChannels", InPass("BindChannels { }"), 1},
        {"text after the shader", "Shader \"S\" { }\n\n x", 3},
        {"a missing closing brace", "Shader \"S\" { SubShader { Pass { }\n }\n", 3},
        {"a NUL byte", std::string("Shader \"S\" { \0 }", 16), 1},
        {"a dot", InPass("Offset 1 . 2"), 1},
        {"a colour property after a bare texture property",
         "Shader \"S\" { Properties {\n _T (\"t\", 2D) = \"white\"\n _C (\"c\", Color) = (1,1,1,1) } }", 3},
        {"an unclosed comment", "Shader \"S\" {\n /* ", 2},
    };
    for (const SyntaxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ParseResult r = Parse(c.text);
        EXPECT_EQ(r.node, nullptr);
        ASSERT_TRUE(r.errors.HasErrors());
        // Other records may sit beside the syntax error, such as the scanner's own for the
        // unclosed comment, so the loop searches for the message instead of expecting a single
        // record.
        bool found = false;
        for (const ShaderErrorRecord& record : r.errors.GetRecords())
            if (record.message == "Parse error: syntax error")
            {
                EXPECT_EQ(record.line, c.line);
                found = true;
            }
        EXPECT_TRUE(found) << r.Records();
    }
    // ZWrite takes a property, where Lighting does not.
    EXPECT_NE(Parse(InPass("ZWrite [_Z]")).node, nullptr);
}

TEST(ShaderParser, ParseFrame)
{
    // The three leading bytes are the UTF-8 byte order mark, which must be skipped before the
    // first token.
    const std::string bom = "\xEF\xBB\xBFShader \"B\" { }";
    const ParseResult r = Parse(bom);
    ASSERT_NE(r.node, nullptr) << r.Records();
    EXPECT_EQ(r.node->name, "B");

    // Records go to the caller's list, which keeps its own.
    ShaderErrorList errors;
    errors.Add("earlier", 5, true);
    const std::string text = "Shader \"W\" {\n#warning careful\n}";
    auto node = ParseShaderText(text.data(), text.size(), 8, errors);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(errors.Size(), 2u);
    EXPECT_EQ(errors.GetRecords().begin()->message, "careful");
    // Both records are warnings. A #warning neither stops the parse nor counts as an error.
    EXPECT_FALSE(errors.HasErrors());
}

std::string NestedCategories(int depth)
{
    std::string text = "Shader \"N\" { ";
    for (int i = 0; i < depth; ++i)
        text += "Category { ";
    text += "SubShader { Pass { } } ";
    for (int i = 0; i < depth; ++i)
        text += "} ";
    return text + "}";
}

TEST(ShaderParser, NestingPastTheStackIsMemoryExhausted)
{
    const ParseResult deep = Parse(NestedCategories(1000));
    ASSERT_NE(deep.node, nullptr) << deep.Records();
    EXPECT_EQ(deep.node->subShaders.size(), 1u);

    // Too much nesting must end in a null node and a single record, not in a crash. The pair of
    // depths, 1000 and 20000, brackets the limit without fixing its exact value.
    const ParseResult tooDeep = Parse(NestedCategories(20000));
    EXPECT_EQ(tooDeep.node, nullptr);
    EXPECT_EQ(tooDeep.Records(), "1: Parse error: memory exhausted");
}

TEST(ShaderErrorList, OrderDuplicatesAndWarnings)
{
    ShaderErrorList list;
    list.Add("b", 2, false);
    list.Add("a", 2, true);
    list.Add("z", 1, false);
    list.Add("b", 2, true);  // same line and message: not added, whatever its flags
    ASSERT_EQ(list.Size(), 3u);
    std::string order;
    for (const ShaderErrorRecord& r : list.GetRecords())
        order += r.message;
    EXPECT_EQ(order, "zab");
    // Index 2 is b. It was first added as an error, and the later duplicate marked as a warning
    // must not downgrade it.
    EXPECT_EQ(std::next(list.GetRecords().begin(), 2)->warning, 0);

    ShaderErrorList warnings;
    warnings.Add("only a warning", 3, true);
    EXPECT_FALSE(warnings.HasErrors());
    warnings.Add("an error", 3, false);
    EXPECT_TRUE(warnings.HasErrors());
    warnings.Clear();
    EXPECT_TRUE(warnings.IsEmpty());
}

TEST(ShaderTags, IdsIgnoreCaseAndKeepTheFirstSpelling)
{
    // The first spelling is the one that is kept, so this name must not be used anywhere else in
    // the test program before this line.
    const int id = GetShaderTagID("RenderTypeForTagTest");
    EXPECT_EQ(GetShaderTagID("rendertypefortagtest"), id);
    EXPECT_EQ(GetShaderTagID("RENDERTYPEFORTAGTEST"), id);
    EXPECT_STREQ(GetShaderTagName(id), "RenderTypeForTagTest");
    const int next = GetShaderTagID("AnotherTagForTagTest");
    // New names get consecutive ids. The lookups in other spellings above must not have used one
    // up.
    EXPECT_EQ(next, id + 1);
    // Ids past the end and negative ones give a placeholder name instead of reading outside the
    // table.
    EXPECT_STREQ(GetShaderTagName(next + 1000), "<unknown tag>");
    EXPECT_STREQ(GetShaderTagName(-1), "<unknown tag>");
}
}  // namespace
