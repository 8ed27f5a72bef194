// Cube maps and volume textures on the recording device over the Null
// device: their initialization rules and messages, what reaches the device
// at upload, and the reading checks that keep damaged files from being
// read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/RenderTextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using CubemapTest = RenderTextureTest;
using Texture3DTest = RenderTextureTest;

// The writer works through a cache, so bytes is complete only after CompleteWriting, which must
// therefore come before the return.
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

// The reader is told the exact size of bytes, which is what lets it notice a count that runs past
// the end.
void ReadObject(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

// Overwrites four bytes in the host's byte order. memcpy is used because the offset need not be
// aligned. The caller must keep at + 4 within the array; the same holds for Get32.
void Put32(dynamic_array<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

int32_t Get32(const dynamic_array<uint8_t>& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
}  // namespace

// --- Cubemap ---------------------------------------------------------------------------

TEST_F(CubemapTest, InitChecksThePowerOfTwoBeforeTheSquare)
{
    struct Case
    {
        int width;
        int height;
        const char* message;
    };
    // 256 x 128 passes the power-of-two rule and fails only as not square. 100 x 64 breaks both
    // rules, and its message shows which one is tested first. Zero does not count as a power of
    // two.
    const Case cases[] = {
        {256, 128, kCubemapFacesMustBeSquare},
        {100, 100, kTextureNonPowerOfTwo},
        {100, 64, kTextureNonPowerOfTwo},
        {0, 0, kTextureNonPowerOfTwo},
        {64, 64, nullptr},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Cubemap* cube = New<Cubemap>();
        LogCapture log;
        EXPECT_EQ(cube->InitCubemap(c.width, c.height, kTexFormatRGBA32, 0), c.message == nullptr);
        if (c.message != nullptr)
        {
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.message);
            EXPECT_EQ(cube->GetImageCount(), 0);
        }
        else
        {
            EXPECT_EQ(cube->GetImageCount(), 6);
            // The size is that of one face, 16384 bytes, not of all six.
            EXPECT_EQ(cube->GetCompleteImageSize(), 64 * 64 * 4);
        }
    }
}

TEST_F(CubemapTest, UploadSendsSixFacesEveryLevelAndClamps)
{
    CapturingGfxDevice& device = Start();
    // A limit that the cube must ignore: 32, 16, 8, 4, 2 and 1 are six levels, and all six are
    // expected below.
    Texture::SetMasterTextureLimit(2, false);
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitCubemap(32, 32, kTexFormatRGBA32, kTextureCreateMipMaps));
    // Repeat is put into the settings so that the upload has something to change; the wrap mode
    // must read clamp afterwards.
    cube->GetSettingsForWrite().m_WrapMode = kTexWrapRepeat;
    device.ClearLog();
    cube->UploadTexture(false);
    ASSERT_EQ(device.CountCalls("UploadTextureCube"), 1);
    // The lambda returns a copy, and binding it to a const reference keeps that copy alive to the
    // end of the test. The empty call is a fallback that is not reached, as the assertion above
    // guarantees a match.
    const GfxCall& call = [&] {
        for (const GfxCall& entry : device.GetLog())
            if (entry.name == "UploadTextureCube")
                return entry;
        return GfxCall{};
    }();
    // (texture, bytes per face, face size, format, mip count, flags, colour space)
    const int faceBytes = int(CalculateImageMipMapSize(32, 32, kTexFormatRGBA32));
    EXPECT_EQ(call.args[1], std::to_string(faceBytes));
    EXPECT_EQ(call.args[2], "32");
    EXPECT_EQ(call.args[4], "6");  // every level despite the master limit
    EXPECT_EQ(call.args[5], "1");  // first upload: full
    EXPECT_EQ(cube->GetWrapMode(), kTexWrapClamp);
    EXPECT_EQ(device.CallsNamed("SetTextureParams").size(), 1u);
    EXPECT_EQ(cube->GetDimension(), kTexDimCube);
    EXPECT_EQ(device.CountCalls("UploadTexture2D"), 0);
}

TEST_F(CubemapTest, StorageThatIsNotSixSquareFacesUploadsNothing)
{
    CapturingGfxDevice& device = Start();
    struct Case
    {
        const char* name;
        int width;
        int height;
        int images;
    };
    const Case cases[] = {{"five faces", 16, 16, 5}, {"not square", 16, 8, 6}, {"one face", 16, 16, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Cubemap* cube = New<Cubemap>();
        // InitTexture takes shapes that are no valid cube, so UploadTexture has to check the shape
        // itself. A refusal must leave one message, no device call and an object that is not
        // marked as uploaded.
        ASSERT_TRUE(cube->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.images));
        device.ClearLog();
        LogCapture log;
        cube->UploadTexture(true);
        EXPECT_EQ(log.Count(kCubemapUploadBadShape), 1);
        EXPECT_EQ(device.CountCalls("UploadTextureCube"), 0);
        EXPECT_FALSE(cube->IsUploaded());
    }
}

TEST_F(CubemapTest, NonReadableCubeDropsItsPixelsAfterUpload)
{
    Start();
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitCubemap(8, 8, kTexFormatRGBA32, 0));
    // A cube that is not readable gives up its memory copy once the device has the pixels. The
    // uploaded state must survive this, while pointer and size both read as empty.
    cube->SetIsReadable(false);
    cube->UploadTexture(false);
    EXPECT_EQ(cube->GetImageData(), nullptr);
    EXPECT_EQ(cube->GetCompleteImageSize(), 0);
    EXPECT_TRUE(cube->IsUploaded());
}

TEST_F(CubemapTest, MipRebuildWorksPerFace)
{
    Start();
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitCubemap(2, 2, kTexFormatAlpha8, kTextureCreateMipMaps));
    uint8_t* data = cube->GetImageDataForWrite();
    // Faces lie one after another, each with its own chain, so face f starts at f * 5 and its
    // second level is the single byte at f * 5 + 4.
    const int faceBytes = cube->GetCompleteImageSize();  // 4 + 1
    ASSERT_EQ(faceBytes, 5);
    // Each face is one flat value, 0 to 200 in steps of 40, so its mean is the same value. A
    // rebuild that mixed neighbouring faces would give another.
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 4; ++i)
            data[face * faceBytes + i] = uint8_t(face * 40);
    cube->RebuildMipMap();
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(data[face * faceBytes + 4], uint8_t(face * 40)) << "face " << face;

    // The two refusals: a compressed format and a face count other than six, each with its own
    // message.
    Cubemap* compressed = New<Cubemap>();
    ASSERT_TRUE(compressed->InitCubemap(8, 8, kTexFormatDXT1, kTextureCreateMipMaps));
    LogCapture log;
    compressed->RebuildMipMap();
    EXPECT_EQ(log.Count(kTextureRebuildCompressedMips), 1);
    Cubemap* five = New<Cubemap>();
    ASSERT_TRUE(five->InitTexture(4, 4, kTexFormatAlpha8, kTextureCreateMipMaps, 5));
    five->RebuildMipMap();
    EXPECT_EQ(log.Count(kCubemapMustHaveSixFaces), 1);
}

TEST_F(CubemapTest, SerializedFormKeepsFacesAndSourceList)
{
    Start();
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitCubemap(4, 4, kTexFormatRGBA32, 0));
    // Six faces of 64 bytes, 384 in all; i * 3 wraps at 256, but neighbours still differ.
    for (int i = 0; i < cube->GetCompleteImageSize() * 6; ++i)
        cube->GetImageDataForWrite()[i] = uint8_t(i * 3);
    const dynamic_array<uint8_t> bytes = WriteObject(*cube);
    // The list closes the form: a count of 6, then six (file id, path id) pairs.
    ASSERT_GE(bytes.size(), 52u);
    // 4 bytes for the count and 6 * 8 for the pairs make 52.
    EXPECT_EQ(Get32(bytes, bytes.size() - 52), 6);
    Cubemap* copy = New<Cubemap>();
    ReadObject(*copy, bytes);
    ASSERT_NE(copy->GetImageData(), nullptr);
    EXPECT_EQ(copy->GetSourceTextures().size(), 6u);
    EXPECT_EQ(std::memcmp(copy->GetImageData(), cube->GetImageData(), size_t(cube->GetCompleteImageSize()) * 6), 0);
}

TEST_F(CubemapTest, ReadingRefusesAnythingButSixSquarePowerOfTwoFaces)
{
    Start();
    struct Case
    {
        const char* name;
        int width;
        int height;
        int images;
    };
    const Case cases[] = {
        {"five faces", 4, 4, 5}, {"seven faces", 4, 4, 7}, {"not square", 8, 4, 6}, {"not a power of two", 6, 6, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A plain texture of the shape, read as a cube map: the bytes match
        // what a cube of that shape would store.
        Cubemap* made = New<Cubemap>();
        ASSERT_TRUE(made->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.images));
        const dynamic_array<uint8_t> bytes = WriteObject(*made);
        Cubemap* read = New<Cubemap>();
        LogCapture log;
        ReadObject(*read, bytes);
        // One message and nothing left behind: a refused read must not keep pixels or an image
        // count taken from the bytes.
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_TRUE(log.Contains("is damaged"));
        EXPECT_EQ(read->GetImageData(), nullptr);
        EXPECT_EQ(read->GetImageCount(), 0);
        // Finishing the load after a refused read must cope with an empty cube and not upload it.
        read->FinishLoad(kFinishLoadLoaded);
        EXPECT_FALSE(read->IsUploaded());
    }
}

// --- Texture3D -------------------------------------------------------------------------

TEST_F(Texture3DTest, InitRulesInTheirOrder)
{
    struct Case
    {
        int width;
        int height;
        int depth;
        TextureFormat format;
        const char* message;
    };
    // 1024 is still accepted as a side. 2048 is a power of two, so it can fail only on the range.
    // A width of 3 with DXT1 breaks two rules, and a depth of 0 counts as no power of two.
    const Case cases[] = {
        {1024, 1024, 1, kTexFormatARGB32, nullptr},
        {2048, 1, 1, kTexFormatARGB32, kTexture3DOutOfRange},
        {1, 1, 2048, kTexFormatAlpha8, kTexture3DOutOfRange},
        {4, 4, 4, kTexFormatDXT1, kTexture3DInvalidFormat},
        {4, 4, 4, kTexFormatAlpha16, nullptr},
        {4, 4, 4, kTexFormatRGBA4444, kTexture3DInvalidFormat},
        {4, 4, 4, TextureFormat(0), kTexture3DInvalidFormat},
        {3, 4, 4, kTexFormatDXT1, kTexture3DNonPowerOfTwo},  // the size is checked first
        {4, 4, 0, kTexFormatAlpha8, kTexture3DNonPowerOfTwo},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth) +
                     " format " + std::to_string(c.format));
        Texture3D* volume = New<Texture3D>();
        LogCapture log;
        EXPECT_EQ(volume->Init(c.width, c.height, c.depth, c.format, false), c.message == nullptr);
        if (c.message != nullptr)
        {
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.message);
            EXPECT_EQ(volume->GetImageData(), nullptr);
        }
        // Freed before the next case; the first one alone holds 4 MB.
        DestroySingleObject(volume);
    }
}

TEST_F(Texture3DTest, MipChainSizes)
{
    struct Case
    {
        int width;
        int height;
        int depth;
        TextureFormat format;
        bool mips;
        int levels;
        uint32_t bytes;
    };
    // Every level halves each side but not below 1, so the longest side sets the level count. 8 x
    // 2 x 1 gives 16, 4, 2 and 1 pixels; 2 x 2 x 8 gives 32, 4, 2 and 1.
    const Case cases[] = {
        {4, 4, 4, kTexFormatAlpha8, true, 3, 64 + 8 + 1},
        {4, 4, 4, kTexFormatAlpha8, false, 1, 64},
        {8, 2, 1, kTexFormatARGB32, true, 4, 4 * (16 + 4 + 2 + 1)},
        {2, 2, 8, kTexFormatAlpha16, true, 4, 2 * (32 + 4 + 2 + 1)},
    };
    Start();
    for (const Case& c : cases)
    {
        Texture3D* volume = New<Texture3D>();
        ASSERT_TRUE(volume->Init(c.width, c.height, c.depth, c.format, c.mips));
        EXPECT_EQ(volume->CountMipmaps(), c.levels);
        EXPECT_EQ(volume->GetDataSize(), c.bytes);
        EXPECT_EQ(volume->GetMemorySize(), int(c.bytes));
        // Filled with 0xCD, with one pixel to spare.
        EXPECT_EQ(volume->GetImageData()[c.bytes - 1], 0xCD);
        EXPECT_FLOAT_EQ(volume->GetTexelSizeX(), 1.0f / float(c.width));
    }
}

TEST_F(Texture3DTest, UploadsOnlyWhereTheDeviceTakesVolumes)
{
    {
        CapturingGfxDevice& device = Start([](GraphicsCaps& c) { c.has3DTexture = true; });
        Texture3D* volume = New<Texture3D>();
        ASSERT_TRUE(volume->Init(4, 4, 4, kTexFormatAlpha8, true));
        device.ClearLog();
        volume->Apply(false);
        ASSERT_EQ(device.CountCalls("UploadTexture3D"), 1);
        EXPECT_TRUE(volume->IsUploaded());
        volume->UnloadFromGfxDevice(false);
        EXPECT_EQ(device.CountCalls("DeleteTexture"), 1);
        EXPECT_FALSE(volume->IsUploaded());
        // Called by hand so that the second Start can set up a device without volumes. The test
        // framework calls it again at the end of the test.
        TearDown();
    }
    CapturingGfxDevice& device = Start();
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Init(4, 4, 4, kTexFormatAlpha8, false));
    device.ClearLog();
    // None of these three calls may reach a device without volumes, and the unload must not delete
    // a texture that was never uploaded.
    volume->Apply(false);
    volume->UploadToGfxDevice();
    volume->UnloadFromGfxDevice(true);
    EXPECT_EQ(device.CountCalls("UploadTexture3D"), 0);
    EXPECT_EQ(device.CountCalls("DeleteTexture"), 0);
    EXPECT_FALSE(volume->IsUploaded());
    EXPECT_NE(volume->GetImageData(), nullptr);  // a volume keeps its pixels
}

TEST_F(Texture3DTest, ApplyRebuildsTheMipChain)
{
    Start();
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Init(2, 2, 2, kTexFormatAlpha8, true));
    // These 8 bytes are level 0. Byte 8 is the only pixel of level 1 and held the initial 0xCD,
    // which is 205, so reading 200 there proves the rebuild.
    std::memset(volume->GetImageDataForWrite(), 200, 8);
    volume->Apply(true);
    EXPECT_EQ(volume->GetImageData()[8], 200);
}

TEST_F(Texture3DTest, ExtractImageScalesTheFirstSlice)
{
    Start();
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Init(2, 2, 2, kTexFormatAlpha8, false));
    uint8_t* data = volume->GetImageDataForWrite();
    // The two slices differ, so filtering across depth would show: the mean of 90 and 10 is 50.
    for (int i = 0; i < 4; ++i)
        data[i] = 90;  // slice 0
    for (int i = 4; i < 8; ++i)
        data[i] = 10;
    uint8_t out[4] = {};
    ASSERT_TRUE(volume->ExtractImage(ImageDescriptor(2, 2, 2, kTexFormatAlpha8, out), 0));
    for (uint8_t value : out)
        EXPECT_EQ(value, 90);
    // A volume that was never initialized has no pixels to extract, so the call fails.
    Texture3D* empty = New<Texture3D>();
    EXPECT_FALSE(empty->ExtractImage(ImageDescriptor(2, 2, 2, kTexFormatAlpha8, out), 0));
}

TEST_F(Texture3DTest, SerializedRoundTrip)
{
    Start();
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Init(4, 2, 2, kTexFormatRGB24, true));
    // 4 x 2 x 2 has a chain of 16 + 2 + 1 pixels, so 57 bytes, and each gets a value of its own.
    for (uint32_t i = 0; i < volume->GetDataSize(); ++i)
        volume->GetImageDataForWrite()[i] = uint8_t(i);
    const dynamic_array<uint8_t> bytes = WriteObject(*volume);
    Texture3D* copy = New<Texture3D>();
    ReadObject(*copy, bytes);
    ASSERT_NE(copy->GetImageData(), nullptr);
    EXPECT_EQ(copy->GetDepth(), 2);
    EXPECT_EQ(copy->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_TRUE(copy->HasMipMap());
    // The sizes must agree before memcmp runs over the copy, or it could read past the end.
    ASSERT_EQ(copy->GetDataSize(), volume->GetDataSize());
    EXPECT_EQ(std::memcmp(copy->GetImageData(), volume->GetImageData(), volume->GetDataSize()), 0);
}

TEST_F(Texture3DTest, ReadingRefusesDamagedVolumes)
{
    Start();
    Texture3D* volume = New<Texture3D>();
    ASSERT_TRUE(volume->Init(4, 4, 4, kTexFormatAlpha8, false));
    // A valid form first; each case then copies it and damages a single field, so a refusal can
    // only come from that field.
    const dynamic_array<uint8_t> good = WriteObject(*volume);
    // Empty name: width 4, height 8, depth 12, format 16, mip flag 20,
    // data size 24, settings 28..43, byte count 44, bytes from 48.
    struct Case
    {
        const char* name;
        size_t at;
        int32_t value;
    };
    // The chain of 4 x 4 x 4 is 64 bytes, so 63 is one too few. With the mip flag set the chain
    // needs 64 + 8 + 1 = 73, and the form still brings 64.
    const Case cases[] = {
        {"width not a power of two", 4, 6},
        {"side past the limit", 8, 2048},
        {"negative depth", 12, -4},
        {"compressed format", 16, kTexFormatDXT1},
        {"format past the table", 16, 1 << 24},
        {"RGBA4444", 16, kTexFormatRGBA4444},
        {"fewer bytes than the chain", 44, 63},
        {"more bytes than the file", 44, 1 << 30},
        {"mip chain without its bytes", 20, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<uint8_t> bytes = good;
        Put32(bytes, c.at, c.value);
        Texture3D* read = New<Texture3D>();
        LogCapture log;
        ReadObject(*read, bytes);
        EXPECT_FALSE(log.Entries().empty());  // ours, or the reader's for a count past the end
        // A refused volume keeps neither pixels nor size, so finishing the load has nothing to
        // upload.
        EXPECT_EQ(read->GetImageData(), nullptr);
        EXPECT_EQ(read->GetDataSize(), 0u);
        read->FinishLoad(kFinishLoadLoaded);
        EXPECT_FALSE(read->IsUploaded());
    }
}
