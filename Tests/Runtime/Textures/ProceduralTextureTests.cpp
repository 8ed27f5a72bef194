#include <algorithm>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
class ProceduralTextureTest : public SubstanceTest
{
protected:
    static void Upload(ProceduralTexture& texture, int width, int height, int mipCount)
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 8, 0x11);
        GeneratedImage image{pixels.data(), uint16_t(width), uint16_t(height), uint8_t(mipCount)};
        texture.UploadGeneratedImage(image);
    }
};
}  // namespace

TEST_F(ProceduralTextureTest, WithoutABakedImageTheBluePlaceholderGoesUp)
{
    Device().uploads.clear();
    ProceduralTexture* texture = NewOutput(7);
    ASSERT_EQ(Device().uploads.size(), 1u);
    const CapturedUpload& upload = Device().uploads[0];
    EXPECT_EQ(upload.bytes, (std::vector<uint8_t>{0xff, 0x00, 0x00, 0xff}));
    EXPECT_EQ(upload.format, int(kTexFormatARGB32));
    EXPECT_EQ(upload.width, 1);
    EXPECT_EQ(upload.height, 1);
    EXPECT_EQ(upload.mipCount, 1);
    EXPECT_EQ(upload.flags, uint32_t(kUploadTextureFullUpload));
    EXPECT_EQ(texture->GetUploadState(), kProceduralUploadPlaceholder);
    EXPECT_EQ(texture->GetDataWidth(), 0) << "the placeholder leaves the uploaded shape";
}

TEST_F(ProceduralTextureTest, GeneratedImagesRefillStorageOfTheSameShape)
{
    ProceduralTexture* texture = NewOutput(7);
    struct Step
    {
        int width, height, mips;
        uint32_t flags;
        size_t deletes;
        int levels;
    };
    const Step steps[] = {
        {256, 64, 0, kUploadTextureFullUpload, 1, 9},  // replaces the placeholder; 0 is the full chain
        {256, 64, 9, 0, 0, 9},                         // same shape: the storage is refilled
        {128, 64, 0, kUploadTextureFullUpload, 1, 8},  // another width: delete, then new storage
    };
    for (const Step& step : steps)
    {
        Device().uploads.clear();
        Device().ClearLog();
        Upload(*texture, step.width, step.height, step.mips);
        ASSERT_EQ(Device().uploads.size(), 1u);
        EXPECT_EQ(Device().uploads[0].flags, step.flags) << step.width;
        EXPECT_EQ(Device().uploads[0].mipCount, step.levels) << step.width;
        EXPECT_EQ(Device().CallsNamed("DeleteTexture").size(), step.deletes) << step.width;
        EXPECT_EQ(Device().uploads[0].dataSize, size_t(CalculateMipMapOffset(step.width, step.height, kTexFormatRGBA32, step.levels)));
        EXPECT_EQ(texture->CountMipmaps(), step.levels);
        EXPECT_EQ(texture->GetUploadState(), kProceduralUploadGenerated);
    }
}

TEST_F(ProceduralTextureTest, ReadingFixesTheFormatChoiceAndTheOldNormalMapUsage)
{
    struct Case
    {
        int32_t stored;
        int32_t choice;
        int format;
    };
    const Case cases[] = {{0, 0, kTexFormatPVRTC_RGBA4}, {1, 1, kTexFormatRGBA32}, {2, 0, kTexFormatPVRTC_RGBA4},
                          {-1, 0, kTexFormatPVRTC_RGBA4}};
    for (const Case& c : cases)
    {
        ProceduralTexture* written = NewOutput(7);
        written->SetLightmapFormat(3);
        dynamic_array<uint8_t> bytes;
        {
            MemoryCacheWriter cacher(bytes);
            BinaryWriteTransfer transfer(0);
            transfer.GetCachedWriter().InitWrite(cacher);
            written->TransferWrite(transfer);
            transfer.GetCachedWriter().CompleteWriting();
        }
        // "Format" follows the identifier (7, 7), the type and the alpha source.
        const uint8_t uid[8] = {7, 0, 0, 0, 7, 0, 0, 0};
        const auto found = std::search(bytes.begin(), bytes.end(), uid, uid + 8);
        ASSERT_NE(found, bytes.end());
        const size_t at = size_t(found - bytes.begin()) + 16;
        ASSERT_EQ(bytes[at], 1) << "the written choice";
        for (int b = 0; b < 4; ++b)
            bytes[at + size_t(b)] = uint8_t(uint32_t(c.stored) >> (8 * b));
        ProceduralTexture* read = NewOutput(1);
        {
            MemoryCacheReader cacher(bytes);
            BinaryReadTransfer transfer(0);
            transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
            read->TransferRead(transfer);
            transfer.GetCachedReader().End();
        }
        read->FinishLoadThreaded();
        EXPECT_EQ(read->GetFormatChoice(), c.choice) << c.stored;
        EXPECT_EQ(read->GetTextureFormat(), c.format) << c.stored;
        EXPECT_EQ(read->GetLightmapFormat(), 4) << c.stored;
        EXPECT_EQ(read->GetOutputUid(), written->GetOutputUid());
    }
}

TEST_F(ProceduralTextureTest, KeptImagesBecomeTheBakedDataOfThirtyTwoBitOutputs)
{
    ProceduralTexture* texture = NewOutput(7);
    ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {texture}, WoodInputs(), kSubstanceKeepImages);
    ASSERT_EQ(texture->GetMaterial(), material);
    std::vector<uint8_t> pixels(procTexImageByteCount(kProcTexFormatRGBA8, 4, 2, 0));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    GeneratedImage image{pixels.data(), 4, 2, 0};
    texture->UploadGeneratedImage(image);
    EXPECT_EQ(image.mipCount, 3) << "the image records the computed chain";
    EXPECT_EQ(texture->GetBakedData(), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 32));
    EXPECT_EQ(texture->GetBakedParameters().mipLevels, 3);
}
