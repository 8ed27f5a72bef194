/*
 * Checks the render settings object from its serialized field layout through to what it puts on
 * the graphics device. The tests share the light fixture, whose m_Settings, m_Device and m_Halos
 * stand in for the scene's settings, a device that logs its calls and a receiver of halo updates.
 * Storage tests write objects to a file and load them back, while device tests set fields, call an
 * apply or finish-load method and then read the shader values that result. Fog mode, colour space,
 * the resource table, the remembered cookie and the light manager are global, so the order of
 * steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Walks forward from the first child without a bounds check, so callers must have asserted the
// child count before passing an index.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// An unknown name records a non-fatal failure and gives a default vector, so the index -1 never
// reaches the device's parameter array.
Vector4f Builtin(GfxDevice& device, const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
    return index < 0 ? Vector4f() : device.GetBuiltinParamValues().GetVectorParam(index);
}

// A missing sheet, a missing entry and an entry without a texture all come back as null, so a
// comparison with an expected non-null texture fails cleanly instead of crashing.
ShaderTexture* SheetTexture(const char* name)
{
    Pennaform::PropertySheet* sheet = GetGlobalPropertySheet();
    Pennaform::TexEnv* env = sheet ? sheet->GetTexEnv(FastPropertyName(name)) : nullptr;
    return env ? env->GetTexture() : nullptr;
}

// Scalar fog values are stored in all four components of their vector, so each component is
// checked; a write to x alone would fail here.
void ExpectAllFour(const Vector4f& value, float expected, const char* what)
{
    EXPECT_EQ(value.x, expected) << what;
    EXPECT_EQ(value.y, expected) << what;
    EXPECT_EQ(value.z, expected) << what;
    EXPECT_EQ(value.w, expected) << what;
}
}  // namespace

using RenderSettingsTest = LightTest;


// The table is matched to the tree's children by position, so moving, adding or dropping a
// transferred field fails the test even if its name and type are right.
TEST_F(RenderSettingsTest, TheStoredFormInOrderWithItsFlags)
{
    TypeTree tree;
    GenerateTypeTree(*m_Settings, tree, 0);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t meta;
    };
    const Field fields[] = {
        {"m_Fog", "bool", 0x800},
        {"m_FogColor", "ColorRGBA", 0x800},
        {"m_FogMode", "int", 0x800},
        {"m_FogDensity", "float", 0x800},
        {"m_LinearFogStart", "float", 0x800},
        {"m_LinearFogEnd", "float", 0x800},
        {"m_AmbientLight", "ColorRGBA", 0x800},
        {"m_SkyboxMaterial", "PPtr<Material>", 0x800},
        {"m_HaloStrength", "float", 0},
        {"m_FlareStrength", "float", 0},
        {"m_FlareFadeSpeed", "float", 0},
        {"m_HaloTexture", "PPtr<Texture2D>", 0},
        {"m_SpotCookie", "PPtr<Texture2D>", 0},
    };
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "RenderSettings");
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        const TypeTree& node = At(tree, i);
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(std::string(node.m_Name.c_str()), fields[i].name);
        EXPECT_EQ(std::string(node.m_Type.c_str()), fields[i].type);
        // The alignment bits are masked out because they depend on a field's size and its
        // children, not on the flags the field was given; the padding of the fog flag is checked
        // separately below.
        EXPECT_EQ(node.m_MetaFlag & ~(kMetaAlignBytes | kMetaAnyChildAligns), fields[i].meta);
    }
    // The fog flag is one byte padded to four.
    EXPECT_NE(At(tree, 0).m_MetaFlag & kMetaAlignBytes, 0u);
    for (const TypeTree& channel : At(tree, 1).m_Children)
    {
        EXPECT_EQ(std::string(channel.m_Type.c_str()), "float");
        EXPECT_EQ(channel.m_MetaFlag, 0x800u | 1u);  // its own flag 1 and the field's
    }
}

// Builds a file in the old form by renaming one node of a current type tree. The value bytes keep
// their layout and only the stored field name differs, so the load succeeds only through the
// registered rename.
TEST_F(RenderSettingsTest, DataSavedUnderTheOldAmbientNameLoadsIntoTheAmbientLight)
{
    const std::vector<const char*> old = FindOldFieldNames("RenderSettings", "m_AmbientLight");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_STREQ(old[0], "m_Ambient");

    auto* settings = New<RenderSettings>();
    settings->SetAmbientLight(ColorRGBAf(0.1f, 0.3f, 0.5f, 0.7f));
    // A new object has a fade speed of 3, so reading back 9 shows that the fields after the
    // renamed one are still read from the right place.
    settings->SetFlareFadeSpeed(9.0f);
    TypeTree tree;
    GenerateTypeTree(*settings, tree, kReadWriteFromSerializedFile | kSerializedFileData);
    auto field = tree.m_Children.begin();
    while (field != tree.m_Children.end() && field->m_Name != "m_AmbientLight")
        ++field;
    ASSERT_NE(field, tree.m_Children.end());
    field->m_Name = "m_Ambient";
    SerializedFileWriter writer;
    writer.AddObject(*settings, 1);
    writer.SetTypeTree(RenderSettings::kClassId, tree);
    SerializedFileWriteOptions options;
    // The stored tree has to go into the file, since it is the only place where the old name
    // appears.
    options.typeTrees = true;
    ASSERT_TRUE(writer.WriteToFile(FilePath("old.assets"), options));
    LogCapture log;
    auto* loaded = dynamic_cast<RenderSettings*>(Load("old.assets", 1));
    ASSERT_NE(loaded, nullptr);
    // The source object is still alive, so this makes sure the values come from a newly loaded
    // object and not from the one that was written.
    ASSERT_NE(loaded, settings);
    EXPECT_EQ(loaded->GetAmbientLight().g, 0.3f);
    EXPECT_EQ(loaded->GetAmbientLight().a, 0.7f);
    EXPECT_EQ(loaded->GetFlareFadeSpeed(), 9.0f);
}

// Objects are found again by their position in the written list: the settings are 1 and the cookie
// is 2.
TEST_F(RenderSettingsTest, ARoundTripKeepsEveryField)
{
    m_Settings->SetFog(true);
    m_Settings->SetFogMode(2);
    m_Settings->SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    m_Settings->SetFogDensity(0.25f);
    m_Settings->SetLinearFogStart(5.0f);
    m_Settings->SetLinearFogEnd(50.0f);
    m_Settings->SetHaloStrength(0.75f);
    m_Settings->SetFlareStrength(0.5f);
    Texture2D* cookie = MakeTexture(8, 8);
    m_Settings->SetSpotCookieId(cookie->GetInstanceId());
    WriteFile("settings.assets", {m_Settings, cookie});
    auto* loaded = dynamic_cast<RenderSettings*>(Load("settings.assets", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetFog());
    EXPECT_EQ(loaded->GetFogMode(), 2);
    EXPECT_EQ(loaded->GetFogColor().b, 0.3f);
    EXPECT_EQ(loaded->GetFogDensity(), 0.25f);
    EXPECT_EQ(loaded->GetLinearFogStart(), 5.0f);
    EXPECT_EQ(loaded->GetLinearFogEnd(), 50.0f);
    EXPECT_EQ(loaded->GetHaloStrength(), 0.75f);
    EXPECT_EQ(loaded->GetFlareStrength(), 0.5f);
    // The cookie reference must point to the texture loaded from the file, so it is compared with
    // that texture's instance id and not with the id of the original.
    EXPECT_EQ(loaded->GetSpotCookieId(), Load("settings.assets", 2)->GetInstanceId());
}

TEST_F(RenderSettingsTest, FogOnTheDeviceFreshAndLinear)
{
    auto* settings = New<RenderSettings>();
    EXPECT_FALSE(settings->GetFog());
    EXPECT_EQ(settings->GetFogMode(), 3);
    EXPECT_EQ(settings->GetLinearFogEnd(), 300.0f);
    EXPECT_EQ(settings->GetFogDensity(), 0.01f);
    EXPECT_EQ(settings->GetHaloStrength(), 0.5f);
    EXPECT_EQ(settings->GetFlareFadeSpeed(), 3.0f);
    // A nonzero mode is set first so that the 0 expected after ApplyFog proves that disabled fog
    // writes the mode, instead of leaving it alone.
    Pennaform::SetGlobalFogMode(2);
    settings->ApplyFog();
    EXPECT_EQ(Pennaform::GetGlobalFogMode(), 0);
    ExpectAllFour(Builtin(*m_Device, "vorna_FogStart"), 10000.0f, "start");
    ExpectAllFour(Builtin(*m_Device, "vorna_FogEnd"), 20000.0f, "end");
    ExpectAllFour(Builtin(*m_Device, "vorna_FogDensity"), 0.0f, "density");

    settings->SetFog(true);
    settings->SetFogMode(1);
    settings->SetLinearFogStart(12.0f);
    settings->SetLinearFogEnd(80.0f);
    settings->SetFogDensity(0.5f);
    settings->SetFogColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.75f));
    settings->ApplyFog();
    EXPECT_EQ(Pennaform::GetGlobalFogMode(), 1);
    ExpectAllFour(Builtin(*m_Device, "vorna_FogStart"), 12.0f, "start");
    ExpectAllFour(Builtin(*m_Device, "vorna_FogEnd"), 80.0f, "end");
    // The density reaches the device in mode 1 too, along with the linear start and end.
    ExpectAllFour(Builtin(*m_Device, "vorna_FogDensity"), 0.5f, "density");
    const Vector4f gamma = Builtin(*m_Device, "vorna_FogColor");
    EXPECT_EQ(gamma.x, 0.5f);
    EXPECT_EQ(gamma.w, 0.75f);

    // In colour space 1 the colour channels are converted from sRGB: ((0.5 + 0.055) / 1.055)^2.4
    // is about 0.214. Alpha is passed through unchanged.
    OverrideActiveColorSpace(1);
    settings->SetFogColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    settings->ApplyFog();
    const Vector4f linear = Builtin(*m_Device, "vorna_FogColor");
    EXPECT_NEAR(linear.x, 0.214f, 0.001f);
    EXPECT_NEAR(linear.z, 0.214f, 0.001f);
    EXPECT_EQ(linear.w, 1.0f);
    // The fog mode is global and outlives the settings object, so it is put back to 0 for the
    // tests that follow.
    Pennaform::SetGlobalFogMode(0);
}

TEST_F(RenderSettingsTest, ClampsAmbientAndFogFactor)
{
    // NaN compares false with both limits, so a plain pair of range checks could let it through;
    // CheckConsistency has to turn it into 0.
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        float density;
        float halo;
        float expectedDensity;
        float expectedHalo;
    };
    const Case cases[] = {
        {"above", 1.5f, 1.5f, 1.0f, 1.0f},
        {"below", -0.5f, -0.2f, 0.0f, 0.0f},
        {"NaN", nan, nan, 0.0f, 0.0f},
        {"inside", 0.3f, 0.6f, 0.3f, 0.6f},
    };
    for (const Case& c : cases)
    {
        m_Settings->SetFogDensity(c.density);
        m_Settings->SetHaloStrength(c.halo);
        m_Settings->CheckConsistency();
        EXPECT_EQ(m_Settings->GetFogDensity(), c.expectedDensity) << c.name;
        EXPECT_EQ(m_Settings->GetHaloStrength(), c.expectedHalo) << c.name;
    }

    m_Settings->SetAmbientLight(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    m_Device->ClearLog();
    // The device receives half the ambient colour, alpha included: 0.2 becomes 0.1 and 1.0 becomes
    // 0.5. GetAmbientInActiveSpace below converts the colour but does not halve it.
    m_Settings->SetAmbientOnDevice();
    const ColorRGBAf ambient = m_Device->GetSnapshot().ambient;
    EXPECT_FLOAT_EQ(ambient.r, 0.1f);
    EXPECT_FLOAT_EQ(ambient.b, 0.1f);
    EXPECT_FLOAT_EQ(ambient.a, 0.5f);
    OverrideActiveColorSpace(1);
    EXPECT_FLOAT_EQ(m_Settings->GetAmbientInActiveSpace().r, SRGBToLinear(0.2f));
    EXPECT_EQ(m_Settings->GetAmbientInActiveSpace().a, 1.0f);
    OverrideActiveColorSpace(0);

    m_Settings->SetFog(false);
    m_Settings->SetFogDensity(0.01f);
    // With fog off the factor is 0 whatever the density and distance.
    EXPECT_EQ(m_Settings->GetFogFactor(100.0f), 0.0f);
    m_Settings->SetFog(true);
    for (int mode : {1, 2, 3})
    {
        m_Settings->SetFogMode(mode);
        // Density times distance is 0.01 * 100 = 1, and 1 squared is still 1, so the exponent is
        // -1 with or without squaring. Each of the three modes is expected to give about 0.632.
        EXPECT_FLOAT_EQ(m_Settings->GetFogFactor(100.0f), 1.0f - std::exp(-1.0f)) << "mode " << mode;
    }
}

// Covers the lookup order: the settings' own cookie, then the remembered built-in one, then the
// resource table, and null when none of them yields a texture.
TEST_F(RenderSettingsTest, TheSpotCookieFallsBackToTheBuiltinAndIsLookedUpOnlyWhenItIsGone)
{
    Texture2D* own = MakeTexture(8, 8);
    m_Settings->SetSpotCookieId(own->GetInstanceId());
    EXPECT_EQ(m_Settings->GetSpotCookie(), own);
    m_Settings->SetSpotCookieId(0);
    EXPECT_EQ(m_Settings->GetSpotCookie(), nullptr) << "no built-in resources: no cookie";

    // A built-in resource file with "Soft.psd" at its engine local id.
    Texture2D* soft = MakeTexture(32, 32);
    soft->SetName("Soft.psd");
    SerializedFileWriter writer;
    writer.AddObject(*soft, 10001);
    ASSERT_TRUE(writer.WriteToFile(FilePath("builtin.resources"), SerializedFileWriteOptions{}));
    // The original is destroyed once written, so the cookie found below must have been loaded from
    // the resource file.
    DestroySingleObject(soft);
    CreateBuiltinResourceTable();
    GetBuiltinResourceTable()->SetResourceFilePath(FilePath("builtin.resources"));
    // The id must equal the local id the texture was written under, 10001, for the table entry to
    // lead to it.
    GetBuiltinResourceTable()->AddEntry(10001, kBuiltinSpotCookieName, "Texture2D");
    Texture* found = m_Settings->GetSpotCookie();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->GetName()), "Soft.psd");
    // The remembered id is read through the class, not an instance, so it is shared between
    // settings objects.
    EXPECT_EQ(RenderSettings::GetRememberedSpotCookieId(), found->GetInstanceId());
    // While the remembered texture lives the table is not asked again.
    DestroyBuiltinResourceTable();
    EXPECT_EQ(m_Settings->GetSpotCookie(), found);
    // Once it is gone, it is looked up again: without a table, nothing.
    DestroySingleObject(found);
    EXPECT_EQ(m_Settings->GetSpotCookie(), nullptr);
    // The failed lookup also clears the remembered id, so no id of a destroyed texture is kept.
    EXPECT_EQ(RenderSettings::GetRememberedSpotCookieId(), 0);
}

TEST_F(RenderSettingsTest, LoadingSetsTheLightingTexturesDisablesDeviceLightsAndRefreshesHalos)
{
    // The attenuation and falloff textures must exist before FinishLoad, which binds them as
    // global shader textures.
    InitializeBuiltinTextures();
    Light* light = MakeLight("lamp", kLightPoint);
    light->SetDrawHalo(true);
    light->SetupHalo();
    // Counted after SetupHalo, so that updates made while setting up the halo are not mistaken for
    // the refresh by FinishLoad.
    const size_t updates = m_Halos.updates.size();
    m_Device->ClearLog();
    m_Settings->FinishLoad(kFinishLoadCreatedFromCode);
    ASSERT_NE(GetAttenuationTexture(), nullptr);
    EXPECT_EQ(SheetTexture("_LightTextureB0"), static_cast<ShaderTexture*>(GetAttenuationTexture()));
    EXPECT_EQ(SheetTexture("_HaloFalloff"), static_cast<ShaderTexture*>(GetRadialFalloffTexture()));
    EXPECT_EQ(m_Device->CountCalls("DisableLights"), 1);
    EXPECT_GT(m_Halos.updates.size(), updates);
    // Its own halo texture wins; a load from a file leaves the halos be.
    Texture2D* halo = MakeTexture(16, 16);
    m_Settings->SetHaloTextureId(halo->GetInstanceId());
    const size_t before = m_Halos.updates.size();
    m_Settings->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(SheetTexture("_HaloFalloff"), static_cast<ShaderTexture*>(halo));
    EXPECT_EQ(m_Halos.updates.size(), before);
}

// Lights can outlive their manager: the clean-up must unlink them, or they would keep links into a
// destroyed list.
TEST_F(RenderSettingsTest, TheClassCleanUpDestroysTheLightManagerAndLeavesLightsUnlinked)
{
    Light* light = MakeLight("lamp", kLightPoint);
    ASSERT_TRUE(light->IsInList());
    GetRenderSettingsClassBinding().cleanup();
    EXPECT_EQ(GetLightManagerPtr(), nullptr);
    EXPECT_FALSE(light->IsInList());
    // Without a manager a light comes and goes without one.
    light->SetEnabled(false);
    light->SetEnabled(true);
    EXPECT_FALSE(light->IsInList());
    // Switching the light off and on makes it join the new manager, and a count of 1 shows that it
    // was added exactly once.
    CreateLightManager();
    light->SetEnabled(false);
    light->SetEnabled(true);
    EXPECT_EQ(GetLightManager().GetLightCount(), 1);
}
