// Materials: the file form and its duplicate names, the sheet built from the
// shader's defaults and the saved values, colours in linear space and the
// two conversions, unresolved shaders, per-renderer copies, keywords and the
// global keyword set around SetPass, the default diffuse material, tags;
// and renderer property blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Shaders/ShadersMessages.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"
#include "Tests/Support/LogCapture.h"

using Vorna::Material;

namespace
{
// Looks at direct children and returns the first match, or null. A map is therefore walked step by
// step: "Array", then "data", then "first" or "second".
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::strcmp(child.m_Name.c_str(), name) == 0)
            return &child;
    return nullptr;
}

class MaterialTest : public ShaderAssetTest
{
protected:
    FastPropertyName Color() const { return FastPropertyName("_Color"); }
    FastPropertyName Glow() const { return FastPropertyName("_Glow"); }
    FastPropertyName MainTex() const { return FastPropertyName("_MainTex"); }
    /// Stands for a renderer: only its instance id matters here.
    static Object* NewRenderer()
    {
        // GetInstantiatedMaterial records its owner by instance id, so a plain object that has
        // been given an id is enough.
        EditorExtension* object = NewObject<EditorExtension>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*object);
        return object;
    }
};
class RendererPropertyBlockTest : public ShaderAssetTest
{
};
}  // namespace

TEST_F(MaterialTest, TypeTreeVersion3WithTheSavedPropertySheet)
{
    auto* material = Material::CreateMaterial(NewShader(ColorShaderText("Tree")), 0);
    TypeTree tree;
    GenerateTypeTree(*material, tree, 0);
    EXPECT_STREQ(tree.m_Type.c_str(), "Material");
    EXPECT_EQ(tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // The whole list is compared, because the order of the children is the order of the fields in
    // the file. The hand-made bytes in the round-trip test follow it too.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Shader", "m_ShaderKeywords", "m_CustomRenderQueue",
                                               "m_SavedProperties"}));
    const TypeTree* saved = Child(tree, "m_SavedProperties");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->m_Type.c_str(), "VornaPropertySheet");
    EXPECT_EQ(saved->m_Version, 2);
    const TypeTree* texEnvs = Child(*saved, "m_TexEnvs");
    ASSERT_NE(texEnvs, nullptr);
    EXPECT_STREQ(texEnvs->m_Type.c_str(), "map");
    // A map is stored as an array of pairs, so the key and value types sit below "Array" and
    // "data".
    const TypeTree* pair = Child(*Child(*texEnvs, "Array"), "data");
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(Child(*pair, "first")->m_Type.c_str(), "FastPropertyName");
    const TypeTree* env = Child(*pair, "second");
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env->m_Type.c_str(), "VornaTexEnv");
    std::vector<std::string> envNames;
    for (const TypeTree& child : env->m_Children)
        envNames.push_back(child.m_Name.c_str());
    EXPECT_EQ(envNames, (std::vector<std::string>{"m_Texture", "m_Scale", "m_Offset"})) << "the reference first";
    EXPECT_STREQ(Child(*env, "m_Texture")->m_Type.c_str(), "PPtr<Texture>");
    // The mask isolates one flag bit: the scale and the offset must carry it, and the texture
    // reference must not. Other bits are left unchecked.
    EXPECT_EQ(Child(*env, "m_Scale")->m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(Child(*env, "m_Offset")->m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(Child(*env, "m_Texture")->m_MetaFlag & 0x200000u, 0u);
    const TypeTree* colors = Child(*saved, "m_Colors");
    ASSERT_NE(colors, nullptr);
    EXPECT_STREQ(Child(*Child(*Child(*colors, "Array"), "data"), "second")->m_Type.c_str(), "ColorRGBA");
    EXPECT_NE(Child(*saved, "m_Floats"), nullptr);
}

TEST_F(MaterialTest, FileRoundTripKeepsTheFirstOfDuplicateNames)
{
    Shader* shader = NewShader(ColorShaderText("Saved"));
    auto* material = Material::CreateMaterial(shader, 0);
    material->SetColor(Color(), ColorRGBAf(0.0f, 0.4f, 0.8f, 1.0f));
    material->SetFloat(Glow(), 0.75f);
    material->SetTextureScale(MainTex(), 2.0f, 3.0f);
    material->SetKeywords({"ONE", "TWO"});
    material->SetCustomRenderQueue(2450);
    // The material comes first in the list, and the load below asks for local id 1.
    WriteFile("material.assets", {material, shader});

    auto* loaded = dynamic_cast<Material*>(Load("material.assets", 1));
    ASSERT_NE(loaded, nullptr);
    // A separate object proves that the values below came from the file and not from the material
    // still in memory.
    EXPECT_NE(loaded, material);
    EXPECT_STREQ(loaded->GetShader()->GetName(), "Saved");
    EXPECT_EQ(loaded->GetCustomRenderQueue(), 2450);
    EXPECT_EQ(loaded->GetKeywords(), (std::vector<std::string>{"ONE", "TWO"}));
    EXPECT_FLOAT_EQ(loaded->GetFloat(Glow()), 0.75f);
    const ColorRGBAf color = loaded->GetColor(Color());
    EXPECT_FLOAT_EQ(color.g, 0.4f);
    EXPECT_FLOAT_EQ(loaded->GetTextureScale(MainTex()).y, 3.0f);

    // Duplicates: the saved maps are written from entries in order; a file
    // that names _Glow twice keeps the first.
    std::vector<uint8_t> bytes;
    // Lowest byte first, as in the serialized form.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto putFloat = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(v);
    };
    auto putString = [&](const std::string& text) {
        put32(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // Zeros up to the next multiple of 4: "dup" takes 4 + 3 = 7 bytes and is padded to 8.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    putString("dup");
    put32(0), put32(0);  // no shader
    put32(0);            // no keywords
    put32(uint32_t(-1));
    put32(2);  // texture entries: _MainTex twice
    // One entry is the name, two words for the texture reference, then scale x and y and offset x
    // and y. The two entries differ in scale, 5 and 6 against 7 and 8, which shows which one was
    // kept.
    putString("_MainTex"), put32(0), put32(0), putFloat(5), putFloat(6), putFloat(0), putFloat(0);
    putString("_MainTex"), put32(0), put32(0), putFloat(7), putFloat(8), putFloat(0), putFloat(0);
    // The float entries follow the textures, again with one name twice: 0.125 first, then 0.5.
    put32(2);
    putString("_Glow"), putFloat(0.125f);
    putString("_Glow"), putFloat(0.5f);
    // No colour entries, which come last in the saved sheet.
    put32(0);
    auto* read = New<Material>();
    dynamic_array<uint8_t> source;
    for (uint8_t b : bytes)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    read->TransferRead(transfer);
    // A dropped duplicate must still be read to its end, or everything after it would be taken
    // from the wrong place.
    EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
    ASSERT_EQ(read->GetSavedFloats().size(), 1u);
    EXPECT_FLOAT_EQ(read->GetSavedFloats().begin()->second, 0.125f);
    ASSERT_EQ(read->GetSavedTexEnvs().size(), 1u);
    // Scale 5 belongs to the first "_MainTex" entry; the second would have given 7.
    EXPECT_FLOAT_EQ(read->GetSavedTexEnvs().begin()->second.scale.x, 5.0f);
}

TEST_F(MaterialTest, ColourConversionsAroundTheirBreakpoints)
{
    struct Case
    {
        float gamma;
        float linear;
    };
    // Independent values: x / 12.92 below the knee, ((x + 0.055) / 1.055)^2.4
    // above it, x^2.4 past 1.
    const Case toLinear[] = {{0.0f, 0.0f},          {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.21404114f},
                             {0.2f, 0.03310477f},   {1.0f, 1.0f},                  {2.0f, 5.27803164f}};
    for (const Case& c : toLinear)
        EXPECT_NEAR(SRGBToLinear(c.gamma), c.linear, 1e-5f) << c.gamma;
    struct Back
    {
        float linear;
        float gamma;
    };
    // The way back turns negative input into 0, and past 1 it is a plain power again: 2^(1/2.4) is
    // about 1.3348.
    const Back toGamma[] = {{-1.0f, 0.0f},       {0.0f, 0.0f},  {0.0031308f, 0.0031308f * 12.92f},
                            {0.21404114f, 0.5f}, {1.0f, 1.0f},  {2.0f, 1.33483349f}};
    // The tolerance is wider than in the other direction, 2e-4 instead of 1e-5.
    for (const Back& c : toGamma)
        EXPECT_NEAR(LinearToSRGB(c.linear), c.gamma, 2e-4f) << c.linear;
    const ColorRGBAf alpha = SRGBToLinear(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(alpha.a, 0.5f) << "alpha never converts";
}

TEST_F(MaterialTest, LinearSpaceColourIsSavedUnchangedAndConvertedInTheSheet)
{
    // Switched before the material exists, so its sheet is built and filled in linear space from
    // the start.
    OverrideActiveColorSpace(1);
    auto* material = Material::CreateMaterial(NewShader(ColorShaderText("Linear")), 0);
    const ColorRGBAf given(1.0f, 0.5f, 0.2f, 0.5f);
    material->SetColor(Color(), given);
    // The saved colour is what goes to a file, so it must hold exactly what the caller gave,
    // whatever the colour space.
    const ColorRGBAf saved = material->GetSavedColors().at(Color());
    EXPECT_EQ(saved.g, 0.5f);
    EXPECT_EQ(saved.b, 0.2f);
    const Vector4f* sheet = material->GetProperties()->FindVector(Color());
    ASSERT_NE(sheet, nullptr);
    // The sheet holds the converted channels: 1 stays 1, 0.5 becomes about 0.2140 and 0.2 about
    // 0.0331. Alpha is copied and can be compared exactly.
    EXPECT_NEAR(sheet->x, 1.0f, 5e-5f);
    EXPECT_NEAR(sheet->y, 0.2140f, 5e-5f);
    EXPECT_NEAR(sheet->z, 0.0331f, 5e-5f);
    EXPECT_EQ(sheet->w, 0.5f);
    // The caller gets back the colour as given, 0.5 and not 0.2140. The small tolerance allows for
    // a conversion there and back.
    const ColorRGBAf back = material->GetColor(Color());
    EXPECT_NEAR(back.r, 1.0f, 1e-4f);
    EXPECT_NEAR(back.g, 0.5f, 1e-4f);
    EXPECT_NEAR(back.b, 0.2f, 1e-4f);
    EXPECT_EQ(back.a, 0.5f);

    OverrideActiveColorSpace(0);
    // The colour is set again after the switch, so the sheet value checked next was written in
    // gamma space.
    material->SetColor(Color(), given);
    EXPECT_EQ(material->GetProperties()->FindVector(Color())->y, 0.5f) << "gamma space stores as given";
}

TEST_F(MaterialTest, UndeclaredFloatReachesTheSheetOnlyAndIsLostOnRebuild)
{
    auto* material = Material::CreateMaterial(NewShader(ColorShaderText("Undeclared")), 0);
    const FastPropertyName extra("_NotDeclared");
    material->SetFloat(extra, 3.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(extra), 3.0f);
    // The shader does not declare this name, so the value has no saved entry from which a new
    // sheet could be filled.
    EXPECT_EQ(material->GetSavedFloats().count(extra), 0u);
    material->BuildProperties();
    // The rebuilt sheet no longer knows the name, and a missing float reads as 0.
    EXPECT_FLOAT_EQ(material->GetFloat(extra), 0.0f);
    // A declared one survives, through its saved entry.
    material->SetFloat(Glow(), 0.9f);
    // The shader's default for this property is 0.5, so reading 0.9 after the rebuild shows that
    // the saved value overrides it.
    material->BuildProperties();
    EXPECT_FLOAT_EQ(material->GetFloat(Glow()), 0.9f);
}

TEST_F(MaterialTest, UnresolvedShaderDrawsWithTheDefaultAndKeepsZeroHashes)
{
    Shader* shader = NewShader(ColorShaderText("Gone"));
    auto* material = Material::CreateMaterial(shader, 0);
    // The material still refers to the shader when it is destroyed. The rebuild that follows then
    // finds a reference that no longer resolves.
    DestroySingleObject(shader);
    material->BuildProperties();
    EXPECT_EQ(material->GetShader(), Shader::GetDefault());
    // The three hashes stay 0 even though the material now draws with the default shader.
    EXPECT_EQ(material->GetStateHash(), 0u);
    EXPECT_EQ(material->GetShadowCasterHash(), 0u);
    EXPECT_EQ(material->GetShadowCollectorHash(), 0u);
    EXPECT_NE(material->SetPass(0, 0), nullptr) << "the default shader's pass";
    // The last argument is the answer for a tag that is not found, and that is what comes back
    // here.
    EXPECT_EQ(material->GetTag("RenderType", false, "none"), "none");
}

TEST_F(MaterialTest, InstantiatedMaterialsBelongToTheirRenderer)
{
    auto* shared = Material::CreateMaterial(NewShader(ColorShaderText("Shared")), 0);
    shared->SetName("Hull");
    // A queue and a keyword that differ from the defaults, so the checks below can tell which kind
    // of copy carries them over.
    shared->SetCustomRenderQueue(3000);
    shared->SetKeywords({"SHINY"});
    Object* rendererA = NewRenderer();
    Object* rendererB = NewRenderer();

    Material* mine = Material::GetInstantiatedMaterial(shared, *rendererA, true);
    ASSERT_NE(mine, shared);
    EXPECT_STREQ(mine->GetName(), "Hull (Instance)");
    EXPECT_EQ(mine->GetOwnerRenderer(), rendererA->GetInstanceId());
    EXPECT_EQ(mine->GetCustomRenderQueue(), 3000);
    EXPECT_EQ(mine->GetKeywordSet(), shared->GetKeywordSet());
    // The copy's sheet must exist already, since this getter does not build one. Comparing the
    // pointers then shows that a change to the copy cannot reach the shared material's sheet.
    ASSERT_NE(mine->GetPropertiesIfBuilt(), nullptr);
    EXPECT_NE(mine->GetPropertiesIfBuilt(), shared->GetPropertiesIfBuilt()) << "its own sheet";
    // A material that already belongs to this renderer is returned as it is, so repeated requests
    // do not pile up copies.
    EXPECT_EQ(Material::GetInstantiatedMaterial(mine, *rendererA, true), mine);

    // This material belongs to renderer A, so a request for B makes another copy. The suffix is
    // added to the current name, which is why it appears twice.
    Material* theirs = Material::GetInstantiatedMaterial(mine, *rendererB, true);
    ASSERT_NE(theirs, mine);
    EXPECT_STREQ(theirs->GetName(), "Hull (Instance) (Instance)");

    // Plain copies take neither keywords nor the queue.
    Material* copy = Material::CreateMaterialCopy(*shared, 0);
    // The shared material has queue 3000, while a plain copy goes back to -1, which means no
    // custom queue.
    EXPECT_EQ(copy->GetCustomRenderQueue(), -1);
    EXPECT_TRUE(copy->GetKeywordSet().IsEmpty());
    EXPECT_STREQ(copy->GetName(), "Hull");
}

TEST_F(MaterialTest, KeywordsPast64SetNoBitsAndSetPassRestoresTheGlobalSet)
{
    std::vector<std::string> keywords;
    // More names than the keyword table has slots, so some of them are certain to be turned away.
    for (int i = 0; i < 70; ++i)
        keywords.push_back("MATERIAL_KEYWORD_" + std::to_string(i));
    auto* material = Material::CreateMaterial(NewShader(ColorShaderText("Keywords")), 0);
    material->SetKeywords(keywords);
    ShaderKeyword last = kShaderKeywordNone;
    EXPECT_FALSE(ShaderKeywordMap::Find(keywords.back().c_str(), last)) << "the table was full";
    // The table is the process's: whatever got a slot has its bit, the
    // rest add nothing.
    int registered = 0;
    for (const std::string& keyword : keywords)
    {
        ShaderKeyword index = kShaderKeywordNone;
        // Find reports whether a name has a slot. Which names got one depends on what was
        // registered earlier in the process, so the test counts them here instead of assuming a
        // number.
        if (ShaderKeywordMap::Find(keyword.c_str(), index))
        {
            ++registered;
            EXPECT_TRUE(material->GetKeywordSet().IsEnabled(index)) << keyword;
        }
    }
    int bits = 0;
    // Counts the bits over the whole set. A keyword without a slot that set some bit after all
    // would make this larger than the number registered.
    for (int k = 0; k < kMaxShaderKeywords; ++k)
        bits += material->GetKeywordSet().IsEnabled(k) ? 1 : 0;
    EXPECT_EQ(bits, registered);
    EXPECT_LT(registered, 70);

    ShaderKeywordSet& global = GlobalShaderKeywords();
    global.Reset();
    // One keyword is enabled so that the set is not empty. Otherwise a SetPass that cleared the
    // global set would look the same as one that restored it.
    global.Enable(kKeywordDirectional);
    // A copy by value, taken before SetPass, because global is a reference to the live set.
    const ShaderKeywordSet before = global;
    ASSERT_NE(material->SetPass(0, 0), nullptr);
    EXPECT_EQ(GlobalShaderKeywords(), before);
    // The set is shared by the whole process, so the keyword must not stay on for later tests.
    global.Reset();
}

TEST_F(MaterialTest, DefaultDiffuseMaterialUsesTheMappersDiffuseAndIsMadeAgain)
{
    Material* fallback = Material::GetDefaultDiffuseMaterial();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->GetShader(), Shader::GetDefault()) << "no script mapper";
    EXPECT_EQ(fallback->GetHideFlags(), 13);
    // A second request returns the same object, so the default material is kept and not made on
    // each call.
    EXPECT_EQ(Material::GetDefaultDiffuseMaterial(), fallback);
    // Destroyed so that the next request has to make a new material. The kept one would go on
    // using the fallback shader after the mapper is installed.
    DestroySingleObject(fallback);

    Shader* diffuse = NewShader(ColorShaderText("Diffuse", ""));
    InstallMapper({diffuse});
    Material* made = Material::GetDefaultDiffuseMaterial();
    ASSERT_NE(made, nullptr);
    // The new material takes the shader that the mapper lists as "Diffuse", no longer the
    // fallback.
    EXPECT_EQ(made->GetShader(), diffuse);
    EXPECT_STREQ(made->GetName(), "Diffuse");
    Object* renderer = NewRenderer();
    Material* instance = Material::GetInstantiatedMaterial(nullptr, *renderer, true);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "Diffuse (Instance)") << "null asks for the default diffuse material";
}

TEST_F(MaterialTest, TagsFromTheCurrentSubShaderOrTheFirstThatHasThem)
{
    // Each sub-shader has a tag that the other lacks, so every answer below shows which of them
    // was searched.
    Shader* shader = NewShader(R"(Shader "Tagged" {
        SubShader { Tags { "Fast" = "Yes" } Pass { SetTexture [_X] { combine primary } } }
        SubShader { Tags { "Slow" = "Yes" } Pass { SetTexture [_X] { combine primary } } }
    })");
    auto* material = Material::CreateMaterial(shader, 0);
    // With true, only the current sub-shader is searched, here the first one. "Slow" is in the
    // second, so the next line gets the fallback "-", while false goes on to the second and finds
    // it.
    EXPECT_EQ(material->GetTag("Fast", true, "-"), "Yes");
    EXPECT_EQ(material->GetTag("Slow", true, "-"), "-");
    EXPECT_EQ(material->GetTag("Slow", false, "-"), "Yes");
}

TEST_F(MaterialTest, MissingSavedPropertiesComeFromTheShaderDefaults)
{
    auto* material = Material::CreateMaterial(NewShader(ColorShaderText("Defaults")), 0);
    EXPECT_EQ(material->GetSavedFloats().count(Glow()), 1u);
    // Nothing was set on this material, so 0.5 is the default written in the shader's text.
    EXPECT_FLOAT_EQ(material->GetSavedFloats().at(Glow()), 0.5f);
    EXPECT_EQ(material->GetSavedColors().count(Color()), 1u);
    EXPECT_EQ(material->GetSavedColors().count(FastPropertyName("_MainTex_ST")), 0u) << "placement vectors are no colours";
    ASSERT_EQ(material->GetSavedTexEnvs().count(MainTex()), 1u);
    // The placement is kept with the texture entry, with a scale of 1 by default.
    EXPECT_EQ(material->GetSavedTexEnvs().at(MainTex()).scale.x, 1.0f);
    EXPECT_TRUE(material->HasProperty(Glow()));
    EXPECT_FALSE(material->HasProperty(FastPropertyName("_Nothing")));
}

// --- Renderer property blocks ---

TEST_F(RendererPropertyBlockTest, AnimatedChannelsFillOneEntry)
{
    RendererPropertyBlock block;
    const FastPropertyName tint("_Tint");
    // The last two arguments are the number of channels and the channel to set. The first call
    // makes an entry of one row and four columns, and the second finds it by name and fills
    // channel 1.
    block.ReplacePropertyColorComponent(tint, 1.0f, 4, 0);
    block.ReplacePropertyColorComponent(tint, 0.5f, 4, 1);
    ASSERT_EQ(block.GetEntries().size(), 1u);
    EXPECT_EQ(block.GetEntries()[0].rows, 1);
    EXPECT_EQ(block.GetEntries()[0].columns, 4);
    const float* values = block.GetVector(tint);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 0.5f);
    // Channels that were not animated yet read as 0.
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], 0.0f);
}

TEST_F(RendererPropertyBlockTest, AFloatOverAVectorIsRefused)
{
    RendererPropertyBlock block;
    const FastPropertyName v("_V");
    const float vector[4] = {1, 2, 3, 4};
    block.AddPropertyVector(v, vector);
    LogCapture log;
    // The stored entry has four values, so replacing it with a float is refused: a message is
    // logged and the vector keeps its values.
    block.ReplacePropertyFloat(v, 9.0f);
    EXPECT_TRUE(log.Contains(kPropertyDifferentFromStored));
    EXPECT_EQ(block.GetVector(v)[0], 1.0f);
    EXPECT_EQ(block.GetEntries().size(), 1u);
    // The getters check the shape as well as the name, so a vector is not returned as a float, and
    // below a float is not returned as a vector.
    EXPECT_EQ(block.GetFloat(v), nullptr);

    const FastPropertyName f("_F");
    block.AddPropertyFloat(f, 2.0f);
    EXPECT_EQ(block.GetVector(f), nullptr);
    ASSERT_NE(block.GetFloat(f), nullptr);
    block.ReplacePropertyFloat(f, 3.0f);
    EXPECT_EQ(*block.GetFloat(f), 3.0f);
    // Unlike ReplacePropertyFloat, adding does not change the existing entry, so the read still
    // gives 3 and not 7.
    block.AddPropertyFloat(f, 7.0f);
    EXPECT_EQ(*block.GetFloat(f), 3.0f) << "the first entry of a name wins";
}

TEST_F(RendererPropertyBlockTest, LinearColourRoundTripsAndTheDeviceViewHoldsEveryEntry)
{
    // Set before the colour is added, because the block stores the converted value: 0.5 is held as
    // about 0.2140.
    OverrideActiveColorSpace(1);
    RendererPropertyBlock block;
    const FastPropertyName c("_C");
    block.AddPropertyColor(c, ColorRGBAf(1.0f, 0.5f, 0.2f, 0.5f));
    EXPECT_NEAR(block.GetVector(c)[1], 0.2140f, 5e-5f);
    ColorRGBAf back;
    // GetColor converts back to the space of the caller. Its return value tells whether the name
    // was found, as the check with "_Missing" shows.
    ASSERT_TRUE(block.GetColor(c, back));
    EXPECT_NEAR(back.g, 0.5f, 1e-4f);
    EXPECT_NEAR(back.b, 0.2f, 1e-4f);
    EXPECT_EQ(back.a, 0.5f);
    EXPECT_FALSE(block.GetColor(FastPropertyName("_Missing"), back));

    float matrix[16] = {};
    matrix[15] = 1.0f;
    block.AddPropertyMatrix(FastPropertyName("_M"), matrix);
    std::vector<MaterialPropertyRecord> records;
    // The caller supplies the vector that receives one record per entry.
    const MaterialPropertyBlockView view = block.MakeDeviceView(records);
    EXPECT_EQ(view.propertyCount, 2u);
    // The values of all entries lie one after another: 4 for the colour and 16 for the matrix make
    // 20. The matrix, as the second record, therefore starts at offset 4.
    EXPECT_EQ(view.valueCount, 20u);
    EXPECT_EQ(records[1].valueKind, 4);
    EXPECT_EQ(records[1].valueOffset, 4);
}

