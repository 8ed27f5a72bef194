/*
 * Checks lights from their serialized layout to the values the renderer, the halo and flare
 * services and the light manager get from them. Most tests set fields on a light from the fixture,
 * run one step such as Precalc, CheckConsistency or FillDeviceLight, and compare the results with
 * a table of cases. The steps are separate: a changed type or cookie shows in the derived texture,
 * mode and keyword after Precalc, so the tests call it themselves. Matrices are compared with ones
 * built independently in GLM.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/LightAttenuation.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Steps through the children with an iterator and does no bounds check, so callers assert the
// number of children first.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

struct ExpectedNode
{
    const char* name;
    const char* type;
    uint32_t meta;  // with the alignment marks left out
};

// Alignment marks are masked out of the comparison so that the tables hold only a field's other
// flags. The one pair where padding matters is checked separately in the stored form test.
constexpr uint32_t kAlignMarks = kMetaAlignBytes | kMetaAnyChildAligns;

// Compares a run of children starting at first and accepts more children after it, so a caller
// that needs the exact number must check it. The ASSERT leaves only this helper; the calling test
// goes on.
void ExpectNodes(const TypeTree& parent, size_t first, const std::vector<ExpectedNode>& nodes)
{
    ASSERT_GE(parent.m_Children.size(), first + nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const TypeTree& node = At(parent, first + i);
        SCOPED_TRACE(nodes[i].name);
        EXPECT_EQ(std::string(node.m_Name.c_str()), nodes[i].name);
        EXPECT_EQ(std::string(node.m_Type.c_str()), nodes[i].type);
        EXPECT_EQ(node.m_MetaFlag & ~kAlignMarks, nodes[i].meta);
    }
}

// The caller supplies the file so that it outlives the returned tree and can still be asked for
// its open error when the result is null.
const TypeTree* StoredTree(const std::string& path, int classId, SerializedFile& file)
{
    if (!file.InitializeRead(path, nullptr, 7168, 4, 0))
        return nullptr;
    return file.GetStoredTypeTree(classId);
}

glm::mat4 ToGlm(const Matrix4x4f& m)
{
    // make_mat4 reads sixteen floats column by column, so this relies on Matrix4x4f storing its
    // elements in the same order.
    return glm::make_mat4(m.GetPtr());
}

void ExpectNear(const Matrix4x4f& ours, const glm::mat4& theirs, float tolerance = 1e-5f)
{
    // Both sides are walked in storage order, so a failing element i is column i / 4, row i % 4;
    // element 11, for example, is column 2, row 3.
    const float* expected = glm::value_ptr(theirs);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours[i], expected[i], tolerance) << "element " << i;
}

/// A rotation of degrees about the axis.
Quaternionf AxisAngle(Vector3f axis, float degrees)
{
    // A quaternion holds half the angle, hence 360 and not 180. For 90 degrees about x, half is
    // about 0.785 and the result is about (0.707, 0, 0, 0.707).
    const float half = degrees * 3.14159265f / 360.0f;
    const Vector3f a = Normalize(axis) * std::sin(half);
    return Quaternionf(a.x, a.y, a.z, std::cos(half));
}
}  // namespace

// --- The stored form ---

TEST_F(LightTest, TheStoredFormIsVersionThreeNodeByNode)
{
    Light* light = MakeLight("lamp", kLightSpot);
    SerializedFileWriter writer;
    writer.AddObject(*light, 1);
    SerializedFileWriteOptions options;
    // The stored tree is read back from the file below, so the writer has to include type trees.
    options.typeTrees = true;
    ASSERT_TRUE(writer.WriteToFile(FilePath("tree.assets"), options));
    SerializedFile file;
    const TypeTree* stored = StoredTree(FilePath("tree.assets"), Light::kClassId, file);
    ASSERT_NE(stored, nullptr) << file.GetOpenError();
    TypeTree generated;
    GenerateTypeTree(*light, generated, 0);
    // The same checks run on the tree generated in memory and on the one read from the file, so
    // the two cannot drift apart. The cast gives both list elements one type, which the braced
    // list needs.
    for (const TypeTree* tree : {static_cast<const TypeTree*>(&generated), stored})
    {
        SCOPED_TRACE(tree == stored ? "stored" : "generated");
        EXPECT_EQ(std::string(tree->m_Type.c_str()), "Light");
        EXPECT_EQ(tree->m_Version, 3);
        // Two children come before the light's own fourteen, the second being m_Enabled. Field n
        // of the table below, counted from 0, is therefore child n + 2: m_Shadows is field 6 and
        // child 8.
        ASSERT_EQ(tree->m_Children.size(), 2u + 14u);
        EXPECT_EQ(std::string(At(*tree, 1).m_Name.c_str()), "m_Enabled");
        ExpectNodes(*tree, 2,
                    {{"m_Type", "int", 0x800},
                     {"m_Color", "ColorRGBA", 0x800 | 0x200000},
                     {"m_Intensity", "float", 0},
                     {"m_Range", "float", 0x800},
                     {"m_SpotAngle", "float", 0x800},
                     {"m_CookieSize", "float", 0},
                     {"m_Shadows", "ShadowSettings", 0},
                     {"m_Cookie", "PPtr<Texture>", 0},
                     {"m_DrawHalo", "bool", 0x800},
                     {"m_ActuallyLightmapped", "bool", 0x800000},
                     {"m_Flare", "PPtr<Flare>", 0},
                     {"m_RenderMode", "int", 0},
                     {"m_CullingMask", "BitField", 0},
                     {"m_Lightmapping", "int", 0}});
        // Children carry their own flag 1 with the flags of the field they are in.
        constexpr uint32_t kChannel = 0x800 | 0x200000 | 1;
        // m_Color has the flags 0x800 and 0x200000, so each channel is expected to have 0x200801.
        ExpectNodes(At(*tree, 3), 0,
                    {{"r", "float", kChannel}, {"g", "float", kChannel}, {"b", "float", kChannel}, {"a", "float", kChannel}});
        // The shadow fields do not have flag 1, unlike the colour channels, and only m_Type has
        // 0x800.
        ExpectNodes(At(*tree, 8), 0,
                    {{"m_Type", "int", 0x800},
                     {"m_Resolution", "int", 0},
                     {"m_Strength", "float", 0},
                     {"m_Bias", "float", 0},
                     {"m_Softness", "float", 0},
                     {"m_SoftnessFade", "float", 0}});
        // The one-byte pair is padded after the second byte.
        EXPECT_EQ(At(*tree, 10).m_MetaFlag & kMetaAlignBytes, 0u);
        EXPECT_NE(At(*tree, 11).m_MetaFlag & kMetaAlignBytes, 0u);
        ExpectNodes(At(*tree, 12), 0, {{"m_FileID", "int", 1}, {"m_PathID", "int", 1}});
        // The m_CullingMask field itself has no flags, so 0x400000 belongs to m_Bits alone.
        ExpectNodes(At(*tree, 14), 0, {{"m_Bits", "unsigned int", 0x400001}});
    }
}

// Writes a light and its cookie, loads them as new objects and compares field by field. The values
// differ from the defaults after Reset, so a field lost on the way shows up instead of matching by
// chance. Floats are compared exactly because storing them must not change them.
TEST_F(LightTest, ALightMakesARoundTripThroughTheWriterAndThePersistentManager)
{
    Light* light = MakeLight("lamp", kLightSpot, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), false);
    // Square, because the consistency check takes a non-square cookie away from a spot light.
    Texture2D* cookie = MakeTexture(16, 16);
    light->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 0.5f));
    light->SetIntensity(2.0f);
    light->SetRange(7.0f);
    light->SetSpotAngle(50.0f);
    light->SetCookieSize(3.0f);
    light->SetCookieId(cookie->GetInstanceId());
    light->SetDrawHalo(true);
    light->SetActuallyLightmapped(true);
    light->SetRenderMode(kLightRenderImportant);
    light->SetCullingMask(0x00F0u);
    light->SetLightmapping(2);
    light->GetShadows().m_Type = 2;
    light->GetShadows().m_Resolution = 3;
    light->GetShadows().m_Strength = 0.5f;
    light->GetShadows().m_Bias = 0.2f;
    light->GetShadows().m_Softness = 2.0f;
    light->GetShadows().m_SoftnessFade = 0.5f;
    // The order of the list gives the ids in the file: the light is object 1 and the cookie object
    // 2.
    WriteFile("light.assets", {light, cookie});
    auto* loaded = dynamic_cast<Light*>(Load("light.assets", 1));
    ASSERT_NE(loaded, nullptr);
    // If the load handed back the original light, every comparison below would pass without
    // testing anything.
    ASSERT_NE(loaded, light);
    EXPECT_EQ(loaded->GetType(), kLightSpot);
    EXPECT_EQ(loaded->GetColor().b, 0.75f);
    EXPECT_EQ(loaded->GetColor().a, 0.5f);
    EXPECT_EQ(loaded->GetIntensity(), 2.0f);
    EXPECT_EQ(loaded->GetRange(), 7.0f);
    EXPECT_EQ(loaded->GetSpotAngle(), 50.0f);
    EXPECT_EQ(loaded->GetCookieSize(), 3.0f);
    ASSERT_NE(loaded->GetCookie(), nullptr);
    // The cookie reference has to resolve to the texture that was loaded from the same file.
    EXPECT_EQ(loaded->GetCookie(), Load("light.assets", 2));
    EXPECT_TRUE(loaded->GetDrawHalo());
    EXPECT_TRUE(loaded->GetActuallyLightmapped());
    EXPECT_EQ(loaded->GetRenderMode(), kLightRenderImportant);
    EXPECT_EQ(loaded->GetCullingMask(), 0x00F0u);
    EXPECT_EQ(loaded->GetLightmapping(), 2);
    EXPECT_EQ(loaded->GetShadows().m_Type, 2);
    EXPECT_EQ(loaded->GetShadows().m_Resolution, 3);
    EXPECT_EQ(loaded->GetShadows().m_Strength, 0.5f);
    EXPECT_EQ(loaded->GetShadows().m_Bias, 0.2f);
    EXPECT_EQ(loaded->GetShadows().m_Softness, 2.0f);
    EXPECT_EQ(loaded->GetShadows().m_SoftnessFade, 0.5f);
    // Loading ran the derived values: the cone of 50 degrees and the cookie.
    EXPECT_NEAR(loaded->GetCotanHalfSpotAngle(), 1.0f / std::tan(25.0 * M_PI / 180.0), 1e-5);
    // A spot light with a cookie uses it as its light texture, so this shows the choice was made
    // during the load, without a call to Precalc here.
    EXPECT_EQ(loaded->GetLightTexture(), loaded->GetCookie());
}

// --- Defaults ---

TEST_F(LightTest, DefaultsAfterResetAndTheConstructorsHandles)
{
    // Created directly and not through MakeLight, which calls Reset and would hide what the
    // constructor leaves.
    auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
    EXPECT_EQ(light->GetHaloHandle(), 0);
    // The two empty handles differ: 0 is a valid flare handle, so a light without a flare holds
    // -1.
    EXPECT_EQ(light->GetFlareHandle(), -1);
    EXPECT_FALSE(light->IsDeviceLightValid());
    EXPECT_FALSE(light->IsInList());
    EXPECT_FALSE(light->GetActuallyLightmapped());
    // Keyword 1 is the one Precalc picks for a directional light without a cookie; a new light has
    // it before any Precalc has run.
    EXPECT_EQ(light->GetLightKeyword(), 1);
    light->Reset();
    EXPECT_EQ(light->GetColor().r, 1.0f);
    EXPECT_EQ(light->GetColor().a, 1.0f);
    EXPECT_EQ(light->GetIntensity(), 1.0f);
    EXPECT_EQ(light->GetRange(), 10.0f);
    EXPECT_EQ(light->GetSpotAngle(), 30.0f);
    EXPECT_EQ(light->GetCookieSize(), 10.0f);
    // Half of the default 30 degrees is 15: the cotangent of 15 degrees is 3.7320508 and one over
    // its cosine is 1.0352762. Reset must give exactly these values, while the computed ones
    // further down are allowed a small tolerance.
    EXPECT_EQ(light->GetCotanHalfSpotAngle(), 3.7320508f);
    EXPECT_EQ(light->GetInvCosHalfSpotAngle(), 1.0352762f);
    EXPECT_EQ(light->GetRenderMode(), 0);
    EXPECT_EQ(light->GetLightmapping(), 1);
    EXPECT_EQ(light->GetType(), kLightPoint);
    EXPECT_FALSE(light->GetDrawHalo());
    EXPECT_EQ(light->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(light->GetShadows().m_Type, 0);
    // -1 means that the light has no resolution of its own and takes the one from the current
    // quality level.
    EXPECT_EQ(light->GetShadows().m_Resolution, -1);
    EXPECT_EQ(light->GetShadows().m_Strength, 1.0f);
    EXPECT_EQ(light->GetShadows().m_Bias, 0.05f);
    EXPECT_EQ(light->GetShadows().m_Softness, 4.0f);
    EXPECT_EQ(light->GetShadows().m_SoftnessFade, 1.0f);
    // Precalc gives the same cone terms for 30 degrees.
    light->Precalc();
    EXPECT_NEAR(light->GetCotanHalfSpotAngle(), 3.7320508f, 1e-6f);
    EXPECT_NEAR(light->GetInvCosHalfSpotAngle(), 1.0352762f, 1e-6f);
    // The quality level answers a resolution of -1.
    Quality().shadowResolution = 2;
    EXPECT_EQ(light->GetShadowResolution(), 2);
    // A resolution set on the light wins over the quality level, which still says 2.
    light->GetShadows().m_Resolution = 1;
    EXPECT_EQ(light->GetShadowResolution(), 1);
}

// --- Derived values ---

TEST_F(LightTest, PrecalcPicksTextureModeAndKeywordByTypeAndCookie)
{
    // Must run before the case table is built, because the table takes the attenuation texture's
    // pointer at that moment.
    InitializeBuiltinTextures();
    Texture2D* flat = MakeTexture(8, 8);
    Cubemap* cube = MakeCubemap(8);
    Texture2D* defaultCookie = MakeTexture(4, 4);
    // A spot light without a cookie falls back to this texture, which is what the first case
    // expects.
    m_Settings->SetSpotCookieId(defaultCookie->GetInstanceId());
    struct Case
    {
        const char* name;
        int type;
        Texture* cookie;
        int keyword;
        Texture* texture;
        int mode;
    };
    // The keyword tells type and cookie apart: 0 spot, 1 and 2 directional without and with a
    // cookie, 3 and 4 point without and with one. A spot has a single keyword because it has a
    // texture either way. The mode depends on the projection, so a cookie changes it only for a
    // directional light, from 3 to 2.
    const Case cases[] = {
        {"spot", kLightSpot, nullptr, 0, defaultCookie, 0},
        {"spot with cookie", kLightSpot, flat, 0, flat, 0},
        {"directional", kLightDirectional, nullptr, 1, nullptr, 3},
        {"directional with cookie", kLightDirectional, flat, 2, flat, 2},
        {"point", kLightPoint, nullptr, 3, GetAttenuationTexture(), 1},
        {"point with cookie", kLightPoint, cube, 4, cube, 1},
    };
    ASSERT_NE(GetAttenuationTexture(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = MakeLight(c.name, c.type);
        light->SetCookieId(c.cookie ? c.cookie->GetInstanceId() : 0);
        // Runs after both type and cookie are set, since the choice depends on the pair.
        light->Precalc();
        EXPECT_EQ(light->GetLightKeyword(), c.keyword);
        EXPECT_EQ(light->GetLightTexture(), c.texture);
        EXPECT_EQ(light->GetLightTextureMode(), c.mode);
        // The keyword goes into the global set alone among the five.
        GlobalShaderKeywords().Enable(kKeywordPointCookie);
        // Two keywords are switched on beforehand, so whichever one the case expects, at least one
        // stale keyword has to be cleared.
        GlobalShaderKeywords().Enable(kKeywordSpot);
        light->SetLightKeyword();
        for (int k = 0; k <= 4; ++k)
            EXPECT_EQ(GlobalShaderKeywords().IsEnabled(k), k == c.keyword) << "keyword " << k;
    }
    // An area light keeps what it had.
    Light* area = MakeLight("area", kLightPoint);
    // This first call, made while the type is still point, leaves keyword 3 and mode 1. The second
    // call, for the area light with a cookie, must not touch them.
    area->Precalc();
    area->SetType(kLightArea);
    area->SetCookieId(flat->GetInstanceId());
    area->Precalc();
    EXPECT_EQ(area->GetLightKeyword(), 3);
    EXPECT_EQ(area->GetLightTextureMode(), 1);
}

// CheckConsistency is what brings values from files and scripts into range. The first half covers
// which texture kinds and shapes each light type keeps as a cookie, the second half the numeric
// limits, including NaN.
TEST_F(LightTest, TheConsistencyCheckDropsWrongCookiesAndClampsWhatFilesAndScriptsGive)
{
    Texture2D* flat = MakeTexture(8, 8);
    Texture2D* wide = MakeTexture(128, 64);
    Cubemap* cube = MakeCubemap(8);
    struct CookieCase
    {
        const char* name;
        int type;
        Texture* cookie;
        bool kept;
        bool logs;
    };
    // A point light needs a cube map, while spot and directional lights need a 2D texture. Only
    // the spot also needs it square, and only that failure is logged; a cookie of the wrong kind
    // is dropped silently.
    const CookieCase cookies[] = {
        {"point, 2D", kLightPoint, flat, false, false},
        {"point, cube", kLightPoint, cube, true, false},
        {"spot, cube", kLightSpot, cube, false, false},
        {"directional, cube", kLightDirectional, cube, false, false},
        {"spot, square", kLightSpot, flat, true, false},
        {"spot, 128 x 64", kLightSpot, wide, false, true},
        {"directional, 128 x 64", kLightDirectional, wide, true, false},
    };
    for (const CookieCase& c : cookies)
    {
        SCOPED_TRACE(c.name);
        Light* light = MakeLight(c.name, c.type);
        light->SetCookieId(c.cookie->GetInstanceId());
        // Opened after the light is made, so that only messages from CheckConsistency are counted.
        LogCapture log;
        light->CheckConsistency();
        EXPECT_EQ(light->GetCookie(), c.kept ? c.cookie : nullptr);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), c.logs ? 1u : 0u);
        if (c.logs)
        {
            // Compared with both the constant and the literal text, so a change to the constant's
            // wording fails too.
            EXPECT_EQ(entries[0].message, kLightSpotCookieNotSquare);
            EXPECT_EQ(entries[0].message, "Spotlight cookies must be square (width and height must be equal)");
        }
    }

    // NaN compares false with everything, so a plain pair of less-than and greater-than tests
    // would let it through. The cases expect it to end at the lower limit of each field.
    const float nan = std::nanf("");
    struct ClampCase
    {
        const char* name;
        float value;
        float expected;
    };
    // Access goes through a pair of lambdas because range, spot angle and cookie size have setters
    // on the light, while bias, softness and fade are members of its shadow settings. Each case
    // gets a new light, so one clamp cannot affect the next.
    auto check = [&](const char* field, float Light::*, std::initializer_list<ClampCase> cases, auto set, auto get) {
        for (const ClampCase& c : cases)
        {
            SCOPED_TRACE(std::string(field) + ": " + c.name);
            Light* light = MakeLight("clamped", kLightPoint);
            set(*light, c.value);
            light->CheckConsistency();
            EXPECT_EQ(get(*light), c.expected);
        }
    };
    // Range has a lower limit of 0, and 1e6 has to pass through unchanged.
    check("range", nullptr, {{"negative", -1.0f, 0.0f}, {"NaN", nan, 0.0f}, {"large", 1e6f, 1e6f}},
          [](Light& l, float v) { l.SetRange(v); }, [](Light& l) { return l.GetRange(); });
    // The angle is held to 1 to 179 degrees. At 180 the half angle would be 90, where the
    // cotangent is 0 and one over the cosine has no finite value.
    check("spot angle", nullptr, {{"200", 200.0f, 179.0f}, {"0.5", 0.5f, 1.0f}, {"NaN", nan, 1.0f}, {"45", 45.0f, 45.0f}},
          [](Light& l, float v) { l.SetSpotAngle(v); }, [](Light& l) { return l.GetSpotAngle(); });
    check("cookie size", nullptr, {{"negative", -3.0f, 0.0f}, {"NaN", nan, 0.0f}},
          [](Light& l, float v) { l.SetCookieSize(v); }, [](Light& l) { return l.GetCookieSize(); });
    // Bias is held to 0 to 10.
    check("bias", nullptr, {{"negative", -0.1f, 0.0f}, {"11", 11.0f, 10.0f}, {"NaN", nan, 0.0f}},
          [](Light& l, float v) { l.GetShadows().m_Bias = v; }, [](Light& l) { return l.GetShadows().m_Bias; });
    // Softness is held to 1 to 8, so its lower limit is not zero.
    check("softness", nullptr, {{"0.5", 0.5f, 1.0f}, {"9", 9.0f, 8.0f}, {"NaN", nan, 1.0f}},
          [](Light& l, float v) { l.GetShadows().m_Softness = v; }, [](Light& l) { return l.GetShadows().m_Softness; });
    // The fade is held to 0.1 to 5.
    check("fade", nullptr, {{"0.05", 0.05f, 0.1f}, {"6", 6.0f, 5.0f}, {"NaN", nan, 0.1f}},
          [](Light& l, float v) { l.GetShadows().m_SoftnessFade = v; },
          [](Light& l) { return l.GetShadows().m_SoftnessFade; });
}

TEST_F(LightTest, ANonSquareSpotCookieFallsBackToTheRenderSettingsCookieAtTheNextPrecalc)
{
    Texture2D* wide = MakeTexture(128, 64);
    Texture2D* soft = MakeTexture(32, 32);
    m_Settings->SetSpotCookieId(soft->GetInstanceId());
    Light* light = MakeLight("spot", kLightSpot);
    light->SetCookieId(wide->GetInstanceId());
    light->Precalc();
    // Precalc does not look at the cookie's shape: the 128 x 64 texture is used until
    // CheckConsistency removes it.
    EXPECT_EQ(light->GetLightTexture(), wide);
    LogCapture log;
    light->CheckConsistency();
    EXPECT_TRUE(log.Contains(kLightSpotCookieNotSquare));
    // With the light's own cookie gone, this call finds none and takes the one from the render
    // settings.
    light->Precalc();
    EXPECT_EQ(light->GetLightTexture(), soft);
}

TEST_F(LightTest, IntensityIsHeldToZeroToEightAndTheColourIsLinearisedWithoutItsAlpha)
{
    Light* light = MakeLight("lamp", kLightPoint);
    const float nan = std::nanf("");
    // The setter itself limits the value, without a call to CheckConsistency; 12 is stored as 8,
    // and NaN as 0.
    for (auto [given, stored] : {std::pair{12.0f, 8.0f}, {-1.0f, 0.0f}, {nan, 0.0f}, {3.5f, 3.5f}})
    {
        light->SetIntensity(given);
        EXPECT_EQ(light->GetIntensity(), stored) << given;
    }
    // The loop leaves the intensity at 3.5; with 1 the colour checks below see the conversion
    // alone.
    light->SetIntensity(1.0f);
    OverrideActiveColorSpace(1);
    // Each channel lands in a different part of the curve. 2.0 is above one and is expected to be
    // a plain power, about 5.28; 0.5 takes the sRGB power segment, about 0.214; 0.02 takes the
    // linear segment near black, about 0.00155.
    light->SetColor(ColorRGBAf(2.0f, 0.5f, 0.02f, 0.5f));
    EXPECT_FLOAT_EQ(light->GetFinalColor().r, std::pow(2.0f, 2.4f));
    EXPECT_FLOAT_EQ(light->GetFinalColor().g, std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
    EXPECT_FLOAT_EQ(light->GetFinalColor().b, 0.02f / 12.92f);
    EXPECT_EQ(light->GetFinalColor().a, 0.5f);
    light->SetIntensity(2.0f);
    // Intensity multiplies after the conversion to linear: 2 x 0.214 is about 0.428. Doubling 0.5
    // first would have given 1.
    EXPECT_FLOAT_EQ(light->GetFinalColor().g, 2.0f * std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
    // Alpha skips the conversion but not the intensity: 0.5 x 2 = 1.
    EXPECT_EQ(light->GetFinalColor().a, 1.0f);
    // The override is not part of the light, so it is put back here. The colour is set again
    // afterwards so that the final colour is worked out in the new space.
    OverrideActiveColorSpace(0);
    light->SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(light->GetFinalColor().r, 1.0f);  // gamma space: 0.5 x 2
}

TEST_F(LightTest, AttenuationCurve)
{
    // The argument is the squared distance as a fraction of the squared range. The curve is 1 / (1
    // + 25x) up to 0.64, where it gives 1 / 17, and is then also faded in a straight line to reach
    // 0 at 1.
    EXPECT_FLOAT_EQ(LightAttenuation(0.0f), 1.0f);
    EXPECT_NEAR(LightAttenuation(0.64f), 1.0f / 17.0f, 1e-6f);
    EXPECT_EQ(LightAttenuation(1.0f), 0.0f);
    // Halfway down the linear tail.
    const float x = 0.64000004f + 0.35999995f / 2.0f;
    // Here x is about 0.82, so the fade is 0.5 and the result about 0.5 / 21.5, or 0.023.
    EXPECT_NEAR(LightAttenuation(x), 0.5f / (1.0f + 25.0f * x), 1e-6f);
    Light* light = MakeLight("lamp", kLightPoint);
    light->SetRange(5.0f);
    // A squared distance of 25 is the very edge of range 5, yet the result is 1 / 26 and not 0:
    // this method does not apply the fade at the end of the curve above.
    EXPECT_FLOAT_EQ(light->AttenuationAtSquaredDistance(25.0f), 1.0f / 26.0f);
    // The coefficient for range 5 is 1, which agrees with the line above: 1 / (1 + 1 x 25) = 1 /
    // 26.
    EXPECT_FLOAT_EQ(QuadraticAttenuation(5.0f), 1.0f);
}

TEST_F(LightTest, TheLightMatrixOfEachTextureModeAgainstGlm)
{
    Light* light = MakeLight("lamp", kLightSpot, Vector3f(1, 2, 3), AxisAngle(Vector3f(0, 1, 0), 30.0f));
    light->SetRange(4.0f);
    light->SetCookieSize(2.0f);
    light->SetSpotAngle(60.0f);
    light->Precalc();
    // The transform stays put for the whole test, so this one matrix serves all the cases below.
    const Matrix4x4f& worldToLight = light->GetWorldToLightMatrix();
    const glm::mat4 world = ToGlm(worldToLight);
    // The cache against GLM's inverse of translate x rotate.
    const glm::mat4 lightToWorld = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                                   glm::mat4_cast(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
    ExpectNear(worldToLight, glm::inverse(lightToWorld));

    // One over the range of 4, so that a point at the edge of the range ends up at distance 1.
    const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(0.25f));
    struct Case
    {
        const char* name;
        int type;
        int mode;
        glm::mat4 expected;
    };
    glm::mat4 spot(1.0f);
    // GLM indexes column first. This makes w equal to z times 2 / cot(30 degrees), about 1.155z.
    // At the edge of the cone x is about 0.577z, so x / w is 0.5 and the cone spans -0.5 to 0.5
    // after the divide.
    spot[2][3] = 2.0f / light->GetCotanHalfSpotAngle();  // row 3, column 2
    spot[3][3] = 0.0f;
    // The scale is one over the cookie size of 2 and the shift centres it, so x from -1 to 1 in
    // light space maps to 0 to 1. The zero in z flattens depth, because a directional cookie looks
    // the same at all distances.
    const glm::mat4 cookie = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f));
    const Case cases[] = {
        {"spot", kLightSpot, 0, spot * scale * world},
        {"point", kLightPoint, 1, scale * world},
        {"directional cookie", kLightDirectional, 2, cookie * world},
    };
    Texture2D* flat = MakeTexture(4, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        light->SetType(c.type);
        // A directional light reaches mode 2 only with a cookie; without one it has mode 3 and no
        // matrix to compare.
        light->SetCookieId(c.type == kLightDirectional ? flat->GetInstanceId() : 0);
        light->Precalc();
        ASSERT_EQ(light->GetLightTextureMode(), c.mode);
        Matrix4x4f out;
        light->GetLightMatrix(worldToLight, out);
        ExpectNear(out, c.expected);
    }
    // Mode 3 leaves the output alone.
    light->SetCookieId(0);
    // The loop ends on the directional light, so removing its cookie is enough to reach mode 3.
    light->Precalc();
    ASSERT_EQ(light->GetLightTextureMode(), 3);
    Matrix4x4f untouched;
    // A scale of 7 comes from none of the cases above, so finding it afterwards shows that nothing
    // was written.
    untouched.SetScale(Vector3f(7, 7, 7));
    light->GetLightMatrix(worldToLight, untouched);
    EXPECT_EQ(untouched.Get(0, 0), 7.0f);
}

TEST_F(LightTest, TheDeviceLightPerType)
{
    // Pointing down -y: local +z turned 90 degrees about x.
    Light* light = MakeLight("lamp", kLightSpot, Vector3f(1, 2, 3), AxisAngle(Vector3f(1, 0, 0), 90.0f));
    light->SetRange(5.0f);
    light->SetSpotAngle(40.0f);
    light->SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    struct Case
    {
        const char* name;
        int type;
        Vector4f position;
        Vector4f spotDirection;
        float spotAngle;
        float quadAtten;
    };
    // A directional light puts its z axis in the position, with w = 0 marking a direction; spot
    // and point give their world position with w = 1. Types without a cone get a spot angle of -1.
    // The quadratic term is 1 for range 5, and 0 for the directional light, which does not fade
    // with distance.
    const Case cases[] = {
        {"spot", kLightSpot, {1, 2, 3, 1}, {0, -1, 0, 0}, 40.0f, 1.0f},
        {"directional", kLightDirectional, {0, -1, 0, 0}, {1, 0, 0, 0}, -1.0f, 0.0f},
        {"point", kLightPoint, {1, 2, 3, 1}, {1, 0, 0, 0}, -1.0f, 1.0f},
        // An area light leaves the record's own values.
        {"area", kLightArea, {0, 0, 0, 1}, {0, 0, 1, 1}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        light->SetType(c.type);
        // A new record for each case, so the area light's expected values are the record's
        // defaults and not leftovers from the point light.
        DeviceLight out;
        LogCapture log;
        light->FillDeviceLight(out);
        EXPECT_TRUE(log.Entries().empty());
        EXPECT_EQ(out.type, c.type);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR((&out.position.x)[i], (&c.position.x)[i], 1e-6f) << i;
            EXPECT_NEAR((&out.spotDirection.x)[i], (&c.spotDirection.x)[i], 1e-6f) << i;
        }
        EXPECT_EQ(out.spotAngle, c.spotAngle);
        EXPECT_FLOAT_EQ(out.quadAtten, c.quadAtten);
        EXPECT_EQ(out.range, 5.0f);
        EXPECT_EQ(out.color.g, 0.25f);
    }
    light->SetType(7);
    DeviceLight out;
    LogCapture log;
    light->FillDeviceLight(out);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Unsupported light type");
    // An unknown type logs one message, but type and range are still filled in.
    EXPECT_EQ(out.type, 7);
    EXPECT_EQ(out.range, 5.0f);

    // The vertex light: filled once, the colour scaled but not its alpha.
    light->SetType(kLightPoint);
    light->SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f));
    m_Device->ClearLog();
    // The 0.5 scales red from 0.5 to 0.25, while alpha stays at its own 0.5.
    light->SetupVertexLight(2, 0.5f, *m_Device);
    EXPECT_TRUE(light->IsDeviceLightValid());
    EXPECT_EQ(light->GetDeviceLight().color.r, 0.25f);
    EXPECT_EQ(light->GetDeviceLight().color.a, 0.5f);
    EXPECT_EQ(light->GetDeviceLight().position.w, 1.0f);
    // A transform change invalidates it.
    light->GetGameObject()->GetTransform()->SetPosition(Vector3f(4, 4, 4));
    light->TransformChanged();
    EXPECT_FALSE(light->IsDeviceLightValid());
    // The position is the new one, so the light does not keep handing out a position cached before
    // the move.
    EXPECT_EQ(light->GetWorldPosition(), Vector3f(4, 4, 4));
}

TEST_F(LightTest, ValidityToRenderByTypeAndRange)
{
    struct Case
    {
        const char* name;
        int type;
        float range;
        float angle;
        bool valid;
    };
    // A point light needs only a range above zero, so even 1e-8 passes. A spot needs both range
    // and angle to clear a small threshold, and 0.0005 is too little for either. Directional and
    // area lights pass with both at 0.
    const Case cases[] = {
        {"point, range 0", kLightPoint, 0.0f, 30.0f, false},
        {"point, range 1e-8", kLightPoint, 1e-8f, 30.0f, true},
        {"spot, range 0.0005", kLightSpot, 0.0005f, 30.0f, false},
        {"spot, angle 0.0005", kLightSpot, 1.0f, 0.0005f, false},
        {"spot", kLightSpot, 1.0f, 30.0f, true},
        {"directional, range 0", kLightDirectional, 0.0f, 0.0f, true},
        {"area, range 0", kLightArea, 0.0f, 0.0f, true},
    };
    Light* light = MakeLight("lamp", kLightPoint);
    for (const Case& c : cases)
    {
        // One light serves all the cases, so all three inputs are set each time.
        light->SetType(c.type);
        light->SetRange(c.range);
        light->SetSpotAngle(c.angle);
        EXPECT_EQ(light->IsValidToRender(), c.valid) << c.name;
    }
}

TEST_F(LightTest, ForwardShaderParamsScaleTheFinalColour)
{
    Light* light = MakeLight("lamp", kLightPoint);
    light->SetColor(ColorRGBAf(0.5f, 1.0f, 0.25f, 1.0f));
    light->SetForwardShaderParams(2.0f, *m_Device);
    int index = -1;
    // A fatal check, because the index would still be -1 if the name were not found.
    ASSERT_TRUE(FindBuiltinVector("_LightColor0", index));
    const Vector4f value = m_Device->GetBuiltinParamValues().GetVectorParam(index);
    EXPECT_EQ(value.x, 1.0f);
    EXPECT_EQ(value.y, 2.0f);
    EXPECT_EQ(value.z, 0.5f);
    // Alpha is scaled along with the colour here, unlike in SetupVertexLight.
    EXPECT_EQ(value.w, 2.0f);
}

// --- Halo and flare ---

TEST_F(LightTest, TheHaloFollowsTheHaloStrengthAndGoesWithTheLight)
{
    m_Settings->SetHaloStrength(0.5f);
    // Made inactive so that halo, range, colour and layer are all set before the light is first
    // shown.
    Light* light = MakeLight("lamp", kLightPoint, Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), false);
    light->SetDrawHalo(true);
    light->SetRange(4.0f);
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->GetGameObject()->SetLayer(3);
    EXPECT_TRUE(m_Halos.calls.empty()) << "not shown while its object is inactive";
    light->GetGameObject()->Activate();
    // Calling back() on an empty vector is undefined, so this check has to stop the test.
    ASSERT_FALSE(m_Halos.updates.empty());
    const RecordingHalos::Update& update = m_Halos.updates.back();
    EXPECT_EQ(update.handle, light->GetHaloHandle());
    EXPECT_NE(light->GetHaloHandle(), 0);
    EXPECT_EQ(update.position, Vector3f(1, 2, 3));
    // k = 0.5 x intensity 1 x alpha 1: the colour halved in all four.
    EXPECT_EQ(update.color, ColorRGBA32(128, 64, 0, 128));
    // Size is the range times the halo strength: 4 x 0.5 = 2.
    EXPECT_EQ(update.size, 2.0f);
    // The mask comes from the layer of the light's game object, here 3, and not from its culling
    // mask.
    EXPECT_EQ(update.layerMask, 1u << 3);
    // Copied before the light is disabled, because that resets the light's own handle to 0.
    const int32_t handle = light->GetHaloHandle();
    light->SetEnabled(false);
    EXPECT_EQ(m_Halos.calls.back(), "delete " + std::to_string(handle));
    EXPECT_EQ(light->GetHaloHandle(), 0);
    // A manager that has no halo to give leaves the light without one.
    m_Halos.refuse = true;
    light->SetEnabled(true);
    EXPECT_EQ(light->GetHaloHandle(), 0);
}

TEST_F(LightTest, ADirectionalLightsFlareSitsAlongItsZAndIsInfinite)
{
    m_Settings->SetFlareStrength(0.75f);
    m_Settings->SetFlareFadeSpeed(2.0f);
    Texture2D* flareAsset = MakeTexture(4, 4);  // any asset stands in for the flare
    struct Case
    {
        const char* name;
        int type;
        Vector3f position;
        bool infinite;
    };
    // The light is turned so that its z axis points down -y. The directional light reports that
    // axis as the flare's position and ignores where it stands; the point light reports its world
    // position.
    const Case cases[] = {
        {"directional", kLightDirectional, Vector3f(0, -1, 0), true},
        {"point", kLightPoint, Vector3f(5, 6, 7), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = MakeLight(c.name, c.type, Vector3f(5, 6, 7), AxisAngle(Vector3f(1, 0, 0), 90.0f), false);
        light->SetFlareId(flareAsset->GetInstanceId());
        light->GetGameObject()->Activate();
        ASSERT_FALSE(m_Flares.updates.empty());
        // The recorder is shared by both cases and keeps the first one's entries, so only the last
        // update belongs to this light.
        const RecordingFlares::Update& update = m_Flares.updates.back();
        EXPECT_EQ(update.handle, light->GetFlareHandle());
        EXPECT_EQ(update.flare, flareAsset);
        EXPECT_NEAR(update.position.x, c.position.x, 1e-6f);
        EXPECT_NEAR(update.position.y, c.position.y, 1e-6f);
        EXPECT_NEAR(update.position.z, c.position.z, 1e-6f);
        EXPECT_EQ(update.infinite, c.infinite);
        EXPECT_EQ(update.brightness, 0.75f);
        EXPECT_EQ(update.fadeSpeed, 2.0f);
        // The game object's layer is left alone and gives bit 0.
        EXPECT_EQ(update.layerMask, 1u);
        EXPECT_EQ(update.ignoredLayers, 6u);
        const int32_t handle = light->GetFlareHandle();
        // The halo test disables the component; here the whole object is deactivated, and that has
        // to delete the flare as well.
        light->GetGameObject()->Deactivate(0);
        EXPECT_EQ(m_Flares.calls.back(), "delete " + std::to_string(handle));
        EXPECT_EQ(light->GetFlareHandle(), -1);
    }
}

// --- The light manager's list ---

TEST_F(LightTest, TheManagerListsEnabledLightsInTheOrderTheyWereEnabled)
{
    Light* a = MakeLight("a", kLightDirectional);
    Light* b = MakeLight("b", kLightPoint);
    Light* c = MakeLight("c", kLightDirectional);
    // Limits c to layer 4, so the query for layer 0 finds only a, whose default mask covers all
    // layers.
    c->SetCullingMask(1u << 4);
    EXPECT_EQ(GetLightManager().GetLightCount(), 3);
    EXPECT_EQ(GetLightManager().GetLightsOfType(kLightDirectional, 0), (std::vector<Light*>{a}));
    EXPECT_EQ(GetLightManager().GetLightsOfType(kLightDirectional, 4), (std::vector<Light*>{a, c}));
    // The culling mask has bits 0 to 31, so layer 32 matches no light, not even one whose mask has
    // all bits set.
    EXPECT_TRUE(GetLightManager().GetLightsOfType(kLightDirectional, 32).empty());
    // Re-enabled, a light goes to the tail.
    a->SetEnabled(false);
    EXPECT_FALSE(a->IsInList());
    a->SetEnabled(true);
    // Enabled as a, b, c; taking a out and adding it again at the tail gives b, c, a.
    std::vector<Light*> order;
    GetLightManager().ForEach([&](Light& light) { order.push_back(&light); });
    EXPECT_EQ(order, (std::vector<Light*>{b, c, a}));
    // A destroyed light leaves the list.
    DestroyObjectHighLevel(b->GetGameObject());
    // Destroying the game object takes its light along, so the count drops from 3 to 2 without the
    // light being disabled first.
    EXPECT_EQ(GetLightManager().GetLightCount(), 2);
}
