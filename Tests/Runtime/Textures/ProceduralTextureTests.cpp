/*
 * Tests how procedural textures upload, load and hand their images to materials, on a device that
 * records each upload instead of drawing. Most tests make an output, clear the record, trigger one
 * upload and then compare its bytes, shape and flags with the texture's upload state. The
 * serialization test patches written bytes by hand and reads them into a second object. The file
 * test at the end registers the texture class itself and follows one object through load, unload
 * and repeated uploads, where each step starts from the state the last one left.
 */
#include <algorithm>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
class ProceduralTextureTest : public SubstanceTest
{
protected:
    // Eight bytes per pixel are enough for RGBA32 with a full mip chain: each level is at most
    // half the one before, so the chain stays under twice level 0. For 256 x 64 the nine levels
    // need 87388 bytes and the buffer has 131072. A mipCount of 0 asks for the full chain.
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
    // Creating the output is itself what uploads the placeholder, so the record has to be emptied
    // before NewOutput and not after it.
    Device().uploads.clear();
    ProceduralTexture* texture = NewOutput(7);
    ASSERT_EQ(Device().uploads.size(), 1u);
    const CapturedUpload& upload = Device().uploads[0];
    // ARGB32 stores alpha first, so these four bytes are alpha 255, red 0, green 0, blue 255: one
    // opaque blue texel.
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
    // The order matters, because each step meets the storage left by the one before. The chain
    // length is one more than the number of halvings of the longer side: 256 gives 9 levels and
    // 128 gives 8. The second step passes 9 where the first passed 0, so the shapes must be
    // compared after 0 has been expanded.
    const Step steps[] = {
        {256, 64, 0, kUploadTextureFullUpload, 1, 9},  // replaces the placeholder; 0 is the full chain
        {256, 64, 9, 0, 0, 9},                         // same shape: the storage is refilled
        {128, 64, 0, kUploadTextureFullUpload, 1, 8},  // another width: delete, then new storage
    };
    for (const Step& step : steps)
    {
        // Both records are emptied for each step, so the counts below belong to this upload alone.
        Device().uploads.clear();
        Device().ClearLog();
        Upload(*texture, step.width, step.height, step.mips);
        ASSERT_EQ(Device().uploads.size(), 1u);
        EXPECT_EQ(Device().uploads[0].flags, step.flags) << step.width;
        EXPECT_EQ(Device().uploads[0].mipCount, step.levels) << step.width;
        EXPECT_EQ(Device().CallsNamed("DeleteTexture").size(), step.deletes) << step.width;
        // The upload has to cover all levels, not just level 0, so the size is taken as the offset
        // just past the last level.
        EXPECT_EQ(Device().uploads[0].dataSize, size_t(CalculateMipMapOffset(step.width, step.height, kTexFormatRGBA32, step.levels)));
        EXPECT_EQ(texture->CountMipmaps(), step.levels);
        EXPECT_EQ(texture->GetUploadState(), kProceduralUploadGenerated);
    }
}

TEST_F(ProceduralTextureTest, ReadingFixesTheFormatChoiceAndTheOldNormalMapUsage)
{
    struct Case
    {
        // The raw 32-bit value patched into the stream, including values the setter was never
        // asked to write.
        int32_t stored;
        int32_t choice;
        int format;
    };
    // Of the stored values tried, 1 alone keeps its meaning; 2 and -1 lie outside the two choices
    // and come back as 0, which selects the compressed format.
    const Case cases[] = {{0, 0, kTexFormatPVRTC_RGBA4}, {1, 1, kTexFormatRGBA32}, {2, 0, kTexFormatPVRTC_RGBA4},
                          {-1, 0, kTexFormatPVRTC_RGBA4}};
    for (const Case& c : cases)
    {
        ProceduralTexture* written = NewOutput(7);
        // Written as 3 and expected back as 4, so loading has to translate the stored usage.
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
        // Searching for the identifier avoids counting the bytes of the fields written before it.
        // From its start the offset is 8 bytes of identifier, 4 of type and 4 of alpha source,
        // which makes 16.
        const auto found = std::search(bytes.begin(), bytes.end(), uid, uid + 8);
        ASSERT_NE(found, bytes.end());
        const size_t at = size_t(found - bytes.begin()) + 16;
        // Guards the offset: if the layout changes, this stops the test before it overwrites some
        // other field.
        ASSERT_EQ(bytes[at], 1) << "the written choice";
        // Stores the value low byte first. The cast to unsigned keeps the shift well defined for
        // -1, which becomes four 0xff bytes.
        for (int b = 0; b < 4; ++b)
            bytes[at + size_t(b)] = uint8_t(uint32_t(c.stored) >> (8 * b));
        // Made with another identifier than the written texture, so the last check shows that the
        // identifier really came from the bytes.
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
    // Keeping images is a flag of the material, so the texture must belong to this material before
    // its image is uploaded.
    ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {texture}, WoodInputs(), kSubstanceKeepImages);
    ASSERT_EQ(texture->GetMaterial(), material);
    // With a mip count of 0 the buffer has room for the whole chain of a 4 x 2 image: 32, 8 and 4
    // bytes for its three levels.
    std::vector<uint8_t> pixels(procTexImageByteCount(kProcTexFormatRGBA8, 4, 2, 0));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    GeneratedImage image{pixels.data(), 4, 2, 0};
    texture->UploadGeneratedImage(image);
    // The upload takes the image by reference and replaces the 0 with the chain length it worked
    // out.
    EXPECT_EQ(image.mipCount, 3) << "the image records the computed chain";
    // Level 0 alone is kept, 4 * 2 * 4 = 32 bytes, while the parameters still record three levels.
    // The rising byte values would show a copy taken from the wrong offset.
    EXPECT_EQ(texture->GetBakedData(), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 32));
    EXPECT_EQ(texture->GetBakedParameters().mipLevels, 3);
}

TEST_F(ProceduralTextureTest, ACopysFirstImageTakesItsSourcesPlaceInTheMaterialsSlots)
{
    ProceduralTexture* source = NewOutput(7);
    ProceduralTexture* other = NewOutput(8);
    ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {source});
    auto* shader = static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    shader->Reset();
    shader->FinishLoad(kFinishLoadCreatedFromCode);
    m_Objects.push_back(shader->GetInstanceId());
    // Two slots will show the source and one another texture, so the test can tell a rebinding of
    // every matching slot from a rebinding of just the first, or of all three.
    shader->SetScript(
        "Shader \"Test/ThreeSlots\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} _Detail (\"Detail\", 2D) = "
        "\"white\" {} _Mask (\"Mask\", 2D) = \"white\" {} } SubShader { Pass { SetTexture [_MainTex] { combine "
        "texture } } } }");
    material->SetShader(shader);
    const FastPropertyName base("_MainTex"), detail("_Detail"), mask("_Mask");
    material->SetTexture(base, source);
    material->SetTexture(detail, other);
    material->SetTexture(mask, source);
    // Reads what the built property sheet shows for a slot. An unbuilt sheet or a missing entry
    // gives an empty id, which is why the assertion below first proves that the source is really
    // there.
    const auto slot = [&](FastPropertyName name) {
        const Pennaform::PropertySheet* sheet = material->GetPropertiesIfBuilt();
        const Pennaform::TexEnv* env = sheet != nullptr ? sheet->GetTexEnv(name) : nullptr;
        return env != nullptr ? env->GetAssignedTextureID() : TextureID();
    };
    ASSERT_EQ(slot(base), source->GetTextureID());

    ProceduralTexture* copy = ProceduralTexture::CreateCopy(*source, material);
    ASSERT_NE(copy, nullptr);
    m_Objects.push_back(copy->GetInstanceId());
    EXPECT_TRUE(copy->GetStateFlags() & kProceduralTextureSlotsShowSource);
    EXPECT_EQ(slot(base), source->GetTextureID()) << "the slots show the source until the copy has an image";

    Upload(*copy, 4, 4, 1);
    EXPECT_EQ(slot(base), copy->GetTextureID());
    EXPECT_EQ(slot(mask), copy->GetTextureID()) << "every slot that showed the source";
    EXPECT_EQ(slot(detail), other->GetTextureID()) << "other textures stay";
    // The sheet holds a texture id and the saved record an instance id, so the two are rebound
    // separately and each needs its own check.
    EXPECT_EQ(material->GetSavedTexEnvs().at(base).texture.instanceId, copy->GetInstanceId())
        << "the material's own record too";
    EXPECT_FALSE(copy->GetStateFlags() & kProceduralTextureSlotsShowSource);

    // Only the first image rebinds: a slot given the source again keeps it.
    material->SetTexture(base, source);
    Upload(*copy, 4, 4, 1);
    EXPECT_EQ(slot(base), source->GetTextureID());
}

namespace
{
// The player registers no procedural class; these tests register the
// texture's, so that it can be read from a file.
class ProceduralTextureFileTest : public ProceduralTextureTest
{
protected:
    // The class has to be registered after the base SetUp has started the object model, and
    // InitializeAllClasses has to run afterwards to take it in.
    void SetUp() override
    {
        ProceduralTextureTest::SetUp();
        RegisterClass(ProceduralTexture::kClassId, Texture::kClassId, ProceduralTexture::kClassName,
                      int(sizeof(ProceduralTexture)), &ProduceObject<ProceduralTexture>, false);
        InitializeAllClasses();
    }
    // Returns null both when the object is missing and when it has another class, so the cast is
    // made on a matching class id and the caller needs just one check.
    ProceduralTexture* LoadTexture()
    {
        Object* object = Load("procedural.assets", 1);
        return object != nullptr && object->GetClassIdVirtual() == ProceduralTexture::kClassId
                   ? static_cast<ProceduralTexture*>(object)
                   : nullptr;
    }
};
}  // namespace

TEST_F(ProceduralTextureFileTest, AfterABakedUploadUploadingAgainReadsTheImageFromItsFile)
{
    // Exactly one 2 x 2 level of RGBA32: 2 * 2 * 4 = 16 bytes, each different.
    std::vector<uint8_t> baked(16);
    for (size_t i = 0; i < baked.size(); ++i)
        baked[i] = uint8_t(0x30 + i);
    ProceduralTexture* written = NewOutput(7);
    written->GetBakedParameters() = TextureParameters{2, 2, 1, kTexFormatRGBA32};
    written->GetBakedData() = baked;
    // The alpha source serves as a probe. The file holds 2, and the test later sets 5 in memory:
    // finding 2 again means the object was read, finding 5 means it was not.
    written->SetAlphaSource(2);
    WriteFile("procedural.assets", {written});

    // Cleared after writing, so the placeholder that NewOutput uploaded is not counted as part of
    // loading.
    Device().uploads.clear();
    ProceduralTexture* texture = LoadTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Device().uploads.size(), 1u) << "loading uploads the baked image";
    EXPECT_EQ(Device().uploads[0].bytes, baked);
    EXPECT_EQ(texture->GetUploadState(), kProceduralUploadBaked);
    EXPECT_TRUE(texture->GetBakedData().empty()) << "dropped after the upload";

    // Unloaded, then uploaded: the object is read again (the changed field
    // takes the file's value) and its woken form uploads the image.
    texture->SetAlphaSource(5);
    texture->UnloadFromGfxDevice(false);
    Device().uploads.clear();
    texture->UploadToGfxDevice();
    EXPECT_EQ(texture->GetAlphaSource(), 2) << "read again from the file";
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].bytes, baked);
    EXPECT_EQ(Device().uploads[0].width, 2);
    EXPECT_EQ(texture->GetUploadState(), kProceduralUploadBaked);
    EXPECT_TRUE(texture->GetBakedData().empty());

    // Still uploaded: the re-read object keeps its image in memory and does
    // not upload; the next upload takes that image without reading.
    texture->SetAlphaSource(5);
    Device().uploads.clear();
    // The baked data was dropped after the last upload, so this call has to go back to the file
    // even though the texture is still on the device.
    texture->UploadToGfxDevice();
    EXPECT_EQ(texture->GetAlphaSource(), 2);
    EXPECT_TRUE(Device().uploads.empty());
    EXPECT_EQ(texture->GetBakedData(), baked);
    texture->SetAlphaSource(5);
    // The baked bytes are in memory from the previous call, so the probe keeps its 5 and the
    // upload happens at once.
    texture->UploadToGfxDevice();
    EXPECT_EQ(texture->GetAlphaSource(), 5) << "not read this time";
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].bytes, baked);

    // Without a baked image there is nothing to upload or read.
    texture->GetBakedParameters().width = 0;
    Device().uploads.clear();
    texture->UploadToGfxDevice();
    EXPECT_TRUE(Device().uploads.empty());
    EXPECT_EQ(texture->GetAlphaSource(), 5);
}
