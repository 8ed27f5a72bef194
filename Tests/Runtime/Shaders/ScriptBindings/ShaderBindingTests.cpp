// The shader and material bindings, called from C# the way a game script
// calls them, against materials of a parsed shader on the Null device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;
using Vorna::Material;

namespace
{
// The two sub-shaders share no tag: Fast is on the first only and Slow on the second only, so a
// tag lookup shows which sub-shaders it looked at. _Glow starts at 0.5 and _Tint at all zeros,
// values the property test then overwrites with different ones.
const char* const kTaggedShader = R"(Shader "Script/Tagged" {
    Properties {
        _Color ("Main", Color) = (1, 1, 1, 1)
        _Tint ("Tint", Color) = (0, 0, 0, 0)
        _Glow ("Glow", Float) = 0.5
        _MainTex ("Base", 2D) = "white" {}
    }
    SubShader { Tags { "Fast" = "Yes" } Pass { SetTexture [_MainTex] { combine texture * primary } } }
    SubShader { Tags { "Slow" = "Yes" } Pass { SetTexture [_MainTex] { combine texture } } }
})";

// Passed by address as an argument and read straight out of a boxed result, so the order and size
// of its floats must match the managed value.
struct Vector2Value
{
    float x, y;
};
struct Vector4Value
{
    float x, y, z, w;
};

// T must have the layout of the fixture method's return type, since the boxed bytes are read
// without a type check. The exception check is an EXPECT because gtest's fatal assertions cannot
// be used in a function that returns a value.
template <class T>
T Unbox(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return *static_cast<T*>(mono_object_unbox(result.value));
}

// Makes a new managed string on each call, so two calls with the same text pass two different
// objects.
MonoString* Text(const char* text)
{
    return mono_string_new(mono_domain_get(), text);
}
}  // namespace

class ShaderBindingTest : public BindingTest
{
protected:
    // The device is set before the shader runtime starts, and the default shader is loaded last.
    // TearDown undoes this in reverse.
    void SetUp() override
    {
        BindingTest::SetUp();
        GraphicsCaps caps;
        // The passes of kTaggedShader are SetTexture stages without a program, so the Null device
        // is given caps that report fixed-function support.
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        InitializeShaderRuntime();
        LoadDefaultShaderObject();
    }
    void TearDown() override
    {
        // The material goes before the shader it was created with, and both go before the runtime
        // and the device. Either pointer is null when a test never called TaggedMaterial or has
        // destroyed the object itself.
        if (m_Material != nullptr)
            DestroySingleObject(m_Material);
        if (m_Shader != nullptr)
            DestroySingleObject(m_Shader);
        CleanupShaderRuntime();
        SetGfxDevice(nullptr);
        BindingTest::TearDown();
    }

    // Call it at most once per test: the members hold one shader and one material, and a second
    // call would overwrite the pointers TearDown destroys. A parse failure is only an EXPECT
    // because a reference has to be returned.
    Material& TaggedMaterial()
    {
        m_Shader = static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, 0));
        m_Shader->Reset();
        EXPECT_TRUE(m_Shader->SetScript(kTaggedShader));
        m_Material = Material::CreateMaterial(m_Shader, 0);
        return *m_Material;
    }
    // For calls that must not raise; a raised exception fails the test under the method's name.
    // Managed objects are passed as they are and value types by address, as with &tint or &lod.
    // Tests that need a value type back use CallFixture with Unbox instead.
    MonoObject* Call(const char* method, std::initializer_list<void*> arguments)
    {
        CallResult result = CallFixture("ShaderCalls", method, arguments);
        EXPECT_EQ(result.raised, "") << method;
        return result.value;
    }

    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
};

TEST_F(ShaderBindingTest, PropertyIdsAreTheInternedIdsAndNullIsMinusOne)
{
    const int first = Unbox<int>(CallFixture("ShaderCalls", "PropertyToID", {Text("_ScriptOnlyName")}));
    EXPECT_EQ(Unbox<int>(CallFixture("ShaderCalls", "PropertyToID", {Text("_ScriptOnlyName")})), first);
    // Asking the native side for the same name shows that script and engine share one id table,
    // not just that script calls agree among themselves.
    EXPECT_EQ(first, PropertyToID("_ScriptOnlyName"));
    EXPECT_EQ(Unbox<int>(CallFixture("ShaderCalls", "PropertyToID", {nullptr})), -1);
}

TEST_F(ShaderBindingTest, KeywordsSetAndClearTheGlobalSetAndAFullMapChangesNoBit)
{
    // A copy, not a reference: the set is global and the test changes it, so the last line writes
    // this copy back for whatever runs next.
    const ShaderKeywordSet before = GlobalShaderKeywords();
    Call("EnableKeyword", {Text("SPOT")});
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(0)) << "SPOT is keyword 0";
    Call("DisableKeyword", {Text("SPOT")});
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(0));

    // Disabling a name never seen registers it and clears a clear bit.
    Call("DisableKeyword", {Text("SCRIPT_NEVER_ENABLED")});
    // The name was registered by the DisableKeyword call above, so Create looks up its number
    // here. A number below 64 has a bit of its own; the fill loop below takes 64 or more as the
    // sign that the map is full.
    const ShaderKeyword registered = ShaderKeywordMap::Create("SCRIPT_NEVER_ENABLED");
    ASSERT_LT(registered, 64);
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(registered));

    // Fill the map, then enable one more name.
    for (int i = 0; ShaderKeywordMap::Create(("SCRIPT_FILL_" + std::to_string(i)).c_str()) < 64; ++i)
    {
    }
    // Taken after the loop, so that the only step between this copy and the comparison is enabling
    // the name that found no room.
    const ShaderKeywordSet full = GlobalShaderKeywords();
    Call("EnableKeyword", {Text("SCRIPT_ONE_TOO_MANY")});
    // Both words are compared whole, so a stray bit shows wherever in them it was set.
    EXPECT_EQ(GlobalShaderKeywords().GetWord(0), full.GetWord(0));
    EXPECT_EQ(GlobalShaderKeywords().GetWord(1), full.GetWord(1));
    // Puts back the enabled bits only; this assignment does not take the names added above out of
    // the keyword map.
    GlobalShaderKeywords() = before;
}

TEST_F(ShaderBindingTest, MaterialPropertiesRoundTripThroughTheirNames)
{
    Material& material = TaggedMaterial();
    MonoObject* wrapper = Wrap(material);

    // Colours reach the sheet as set; vectors are colours component for
    // component, also outside 0 to 1.
    ColorRGBAf tint(0.25f, 0.5f, 0.75f, 1.0f);
    Call("SetColor", {wrapper, Text("_Tint"), &tint});
    // Each value is read once natively and once through script, so a setter and a getter that are
    // wrong in the same way cannot cancel out.
    EXPECT_EQ(material.GetColor(FastPropertyName("_Tint")), tint);
    EXPECT_EQ(Unbox<ColorRGBAf>(CallFixture("ShaderCalls", "GetColor", {wrapper, Text("_Tint")})), tint);
    ColorRGBAf main(0.0f, 0.4f, 0.8f, 1.0f);
    Call("SetMainColor", {wrapper, &main});
    EXPECT_EQ(material.GetColor(FastPropertyName("_Color")), main) << "the main colour is _Color";
    EXPECT_EQ(Unbox<ColorRGBAf>(CallFixture("ShaderCalls", "MainColor", {wrapper})), main);
    Vector4Value wide{-2.0f, 3.5f, 0.0f, 7.0f};
    Call("SetVector", {wrapper, Text("_Tint"), &wide});
    const Vector4Value back = Unbox<Vector4Value>(CallFixture("ShaderCalls", "GetVector", {wrapper, Text("_Tint")}));
    EXPECT_EQ((ColorRGBAf(back.x, back.y, back.z, back.w)), ColorRGBAf(-2.0f, 3.5f, 0.0f, 7.0f));
    // A name the material lacks gives zeros and no exception; Unbox would report one.
    EXPECT_EQ(Unbox<ColorRGBAf>(CallFixture("ShaderCalls", "GetColor", {wrapper, Text("_Missing")})),
              ColorRGBAf(0, 0, 0, 0));

    float glow = 0.125f;
    Call("SetFloat", {wrapper, Text("_Glow"), &glow});
    EXPECT_FLOAT_EQ(material.GetFloat(FastPropertyName("_Glow")), 0.125f);
    EXPECT_FLOAT_EQ(Unbox<float>(CallFixture("ShaderCalls", "GetFloat", {wrapper, Text("_Glow")})), 0.125f);
    EXPECT_FLOAT_EQ(Unbox<float>(CallFixture("ShaderCalls", "GetFloat", {wrapper, Text("_Missing")})), 0.0f);
    EXPECT_TRUE(Unbox<bool>(CallFixture("ShaderCalls", "HasProperty", {wrapper, Text("_Glow")})));
    EXPECT_FALSE(Unbox<bool>(CallFixture("ShaderCalls", "HasProperty", {wrapper, Text("_Missing")})));

    // Placement goes by the name itself; the main-texture shortcuts use _MainTex.
    Vector2Value scale{2.0f, 3.0f};
    // The two scales differ, so swapped components would fail.
    Call("SetTextureScale", {wrapper, Text("_MainTex"), &scale});
    const Vector2Value scaled =
        Unbox<Vector2Value>(CallFixture("ShaderCalls", "GetTextureScale", {wrapper, Text("_MainTex")}));
    EXPECT_EQ(scaled.x, 2.0f);
    EXPECT_EQ(scaled.y, 3.0f);
    Vector2Value offset{0.25f, 0.5f};
    Call("SetMainTextureOffset", {wrapper, &offset});
    const Material::SavedTexEnvs& saved = material.GetSavedTexEnvs();
    // Fatal, because at() below throws when the entry is missing.
    ASSERT_EQ(saved.count(FastPropertyName("_MainTex")), 1u);
    EXPECT_EQ(saved.at(FastPropertyName("_MainTex")).offset.x, 0.25f);
    EXPECT_EQ(saved.at(FastPropertyName("_MainTex")).offset.y, 0.5f);
    Call("ClearMainTexture", {wrapper});
    EXPECT_TRUE(Unbox<bool>(CallFixture("ShaderCalls", "MainTextureIsNull", {wrapper})));

    // Every element is different, so a transposed matrix would fail: element 1 is 1.5 and element
    // 4 is 4.5.
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i) + 0.5f;
    // _Placement is not among the shader's declared properties, yet the sheet must hold it.
    Call("SetMatrix", {wrapper, Text("_Placement"), matrix});
    int count = 0;
    const float* stored = material.GetProperties()->GetArray(FastPropertyName("_Placement"), count);
    // The pointer and the count are both asserted before the loop reads 16 floats through them.
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(count, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stored[i], matrix[i]) << i;
}

TEST_F(ShaderBindingTest, ATextureSetFromScriptIsTheMaterialsAndADestroyedOneClearsTheProperty)
{
    Material& material = TaggedMaterial();
    MonoObject* wrapper = Wrap(material);
    LowerResBlitTexture* kept = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemBaseObject);
    LowerResBlitTexture* dropped = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemBaseObject);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    // Both wrappers are made while their textures exist; droppedWrapper then outlives its native
    // object, which is the case tested below.
    MonoObject* keptWrapper = Wrap(*kept);
    MonoObject* droppedWrapper = Wrap(*dropped);

    Call("SetMainTexture", {wrapper, keptWrapper});
    EXPECT_EQ(material.GetTexture(FastPropertyName("_MainTex")), static_cast<ShaderTexture*>(kept));
    // Compares managed object identity: script gets back the very wrapper it set, not a second one
    // for the same texture.
    EXPECT_EQ(Call("MainTexture", {wrapper}), keptWrapper);

    // The property still holds kept at this point, so a null afterwards proves that setting the
    // destroyed texture cleared it and was not merely ignored.
    DestroySingleObject(dropped);
    Call("SetMainTexture", {wrapper, droppedWrapper});
    EXPECT_EQ(material.GetTexture(FastPropertyName("_MainTex")), nullptr) << "as if null were set";
    EXPECT_EQ(Call("MainTexture", {wrapper}), nullptr);
    // TearDown destroys only the material and the shader, so the test destroys its own textures.
    DestroySingleObject(kept);
}

TEST_F(ShaderBindingTest, TagsLookAtTheCurrentSubShaderUnlessFallbacksAreSearched)
{
    MonoObject* wrapper = Wrap(TaggedMaterial());
    const struct
    {
        const char* tag;
        bool searchFallbacks;
        std::string expected;
    } cases[] = {
        {"Fast", false, "Yes"},
        {"Slow", false, ""},
        {"Slow", true, "Yes"},
        {"Absent", true, ""},
    };
    for (const auto& c : cases)
    {
        // The call takes the flag by non-const address, and c is const, so it needs a local copy.
        bool search = c.searchFallbacks;
        MonoObject* value = Call("GetTag", {wrapper, Text(c.tag), &search});
        ASSERT_NE(value, nullptr) << "the empty text, not null: " << c.tag;
        EXPECT_EQ(ToUTF8(value), c.expected) << c.tag << " " << c.searchFallbacks;
    }
    bool search = false;
    // GetTagOr takes the text to return when the tag is not found.
    EXPECT_EQ(ToUTF8(Call("GetTagOr", {wrapper, Text("Absent"), &search, Text("Opaque")})), "Opaque");
}

TEST_F(ShaderBindingTest, TheShaderIsTheMaterialsOrTheDefaultAndItsLevelOfDetailIsSettable)
{
    Material& material = TaggedMaterial();
    MonoObject* shader = Call("ShaderOf", {Wrap(material)});
    // Wrapping the same native object again gives the same managed object, so comparing pointers
    // is enough.
    EXPECT_EQ(shader, Wrap(*m_Shader));
    int lod = 150;
    // The fixture method answers with text: "ok" here, or the exception's name when the receiver
    // is null, as the last test shows.
    EXPECT_EQ(ToUTF8(Call("SetMaximumLOD", {shader, &lod})), "ok");
    EXPECT_EQ(m_Shader->GetMaximumLOD(), 150);

    material.SetShader(nullptr);
    EXPECT_EQ(Call("ShaderOf", {Wrap(material)}), Wrap(*Shader::GetDefault()));
}

TEST_F(ShaderBindingTest, ANullOrDestroyedReceiverRaisesNullReferenceException)
{
    // The fixture catches the exception and returns it as text, so Call sees nothing raised. rfind
    // with position 0 is a prefix test: for a null receiver any message may follow the colon,
    // while a destroyed one must give exactly the name and colon.
    EXPECT_EQ(ToUTF8(Call("SetColorCaught", {nullptr})).rfind("NullReferenceException:", 0), 0u)
        << "raised before any native call";
    Material& material = TaggedMaterial();
    MonoObject* wrapper = Wrap(material);
    DestroySingleObject(&material);
    // The test has destroyed the material itself; without this TearDown would destroy it a second
    // time.
    m_Material = nullptr;
    EXPECT_EQ(ToUTF8(Call("SetColorCaught", {wrapper})), "NullReferenceException:");
    EXPECT_EQ(ToUTF8(Call("ShaderCaught", {wrapper})), "NullReferenceException:");
    int lod = 100;
    EXPECT_EQ(ToUTF8(Call("SetMaximumLOD", {nullptr, &lod})).rfind("NullReferenceException:", 0), 0u);
}
