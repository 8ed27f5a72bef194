// The renderer interface as the render loops use it: per-renderer
// properties copied into a material for the names a sub-shader reads, the
// LOD-fade switch, and the property hash of equal blocks.
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"

namespace
{
/// A parsed shader of one sub-shader whose used-name list is given.
struct OneSubShader
{
    // The names go into the used list as FastPropertyName indices, and an empty vector gives a
    // sub-shader that reads no property at all.
    explicit OneSubShader(std::vector<const char*> used)
    {
        shader = new Pennaform::ParsedShader();
        auto* subShader = new Pennaform::SubShader();
        for (const char* name : used)
            subShader->GetUsedPropertyList().push_back(FastPropertyName(name).index);
        // Indices follow the name table, not the order of the argument, so the list is put in
        // ascending order once all names are in.
        std::sort(subShader->GetUsedPropertyList().begin(), subShader->GetUsedPropertyList().end());
        shader->AddSubShader(subShader);
    }
    // The reference that came with new is given back here, so the helper must outlive each call
    // that is handed *shader.
    ~OneSubShader() { shader->Release(); }
    Pennaform::ParsedShader* shader;
};

bool IsLODFadeOn()
{
    ShaderKeyword keyword;
    // A keyword that was never registered counts as off, and the && then keeps the unset keyword
    // away from IsEnabled.
    return ShaderKeywordMap::Find("ENABLE_LOD_FADE", keyword) && GlobalShaderKeywords().IsEnabled(keyword);
}
}  // namespace

class RendererInterfaceTest : public RendererTest
{
protected:
    Material& NewMaterial() { return *New<Material>(); }
};

TEST_F(RendererInterfaceTest, CustomPropertiesReachTheMaterialOnlyForNamesTheSubShaderUses)
{
    MeshRenderer* renderer = MakeRenderer();
    RendererPropertyBlock& block = renderer->GetOrCreateCustomProperties();
    const float vector[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    float matrix[16];
    // The entries run 0, 0.5, 1 ... 7.5: all different and exact in binary, so a shifted or
    // transposed copy shows up under plain equality.
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i) * 0.5f;
    const float pair[2] = {7.0f, 8.0f};
    block.AddPropertyFloat(FastPropertyName("_Used1"), 0.25f);
    block.AddPropertyVector(FastPropertyName("_Used4"), vector);
    block.AddPropertyMatrix(FastPropertyName("_UsedM"), matrix);
    block.AddProperty(FastPropertyName("_Used2"), pair, 1, 2, 1);  // a shape no setter takes
    block.AddPropertyFloat(FastPropertyName("_Unused"), 9.0f);

    // _Used2 is listed so that its absence later can be blamed on its shape alone, while _Other is
    // read by the sub-shader but has no value in the block.
    OneSubShader parsed({"_Used1", "_Used4", "_UsedM", "_Used2", "_Other"});
    Material& material = NewMaterial();
    renderer->ApplyCustomProperties(material, *parsed.shader, 0);
    Pennaform::PropertySheet* sheet = material.GetProperties();
    ASSERT_NE(sheet, nullptr);

    const float* one = sheet->FindFloat(FastPropertyName("_Used1"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*one, 0.25f);
    const Vector4f* four = sheet->FindVector(FastPropertyName("_Used4"));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(*four, Vector4f(1.0f, 2.0f, 3.0f, 4.0f));  // no colour conversion
    int count = 0;
    const float* sixteen = sheet->GetArray(FastPropertyName("_UsedM"), count);
    ASSERT_NE(sixteen, nullptr);
    ASSERT_EQ(count, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sixteen[i], matrix[i]) << i;
    // These two are dropped for different reasons: _Used2 is on the used list but has an
    // unsupported shape, _Unused is a plain float that is not on the list.
    EXPECT_FALSE(sheet->HasProperty(FastPropertyName("_Used2")));
    EXPECT_FALSE(sheet->HasProperty(FastPropertyName("_Unused")));
}

TEST_F(RendererInterfaceTest, CustomPropertiesDoNothingWithoutABlockOrAUsedList)
{
    MeshRenderer* renderer = MakeRenderer();
    OneSubShader parsed({"_Glow"});
    Material& withoutBlock = NewMaterial();
    renderer->ApplyCustomProperties(withoutBlock, *parsed.shader, 0);
    EXPECT_FALSE(withoutBlock.GetProperties()->HasProperty(FastPropertyName("_Glow")));

    renderer->GetOrCreateCustomProperties().AddPropertyFloat(FastPropertyName("_Glow"), 2.0f);
    // The block now holds _Glow, so the empty used list is the one thing that can keep it out of
    // the material.
    OneSubShader empty({});
    Material& emptyList = NewMaterial();
    renderer->ApplyCustomProperties(emptyList, *empty.shader, 0);
    EXPECT_FALSE(emptyList.GetProperties()->HasProperty(FastPropertyName("_Glow")));

    // With both the block and the used name present the property does arrive, which shows that the
    // two checks above did not pass for some unrelated reason.
    Material& applied = NewMaterial();
    renderer->ApplyCustomProperties(applied, *parsed.shader, 0);
    EXPECT_TRUE(applied.GetProperties()->HasProperty(FastPropertyName("_Glow")));
}

TEST_F(RendererInterfaceTest, TheLODFadeKeywordIsOffExactlyAtTheNoFadeValue)
{
    struct Case
    {
        float fade;
        bool on;
    };
    // The order matters because the keyword is global state: it goes off, on, stays on, off and on
    // again, so both switches are seen. A fade of 0 still counts as fading.
    for (const Case& c : {Case{0.999f, false}, Case{1.0f, true}, Case{0.5f, true}, Case{0.999f, false},
                          Case{0.0f, true}})
    {
        SetLODFadeAndInverseScale(*m_Device, c.fade, 0.5f);
        EXPECT_EQ(IsLODFadeOn(), c.on) << c.fade;
        // The fade lands in x and the inverse scale in w even when the keyword is off, as for
        // 0.999.
        const Vector4f instance = m_Device->GetBuiltinParamValues().GetInstanceVectorParam();
        EXPECT_EQ(instance, Vector4f(c.fade, 0.0f, 0.0f, 0.5f)) << c.fade;
    }
    // The last case leaves the keyword on, and it would stay on for later tests in the same
    // process.
    DisableGlobalShaderKeyword("ENABLE_LOD_FADE");
}

TEST_F(RendererInterfaceTest, EqualValueBuffersHashEqualAndADifferentValueDoesNot)
{
    MeshRenderer* a = MakeRenderer();
    MeshRenderer* b = MakeRenderer();
    MeshRenderer* c = MakeRenderer();
    a->GetOrCreateCustomProperties().AddPropertyFloat(FastPropertyName("_A"), 1.5f);
    // Another name with the same value bytes: only values are hashed.
    b->GetOrCreateCustomProperties().AddPropertyFloat(FastPropertyName("_B"), 1.5f);
    c->GetOrCreateCustomProperties().AddPropertyFloat(FastPropertyName("_A"), 1.25f);
    // The hash of a is computed twice over an unchanged block, so both comparisons use the same
    // value.
    EXPECT_EQ(a->UpdateCustomPropertiesHash(), b->UpdateCustomPropertiesHash());
    EXPECT_NE(a->UpdateCustomPropertiesHash(), c->UpdateCustomPropertiesHash());
    // GetCustomPropertiesHash answers what the last update stored. Zero would be the same as a
    // renderer without properties.
    EXPECT_NE(a->GetCustomPropertiesHash(), 0u);
}
