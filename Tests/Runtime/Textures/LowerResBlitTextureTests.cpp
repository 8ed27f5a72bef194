/*
 * Checks the abstract Texture class and the blit texture, which stands for a native texture made
 * elsewhere and only records its id and size. The fixture registers the classes, publishes a Null
 * device and empties the global texture-id map before each test. A blit texture takes its id from
 * the device when it is created, and SetNativeTexture then ties that id to a native one in the
 * map, so the tests read the map and the device to see the result. They count map entries, which
 * only works because each test starts with an empty map.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
// The core's classes and this library's, a Null device published and an
// empty texture-id map; the device and the map are cleared again afterwards.
class BlitTextureTest : public ObjectModelTest
{
protected:
    // Replaces the base set-up instead of calling it, so the whole sequence stands here. The
    // registry tables are recreated before classes are registered, and registration comes before
    // the initializers that work on the registered classes.
    void SetUp() override
    {
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        // Static, so the joined list is built on the first set-up and reused by the later ones.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            return all;
        }();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with half the classes registered.
        ASSERT_TRUE(RegisterAllClasses(bindings));
        InitializeAllClasses();
        CallClassInitializers();
        GetTextureIdMap().Clear();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
    }
    // The base tear-down runs while the device is still published, so objects destroyed there can
    // still reach it. The map is emptied last, which also drops entries that outlived their
    // textures.
    void TearDown() override
    {
        ObjectModelTest::TearDown();
        DestroyGfxDevice();
        GetTextureIdMap().Clear();
    }
};

TEST_F(BlitTextureTest, TextureIsAnAbstractAssetClassWithoutFactory)
{
    const ClassInfo* info = ClassIdToRtti(Texture::kClassId);
    ASSERT_NE(info, nullptr);
    // The literal 27 pins the class number itself; comparing with Texture::kClassId alone would
    // not notice if the constant changed.
    EXPECT_STREQ(ClassIdToName(27), "Texture");
    EXPECT_EQ(GetBaseClassId(27), NamedObject::kClassId);
    EXPECT_EQ(CreateObjectFromCode(27, 0, kMemTexture, kCreateObjectDefault), nullptr);

    dynamic_array<int> concrete(kMemTempAlloc);
    FindAllDerivedClasses(Texture::kClassId, concrete, true);
    for (int classId : concrete)
        EXPECT_NE(classId, Texture::kClassId);
}

TEST_F(BlitTextureTest, BlitTextureIsATwoDimensionalTextureWithoutMipsOrReadablePixels)
{
    LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    ASSERT_NE(texture, nullptr);
    EXPECT_LT(texture->GetInstanceId(), 0);
    EXPECT_EQ(FindLoadedObject(texture->GetInstanceId()), texture);
    // The blit texture has no class id of its own and reports that of Texture, although Texture
    // cannot be created by id.
    EXPECT_EQ(texture->GetClassId(), Texture::kClassId);
    EXPECT_TRUE(IsDerivedFrom(texture->GetClassId(), NamedObject::kClassId));
    EXPECT_EQ(texture->GetMemoryLabel(), kMemTexture);
    EXPECT_EQ(texture->GetHideFlags(), 0);  // only the shared one is hidden

    EXPECT_EQ(texture->GetDimension(), kTexDim2D);
    EXPECT_EQ(texture->CountMipmaps(), 1);
    EXPECT_FALSE(texture->HasMipMap());
    EXPECT_EQ(texture->GetDataWidth(), 0);
    EXPECT_EQ(texture->GetDataHeight(), 0);

    texture->SetNativeTexture(77, 4, 2);
    std::array<uint8_t, 4 * 2 * 4> pixels;
    // A known fill shows whether the failing call wrote anything: the image is 4 by 2 pixels of 4
    // bytes, so 16 bytes a row and 32 in all, and each must still be 0xab.
    pixels.fill(0xab);
    const ImageDescriptor destination(4, 2, 16, kTexFormatRGBA32, pixels.data());
    EXPECT_FALSE(texture->ExtractImage(destination, 0));
    for (uint8_t byte : pixels)
        ASSERT_EQ(byte, 0xab);
}

TEST_F(BlitTextureTest, UploadsSettingsAndUnloadsLeaveTheForeignTextureAlone)
{
    LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    ASSERT_NE(texture, nullptr);
    texture->SetNativeTexture(42, 320, 240);
    // The call counters exist only on the Null device, which the fixture published, so the cast
    // holds. The counts are copied, otherwise later calls could change the values compared
    // against.
    const auto& device = static_cast<const GfxDeviceNull&>(*GetGfxDevice());
    const GfxDeviceNull::CallCounts before = device.GetCallCounts();

    texture->ApplySettings();
    texture->UploadToGfxDevice();
    // Both values of the argument are tried, and neither may remove the map entry or reset the
    // size, since the native texture belongs to someone else.
    texture->UnloadFromGfxDevice(false);
    texture->UnloadFromGfxDevice(true);

    EXPECT_EQ(GetTextureIdMap().Find(texture->GetTextureID()), 42u);
    EXPECT_EQ(GetTextureIdMap().Size(), 1u);
    EXPECT_EQ(texture->GetDataWidth(), 320);
    EXPECT_EQ(texture->GetDataHeight(), 240);
    const GfxDeviceNull::CallCounts after = device.GetCallCounts();
    EXPECT_EQ(after.beginFrames, before.beginFrames);
    EXPECT_EQ(after.finishes, before.finishes);
    EXPECT_EQ(after.invalidations, before.invalidations);
}

TEST_F(BlitTextureTest, EachTextureTakesItsOwnIdFromTheDevice)
{
    LowerResBlitTexture* first = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    LowerResBlitTexture* second = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->GetTextureID().IsValid());
    EXPECT_TRUE(second->GetTextureID().IsValid());
    EXPECT_NE(first->GetTextureID(), second->GetTextureID());
    EXPECT_GT(first->GetTextureID().m_ID, kTextureIDCounterStart);

    first->SetNativeTexture(5, 16, 16);
    second->SetNativeTexture(6, 16, 16);
    // The device finds the native id through the map, so this also shows that setting the second
    // texture left the first one's entry alone.
    EXPECT_EQ(GetGfxDevice()->GetNativeTextureID(first->GetTextureID()), 5u);
    EXPECT_EQ(GetGfxDevice()->GetNativeTextureID(second->GetTextureID()), 6u);

    // From here on there is no device to hand out an id, so the new texture stays without a valid
    // one. The map keeps the two earlier entries and gains none. TearDown destroys the device
    // again, which therefore has to work when none is published.
    DestroyGfxDevice();
    LowerResBlitTexture* orphan = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(orphan->GetTextureID().IsValid());
    orphan->SetNativeTexture(9, 8, 8);  // nothing to map; the size still follows
    EXPECT_EQ(orphan->GetDataWidth(), 8);
    EXPECT_EQ(GetTextureIdMap().Size(), 2u);
}

TEST_F(BlitTextureTest, PointingAtAnotherTextureReplacesTheMapEntryAndTexelSizes)
{
    struct Case
    {
        uint32_t native;
        int width;
        int height;
        float texelX;
        float texelY;
    };
    // The texel size is one over the side, for example 1/480 for a width of 480. A side of zero or
    // less gives 0, while the size itself is kept as passed, so a width of -4 reads back as -4.
    const Case cases[] = {
        {10, 480, 320, 1.0f / 480.0f, 1.0f / 320.0f},
        {11, 1, 3, 1.0f, 1.0f / 3.0f},
        {12, 0, 64, 0.0f, 1.0f / 64.0f},  // an empty side must not give an infinity
        {13, -4, 0, 0.0f, 0.0f},
    };
    LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    ASSERT_NE(texture, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.native);
        texture->SetNativeTexture(c.native, c.width, c.height);
        EXPECT_EQ(GetTextureIdMap().Find(texture->GetTextureID()), c.native);
        // The texture keeps its own id throughout, so each round overwrites the same entry and the
        // map never grows past one.
        EXPECT_EQ(GetTextureIdMap().Size(), 1u);
        EXPECT_EQ(texture->GetDataWidth(), c.width);
        EXPECT_EQ(texture->GetDataHeight(), c.height);
        EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), c.texelX);
        EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), c.texelY);
    }
}

TEST_F(BlitTextureTest, SharedBlitTextureIsMadeOnceHiddenAndNeverSaved)
{
    LowerResBlitTexture* shared = GetSharedBlitTexture();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetHideFlags(), kBlitTextureHideFlags);
    EXPECT_EQ(kBlitTextureHideFlags, 13);
    EXPECT_EQ(shared->GetMemoryLabel(), kMemTexture);
    // Both ids are copied now because the object is destroyed further down and must not be read
    // after that.
    const TextureID id = shared->GetTextureID();
    const int32_t instanceId = shared->GetInstanceId();

    EXPECT_EQ(GetSharedBlitTexture(), shared);
    EXPECT_EQ(GetSharedBlitTexture()->GetTextureID(), id);
    dynamic_array<int32_t> textures(kMemTempAlloc);
    // Exactly one texture is registered, so the repeated calls above made no second object.
    EXPECT_EQ(FindInstanceIdsOfType(Texture::kClassId, &textures, true), 1);

    // Clean-up destroys it; the next use must not reach the dead object.
    DestroySingleObject(shared);
    LowerResBlitTexture* again = GetSharedBlitTexture();
    ASSERT_NE(again, nullptr);
    // Compares ids and not pointers, because the allocator may place the new object at the old
    // address.
    EXPECT_NE(again->GetInstanceId(), instanceId);
    EXPECT_EQ(again->GetHideFlags(), kBlitTextureHideFlags);
    EXPECT_NE(again->GetTextureID(), id);
}
}  // namespace
