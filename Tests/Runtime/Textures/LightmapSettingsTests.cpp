// The level's lightmap settings: the append limit, the texture-id table,
// the serialized form, and the lightmap side of level loading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Gives the tests settings objects and lightmap lists backed by real textures. The expected
// texture ids are read back from those same textures, so no test relies on a fixed id.
class LightmapSettingsTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }

    // Creates the object by class id and then calls Reset, so every test starts from the state
    // that ANewInstanceIsDualWithoutForwardUse checks. The cast gives null if the class id
    // produces some other type.
    LightmapSettings* NewSettings()
    {
        Object* object = CreateObjectFromCode(LightmapSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        return dynamic_cast<LightmapSettings*>(object);
    }
    /// count entries whose lightmaps are textures made for them (the
    /// indirect one left null), numbered from first.
    std::vector<LightmapData> Entries(int count)
    {
        std::vector<LightmapData> entries(static_cast<size_t>(count));
        for (LightmapData& entry : entries)
        {
            Texture2D* texture = NewTexture();
            entry.m_Lightmap = texture;
            m_Textures.push_back(texture);
        }
        return entries;
    }

    // Textures in the order Entries made them, added up over all its calls in one test. After
    // Entries(3) and Entries(2), index 4 is the second texture of the second list. Textures made
    // directly with NewTexture are not in it, so they do not shift the indices.
    std::vector<Texture2D*> m_Textures;
};

// Runs the object's own write transfer into a growing memory buffer. CompleteWriting has to come
// before the return, because the cached writer may still hold the last bytes until then.
dynamic_array<uint8_t> WriteObject(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

// The counterpart of WriteObject: the reader is given exactly the range from 0 to the buffer's
// size, and the object must already exist, since its fields are overwritten in place.
void ReadObject(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

// Builds the expected error text with the same formatter the log uses, from the number given, the
// limit of 254 and the number that still fits. For 250 present and 10 given, that is 10, 254 and
// 4.
std::string AppendMessage(int given, int fits)
{
    return FormatLogText("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. Appending only "
                         "%i lightmaps. Objects that use lightmaps past that limit won't get proper lightmaps.",
                         given, 254, fits);
}
}  // namespace

TEST_F(LightmapSettingsTest, ANewInstanceIsDualWithoutForwardUse)
{
    LightmapSettings* settings = NewSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetLightmapsMode(), kLightmapsModeDual);
    EXPECT_FALSE(settings->UseDualLightmapsInForward());
    EXPECT_EQ(settings->GetLightProbes(), nullptr);
    EXPECT_EQ(settings->GetLightmapTextureIDCount(), 0);
}

TEST_F(LightmapSettingsTest, DualLightmapsInForwardOnlyInDualMode)
{
    LightmapSettings* settings = NewSettings();
    // Goes through all eight combinations of mode and flag. The flag is set even in modes where it
    // has no effect, so the getter must combine both values; only mode 1 with the flag set gives
    // true.
    for (int mode = 0; mode < 4; ++mode)
        for (bool flag : {false, true})
        {
            SCOPED_TRACE(std::to_string(mode) + (flag ? " with the flag" : ""));
            settings->SetLightmapsMode(mode);
            settings->SetUseDualLightmapsInForward(flag);
            EXPECT_EQ(settings->UseDualLightmapsInForward(), mode == 1 && flag);
        }
}

TEST_F(LightmapSettingsTest, AppendingStopsAtTheLimit)
{
    struct Case
    {
        const char* name;
        int current;
        int given;
        int expectedCount;
        int fits;  // -1: no message
        bool rebuilt;
    };
    // Worked through: 250 + 10 passes 254, so 4 fit and the table is rebuilt. 254 + 3 leaves no
    // room, which logs an error but rebuilds nothing. 200 + 54 lands exactly on the limit and is
    // no error. An empty list neither logs nor rebuilds.
    const Case cases[] = {
        {"250 plus 10", 250, 10, 254, 4, true},
        {"254 plus 3", 254, 3, 254, 0, false},
        {"200 plus 54", 200, 54, 254, -1, true},
        {"an empty list", 12, 0, 12, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightmapSettings* settings = NewSettings();
        settings->SetLightmaps(Entries(c.current));
        // FinishLoad builds the id table for the starting list. The rebuild counter is read after
        // it, so the comparison below counts only what AppendLightmaps does.
        settings->FinishLoad(kFinishLoadLoaded);
        const std::vector<LightmapData> given = Entries(c.given);
        const int rebuilds = settings->GetTextureIDRebuildCount();
        // Capturing starts after the set-up, so whatever the set-up may log cannot be mistaken for
        // the append message.
        LogCapture log;
        settings->AppendLightmaps(given);
        if (c.fits < 0)
            EXPECT_TRUE(log.Entries().empty());
        else
        {
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, AppendMessage(c.given, c.fits));
            EXPECT_EQ(log.Entries()[0].type, LogType_Error);
        }
        ASSERT_EQ(int(settings->GetLightmaps().size()), c.expectedCount);
        EXPECT_EQ(settings->GetTextureIDRebuildCount(), rebuilds + (c.rebuilt ? 1 : 0));
        EXPECT_EQ(settings->GetLightmapTextureIDCount(), c.rebuilt ? c.expectedCount : c.current);
        // What was appended is the head of the given list, at the end.
        const int appended = c.expectedCount - c.current;
        for (int i = 0; i < appended; ++i)
        {
            EXPECT_EQ(settings->GetLightmaps()[size_t(c.current + i)].m_Lightmap, given[size_t(i)].m_Lightmap);
            EXPECT_EQ(settings->GetLightmapTextureIDs(c.current + i).lightmap,
                      static_cast<Texture2D*>(given[size_t(i)].m_Lightmap)->GetTextureID());
        }
    }
}

TEST_F(LightmapSettingsTest, TheTableHoldsEachEntrysDeviceTexturesOrZero)
{
    LightmapSettings* settings = NewSettings();
    std::vector<LightmapData> entries = Entries(2);
    Texture2D* indirect = NewTexture();
    entries[1].m_IndirectLightmap = indirect;
    // One texture in two slots of the same entry: each slot is looked up by itself, so both must
    // report the same id.
    entries[1].m_ThirdLightmap = indirect;
    // A reference that resolves to no object gives 0 as well.
    entries[0].m_IndirectLightmap = PPtr<Texture2D>::FromInstanceId(-987654);
    settings->SetLightmaps(entries);
    // The table is asked for only after FinishLoad, which resolves the references to textures and
    // stores their ids.
    settings->FinishLoad(kFinishLoadLoaded);
    ASSERT_EQ(settings->GetLightmapTextureIDCount(), 2);
    EXPECT_EQ(settings->GetLightmapTextureIDs(0).lightmap, m_Textures[0]->GetTextureID());
    EXPECT_EQ(settings->GetLightmapTextureIDs(0).indirectLightmap, TextureID());
    EXPECT_EQ(settings->GetLightmapTextureIDs(1).indirectLightmap, indirect->GetTextureID());
    EXPECT_EQ(settings->GetLightmapTextureIDs(1).thirdLightmap, indirect->GetTextureID());
}

// The layout adds up as 8 bytes for the probe reference, 4 for the count, 2 entries of 16 bytes
// (two 8-byte references each), 4 for the mode, 4 for the colour space and 1 for the flag. That
// makes 53, and alignment to 4 brings it to 56.
TEST_F(LightmapSettingsTest, TheSerializedFormWithTwoLightmapsIs56Bytes)
{
    LightmapSettings* settings = NewSettings();
    std::vector<LightmapData> entries = Entries(2);
    entries[0].m_ThirdLightmap = m_Textures[1];  // never stored
    settings->SetLightmaps(entries);
    settings->SetLightmapsMode(kLightmapsModeDirectional);
    settings->SetBakedColorSpace(7);
    settings->SetUseDualLightmapsInForward(true);
    const dynamic_array<uint8_t> bytes = WriteObject(*settings);
    ASSERT_EQ(bytes.size(), 56u);
    // Copies the four bytes out instead of casting the pointer, which would break the aliasing
    // rules. The value is taken in the machine's own byte order.
    auto at32 = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(at32(8), 2u);    // the count, after the probe reference
    EXPECT_EQ(at32(44), 2u);   // mode
    EXPECT_EQ(at32(48), 7u);   // colour space
    EXPECT_EQ(bytes[52], 1);   // the flag
    // The bool takes one byte and the stream is then padded to a multiple of four; the padding
    // must be zero so that equal settings give equal bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 53, bytes.end()), (std::vector<uint8_t>{0, 0, 0}));

    LightmapSettings* read = NewSettings();
    ReadObject(*read, bytes);
    ASSERT_EQ(read->GetLightmaps().size(), 2u);
    EXPECT_EQ(read->GetLightmaps()[0].m_ThirdLightmap.GetInstanceId(), 0);
    EXPECT_EQ(read->GetLightmapsMode(), kLightmapsModeDirectional);
    EXPECT_EQ(read->GetBakedColorSpace(), 7);
    // Byte 52 showed that the flag was stored as 1, yet the getter answers false, because it also
    // asks for dual mode.
    EXPECT_TRUE(read->UseDualLightmapsInForward() == false);  // directional mode

    TypeTree tree;
    GenerateTypeTree(*settings, tree, 0);
    EXPECT_EQ(tree.m_Type, "LightmapSettings");
    const char* names[] = {"m_LightProbes", "m_Lightmaps", "m_LightmapsMode", "m_BakedColorSpace",
                           "m_UseDualLightmapsInForward"};
    const char* types[] = {"PPtr<LightProbes>", "vector", "int", "int", "bool"};
    // A size of -1 marks the vector, whose length varies with its content; the other fields have
    // fixed sizes.
    const int sizes[] = {8, -1, 4, 4, 1};
    // Must stop the test on a mismatch, as the loop below indexes the five-element arrays once per
    // child.
    ASSERT_EQ(tree.m_Children.size(), 5u);
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, names[i]);
        EXPECT_EQ(child.m_Type, types[i]);
        EXPECT_EQ(child.m_ByteSize, sizes[i]);
        ++i;
    }
    // Walks from the second child, m_Lightmaps, to its array node, and there past the size to the
    // element description. Its two children confirm that the third lightmap is not part of the
    // stored form.
    const TypeTree& data = *std::next(std::next(tree.m_Children.begin())->m_Children.begin()->m_Children.begin());
    EXPECT_EQ(data.m_Type, "LightmapData");
    ASSERT_EQ(data.m_Children.size(), 2u);
    EXPECT_EQ(data.m_Children.front().m_Type, "PPtr<Texture2D>");
}

TEST_F(LightmapSettingsTest, ReadingKeepsEveryStoredEntryPastTheAppendLimit)
{
    LightmapSettings* settings = NewSettings();
    // 300 empty entries are enough here, since only the count matters. The limit of 254 belongs to
    // AppendLightmaps; cutting the list on reading would lose stored data.
    settings->SetLightmaps(std::vector<LightmapData>(300));
    LightmapSettings* read = NewSettings();
    ReadObject(*read, WriteObject(*settings));
    read->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(read->GetLightmaps().size(), 300u);
    EXPECT_EQ(read->GetLightmapTextureIDCount(), 300);
}

TEST_F(LightmapSettingsTest, CastToTexture2DTakesOnlyTexture2D)
{
    Texture2D* texture = NewTexture();
    // A texture that is not a Texture2D. The cast must return null for it, just as it does for an
    // object that is no texture at all and for null.
    LowerResBlitTexture* other = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    EXPECT_EQ(CastToTexture2D(texture), texture);
    EXPECT_EQ(CastToTexture2D(other), nullptr);
    EXPECT_EQ(CastToTexture2D(NewSettings()), nullptr);
    EXPECT_EQ(CastToTexture2D(nullptr), nullptr);
}

TEST_F(LightmapSettingsTest, LevelLoadingAppendsThroughTheInstalledService)
{
    InstallTextureRuntime();
    LightmapSettingsService* service = GetLightmapSettingsService();
    ASSERT_NE(service, nullptr);
    LightmapSettings* current = NewSettings();
    current->SetLightmaps(Entries(3));
    // Puts the object in the manager slot that both GetLightmapSettings and the service read, so
    // the two must return the same pointer.
    SetManagerByIndex(kLightmapSettingsSlot, current);
    EXPECT_EQ(GetLightmapSettings(), current);
    EXPECT_EQ(service->GetCurrentSettings(), current);

    LightmapSettings* loaded = NewSettings();
    loaded->SetLightmaps(Entries(2));
    loaded->SetLightmapsMode(kLightmapsModeSingle);
    EXPECT_EQ(service->GetLightmapsMode(*loaded), kLightmapsModeSingle);
    EXPECT_EQ(service->GetLightmapCount(*loaded), 2);
    // Neither object has gone through FinishLoad here, so the append itself has to build the table
    // for all five entries. Index 4 is the second loaded lightmap, after the three current ones.
    service->AppendLightmaps(*current, *loaded);
    EXPECT_EQ(current->GetLightmaps().size(), 5u);
    EXPECT_EQ(current->GetLightmapTextureIDs(4).lightmap, m_Textures[4]->GetTextureID());
    RemoveTextureRuntime();
    EXPECT_EQ(GetLightmapSettingsService(), nullptr);
}
