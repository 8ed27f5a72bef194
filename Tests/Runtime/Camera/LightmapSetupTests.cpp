// Lightmap set-up and the soft-vegetation queries, and the camera's depth
// textures on the recording device.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Camera/LightmapSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
// Checks, through global state, what lightmap set-up, the soft-vegetation queries and the camera's
// depth-texture update leave behind. The helpers look keywords, built-in parameters and global
// textures up by name, so a test compares what shaders would be given and not what a call claims.
// The lightmap tests share one settings object whose three entries cover a lightmap alone, none,
// and all three textures, and the entry index chooses the case. The depth tests run
// UpdateDepthTextures and then ReleaseTempRenderTextures, which hands the pooled texture back. A
// test that puts a manager in its slot empties the slot again before it ends.
bool Enabled(const char* keyword)
{
    ShaderKeyword index = kShaderKeywordNone;
    return ShaderKeywordMap::Find(keyword, index) && GlobalShaderKeywords().IsEnabled(index);
}

// Joins the enabled names in the fixed order of the list, so one string comparison checks all four
// keywords: "LIGHTMAP_ON DIRLIGHTMAP_OFF" also proves that LIGHTMAP_OFF and DIRLIGHTMAP_ON are
// off.
std::string LightmapKeywords()
{
    std::string out;
    for (const char* name : {"LIGHTMAP_OFF", "LIGHTMAP_ON", "DIRLIGHTMAP_OFF", "DIRLIGHTMAP_ON"})
        if (Enabled(name))
            out += std::string(out.empty() ? "" : " ") + name;
    return out;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Null means either that the global sheet has no such texture property or that what it holds is
// not a Texture.
Texture* GlobalTexture(FastPropertyName name)
{
    int source = 0;
    Pennaform::TexEnv* env = Pennaform::PropertySheet::GetTexEnvProp(GetGlobalPropertySheet(), name, 5, source);
    return env ? dynamic_cast<Texture*>(env->GetTexture()) : nullptr;
}

TextureID BuiltinTextureId(const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinTexture(name, index)) << name;
    return GetBuiltinTexEnv(index)->GetAssignedTextureID();
}

Vector4f BuiltinVector(const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
    return GetShaderBuiltinParamValues().GetVectorParam(index);
}

// Copies the 16 floats out, so a snapshot taken before a later SetupLightmaps call keeps its
// values and can be compared with the new ones.
std::vector<float> BuiltinMatrix(const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinMatrix(name, index)) << name;
    const float* m = GetShaderBuiltinParamValues().GetMatrixParam(index).GetPtr();
    return std::vector<float>(m, m + 16);
}
}  // namespace

class LightmapSetupTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so the failure has
        // to be checked here before anything is built on it.
        if (HasFatalFailure())
            return;
        // Supplies the black texture that is expected wherever an entry has no indirect or third
        // lightmap.
        InitializeBuiltinTextures();
        for (Texture2D*& texture : m_Textures)
            texture = New<Texture2D>();
        m_Settings = New<LightmapSettings>();
        LightmapData first;  // a lightmap alone
        first.m_Lightmap = PPtr<Texture2D>(m_Textures[0]);
        LightmapData second;  // no lightmap, though the others are set
        second.m_IndirectLightmap = PPtr<Texture2D>(m_Textures[1]);
        second.m_ThirdLightmap = PPtr<Texture2D>(m_Textures[2]);
        LightmapData third;  // all three
        third.m_Lightmap = PPtr<Texture2D>(m_Textures[0]);
        third.m_IndirectLightmap = PPtr<Texture2D>(m_Textures[1]);
        third.m_ThirdLightmap = PPtr<Texture2D>(m_Textures[2]);
        m_Settings->AppendLightmaps({first, second, third});
        // With three entries, 0 to 2 are the valid indices and 3 is the first one out of range.
        ASSERT_EQ(m_Settings->GetLightmapTextureIDCount(), 3);
    }
    void TearDown() override
    {
        RenderLoopTest::TearDown();
        ForgetBuiltinTextures();  // their objects went with the object model
    }

    Texture2D* m_Textures[3] = {};
    LightmapSettings* m_Settings = nullptr;
};

TEST_F(LightmapSetupTest, NoLightmapSwitchesTheOffKeywordsAndTouchesNothingElse)
{
    const Vector4f scaleOffset(2, 3, 4, 5);
    // A successful call comes first: it turns the ON keyword on and stores nines, which differ
    // from scaleOffset, so a rejected call that still wrote its vector or matrix would show.
    ASSERT_TRUE(SetupLightmaps(m_Settings, 0, Vector4f(9, 9, 9, 9), true));
    const std::vector<float> matrix = BuiltinMatrix("vorna_LightmapMatrix");
    // Index 1 is in range but its entry has no main lightmap, which alone decides. The others lie
    // outside the three entries, -1 below and the rest above.
    for (int index : {255, 3, 254, 1, -1})
    {
        EXPECT_FALSE(SetupLightmaps(m_Settings, index, scaleOffset, true)) << index;
        EXPECT_EQ(LightmapKeywords(), "LIGHTMAP_OFF DIRLIGHTMAP_OFF") << index;
        EXPECT_EQ(BuiltinVector("vorna_LightmapST"), Vector4f(9, 9, 9, 9)) << index;
        EXPECT_EQ(BuiltinMatrix("vorna_LightmapMatrix"), matrix) << index;
    }
    // Null settings count as having no lightmap, even for index 0.
    EXPECT_FALSE(SetupLightmaps(nullptr, 0, scaleOffset, true));
}

TEST_F(LightmapSetupTest, ALightmapBindsItsTexturesTheBlackTextureForMissingOnesAndTheKeywords)
{
    ASSERT_TRUE(GetBuiltinBlackTextureID().IsValid());
    const TextureID ids[3] = {m_Textures[0]->GetTextureID(), m_Textures[1]->GetTextureID(),
                              m_Textures[2]->GetTextureID()};
    // Dual mode is not directional, so the directional keyword must stay off although a lightmap
    // is bound.
    m_Settings->SetLightmapsMode(kLightmapsModeDual);
    EXPECT_TRUE(SetupLightmaps(m_Settings, 0, Vector4f(0.5f, 0.25f, 0.125f, 0.75f), true));
    EXPECT_EQ(LightmapKeywords(), "LIGHTMAP_ON DIRLIGHTMAP_OFF");
    EXPECT_EQ(BuiltinTextureId("vorna_Lightmap"), ids[0]);
    EXPECT_EQ(BuiltinTextureId("vorna_LightmapInd"), GetBuiltinBlackTextureID());
    EXPECT_EQ(BuiltinTextureId("vorna_LightmapThird"), GetBuiltinBlackTextureID());
    EXPECT_EQ(BuiltinVector("vorna_LightmapST"), Vector4f(0.5f, 0.25f, 0.125f, 0.75f));
    // The vector holds the scale in x and y and the offset in z and w. The matrix carries the
    // scale on its diagonal and the offset in column 3, so the coordinate (1, 1) maps to (0.5 +
    // 0.125, 0.25 + 0.75) = (0.625, 1).
    Matrix4x4f expected;
    expected.SetIdentity();
    expected.Get(0, 0) = 0.5f;
    expected.Get(1, 1) = 0.25f;
    expected.Get(0, 3) = 0.125f;
    expected.Get(1, 3) = 0.75f;
    const std::vector<float> expectedValues(expected.GetPtr(), expected.GetPtr() + 16);
    EXPECT_EQ(BuiltinMatrix("vorna_LightmapMatrix"), expectedValues);

    // Directional lightmaps; without the matrix flag the matrix stays.
    m_Settings->SetLightmapsMode(kLightmapsModeDirectional);
    // Entry 2 has all three textures, so the black ones bound before must be replaced. The vector
    // is written even though the flag is false; only the matrix keeps the values of the first
    // call.
    EXPECT_TRUE(SetupLightmaps(m_Settings, 2, Vector4f(1, 1, 0, 0), false));
    EXPECT_EQ(LightmapKeywords(), "LIGHTMAP_ON DIRLIGHTMAP_ON");
    EXPECT_EQ(BuiltinTextureId("vorna_LightmapInd"), ids[1]);
    EXPECT_EQ(BuiltinTextureId("vorna_LightmapThird"), ids[2]);
    EXPECT_EQ(BuiltinVector("vorna_LightmapST"), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(BuiltinMatrix("vorna_LightmapMatrix"), expectedValues);
    // Leaving directional mode must switch its keyword back off, not merely stop switching it on.
    m_Settings->SetLightmapsMode(kLightmapsModeSingle);
    EXPECT_TRUE(SetupLightmaps(m_Settings, 2, Vector4f(1, 1, 0, 0), false));
    EXPECT_EQ(LightmapKeywords(), "LIGHTMAP_ON DIRLIGHTMAP_OFF");
}

TEST_F(LightmapSetupTest, SoftVegetationAllowsAPassOfOptionWordOneOnlyWhileItIsOn)
{
    struct Row
    {
        unsigned word;
        bool soft;
        bool allowed;
    };
    // Word 0 passes whatever the setting and word 1 follows it. Words 2 and 3 are refused even
    // with it on, so 3 is not accepted for containing bit 1. 0x10000 passes with it off, just as 0
    // does.
    const Row rows[] = {{0, false, true}, {0, true, true}, {1, true, true}, {1, false, false},
                        {2, true, false}, {3, true, false}, {0x10000, false, true}};
    for (const Row& row : rows)
        EXPECT_EQ(IsPassOptionAllowedBySoftVegetation(row.word, row.soft), row.allowed)
            << row.word << " soft " << row.soft;

    // Through a material: the pass's "RequireOptions" tag and the quality
    // level.
    auto* quality = New<QualitySettings>();
    SetManagerByIndex(kQualitySettingsSlot, quality);
    // Pass 0 carries the tag and follows the setting, and pass 1 has no tag and is allowed either
    // way. Pass 2 does not exist and is refused.
    Material* material = NewMaterial(NewShader(
        "Shader \"Tree\" { SubShader { Pass { Tags { \"RequireOptions\" = \"SoftVegetation\" } SetTexture [_MainTex] "
        "{ combine texture } } Pass { SetTexture [_MainTex] { combine texture } } } }"));
    for (bool soft : {false, true})
    {
        // The level is changed in place, so the queries must read the current level on each call
        // and not a value kept from the last round.
        quality->GetLevels()[size_t(quality->GetCurrentIndex())].softVegetation = soft;
        EXPECT_EQ(IsSoftVegetationEnabled(), soft);
        EXPECT_EQ(IsPassAllowedBySoftVegetation(0, *material), soft);
        EXPECT_TRUE(IsPassAllowedBySoftVegetation(1, *material));
        EXPECT_FALSE(IsPassAllowedBySoftVegetation(2, *material));
    }
    SetManagerByIndex(kQualitySettingsSlot, nullptr);
}

// --- Depth textures ---

class DepthTextureTest : public RenderLoopTest
{
protected:
    void ConfigureCaps(GraphicsCaps& caps) override
    {
        caps.renderTextureFormatSupported[kRTFormatDepth] = true;
        caps.hasDepthStencilTexture = m_DepthStencilTextures;
        caps.hasPrePassRenderLoop = true;
    }
    bool m_DepthStencilTextures = true;
};

TEST_F(DepthTextureTest, SoftParticlesFollowTheDepthTextureTheQualityLevelAndThePath)
{
    auto* quality = New<QualitySettings>();
    SetManagerByIndex(kQualitySettingsSlot, quality);
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    struct Row
    {
        bool softParticles;
        int path;
        int depthMode;
        bool keyword;
    };
    // The keyword needs soft particles on and a depth texture to read. On the forward path modes 0
    // and 2 do not provide one and mode 1 does; the vertex row does with mode 3. The pre-pass path
    // needs no mode at all, so its row with mode 0 still expects the keyword.
    const Row rows[] = {
        {true, kRenderPathForward, 1, true},  {false, kRenderPathForward, 1, false},
        {true, kRenderPathForward, 2, false}, {true, kRenderPathForward, 0, false},
        {true, kRenderPathPrePass, 0, true},  {false, kRenderPathPrePass, 1, false},
        {true, kRenderPathVertex, 3, true},
    };
    for (const Row& row : rows)
    {
        quality->GetLevels()[size_t(quality->GetCurrentIndex())].softParticles = row.softParticles;
        camera->SetRenderingPathField(row.path);
        camera->SetDepthTextureMode(row.depthMode);
        // Forced on before each row, so a row that expects it off passes only if the update really
        // switches it off.
        EnableGlobalShaderKeyword("SOFTPARTICLES_ON");
        CullResults results;
        camera->UpdateDepthTextures(results);
        EXPECT_EQ(Enabled("SOFTPARTICLES_ON"), row.keyword)
            << "soft " << row.softParticles << " path " << row.path << " mode " << row.depthMode;
        // Hands back whatever the row took from the pool, so the next row starts with none.
        camera->ReleaseTempRenderTextures();
    }
    SetManagerByIndex(kQualitySettingsSlot, nullptr);
}

TEST_F(DepthTextureTest, WithoutItsShaderNothingHappensAndThePropertyKeepsItsTexture)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    // Both textures are asked for, so only the absent shader can explain that nothing is drawn.
    camera->SetDepthTextureMode(kDepthTextureModeDepth | kDepthTextureModeDepthNormals);
    Texture2D* previous = New<Texture2D>();
    Pennaform::PropertySheet& sheet = *GetGlobalPropertySheet();
    const FastPropertyName depth(kDepthTextureProperty);
    // A known texture in the property shows whether the update overwrites or clears it.
    sheet.SetTexture(depth, previous);
    // The pool is compared with its count before the call, since it may already have created
    // textures.
    const int created = GetTempRenderTexturePool().GetCreatedCount();
    m_Device->ClearLog();
    CullResults results;
    camera->UpdateDepthTextures(results);
    EXPECT_EQ(GetTempRenderTexturePool().GetCreatedCount(), created);
    EXPECT_EQ(camera->GetDepthTexture(), nullptr);
    EXPECT_EQ(m_Device->CountCalls("Clear"), 0);
    EXPECT_EQ(m_Device->CountCalls("SetRenderTargets"), 0);
    EXPECT_EQ(GlobalTexture(depth), previous);

    // With the shader the texture is drawn and published, and given back
    // when the camera has rendered.
    Shader* shader = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Camera-DepthTexture.shader"));
    // The mapper registers the shader under its own name, so that name must equal the constant or
    // the rest of the test would be pointless.
    ASSERT_STREQ(shader->GetShaderName().c_str(), kDepthTextureShaderName);
    auto* mapper = New<ScriptMapper>();
    mapper->AddShader(shader, shader->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);
    // The depth texture takes its size from this window, hence the width of 32 expected below.
    GetRenderManager().SetWindowRect(Rectf(0, 0, 32, 16));
    GetRenderManager().SetCurrentCamera(camera);  // as Camera::Render does first
    camera->ResetAspect();
    camera->UpdateDepthTextures(results);
    RenderTexture* texture = camera->GetDepthTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatDepth);
    EXPECT_EQ(camera->GetDepthNormalsTexture(), nullptr);  // its shader is missing
    EXPECT_EQ(GlobalTexture(depth), texture);
    // One texture, not two: the depth-normals request takes nothing from the pool while its shader
    // is absent.
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 1u);
    camera->ReleaseTempRenderTextures();
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u);
    SetManagerByIndex(kScriptMapperSlot, nullptr);
}
