// The built-in shaders as the data builder ships them in the demo data:
// "Hidden/BlitCopy" in the built-in resource file at its row's local id,
// "Diffuse" among the level's assets, and the script mapper of the global
// settings listing both under the names written in their texts.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
class BuiltinShaderData : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        // As the player runs: in the data folder, whose files name each
        // other by their bare names.
        SetCurrentDirectory(VORNA_DEMO_DATA);
        GetPersistentManager().SetPathRemap(kDefaultResourcesPathName,
                                            AppendPathName(VORNA_DEMO_DATA, kDefaultResourcesFileName));
        DestroyBuiltinResourceTable();
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
    }
    void TearDown() override
    {
        DestroyBuiltinResourceTable();
        ShaderAssetTest::TearDown();
    }
    /// The global settings' script mapper, found by class among the first
    /// objects of "mainData".
    ScriptMapper* LoadDemoMapper()
    {
        const std::string mainData = AppendPathName(VORNA_DEMO_DATA, "mainData");
        for (int32_t localId = 1; localId < 40; ++localId)
        {
            const int32_t id = GetPersistentManager().InstanceIDFromPathAndLocalID(mainData, localId);
            if (auto* mapper = dynamic_cast<ScriptMapper*>(ResolveInstanceId(id)))
                return mapper;
        }
        return nullptr;
    }
};
}  // namespace

TEST_F(BuiltinShaderData, BlitCopyIsTheBuiltinResourceAtItsRow)
{
    auto* shader = GetBuiltinResourceTable()->FindResource<Shader>("Internal-BlitCopy.shader");
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->GetName(), "Hidden/BlitCopy");
    EXPECT_TRUE(shader->IsSupported()) << "its fixed-function sub-shader runs where GLSL does not";
}

TEST_F(BuiltinShaderData, ScriptMapperListsBothBuiltinShaders)
{
    ScriptMapper* mapper = LoadDemoMapper();
    ASSERT_NE(mapper, nullptr);
    SetManagerByIndex(kScriptMapperSlot, mapper);
    Shader* blit = mapper->FindShader("Hidden/BlitCopy");
    ASSERT_NE(blit, nullptr);
    EXPECT_EQ(blit, GetBuiltinResourceTable()->FindResource<Shader>("Internal-BlitCopy.shader"));
    Shader* diffuse = mapper->FindShader("Diffuse");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_STREQ(diffuse->GetName(), "Diffuse");
    EXPECT_TRUE(diffuse->IsSupported());
    EXPECT_EQ(mapper->FindShader(" Diffuse"), diffuse) << "the old name too";

    Vorna::Material* material = Vorna::Material::GetDefaultDiffuseMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), diffuse);
    EXPECT_TRUE(material->HasProperty(FastPropertyName("_Color")));
    EXPECT_TRUE(material->HasProperty(FastPropertyName("_MainTex")));
}
