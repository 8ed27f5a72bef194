/*
 * Follows fixed-function state through the steps that turn it into shader source: inputs are
 * packed into a key, keys are ordered for caching, combiner words are decoded, and vertex and
 * fragment texts are generated from the key. Packing is checked through BuildFixedFunctionKey,
 * while the generators are given keys built by hand, so they also meet values the packing would
 * not produce. Expected results are pieces of exact text, whole fixture files or the shader
 * parser's own decoding, and the last test hands a sweep of generated texts to an external
 * validator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/FixedFunctionProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Tests/Runtime/GfxDevice/GLES/FixedFunctionTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using namespace FixedFunctionTest;

bool Contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// --- The key ---------------------------------------------------------------------------

FixedFunctionKeyInputs LitInputs(std::vector<int> types)
{
    FixedFunctionKeyInputs in;
    in.lighting = true;
    in.lightCount = int(types.size());
    // The list is copied without a bounds check, so a caller must pass no more types than
    // lightTypes has room for.
    for (size_t i = 0; i < types.size(); ++i)
        in.lightTypes[i] = types[i];
    return in;
}

TEST(FixedFunctionKey, LightingFillsTheLightFieldsOnlyWhenOn)
{
    FixedFunctionKeyInputs in = LitInputs({1, 2, 0});
    in.separateSpecular = true;
    in.colorMaterial = 2;
    FixedFunctionStateGLES key = BuildFixedFunctionKey(in);
    EXPECT_EQ(key.lightingEnabled, 1);
    EXPECT_EQ(key.lightCount, 3);
    // Each light takes four bits, the first light lowest: types {1, 2, 0} pack as 1 | 2 << 4 | 0
    // << 8 = 0x021. A type of 0 leaves no trace in the word, so lightCount is what tells a third
    // light of type 0 from no third light.
    EXPECT_EQ(key.lightTypes, 0x021u);
    EXPECT_EQ(key.onlyDirectionalLights, 0);
    EXPECT_EQ(key.separateSpecular, 1);
    EXPECT_EQ(key.colorMaterialAmbientDiffuse, 1);
    EXPECT_EQ(key.colorMaterialEmission, 0);

    EXPECT_EQ(BuildFixedFunctionKey(LitInputs({1, 1})).onlyDirectionalLights, 1);

    // The inputs still hold three lights, separate specular and colour material 2, so the zeros
    // below can come only from the lighting switch. Clearing them matters because stale light
    // fields would split otherwise identical unlit keys into separate cache entries.
    in.lighting = false;
    key = BuildFixedFunctionKey(in);
    EXPECT_EQ(key.lightingEnabled, 0);
    EXPECT_EQ(key.lightCount, 0);
    EXPECT_EQ(key.lightTypes, 0u);
    EXPECT_EQ(key.separateSpecular, 0);
    EXPECT_EQ(key.colorMaterialAmbientDiffuse, 0);
}

// Modes 1 and 2 each set one flag and 0 sets neither, all silently. A mode outside that range,
// above or below, also leaves both flags clear but reports it once.
TEST(FixedFunctionKey, ColorMaterialModes)
{
    struct Case
    {
        int mode;
        int emission;
        int ambientDiffuse;
        bool logs;
    };
    for (const Case c : {Case{0, 0, 0, false}, Case{1, 1, 0, false}, Case{2, 0, 1, false}, Case{3, 0, 0, true},
                         Case{-2, 0, 0, true}})
    {
        // A new capture for each case keeps the count below to that case's messages alone.
        LogCapture log;
        FixedFunctionKeyInputs in = LitInputs({1});
        in.colorMaterial = c.mode;
        const FixedFunctionStateGLES key = BuildFixedFunctionKey(in);
        EXPECT_EQ(key.colorMaterialEmission, c.emission) << c.mode;
        EXPECT_EQ(key.colorMaterialAmbientDiffuse, c.ambientDiffuse) << c.mode;
        // This has to be an ASSERT: the next statement reads entry 0, which would be out of range
        // if nothing had been logged.
        ASSERT_EQ(log.Entries().size(), c.logs ? 1u : 0u) << c.mode;
        if (c.logs)
            EXPECT_EQ(log.Entries()[0].message, kGfxUnsupportedColorMaterial);
    }
}

TEST(FixedFunctionKey, AlphaTestAlwaysStaysOutAndGreaterGoesInUnlessTheHardwareTests)
{
    struct Case
    {
        int function;
        bool hardware;
        int keyed;
    };
    // Function 5 appears twice to isolate the hardware flag: the same function is keyed as 5 when
    // the shader must test and as 0 when the hardware does it. The values -1, 0, 1 and 8 are keyed
    // as 0 without hardware help, so they all share the untested key.
    for (const Case c : {Case{-1, false, 0}, Case{0, false, 0}, Case{1, false, 0}, Case{8, false, 0},
                         Case{5, false, 5}, Case{5, true, 0}, Case{2, false, 2}, Case{7, false, 7}})
    {
        FixedFunctionKeyInputs in;
        in.alphaTestFunction = c.function;
        in.hardwareAlphaTest = c.hardware;
        EXPECT_EQ(BuildFixedFunctionKey(in).alphaTest, c.keyed) << c.function << (c.hardware ? " QCOM" : "");
    }
}

TEST(FixedFunctionKey, UnitsFogAndDrawFlags)
{
    FixedFunctionKeyInputs in;
    in.unitCount = 4;
    in.units[0] = {2, 0, true, false, 11, 12};  // plain: no matrix
    in.units[1] = {4, 0, false, false, 13, 14};  // a matrix; cube
    in.units[2] = {2, 1, true, false, 15, 16};  // texgen needs the matrix
    in.units[3] = {2, 0, false, true, 17, 18};  // projective
    // This unit is filled in as a projective cube with texgen on purpose. If the packing ignored
    // unitCount, its values would show up in the cube bytes, the texgen byte and the combiner word
    // checked below.
    in.units[4] = {4, 5, false, true, 19, 20};  // past the count
    in.fogMode = 2;
    in.drawingPoints = true;
    in.vertexColor = false;
    const FixedFunctionStateGLES key = BuildFixedFunctionKey(in);
    EXPECT_EQ(key.texUnitCount, 4);
    // Every unit has two bits, at twice its index: 0 for no matrix, 1 for a matrix, 3 for a
    // projective one. Here that gives 0 + 4 + 16 + 192 = 0xD4. Unit 2 gets its 1 although its
    // matrix is flagged as not needed, because its texgen is on.
    EXPECT_EQ(key.texUnitMatrix, 0u | (1u << 2) | (1u << 4) | (3u << 6));
    const uint8_t cubes[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    // Comparing all eight bytes also covers the units past the count, including unit 4, whose
    // input has the cube dimension 4.
    EXPECT_EQ(std::memcmp(key.texUnitCube, cubes, 8), 0);
    EXPECT_EQ(key.texUnitTexGen[2], 1);
    EXPECT_EQ(key.texUnitTexGen[4], 0);
    EXPECT_EQ(key.texUnitColorCombiner[3], 17);
    EXPECT_EQ(key.texUnitAlphaCombiner[3], 18);
    // Combiner words past the count hold -1, not 0, since 0 is itself a decodable word.
    EXPECT_EQ(key.texUnitColorCombiner[4], -1);
    EXPECT_EQ(key.fogMode, 2);
    EXPECT_EQ(key.drawingPoints, 1);
    EXPECT_EQ(key.noVertexColor, 1);

    in.fogMode = -1;
    // The per-unit arrays have eight entries, so a larger count has to be cut to 8 before anything
    // loops over it.
    in.unitCount = 12;
    const FixedFunctionStateGLES clamped = BuildFixedFunctionKey(in);
    EXPECT_EQ(clamped.fogMode, 0);
    EXPECT_EQ(clamped.texUnitCount, 8);
}

// A varying the vertex stage declares and never writes is undefined in the
// fragment stage: Mesa gives whatever the register held, noise that differs
// from run to run. Every declared varying is written, whatever the fog byte.
TEST(FixedFunctionTexts, EveryDeclaredVaryingIsWrittenForAnyFogMode)
{
    auto varyings = [](const std::string& text) {
        std::vector<std::string> names;
        for (size_t at = text.find("varying "); at != std::string::npos; at = text.find("varying ", at + 1))
        {
            // The name is whatever stands between the last space before the semicolon and the
            // semicolon: "varying lowp vec4 v_color;" yields "v_color". This relies on one name
            // per declaration with no space before the semicolon.
            const size_t end = text.find(';', at);
            const size_t space = text.rfind(' ', end);
            names.push_back(text.substr(space + 1, end - space - 1));
        }
        return names;
    };
    for (int mode : {0, 1, 2, 3, 4, 5, 99, 255})
    {
        SCOPED_TRACE(mode);
        FixedFunctionStateGLES key;
        // The byte is set directly, going round the range check in BuildFixedFunctionKey, so the
        // generators themselves have to treat 4, 99 or 255 as no fog.
        key.fogMode = uint8_t(mode);
        const std::string vertex = GenerateFixedFunctionVertexText(key);
        const std::string fragment = GenerateFixedFunctionFragmentText(key);
        const std::vector<std::string> written = varyings(vertex);
        // The four leading spaces and the " = " tie the match to an assignment statement, so the
        // declaration alone, or a longer name that ends the same way, can't satisfy it.
        for (const std::string& name : written)
            EXPECT_TRUE(Contains(vertex, "    " + name + " = ")) << name << " is declared and never written";
        // The reverse need not hold: the vertex stage may write a varying that the fragment stage
        // leaves undeclared, but a fragment varying with no vertex counterpart would have no
        // source.
        for (const std::string& name : varyings(fragment))
            EXPECT_NE(std::find(written.begin(), written.end(), name), written.end()) << name;
        EXPECT_EQ(Contains(vertex, "_glesFogVar"), mode >= 1 && mode <= 3);
        EXPECT_EQ(Contains(fragment, "_glesFogVar"), mode >= 1 && mode <= 3);
    }
    // The key itself takes only the three modes.
    for (int mode : {-1, 0, 4, 99, 256 + 2})
    {
        FixedFunctionKeyInputs in;
        in.fogMode = mode;
        // 256 + 2 shows that the range must be checked before narrowing: cut to a byte first, it
        // would become 2 and pass as a valid fog mode.
        EXPECT_EQ(BuildFixedFunctionKey(in).fogMode, 0) << mode;
    }
}

// Which stages two keys share: equal under an ordering means one cache entry.
struct OrderingCase
{
    const char* label;
    // The changes are lambdas without captures, which convert to a plain function pointer; one
    // that captured something would not fit here.
    void (*change)(FixedFunctionStateGLES&);
    bool sameVertex;
    bool sameFragment;
    bool sameProgram;
};

bool Same(const auto& less, const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b)
{
    // Ordered containers judge two keys equal in just this way, when neither sorts before the
    // other, so the test sees what a cache lookup would see.
    return !less(a, b) && !less(b, a);
}

// A field missing from an ordering would let two different texts share one entry, and a needless
// field would compile the same text twice. In every row the program matches only when both stages
// do, so the program ordering must cover the fields of both.
TEST(FixedFunctionKey, OrderingsCompareTheFieldsTheirStageReads)
{
    const OrderingCase cases[] = {
        {"combiners", [](FixedFunctionStateGLES& k) { k.texUnitColorCombiner[1] = 0x01020000; }, true, false, false},
        {"alpha combiner", [](FixedFunctionStateGLES& k) { k.texUnitAlphaCombiner[0] = 0x01020000; }, true, false,
         false},
        {"fog mode", [](FixedFunctionStateGLES& k) { k.fogMode = 1; }, false, false, false},
        {"drawing points", [](FixedFunctionStateGLES& k) { k.drawingPoints = 1; }, false, true, false},
        {"alpha test", [](FixedFunctionStateGLES& k) { k.alphaTest = 5; }, true, false, false},
        {"lighting", [](FixedFunctionStateGLES& k) { k.lightingEnabled = 1; }, false, true, false},
        {"light types", [](FixedFunctionStateGLES& k) { k.lightTypes = 2; }, false, true, false},
        {"vertex colour", [](FixedFunctionStateGLES& k) { k.noVertexColor = 1; }, false, true, false},
        {"matrix bits", [](FixedFunctionStateGLES& k) { k.texUnitMatrix = 1; }, false, true, false},
        {"cube flag", [](FixedFunctionStateGLES& k) { k.texUnitCube[1] = 1; }, false, false, false},
        {"texgen", [](FixedFunctionStateGLES& k) { k.texUnitTexGen[0] = 2; }, false, false, false},
        {"unit count", [](FixedFunctionStateGLES& k) { k.texUnitCount = 3; }, false, false, false},
        {"a unit past the count", [](FixedFunctionStateGLES& k) {
             k.texUnitTexGen[5] = 4;
             k.texUnitCube[5] = 1;
             k.texUnitColorCombiner[5] = 7;
         }, true, true, true},
        {"the zero bytes", [](FixedFunctionStateGLES& k) { k.zero0 = k.zero1 = 9; }, true, true, true},
    };
    // Two units are active, so changes to units 0 and 1 must count, while unit 5 lies past the
    // count and must be ignored by all three orderings.
    FixedFunctionStateGLES base = UnitsKey(2, 0, 0, 0, {0x01010000, 0x01050004});
    for (const OrderingCase& c : cases)
    {
        FixedFunctionStateGLES changed = base;
        c.change(changed);
        EXPECT_EQ(Same(FixedFunctionVertexLess(), base, changed), c.sameVertex) << c.label;
        EXPECT_EQ(Same(FixedFunctionFragmentLess(), base, changed), c.sameFragment) << c.label;
        EXPECT_EQ(Same(FixedFunctionProgramLess(), base, changed), c.sameProgram) << c.label;
    }
}

TEST(FixedFunctionKey, CombinerWordsAndLightTypesOrderUnsigned)
{
    FixedFunctionStateGLES none = UnitsKey(1, 0, 0, 0, {-1, -1});
    FixedFunctionStateGLES texture = UnitsKey(1, 0, 0, 0, {0x01010000, 0x01050004});
    // As a signed value, -1 would sort before 0x01010000; as unsigned it is 0xFFFFFFFF and sorts
    // after it. The light types below make the same point with the top bit set.
    EXPECT_TRUE(FixedFunctionFragmentLess()(texture, none));
    EXPECT_TRUE(FixedFunctionProgramLess()(texture, none));
    FixedFunctionStateGLES low, high;
    low.lightTypes = 0x1;
    high.lightTypes = 0x80000000u;
    EXPECT_TRUE(FixedFunctionVertexLess()(low, high));
}

// --- Combiner words ------------------------------------------------------------------------

TEST(FixedFunctionCombiners, DecodingAgreesWithTheShaderParser)
{
    // Every low half is tried under each of these high halves and with both flags: 6 * 65536 * 2 =
    // 786432 decodings. The checks are ASSERTs so that one systematic mismatch stops at its first
    // word instead of flooding the log.
    const uint32_t highs[] = {0x00000000u, 0x01010000u, 0x02050000u, 0x040F0000u, 0xFF3E0000u, 0x01FF0000u};
    for (uint32_t high : highs)
        for (uint32_t low = 0; low <= 0xFFFFu; ++low)
            for (bool flag : {false, true})
            {
                const uint32_t word = high | low;
                const DecodedCombiner expected = DecodeCombinerWord(word, flag);
                const FixedFunctionCombiner got = DecodeFixedFunctionCombiner(word, flag);
                ASSERT_EQ(got.operation, expected.operation) << std::hex << word;
                ASSERT_EQ(got.scale, expected.scale) << std::hex << word;
                for (int i = 0; i < 3; ++i)
                {
                    ASSERT_EQ(got.sources[i], expected.sources[i]) << std::hex << word << " " << i;
                    ASSERT_EQ(got.operands[i], expected.operands[i]) << std::hex << word << " " << i;
                }
            }
}

struct StatementCase
{
    const char* stage;
    const char* statements;  // what stage 0 of a one-stage key computes
};

TEST(FixedFunctionCombiners, StatementsOfEachOperation)
{
    // Without a comma in the stage, one statement writes color; with one, rgb and alpha are
    // written separately. A lerp swaps its outer sources for GLSL, because mix(x, y, a) returns y
    // when a is 1: "texture lerp (constant) primary" becomes mix(primary, texture, constant
    // alpha). The dot products subtract 0.5 from each side and multiply by 4, so two channels of
    // 1.0 contribute 4 * 0.5 * 0.5 = 1. The last case includes the closing brace to prove that no
    // alpha statement follows.
    const StatementCase cases[] = {
        {"combine texture * primary Double", "        color = (texture).rgba * (v_color).rgba * float(2.0);\n"},
        {"combine constant", "        color = (_glesTextureEnvColor0).rgba;\n"},
        {"combine previous + texture Quad", "        color = ((prev).rgba + (texture).rgba) * float(4.0);\n"},
        {"combine previous +- texture", "        color = ((prev).rgba + (texture).rgba - vec4(0.5));\n"},
        {"combine one - previous - texture alpha", "        color = ((vec4(1.0) - prev).rgba - (texture).aaaa);\n"},
        {"combine texture dot3 primary",
         "        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5))), (texture).a);\n"},
        {"combine texture dot3rgba primary",
         "        color = vec4(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5)));\n"},
        {"combine texture lerp (previous alpha) constant",
         "        color = mix((_glesTextureEnvColor0).rgba, (texture).rgba, (prev).a);\n"},
        {"combine texture lerp (constant) primary",
         "        color = mix((v_color).rgba, (texture).rgba, (_glesTextureEnvColor0).a);\n"},
        // The middle source of the three-source forms is read as alpha.
        {"combine texture * primary + previous", "        color = ((texture).rgba * (v_color).aaaa + (prev).rgba);\n"},
        {"combine texture * one - primary - previous Double",
         "        color = ((texture).rgba * (vec4(1.0) - v_color).aaaa - (prev).rgba) * float(2.0);\n"},
        // The signed three-source add is a lerp by its middle source.
        {"combine texture * primary +- constant",
         "        color = mix((_glesTextureEnvColor0).rgba, (texture).rgba, (v_color).a);\n"},
        {"combine texture * previous, texture * constant alpha",
         "        color.rgb = (texture).rgb * (prev).rgb;\n"
         "        color.a = (texture).a * (_glesTextureEnvColor0).a;\n"},
        // The dot products write all four channels, and only as colour.
        {"combine texture dot3 primary, texture",
         "        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5))), (texture).a);\n"
         "        color.a = (texture).a;\n"},
        {"combine previous, texture dot3rgba primary", "        color.rgb = (prev).rgb;\n    }\n"},
    };
    for (const StatementCase& c : cases)
    {
        const std::string fragment = GenerateFixedFunctionFragmentText(UnitsKey(1, 0, 0, 0, ParseStageWords(c.stage)));
        // In stage 0 the previous colour is the vertex colour. Joining this line to the expected
        // statements checks that nothing comes between them, but text after them goes unchecked
        // unless the case spells it out.
        const std::string head = "        lowp vec4 prev = v_color;\n";
        EXPECT_TRUE(Contains(fragment, head + c.statements)) << c.stage << "\n" << fragment;
    }
}

TEST(FixedFunctionCombiners, UnsupportedOperationsAndSourcesReportAndReadAsWhite)
{
    {
        LogCapture log;
        // Operation byte 11, sources texture and primary.
        const std::string fragment = GenerateFixedFunctionFragmentText(UnitsKey(1, 0, 0, 0, {0x01010B03, 0x01010B03}));
        // The colour and alpha words are identical, so they share one statement and the fault is
        // reported once, not once for each word.
        EXPECT_TRUE(Contains(fragment, "        color = vec4(1.0);\n")) << fragment;
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, "Error: Unsupported combiner operation 11\n");

        log.Clear();
        // Only the alpha word is bad here, with 0x7F = 127 in its operation byte, so white has to
        // be written as a single float to the alpha channel alone.
        const std::string split = GenerateFixedFunctionFragmentText(UnitsKey(1, 0, 0, 0, {0x01010000, 0x01017F03}));
        EXPECT_TRUE(Contains(split, "        color.a = float(1.0);\n")) << split;
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, "Error: Unsupported combiner operation 127\n");
    }
    {
        // Decoded words hold two-bit sources; the term itself guards the rest.
        LogCapture log;
        // White stands in for the source before the operand is applied, so a one-minus operand on
        // an unknown source works out as black.
        EXPECT_EQ(FixedFunctionSourceTerm(4, 2, 1, 0), "(vec4(1.0) - vec4(1.0)).rgb");
        EXPECT_EQ(log.ConsoleText(), "Error: Unsupported combiner source 4\n");
        // This message reaches the console text without becoming a log entry, unlike the operation
        // errors above, which are counted as entries.
        EXPECT_TRUE(log.Entries().empty());
    }
}

// --- Texts ---------------------------------------------------------------------------------

TEST(FixedFunctionTexts, AlphaTestsDiscardByTheNegatedComparison)
{
    // Indexed by function, each entry is the comparison that makes the test fail. Function 5,
    // greater, discards on "<=": with a reference of 0.5, an alpha of exactly 0.5 is dropped.
    const char* const negated[] = {nullptr, nullptr, ">=", "!=", ">", "<=", "==", "<"};
    for (int function = 0; function <= 8; ++function)
    {
        FixedFunctionStateGLES key;
        key.alphaTest = uint8_t(function);
        const std::string text = GenerateFixedFunctionFragmentText(key);
        // Function 1 counts as a test and so declares the reference uniform, although its discard
        // is unconditional and never reads it.
        const bool tests = function != 0 && function != 8;
        EXPECT_EQ(Contains(text, "uniform lowp float _glesAlphaTestReference;\n"), tests) << function;
        // Function 1 must be handled before the table is used: its entry is null and can't be
        // appended to a string. Functions 0 and 8 go to the last branch, and 8 would lie past the
        // table's end.
        if (function == 1)
            EXPECT_TRUE(Contains(text, "    gl_FragColor = color;\n        discard;\n}\n")) << text;
        else if (tests)
            EXPECT_TRUE(Contains(text, std::string("    if (color.a ") + negated[function] +
                                           "_glesAlphaTestReference)\n        discard;\n}\n"))
                << text;
        else
            EXPECT_FALSE(Contains(text, "discard")) << function;
    }
}

TEST(FixedFunctionTexts, TheEyePositionIsComputedOnlyWhenSomethingReadsIt)
{
    struct Case
    {
        const char* label;
        FixedFunctionStateGLES key;
        bool eye;
    };
    FixedFunctionStateGLES directional;
    directional.lightingEnabled = 1;
    directional.lightCount = 2;
    directional.lightTypes = 0x11;
    directional.onlyDirectionalLights = 1;
    // Each key is copied from the one before and then altered, so the order of these blocks
    // matters. 0x12 makes the first light type 2 and keeps the second at type 1, which shows that
    // one non-directional light is enough to need the eye position.
    FixedFunctionStateGLES point = directional;
    point.lightTypes = 0x12;
    point.onlyDirectionalLights = 0;
    // lightTypes still reads 0x12 here, so leftover type bits must not bring the eye position back
    // once lighting is off.
    FixedFunctionStateGLES unlitPoint = point;
    unlitPoint.lightingEnabled = 0;
    unlitPoint.lightCount = 0;
    const Case cases[] = {
        {"directional lights", directional, false},
        {"a point light", point, true},
        {"no lighting", unlitPoint, false},
        {"cube reflection", UnitsKey(2, 0x2, 4, 0x5, {0x01010000, 0x01050004}), true},
        {"object-linear texgen", UnitsKey(2, 0, 2, 0x5, {0x01010000, 0x01050004}), false},
    };
    for (const Case& c : cases)
    {
        const std::string text = GenerateFixedFunctionVertexText(c.key);
        EXPECT_EQ(Contains(text, "uniform highp mat4 glstate_matrix_modelview0;\n"), c.eye) << c.label;
        // The double space before the equals sign belongs to the generated text and has to match
        // exactly.
        EXPECT_EQ(Contains(text, "    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n"), c.eye)
            << c.label;
    }
}

// Lights are numbered from 0, so light3 is the fourth and last. The key asks for six, and the name
// light4 must not occur anywhere, neither in a uniform nor in a call.
TEST(FixedFunctionTexts, OnlyTheFirstFourLightsAreComputed)
{
    FixedFunctionStateGLES key;
    key.lightingEnabled = 1;
    key.lightCount = 6;
    key.lightTypes = 0x111111;
    key.onlyDirectionalLights = 1;
    const std::string text = GenerateFixedFunctionVertexText(key);
    EXPECT_TRUE(Contains(text, "    color += computeDirLight(light3, eyeNormal, vertexColor);\n"));
    EXPECT_FALSE(Contains(text, "light4"));
    EXPECT_TRUE(Contains(text, "uniform vec4 vorna_LightAtten3;\n"));
}

struct GoldenCase
{
    // Names the fixture whose whole content must equal the text generated from key; fragment picks
    // the generator.
    const char* file;
    bool fragment;
    FixedFunctionStateGLES key;
};

std::vector<GoldenCase> Goldens()
{
    std::vector<GoldenCase> goldens;
    // The default shader's one stage: the constant colour, no lighting.
    const FixedFunctionStateGLES constant = UnitsKey(1, 0, 0, 0, ParseStageWords("constantColor (1,0,1,1) combine constant"));
    goldens.push_back({"DefaultShader.vert", false, constant});
    goldens.push_back({"DefaultShader.frag", true, constant});

    // Lit with a directional, a point and a spot light, separate specular,
    // ambient-and-diffuse from the vertex colour, linear fog, points.
    FixedFunctionStateGLES lit;
    lit.lightingEnabled = 1;
    lit.separateSpecular = 1;
    lit.lightCount = 3;
    lit.lightTypes = 0x021;
    lit.colorMaterialAmbientDiffuse = 1;
    lit.fogMode = 1;
    lit.drawingPoints = 1;
    goldens.push_back({"LitFogPoints.vert", false, lit});

    // Three stages: a projected texture matrix, an object-linear texgen and a
    // cube reflection; exp2 fog and alpha test greater.
    FixedFunctionStateGLES stages = UnitsKey(3, 0x4, 0, 0, ParseStageWords("combine texture * primary Double"));
    // Unit 0 is projective (3) and units 1 and 2 have plain matrices (1 each): 3 + 4 + 16 = 0x17.
    // The texgens set below need those matrix bits.
    stages.texUnitMatrix = 0x3 | (0x1 << 2) | (0x1 << 4);
    stages.texUnitTexGen[1] = 2;
    stages.texUnitTexGen[2] = 4;
    // ParseStageWords is called for one stage at a time, so the words of units 1 and 2 are put in
    // by hand after UnitsKey has built the key. The comma in this stage makes its colour and alpha
    // words differ.
    const Words second = ParseStageWords("combine texture lerp (texture) previous, previous * constant");
    stages.texUnitColorCombiner[1] = second.color;
    stages.texUnitAlphaCombiner[1] = second.alpha;
    const Words third = ParseStageWords("combine previous + texture");
    stages.texUnitColorCombiner[2] = third.color;
    stages.texUnitAlphaCombiner[2] = third.alpha;
    stages.fogMode = 3;
    stages.alphaTest = 5;
    stages.noVertexColor = 1;
    // The key is copied into the list, so every change to it has to come before this point.
    goldens.push_back({"ThreeStages.vert", false, stages});
    goldens.push_back({"ThreeStages.frag", true, stages});
    return goldens;
}

TEST(FixedFunctionTexts, GoldenTexts)
{
    for (const GoldenCase& golden : Goldens())
    {
        const std::string text = golden.fragment ? GenerateFixedFunctionFragmentText(golden.key)
                                                 : GenerateFixedFunctionVertexText(golden.key);
        // The match is exact, whitespace included, so any change to the generated text needs the
        // fixture updated with it. EXPECT lets the remaining goldens run after a mismatch.
        EXPECT_EQ(text, ReadFixture(golden.file)) << golden.file;
    }
}

// glslangValidator reads each text as GLSL ES 1.00, the fragment texts with
// the precision line the device puts in front of them.
TEST(FixedFunctionTexts, EveryDistinctTextOfTheSweepPassesTheValidator)
{
    const DistinctTexts texts = GenerateDistinct(KeySweep());
    // These floors keep the test from passing on an empty or shrunken sweep, where the validator
    // would have little or nothing to reject.
    ASSERT_GT(texts.vertex.size(), 50u);
    ASSERT_GT(texts.fragment.size(), 50u);
    ScratchFolder folder;
    std::vector<std::string> files;
    // One counter runs across both loops, so every file gets its own number; the extension tells
    // the validator which stage to parse.
    int index = 0;
    // The version directive has to come before any other code. Vertex shaders have a default float
    // precision in GLSL ES 1.00 and fragment shaders have none, which is why only the latter get a
    // precision line.
    for (const std::string& vertex : texts.vertex)
        files.push_back(folder.WriteFile("s" + std::to_string(index++) + ".vert", "#version 100\n" + vertex));
    for (const std::string& fragment : texts.fragment)
        files.push_back(folder.WriteFile("s" + std::to_string(index++) + ".frag",
                                         "#version 100\nprecision mediump float;\n" + fragment));
    // All files go to a single process, so one bad text fails the whole run; the output attached
    // to the check below is what identifies it.
    const ChildRun run = RunChild("/usr/bin/glslangValidator", files, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}
}  // namespace
