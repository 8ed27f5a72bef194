/*
 * Checks the link between textures and the property sheets that use them, over a Null device with
 * the shader runtime running. Binding a texture to a sheet fills a texture environment and the
 * derived vectors, and enters that environment in the texture's users list. Later changes to scale
 * or bias travel along that list to the environments and mark the sheet's owner dirty. Destroying
 * the texture follows the same list to detach them. The fixture's owner counts the dirty marks, so
 * a test can tell whether a change was passed on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

using namespace Pennaform;

namespace
{
// The tests compare the count before and after a step instead of expecting an exact number, so a
// step may mark the owner more than once.
class CountingOwner : public PropertySheetOwner
{
public:
    void SetPassCacheDirty() override { ++dirtyCount; }
    int dirtyCount = 0;
};

// The core's classes and this library's over a Null device, with the shader
// runtime started.
class TextureUsersTest : public ObjectModelTest
{
protected:
    // The order matters: the registry tables are rebuilt before classes are registered,
    // registration comes before class initialisation, and the device is in place before the shader
    // runtime starts and the sheet is made.
    void SetUp() override
    {
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        // Joins the core's classes and the texture classes into one list, because they are
        // registered in a single call. Being static, it is built once and stays alive across
        // tests.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            return all;
        }();
        ASSERT_TRUE(RegisterAllClasses(bindings));
        InitializeAllClasses();
        CallClassInitializers();
        GetTextureIdMap().Clear();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        PennaformInitialize();
        m_Sheet = new PropertySheet();
        m_Sheet->SetOwner(&m_Owner);
    }
    void TearDown() override
    {
        // Undoes the setup from the inside out: the sheet goes while the shader runtime is up, and
        // the device is destroyed only after the base teardown.
        m_Sheet->Release();
        PennaformCleanup();
        ObjectModelTest::TearDown();
        DestroyGfxDevice();
        GetTextureIdMap().Clear();
    }
    LowerResBlitTexture* NewTexture(int width, int height)
    {
        LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
        texture->SetNativeTexture(1, width, height);
        return texture;
    }

    PropertySheet* m_Sheet = nullptr;
    CountingOwner m_Owner;
};
}  // namespace

TEST_F(TextureUsersTest, ATextureBindsWithItsSizesScaleAndBias)
{
    LowerResBlitTexture* texture = NewTexture(8, 4);
    EXPECT_EQ(texture->GetUVScaleX(), 1.0f);
    EXPECT_EQ(texture->GetUVScaleY(), 1.0f);
    EXPECT_EQ(texture->GetMipBias(), 0.0f);
    // Scale and bias are set before binding, so this test covers what a sheet takes over at the
    // moment of SetTexture; the next one covers changes made afterwards.
    texture->SetUVScale(0.5f, 1.0f);
    texture->SetMipMapBias(-1.0f);

    const FastPropertyName id("_MainTex");
    m_Sheet->SetTexture(id, texture);
    const TexEnv* env = m_Sheet->GetTexEnv(id);
    EXPECT_EQ(env->GetTexture(), static_cast<ShaderTexture*>(texture));
    EXPECT_EQ(env->GetUsedTextureID(), texture->GetTextureID());
    EXPECT_EQ(env->GetActualDimension(), kTexDim2D);
    EXPECT_EQ(env->GetUVScaleX(), 0.5f);
    EXPECT_EQ(env->GetBias(), -1.0f);
    // The texel size holds 1/width, 1/height, width and height: for 8 x 4 that is 1/8, 1/4, 8 and
    // 4.
    EXPECT_EQ(*m_Sheet->FindVector(FastPropertyName("_MainTex_TexelSize")), Vector4f(0.125f, 0.25f, 8, 4));
    EXPECT_EQ(*m_Sheet->FindVector(FastPropertyName("_MainTex_ST")), Vector4f(0.5f, 1, 0, 0));
    EXPECT_EQ(texture->GetTexEnvUserCount(), 1);
}

TEST_F(TextureUsersTest, ChangedSettingsReachTheUsers)
{
    LowerResBlitTexture* texture = NewTexture(4, 4);
    const FastPropertyName id("_Detail");
    m_Sheet->SetTexture(id, texture);
    const TexEnv* env = m_Sheet->GetTexEnv(id);

    // Taken after the binding, so that dirty marks from SetTexture itself do not count.
    int before = m_Owner.dirtyCount;
    texture->SetMipMapBias(0.75f);
    EXPECT_EQ(env->GetBias(), 0.75f);
    EXPECT_GT(m_Owner.dirtyCount, before);

    texture->SetUVScale(0.25f, 0.5f);
    EXPECT_EQ(env->GetUVScaleX(), 0.25f);
    EXPECT_EQ(*m_Sheet->FindVector(FastPropertyName("_Detail_ST")), Vector4f(0.25f, 0.5f, 0, 0));

    before = m_Owner.dirtyCount;
    texture->SetMipMapBias(0.75f);
    texture->SetUVScale(0.25f, 0.5f);
    EXPECT_EQ(m_Owner.dirtyCount, before) << "an unchanged value tells nobody";
}

TEST_F(TextureUsersTest, DestroyingATextureDetachesItsEnvironments)
{
    // Gives the built-in "white" a recognisable id, so that falling back to the default can be
    // told apart from having no texture.
    GetBuiltinTexEnv(0)->SetRawTextureID(TextureID(5000), 1, 1);  // "white"
    LowerResBlitTexture* texture = NewTexture(4, 4);
    const TextureID textureId = texture->GetTextureID();
    const FastPropertyName withDefault("_WithDefault");
    const FastPropertyName without("_Without");
    m_Sheet->DeclareTexEnv(withDefault, kTexEnvDim2D, "white", nullptr, kTexGenDisabled);
    m_Sheet->SetTexture(withDefault, texture);
    m_Sheet->SetTexture(without, texture);
    PropertySheet* copy = new PropertySheet(*m_Sheet);
    // Two properties in the sheet and two in its copy make four users: copying a sheet registers
    // the copied environments with the texture as well.
    EXPECT_EQ(texture->GetTexEnvUserCount(), 4);

    const int before = m_Owner.dirtyCount;
    DestroySingleObject(texture);
    EXPECT_GT(m_Owner.dirtyCount, before);

    // The copy must be detached just like the original, though only the original was bound by
    // hand.
    for (const PropertySheet* sheet : {static_cast<const PropertySheet*>(m_Sheet), static_cast<const PropertySheet*>(copy)})
    {
        const TexEnv* a = sheet->GetTexEnv(withDefault);
        const TexEnv* b = sheet->GetTexEnv(without);
        EXPECT_EQ(a->GetTexture(), nullptr);
        EXPECT_EQ(b->GetTexture(), nullptr);
        // The assigned id still names the destroyed texture, while the used id moves to the
        // default, 5000. The property declared without a default ends with an invalid id.
        EXPECT_EQ(a->GetAssignedTextureID(), textureId);
        EXPECT_EQ(a->GetUsedTextureID(), TextureID(5000));
        EXPECT_FALSE(b->GetUsedTextureID().IsValid());
    }
    // Rebinding and releasing the copy touch no freed texture.
    LowerResBlitTexture* next = NewTexture(2, 2);
    copy->SetTexture(without, next);
    copy->Release();
    // Releasing the copy takes its environment out of the new texture's list, so the count returns
    // from one to zero.
    EXPECT_EQ(next->GetTexEnvUserCount(), 0);
}
