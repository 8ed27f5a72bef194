/*
 * Checks the three animation bindings of renderers: blend shape weights, material slots and
 * material properties. A curve's attribute text goes through GenerateBinding, which parses it into
 * an attribute number without looking at a renderer; BindValue then turns that number into an
 * index or word for one renderer, and the get and set calls use this through a BoundCurve.
 * Attribute hashes are compared with zlib's CRC-32. The bindings are reached through global
 * getters, so the registration test has to set them up again at its end.
 */
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Tests/Runtime/MeshRenderers/SkinnedMeshTestSupport.h"

using namespace SkinTesting;

namespace
{
/// zlib's CRC-32 of the text: the oracle of the attribute hashes.
uint32_t ZlibCrc(const char* text)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
}

// Stands in for the animation system's cache and remembers, by custom type, the class id and
// binding registered. A second registration under the same type replaces the first, and erasing an
// absent type does nothing. The binding pointers are only stored, not owned.
class RecordingCache : public GenericAnimationBindingCache
{
public:
    void RegisterIAnimationBinding(int classId, int customType, IAnimationBinding* binding) override
    {
        registered[customType] = {classId, binding};
    }
    void UnregisterIAnimationBinding(int customType) override { registered.erase(customType); }
    std::map<int, std::pair<int, IAnimationBinding*>> registered;
};

class BindingTest : public SkinnedTest
{
protected:
    // Builds a bound curve directly from an index, which lets tests pass indices that BindValue
    // never gave, such as a slot past the count. The curve points at target, so target must
    // outlive it.
    BoundCurve Bound(Object& target, uint32_t index)
    {
        BoundCurve bound;
        bound.targetObject = &target;
        bound.boundIndex = index;
        return bound;
    }
};
}  // namespace

TEST_F(BindingTest, TheClassSetUpsRegisterTheThreeBindingsWithTheCache)
{
    RecordingCache cache;
    SetGenericAnimationBindingCache(&cache);
    // Existing registrations are taken down first, so that the set-up below runs anew and reaches
    // the recording cache.
    UnregisterRendererAnimationBindings();
    UnregisterSkinningAnimationBindings();
    RegisterRendererAnimationBindings();
    SkinnedMeshRenderer::InitializeClass();
    // The size has to be checked before the lookups, because operator[] on the map would add a
    // missing key instead of failing.
    ASSERT_EQ(cache.registered.size(), 3u);
    EXPECT_EQ(cache.registered[20].first, 137);
    EXPECT_EQ(cache.registered[20].second, GetBlendshapePropertyBinding());
    EXPECT_EQ(cache.registered[21].first, 25);
    EXPECT_EQ(cache.registered[21].second, GetRendererAnimationBinding());
    EXPECT_EQ(cache.registered[22].first, 25);
    EXPECT_EQ(cache.registered[22].second, GetRendererMaterialAnimationBinding());
    // The blend shape binding is set up and removed with the skinned renderer's class, the other
    // two by the renderer functions, so the cache is empty only after both calls.
    SkinnedMeshRenderer::CleanupClass();
    UnregisterRendererAnimationBindings();
    EXPECT_TRUE(cache.registered.empty());
    EXPECT_EQ(GetBlendshapePropertyBinding(), nullptr);
    // The cache is a local object, so the global pointer to it must be cleared before the test
    // returns. Registering again afterwards restores the bindings, which the other tests
    // dereference without a null check.
    SetGenericAnimationBindingCache(nullptr);
    RegisterRendererAnimationBindings();
    SkinnedMeshRenderer::InitializeClass();
}

// --- Blend shapes ---

TEST_F(BindingTest, BlendShapeAttributesBindTheCrcOfTheChannelName)
{
    const IAnimationBinding& binding = *GetBlendshapePropertyBinding();
    struct Case
    {
        const char* attribute;
        bool objectReference;
        bool binds;
        const char* hashed;
    };
    for (const Case& c : {Case{"blendShape.smile", false, true, "smile"}, Case{"blendShape.", false, true, ""},
                          Case{"blendShape.Mouth.Open", false, true, "Mouth.Open"},
                          Case{"BlendShape.smile", false, false, nullptr},
                          Case{"blendshape.smile", false, false, nullptr}, Case{"blendShape.smile", true, false, nullptr},
                          Case{"blendShape", false, false, nullptr}})
    {
        GenericBinding generic;
        // The prefix must match in case and include its dot. Everything after that first dot is
        // the channel name, further dots included, so Mouth.Open is hashed as one name. Object
        // reference curves are refused, since a weight is a number.
        EXPECT_EQ(binding.GenerateBinding(c.attribute, c.objectReference, generic), c.binds) << c.attribute;
        if (c.binds)
            EXPECT_EQ(generic.attribute, ZlibCrc(c.hashed)) << c.attribute;
    }

    Mesh* mesh = MakeMesh(4);
    AddShapes(*mesh, {"frown", "smile", "blink"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    GenericBinding generic;
    ASSERT_TRUE(binding.GenerateBinding("blendShape.smile", false, generic));
    // 99 is no valid shape index here, so reading 1 afterwards proves that BindValue wrote it:
    // smile is the second of the three shapes.
    uint32_t index = 99;
    EXPECT_EQ(binding.BindValue(*renderer, generic, index), 100002);
    EXPECT_EQ(index, 1u);
    binding.SetFloatValue(Bound(*renderer, index), 42.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(1), 42.0f);
    EXPECT_EQ(binding.GetFloatValue(Bound(*renderer, index)), 42.0f);
    // A weight is not an object reference, so asking for one gives the empty id 0.
    EXPECT_EQ(binding.GetPPtrValue(Bound(*renderer, index)), 0);

    // Generating succeeds for any channel name because it only hashes the text. The name is looked
    // up in the renderer's mesh by BindValue, which returns -1 when no shape has that hash.
    ASSERT_TRUE(binding.GenerateBinding("blendShape.grin", false, generic));
    EXPECT_EQ(binding.BindValue(*renderer, generic, index), -1);
    // Without shapes, and without a mesh, the bind gives -1.
    SkinnedMeshRenderer* plain = MakeSkinned(MakeTwoBoneMesh());
    ASSERT_TRUE(binding.GenerateBinding("blendShape.smile", false, generic));
    EXPECT_EQ(binding.BindValue(*plain, generic, index), -1);
    EXPECT_EQ(binding.BindValue(*MakeSkinned(nullptr), generic, index), -1);
}

TEST_F(BindingTest, SerializedPathsAndCurveAttributesOfBlendShapes)
{
    const IAnimationBinding& binding = *GetBlendshapePropertyBinding();
    Mesh* three = MakeMesh(4);
    AddShapes(*three, {"a", "b", "third"});
    Mesh* two = MakeMesh(4);
    AddShapes(*two, {"a", "b"});
    SkinnedMeshRenderer* renderer = MakeSkinned(three);
    // The number in the path is an index into the shapes of the renderer's current mesh, and the
    // result carries that shape's name. Negative indices, the array size and other properties give
    // an empty text.
    EXPECT_EQ(binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[2]"),
              "blendShape.third");
    EXPECT_EQ(binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[-1]"), "");
    EXPECT_EQ(binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.size"), "");
    EXPECT_EQ(binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_Materials.Array.data[0]"), "");
    // The same path stops resolving once the mesh has only shapes 0 and 1.
    renderer->SetMesh(two);
    EXPECT_EQ(binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[2]"), "");
    // The way back only formats the index: 4 is past the two shapes of the mesh and still gives a
    // path.
    EXPECT_EQ(binding.CurveAttributeToSerializedPath(Bound(*renderer, 4)), "m_BlendShapeWeights.Array.data[4]");
}

// --- Material slots and properties ---

TEST_F(BindingTest, MaterialAttributeWords)
{
    const IAnimationBinding& binding = *GetRendererMaterialAnimationBinding();
    struct Case
    {
        const char* attribute;
        bool binds;
        const char* name;
        // Stored in the top two bits of the attribute: 0 for a vector component x to w, 1 for a
        // color component r to a, 2 for a name without a component.
        uint32_t kind;
        // Stored in bits 28 and 29, from 0 for x or r to 3 for w or a. For _Color.a, kind 1 and
        // component 3 set the top four bits to 0x70000000.
        uint32_t component;
    };
    for (const Case& c :
         {Case{"material._Color.a", true, "_Color", 1, 3}, Case{"material._Color.r", true, "_Color", 1, 0},
          Case{"material._Color.g", true, "_Color", 1, 1}, Case{"material._MainTex_ST.z", true, "_MainTex_ST", 0, 2},
          Case{"material._MainTex_ST.x", true, "_MainTex_ST", 0, 0}, Case{"material._V.w", true, "_V", 0, 3},
          Case{"material._Shininess", true, "_Shininess", 2, 0}, Case{"material.", true, "", 2, 0},
          Case{"material._Color.q", false, nullptr, 0, 0}, Case{"material._Color.ab", false, nullptr, 0, 0},
          Case{"material._Color.", false, nullptr, 0, 0}, Case{"Material._Color", false, nullptr, 0, 0}})
    {
        GenericBinding generic;
        // After a dot there must be exactly one known component letter; q, ab and an empty ending
        // are refused.
        ASSERT_EQ(binding.GenerateBinding(c.attribute, false, generic), c.binds) << c.attribute;
        if (!c.binds)
            continue;
        // Kind and component take the place of the hash's top four bits, so only the lower 28 bits
        // can be compared with the CRC.
        EXPECT_EQ(generic.attribute & 0x0FFFFFFF, ZlibCrc(c.name) & 0x0FFFFFFF) << c.attribute;
        EXPECT_EQ(generic.attribute >> 30, c.kind) << c.attribute;
        EXPECT_EQ((generic.attribute >> 28) & 3, c.component) << c.attribute;
    }
    GenericBinding generic;
    EXPECT_FALSE(binding.GenerateBinding("material._Color", true, generic));

    // A hash that no interned name has binds id 0x0FFFFFFF.
    ASSERT_TRUE(binding.GenerateBinding("material._NobodyInternedThisName_1234.x", false, generic));
    uint32_t word = 0;
    EXPECT_EQ(binding.BindValue(*MakeSkinned(nullptr), generic, word), 100002);
    // Kind and component of x are both 0, so the word consists of the 28 id bits alone, all set.
    EXPECT_EQ(word, 0x0FFFFFFFu);
    // Constructing the name interns it, which has to happen before BindValue can find an id for
    // its hash.
    const FastPropertyName shininess("_Shininess");
    ASSERT_TRUE(binding.GenerateBinding("material._Shininess", false, generic));
    EXPECT_EQ(binding.BindValue(*MakeSkinned(nullptr), generic, word), 100002);
    // BindValue swaps the hash for the property id and keeps the top bits; kind 2 shifted by 30 is
    // 0x80000000.
    EXPECT_EQ(word, uint32_t(shininess.index) | 0x80000000u);
}

TEST_F(BindingTest, MaterialSlotsBindOnReferenceCurvesOnly)
{
    const IAnimationBinding& binding = *GetRendererAnimationBinding();
    GenericBinding generic;
    EXPECT_TRUE(binding.GenerateBinding("m_Materials.Array.data[2]", true, generic));
    // The slot number itself becomes the attribute; nothing is hashed here.
    EXPECT_EQ(generic.attribute, 2u);
    for (const char* text : {"m_Materials.Array.data[-1]", "m_Materials.Array.data[2", "m_Materials.Array.size",
                             "m_materials.Array.data[2]"})
        EXPECT_FALSE(binding.GenerateBinding(text, true, generic)) << text;
    EXPECT_FALSE(binding.GenerateBinding("m_Materials.Array.data[2]", false, generic));

    SkinnedMeshRenderer* renderer = MakeSkinned(nullptr);
    // With three slots, 2 is the last valid one and 3 the first one past the end, which is used
    // further down.
    renderer->SetMaterialCount(3);
    Material* material = Material::CreateMaterialCopy(*Material::GetDefault(), 0);
    uint32_t slot = 0;
    ASSERT_TRUE(binding.GenerateBinding("m_Materials.Array.data[2]", true, generic));
    EXPECT_EQ(binding.BindValue(*renderer, generic, slot), 21);
    binding.SetPPtrValue(Bound(*renderer, slot), material->GetInstanceId());
    EXPECT_EQ(renderer->GetMaterial(2).GetInstanceId(), material->GetInstanceId());
    EXPECT_EQ(binding.GetPPtrValue(Bound(*renderer, slot)), material->GetInstanceId());
    // A slot past the count changes nothing and reads 0.
    binding.SetPPtrValue(Bound(*renderer, 3), material->GetInstanceId());
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(binding.GetPPtrValue(Bound(*renderer, 3)), 0);
    EXPECT_EQ(binding.GetFloatValue(Bound(*renderer, slot)), 0.0f);
}

TEST_F(BindingTest, AnimatedValuesGoIntoThePropertyBlockAndReadsFallBackToTheMaterials)
{
    const IAnimationBinding& binding = *GetRendererMaterialAnimationBinding();
    const FastPropertyName shininess("_Shininess");
    const FastPropertyName color("_Color");
    const FastPropertyName onlySecond("_OnlySecond");
    Material* first = Material::CreateMaterialCopy(*Material::GetDefault(), 0);
    Material* second = Material::CreateMaterialCopy(*Material::GetDefault(), 0);
    first->SetFloat(shininess, 0.25f);
    first->SetColor(color, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    // Only the second material is given this property, so reading it below shows that the search
    // goes on past slot 0.
    second->SetFloat(onlySecond, 7.5f);
    SkinnedMeshRenderer* renderer = MakeSkinned(nullptr);
    renderer->SetMaterialCount(2);
    renderer->SetMaterialPPtr(0, PPtr<Material>(first));
    renderer->SetMaterialPPtr(1, PPtr<Material>(second));

    // Takes an attribute through both steps. The resulting word holds kind, component and property
    // id, so the returned curve is all that later reads and writes need.
    auto bind = [&](const char* attribute) {
        GenericBinding generic;
        EXPECT_TRUE(binding.GenerateBinding(attribute, false, generic)) << attribute;
        uint32_t word = 0;
        binding.BindValue(*renderer, generic, word);
        return Bound(*renderer, word);
    };
    const BoundCurve shine = bind("material._Shininess");
    const BoundCurve alpha = bind("material._Color.a");
    const BoundCurve second2 = bind("material._OnlySecond");
    EXPECT_EQ(binding.GetFloatValue(shine), 0.25f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(alpha), 0.4f);
    EXPECT_EQ(binding.GetFloatValue(second2), 7.5f);
    EXPECT_EQ(binding.GetFloatValue(bind("material._Missing")), 0.0f);

    // The reads above must not create a property block; the first write does. The hash is taken
    // before that write to show that it follows the block's content.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    const uint32_t before = renderer->GetCustomPropertiesHash();
    binding.SetFloatValue(shine, 0.75f);
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    EXPECT_NE(renderer->GetCustomPropertiesHash(), before);
    EXPECT_EQ(binding.GetFloatValue(shine), 0.75f);
    EXPECT_EQ(first->GetFloat(shininess), 0.25f);  // the shared material keeps its value

    // A component of a new vector property: the others are 0.
    const FastPropertyName offset("_Offset");
    // z is component 2, so the write lands in vector[2]. No material was given this property here.
    const BoundCurve z = bind("material._Offset.z");
    binding.SetFloatValue(z, 3.0f);
    const float* vector = renderer->GetCustomProperties()->GetVector(offset);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector[0], 0.0f);
    EXPECT_EQ(vector[2], 3.0f);
    EXPECT_EQ(binding.GetFloatValue(z), 3.0f);
    // Alpha was read from the material until now; after this write the block's value takes
    // precedence, while the material keeps 0.4.
    binding.SetFloatValue(alpha, 0.9f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(alpha), 0.9f);
    EXPECT_FLOAT_EQ(first->GetColor(color).a, 0.4f);
}
