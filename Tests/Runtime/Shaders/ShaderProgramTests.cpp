// Programs and their keyword-selected sub-programs, over stand-in GPU
// programs: the scoring, the selection cache, rejected variants, the shadow
// flag, texture channels by texgen mode, parameter tables per fog mode and
// the error list a failed creation hands back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Pennaform::Program;
using Pennaform::SubProgram;

/// A GPU program that only says whether it can run, and counts its copies.
class StandInProgram final : public GpuProgram
{
public:
    explicit StandInProgram(bool supported) : m_Supported(supported) { ++s_Alive; }
    ~StandInProgram() override { --s_Alive; }
    bool IsSupported() const override { return m_Supported; }
    // Shared by all instances. SetUp zeroes it and TearDown expects zero again, which turns a
    // leaked sub-program into a test failure.
    static inline int s_Alive = 0;

private:
    bool m_Supported;
};

struct ProgramReleaser
{
    void operator()(Program* program) const { program->Release(); }
};
using ProgramHandle = std::unique_ptr<Program, ProgramReleaser>;

// Clears the global keywords around each test, since the parameterless GetMatchingSubProgram
// depends on them.
class ShaderProgramTest : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        GlobalShaderKeywords().Reset();
        StandInProgram::s_Alive = 0;
    }
    void TearDown() override
    {
        GlobalShaderKeywords().Reset();
        // Program handles are locals of the test bodies and are gone by now, so a count above zero
        // is a real leak.
        EXPECT_EQ(StandInProgram::s_Alive, 0) << "every GPU program goes with its sub-program";
        SheetTest::TearDown();
    }

    // Turns names into a set by looking up each keyword's number with Create. An empty list gives
    // the set of a variant that needs nothing.
    static ShaderKeywordSet Keywords(std::initializer_list<const char*> names)
    {
        ShaderKeywordSet set;
        for (const char* name : names)
            set.Enable(ShaderKeywordMap::Create(name));
        return set;
    }
    /// A sub-program over a stand-in, with the channels and texture names
    /// given.
    static SubProgram* MakeSub(bool supported = true, ChannelBindings channels = ChannelBindings(),
                               std::initializer_list<const char*> textures = {})
    {
        GpuProgramCreateInfo info;
        info.channelBindings = new ChannelBindings(channels);
        // The sub-program takes this table over, as
        // PerFogParametersMakeFourTablesOtherwiseOneIsShared checks, so it is not deleted here.
        info.parameters = new GpuProgramParameters();
        int unit = 0;
        for (const char* texture : textures)
            info.parameters->AddTextureParam(unit++, -1, texture, kTexEnvDim2D, nullptr);
        return new SubProgram(new StandInProgram(supported), info, nullptr);
    }
    // Splits the set into the two words that AddSubProgram takes. The program owns the sub-program
    // from here on and may delete it at once when it is unsupported.
    static void Add(Program& program, SubProgram* s, const ShaderKeywordSet& keywords)
    {
        program.AddSubProgram(s, keywords.GetWord(0), keywords.GetWord(1));
    }
};

TEST_F(ShaderProgramTest, KeywordScoring)
{
    // A keyword past the first word, to reach the high word of the sets.
    for (int i = ShaderKeywordMap::GetCount(); i <= 40; ++i)
        ShaderKeywordMap::Create(("FILLER_" + std::to_string(i)).c_str());
    ASSERT_GE(ShaderKeywordMap::GetCount(), 40);
    const char* high = "FILLER_40";
    // Word 0 holds keywords 0 to 31, so a number of 32 or more lands in word 1. Calling Create
    // again with a known name gives back its number.
    ASSERT_GE(ShaderKeywordMap::Create(high), 32);

    // The expected value is an index into the variants, in the order in which they are added.
    struct ScoreCase
    {
        const char* label;
        std::vector<ShaderKeywordSet> variants;
        ShaderKeywordSet enabled;
        int expected;
    };
    // A variant gains 1 for a keyword it needs that is enabled and loses 16 for one that is not.
    // With only POINT enabled, {POINT} scores 1 and beats {} at 0, while {POINT, SHADOWS_SCREEN}
    // falls below both. Enabled keywords that a variant does not mention cost nothing, as the
    // extra LIGHTMAP_ON shows. Ties go to the variant added first.
    const ScoreCase cases[] = {
        {"{} and {LIGHTMAP_ON}, nothing enabled: 0 beats -16", {Keywords({}), Keywords({"LIGHTMAP_ON"})}, Keywords({}),
         0},
        {"{} and {LIGHTMAP_ON}, LIGHTMAP_ON enabled: 1 beats 0",
         {Keywords({}), Keywords({"LIGHTMAP_ON"})},
         Keywords({"LIGHTMAP_ON"}),
         1},
        {"{POINT} and {SPOT} both at -16: the first", {Keywords({"POINT"}), Keywords({"SPOT"})}, Keywords({}), 0},
        {"equal sets: the first", {Keywords({"SPOT"}), Keywords({"SPOT"})}, Keywords({"SPOT"}), 0},
        {"more keywords used wins",
         {Keywords({}), Keywords({"POINT"}), Keywords({"POINT", "SHADOWS_SCREEN"})},
         Keywords({"POINT", "SHADOWS_SCREEN", "LIGHTMAP_ON"}),
         2},
        {"one missing keyword costs more than one used gains",
         {Keywords({}), Keywords({"POINT"}), Keywords({"POINT", "SHADOWS_SCREEN"})},
         Keywords({"POINT"}),
         1},
        {"every variant needs something missing: the cheapest",
         {Keywords({"SPOT", "SHADOWS_DEPTH"}), Keywords({"POINT"})},
         Keywords({}),
         1},
        {"high word", {Keywords({}), Keywords({high})}, Keywords({high}), 1},
        {"high word not enabled", {Keywords({high}), Keywords({})}, Keywords({"SPOT"}), 1},
    };
    for (const ScoreCase& c : cases)
    {
        ProgramHandle program(new Program(int(c.variants.size())));
        std::vector<SubProgram*> subs;
        for (const ShaderKeywordSet& keywords : c.variants)
        {
            // The vector keeps plain pointers for the comparison below. The program owns the
            // sub-programs.
            subs.push_back(MakeSub());
            Add(*program, subs.back(), keywords);
        }
        ASSERT_EQ(program->GetSubProgramCount(), int(c.variants.size())) << c.label;
        EXPECT_EQ(program->GetMatchingSubProgram(c.enabled), subs[size_t(c.expected)]) << c.label;
    }
}

TEST_F(ShaderProgramTest, TheSelectionFollowsTheGlobalSetWhenItChangesAndChangesBack)
{
    ProgramHandle program(new Program(2));
    SubProgram* plain = MakeSub();
    SubProgram* lightmapped = MakeSub();
    Add(*program, plain, Keywords({}));
    Add(*program, lightmapped, Keywords({"LIGHTMAP_ON"}));

    EXPECT_EQ(program->GetMatchingSubProgram(), plain);
    // Asking again with nothing changed has to give the same answer, now that a selection has been
    // made.
    EXPECT_EQ(program->GetMatchingSubProgram(), plain);
    EnableGlobalShaderKeyword("LIGHTMAP_ON");
    EXPECT_EQ(program->GetMatchingSubProgram(), lightmapped);
    DisableGlobalShaderKeyword("LIGHTMAP_ON");
    EXPECT_EQ(program->GetMatchingSubProgram(), plain);
    EnableGlobalShaderKeyword("LIGHTMAP_ON");
    EnableGlobalShaderKeyword("SPOT");
    // No variant mentions SPOT, so enabling it changes the global set but not the winner:
    // lightmapped still scores 1 against 0.
    EXPECT_EQ(program->GetMatchingSubProgram(), lightmapped);
    // Reset changes the set directly rather than through the enable and disable calls, and the
    // selection has to notice that too.
    GlobalShaderKeywords().Reset();
    EXPECT_EQ(program->GetMatchingSubProgram(), plain);
}

TEST_F(ShaderProgramTest, RejectedVariantsMakeTheProgramUnsupported)
{
    ProgramHandle rejected(new Program(3));
    // The first of two kinds of rejection: a GPU program exists but says it cannot run.
    Add(*rejected, MakeSub(false), Keywords({}));
    GpuProgramCreateInfo nothingMade;
    // The second kind: no GPU program was made at all, so there is nothing to ask for support.
    Add(*rejected, new SubProgram(nullptr, nothingMade, nullptr), Keywords({"SPOT"}));
    EXPECT_EQ(StandInProgram::s_Alive, 0) << "a rejected variant is deleted at once";
    EXPECT_EQ(rejected->GetSubProgramCount(), 0);
    EXPECT_FALSE(rejected->IsSupported());
    // Neither variant was kept, so there is nothing to select even for an empty keyword set.
    EXPECT_EQ(rejected->GetMatchingSubProgram(Keywords({})), nullptr);
    EXPECT_EQ(rejected->GetMatchingSubProgram(Keywords({})), nullptr) << "cached as none";

    // One rejected variant among kept ones is enough; the kept ones still select.
    ProgramHandle mixed(new Program(2));
    SubProgram* kept = MakeSub();
    Add(*mixed, kept, Keywords({}));
    Add(*mixed, MakeSub(false), Keywords({"SPOT"}));
    EXPECT_FALSE(mixed->IsSupported());
    // The SPOT variant is gone, so the plain one wins with score 0 although SPOT was asked for.
    // Selection works on what was kept, while IsSupported remembers the rejection.
    EXPECT_EQ(mixed->GetMatchingSubProgram(Keywords({"SPOT"})), kept);

    // Nothing offered (null is ignored) is not supported either.
    ProgramHandle empty(new Program(1));
    empty->AddSubProgram(nullptr, 0, 0);
    EXPECT_FALSE(empty->IsSupported());

    ProgramHandle good(new Program(1));
    // The counterpart to the cases above: one accepted variant and no rejected one make a
    // supported program.
    Add(*good, MakeSub(), Keywords({}));
    EXPECT_TRUE(good->IsSupported());
}

TEST_F(ShaderProgramTest, ShadowVariantsAndSourceChannels)
{
    struct ShadowCase
    {
        const char* keyword;
        bool shadow;
    };
    // The screen, depth and cube keywords mark a shadow variant. SHADOWS_SOFT and SHADOWS_OFF do
    // not, although their names begin the same way.
    const ShadowCase cases[] = {
        {"SHADOWS_SCREEN", true}, {"SHADOWS_DEPTH", true}, {"SHADOWS_CUBE", true},
        {"SHADOWS_SOFT", false},  {"SHADOWS_OFF", false},  {"LIGHTMAP_ON", false},
    };
    for (const ShadowCase& c : cases)
    {
        ProgramHandle program(new Program(2));
        ChannelBindings positions;
        positions.Bind(kShaderChannelVertex, kVertexCompVertex);
        ChannelBindings normals;
        normals.Bind(kShaderChannelNormal, kVertexCompNormal);
        // The two variants bind different channels, so the expected mask shows that the channels
        // of all variants are joined and not just those of a selected one.
        Add(*program, MakeSub(true, positions), Keywords({}));
        Add(*program, MakeSub(true, normals), Keywords({c.keyword}));
        // The order of these three checks matters: the flag starts false, and GetSourceChannels
        // finds the shadow variants while it gathers the channels.
        EXPECT_FALSE(program->HasShadowVariants()) << "only detected when asked";
        EXPECT_EQ(program->GetSourceChannels(), (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal));
        EXPECT_EQ(program->HasShadowVariants(), c.shadow) << c.keyword;
    }
}

TEST_F(ShaderProgramTest, TextureChannelsByTexGenMode)
{
    struct TexGenCase
    {
        int texGen;  // -1: the property has no environment
        bool normal;
        bool texCoord;
    };
    // Sphere map and the two cube modes build coordinates from the normal, so they bind it in
    // place of a texture coordinate. Object mode binds neither. Eye-linear and disabled keep the
    // coordinate, and so does a property without an environment.
    const TexGenCase cases[] = {
        {-1, false, true},
        {kTexGenDisabled, false, true},
        {kTexGenSphereMap, true, false},
        {kTexGenObject, false, false},
        {kTexGenEyeLinear, false, true},
        {kTexGenCubeReflect, true, false},
        {kTexGenCubeNormal, true, false},
    };
    for (const TexGenCase& c : cases)
    {
        SheetHandle sheet = NewSheet();
        // Adding 1 turns the -1 case into "_TexGenCase0", so the name has no minus sign in it.
        const std::string name = "_TexGenCase" + std::to_string(c.texGen + 1);
        if (c.texGen != -1)
            sheet->DeclareTexEnv(FastPropertyName(name.c_str()), kTexEnvDim2D, "white", nullptr, c.texGen);
        // The case's texture is the second parameter: unit 1, input 6.
        ProgramHandle program(new Program(1));
        // The first texture is a control: it has no environment in any case, so unit 0 has to take
        // the first coordinate each time, whatever the mode under test does to unit 1.
        Add(*program, MakeSub(true, ChannelBindings(), {"_NoEnvironmentAnywhere", name.c_str()}), Keywords({}));

        ChannelBindings bindings;
        // The bindings start empty, so a source found afterwards was put there by this call.
        program->BindTextureChannels(bindings, sheet.get());
        const std::string label = "texgen " + std::to_string(c.texGen);
        EXPECT_EQ(bindings.GetSource(kVertexCompTexCoord0), kShaderChannelTexCoord0) << label << ": unit 0";
        EXPECT_EQ(bindings.GetSource(kVertexCompTexCoord0 + 1),
                  c.texCoord ? kShaderChannelTexCoord0 : ChannelBindings::kNoSource)
            << label;
        EXPECT_EQ(bindings.GetSource(kVertexCompNormal), c.normal ? kShaderChannelNormal : ChannelBindings::kNoSource)
            << label;
    }
}

TEST_F(ShaderProgramTest, PerFogParametersMakeFourTablesOtherwiseOneIsShared)
{
    for (const bool perFog : {true, false})
    {
        GpuProgramCreateInfo info;
        info.perFogModeParameters = perFog;
        info.parameters = new GpuProgramParameters();
        info.parameters->AddVectorParam(0, 0, 4, "_Color", nullptr);
        // Remembered now because the constructor below takes the table and sets info.parameters to
        // null.
        GpuProgramParameters* reported = info.parameters;
        SubProgram sub(new StandInProgram(true), info, nullptr);
        EXPECT_EQ(info.parameters, nullptr) << "the sub-program owns the table now";
        EXPECT_EQ(&sub.GetParameters(0), reported);
        EXPECT_EQ(sub.HasPerFogParameters(), perFog);
        // Starts at 1 because mode 0 uses the reported table in both variants of the test.
        for (int mode = 1; mode < SubProgram::kFogModeCount; ++mode)
        {
            if (perFog)
            {
                EXPECT_NE(&sub.GetParameters(mode), reported) << mode;
                // The tables for the other modes start without values: nothing has been registered
                // in them until a variant is built.
                EXPECT_EQ(sub.GetParameters(mode).GetValuesSize(), 0) << mode;
                // Compares each pair of tables once, so that no two modes share one.
                for (int other = 1; other < mode; ++other)
                    EXPECT_NE(&sub.GetParameters(mode), &sub.GetParameters(other));
            }
            else
                EXPECT_EQ(&sub.GetParameters(mode), reported) << mode;
        }
        // A program that is not a GLSL one has no fog variants to build.
        EXPECT_EQ(&sub.PrepareFogVariant(2), reported);
    }
}

TEST_F(ShaderProgramTest, AReportedErrorListReplacesTheShaders)
{
    // Two records from before make it visible whether a failed creation adds to the list, replaces
    // it or leaves it alone.
    ShaderErrorList errors;
    errors.Add("an earlier parse error", 12, false);
    errors.Add("an earlier warning", 3, true);

    // "!!error" prints to the console and reports nothing: the list stays.
    LogCapture log;
    { SubProgram quiet("!!error", &errors, nullptr); }
    EXPECT_EQ(log.ConsoleText(), "Shader had programs with errors, disabling subshader\n");
    // Both earlier records are still there.
    EXPECT_EQ(errors.Size(), 2u);

    SubProgram unknown("nonsense", &errors, nullptr);
    EXPECT_EQ(unknown.GetGpuProgram(), nullptr);
    // The count drops from 2 to 1: the earlier error and warning are gone, and only the creation's
    // own record is left.
    ASSERT_EQ(errors.Size(), 1u);
    EXPECT_EQ(errors.GetRecords().begin()->message, "Unrecognized program string: nonsense ...");
    // A program string has no line in the shader text, so the record carries -1.
    EXPECT_EQ(errors.GetRecords().begin()->line, -1);
    EXPECT_EQ(errors.GetRecords().begin()->warning, 0);

    SubProgram empty("", &errors, nullptr);
    // The list held one record before and holds one after, so it is the message below that proves
    // the replacement.
    ASSERT_EQ(errors.Size(), 1u);
    EXPECT_EQ(errors.GetRecords().begin()->message, "Empty program string");

    // No list to report into is fine.
    SubProgram unreported("nonsense", nullptr, nullptr);
    // The failure still shows in the sub-program itself when there is no list for it.
    EXPECT_FALSE(unreported.IsGpuProgramSupported());
}

TEST_F(ShaderProgramTest, StartUpMakesProgramParametersNamePropertyIds)
{
    // Takes the installed interner away first, so that matching ids below can only come from
    // PennaformInitialize putting it back.
    InstallGpuProgramNameInterner(nullptr);
    PennaformCleanup();
    PennaformInitialize();
    // A parameter name and a property name have to give the same number, since that number is how
    // a program's parameter finds its value in a sheet. The check covers a name made up here and
    // the engine's own matrix name.
    EXPECT_EQ(InternGpuProgramParamName("_SomeUniform"), FastPropertyName("_SomeUniform").index);
    EXPECT_EQ(InternGpuProgramParamName("glstate_matrix_mvp"), FastPropertyName("glstate_matrix_mvp").index);
}
}  // namespace
