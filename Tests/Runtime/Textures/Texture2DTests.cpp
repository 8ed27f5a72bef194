// Texture2D on the recording device over the Null device: sizes, the
// upload preparation (what pointer and what bytes reach the device), the
// life cycle with its reload from a writer-made file, the messages, the
// serialized form and the reading checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Texture2DTest = TextureTest;

// Returns the object's data alone, without the header of a serialized file, so offsets into the
// result count from the object's first field.
dynamic_array<uint8_t> WriteObject(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    // The transfer writes through a cache; the array is complete only after this call.
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

// The reader is told the array's length, so a shortened array ends the read early. Nothing is
// returned: callers judge a failed read by the object's state and the log.
void ReadObject(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

// Overwrites four bytes in place, in the machine's own byte order. The caller must keep at + 4
// within the array.
void Put32(dynamic_array<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Steps through the children from the first one. The index must be below their number, as nothing
// here checks it.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// Rows are taken as tightly packed. In an image 512 wide with 3 bytes per pixel, (400, 120) starts
// at byte (120 * 512 + 400) * 3 = 185520.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& image, int width, int bytesPerPixel, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel);
    return std::vector<uint8_t>(image.begin() + at, image.begin() + at + bytesPerPixel);
}
}  // namespace

// --- Sizes ---------------------------------------------------------------------------

TEST_F(Texture2DTest, GLDimensionRoundsToBlocksAndToPowersOfTwoWhereNeeded)
{
    struct Case
    {
        int support;
        int size;
        bool mips;
        TextureFormat format;
        int expected;
    };
    // Two roundings are at work. Without enough support the side goes to the next power of two, 30
    // to 32 and 100 to 128; with full support only block formats grow, DXT5 from 30 to 32 as a
    // multiple of its 4-pixel blocks.
    const Case cases[] = {
        {kNPOTRestricted, 30, true, kTexFormatDXT5, 32},   // mips need full support
        {kNPOTNone, 30, true, kTexFormatDXT5, 32},
        {kNPOTRestricted, 100, false, kTexFormatRGB24, 100},
        {kNPOTRestricted, 60, false, kTexFormatRGB24, 60},
        {kNPOTFull, 30, true, kTexFormatDXT5, 32},         // whole blocks
        {kNPOTFull, 30, true, kTexFormatRGB24, 30},
        {kNPOTNone, 100, false, kTexFormatRGB24, 128},
        {kNPOTFull, 30, false, kTexFormatASTC_RGB_6x6, 30},  // ASTC has no size alignment
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.support) + " " + std::to_string(c.size) + " " + std::to_string(c.format));
        GraphicsCaps caps;
        caps.npotTextureSupport = c.support;
        // GetGLDimension takes no caps, so it reads them from the installed device; each row
        // installs its own and removes it afterwards.
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        EXPECT_EQ(GetGLDimension(c.size, c.mips, c.format), c.expected);
        SetGfxDevice(nullptr);
    }
}

TEST_F(Texture2DTest, InitTextureChecksSidesAndFormatAndFillsNewData)
{
    Start();
    Texture2D* texture = NewTexture();
    {
        LogCapture log;
        // The limit is inclusive: 10000 passes and 10001 is refused below. One row of one-byte
        // pixels keeps the image small.
        EXPECT_TRUE(texture->InitTexture(10000, 1, kTexFormatAlpha8, 0, 1));
        EXPECT_TRUE(log.Entries().empty());
    }
    struct Case
    {
        int width;
        int height;
        TextureFormat format;
        const char* message;
    };
    const Case refused[] = {
        {10001, 4, kTexFormatRGBA32, kTextureOutOfRangeSize},
        {4, 10001, kTexFormatRGBA32, kTextureOutOfRangeSize},
        {-1, 4, kTexFormatRGBA32, kTextureOutOfRangeSize},
        {4, 4, TextureFormat(0), kTextureFormatInvalid},
        {4, 4, TextureFormat(20), kTextureFormatInvalid},
        {4, 4, TextureFormat(60), kTextureFormatInvalid},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.message);
        LogCapture log;
        EXPECT_FALSE(texture->InitTexture(c.width, c.height, c.format, 0, 1));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.message);
        // A refused call leaves the texture as it was, here with the 10000 x 1 image from the
        // start of the test.
        EXPECT_EQ(texture->GetDataWidth(), 10000);  // unchanged
    }

    // 3 x 2 RGB24: 18 bytes and one pixel of slack, all 0xCD. The slack read
    // stays inside the buffer (AddressSanitizer watches it).
    ASSERT_TRUE(texture->InitTexture(3, 2, kTexFormatRGB24, 0, 1));
    // The reported size is 3 * 2 * 3 = 18. The 3 bytes of slack after it are allocated and filled
    // but not counted.
    EXPECT_EQ(texture->GetCompleteImageSize(), 18);
    for (int i = 0; i < 18 + 3; ++i)
        ASSERT_EQ(texture->GetImageData()[i], 0xCD) << i;
    EXPECT_EQ(texture->GetDimension(), kTexDim2D);
    EXPECT_EQ(texture->GetImageCount(), 1);
}

// --- Upload preparation ----------------------------------------------------------------

TEST_F(Texture2DTest, AFittingImageGoesToTheDeviceAsItsOwnBuffer)
{
    struct Case
    {
        const char* name;
        int support;
        int width;
        int height;
        TextureFormat format;
    };
    // Three ways to fit: the device takes any size, both sides are already powers of two, or the
    // image has no mips and restricted support is enough.
    const Case cases[] = {
        {"NPOT RGB24 on full support", kNPOTFull, 300, 200, kTexFormatRGB24},
        {"DXT1 64 x 64 without support", kNPOTNone, 64, 64, kTexFormatDXT1},
        {"NPOT RGB24 without mips on restricted support", kNPOTRestricted, 300, 200, kTexFormatRGB24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.support);
        Texture2D* texture = NewFilledTexture(c.width, c.height, c.format);
        texture->UploadTexture(false);
        ASSERT_EQ(Device().uploads.size(), 1u);
        const CapturedUpload& upload = Device().uploads[0];
        EXPECT_EQ(upload.texture, texture->GetTextureID());
        // Equal pointers show that no copy was made; equal contents wouldn't tell.
        EXPECT_EQ(upload.pixels, texture->GetImageData());
        EXPECT_EQ(upload.dataSize, size_t(texture->GetCompleteImageSize()));
        EXPECT_EQ(upload.width, c.width);
        EXPECT_EQ(upload.height, c.height);
        EXPECT_EQ(upload.format, int(c.format));
        // The texture id holds nothing yet, so this first upload is a full one.
        EXPECT_EQ(upload.flags, kUploadTextureFullUpload);
        EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / float(c.width));
        // Nothing was resized, so there is no second device texture and both ids are the same.
        EXPECT_EQ(texture->GetUnscaledTextureID(), texture->GetTextureID());
        TearDown();
        // Together with the TearDown this lets Start run again in the same test, which the next
        // row needs for its own support level.
        m_Started = false;
    }
}

// An image of 300 x 200 must become 512 x 256 here. Two device textures are made: one with the
// image stretched over the whole area, and one with the image at its own size in the corner and
// its edges repeated.
TEST_F(Texture2DTest, WithoutNPOTSupportAResampledAndAnEdgeRepeatedCopyGoUp)
{
    Start(kNPOTNone);
    Texture2D* texture = NewFilledTexture(300, 200, kTexFormatRGB24);
    // Taken before the upload, as the reference for the pixel comparisons below.
    const std::vector<uint8_t> source(texture->GetImageData(), texture->GetImageData() + 300 * 200 * 3);
    texture->UploadTexture(false);
    ASSERT_EQ(Device().uploads.size(), 2u);

    const CapturedUpload& scaled = Device().uploads[0];
    EXPECT_EQ(scaled.texture, texture->GetTextureID());
    EXPECT_NE(scaled.pixels, texture->GetImageData());
    EXPECT_EQ(scaled.width, 512);
    EXPECT_EQ(scaled.height, 256);
    EXPECT_EQ(scaled.format, kTexFormatRGB24);
    EXPECT_EQ(scaled.dataSize, size_t(512 * 256 * 3));

    const CapturedUpload& unscaled = Device().uploads[1];
    EXPECT_NE(unscaled.texture, texture->GetTextureID());
    EXPECT_EQ(unscaled.texture, texture->GetUnscaledTextureID());
    EXPECT_EQ(unscaled.width, 512);
    EXPECT_EQ(unscaled.height, 256);
    ASSERT_EQ(unscaled.bytes.size(), size_t(512 * 256 * 3));
    // The image sits in the corner; the last column and row repeat outwards.
    for (int y : {0, 100, 199})
        for (int x : {0, 150, 299})
            EXPECT_EQ(PixelAt(unscaled.bytes, 512, 3, x, y), PixelAt(source, 300, 3, x, y));
    // Past the image, x stays at 299 and y at 199, so column 511 shows column 299 and row 255
    // shows row 199. Filtering at the image's border then meets its own colour and not a foreign
    // one.
    EXPECT_EQ(PixelAt(unscaled.bytes, 512, 3, 511, 0), PixelAt(source, 300, 3, 299, 0));
    EXPECT_EQ(PixelAt(unscaled.bytes, 512, 3, 0, 255), PixelAt(source, 300, 3, 0, 199));
    EXPECT_EQ(PixelAt(unscaled.bytes, 512, 3, 511, 255), PixelAt(source, 300, 3, 299, 199));
    // Only x lies outside here: (400, 120) must show source pixel (299, 120).
    EXPECT_EQ(PixelAt(unscaled.bytes, 512, 3, 400, 120), PixelAt(source, 300, 3, 299, 120));

    // Both device textures take the settings.
    const std::vector<std::string> params = Device().CallsNamed("SetTextureParams");
    ASSERT_EQ(params.size(), 2u);
    // The second call must be for the unscaled texture's id, or that texture would be sampled with
    // other settings than the first.
    EXPECT_EQ(params[1].find("SetTextureParams(" + std::to_string(unscaled.texture.m_ID) + ","), 0u);
    // The texel size follows the enlarged width of 512, not the image's own 300.
    EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / 512.0f);
}

TEST_F(Texture2DTest, ABlockImageWithoutNPOTGoesUpDecodedAndAsZeroPaddedBlocks)
{
    struct Case
    {
        int width;
        int height;
    };
    // 30 x 30 rounds up to 8 x 8 blocks and so fills the 32 x 32 target without padding. 20 x 12
    // has 5 x 3 blocks in a 32 x 16 target of 8 x 4, which leaves blocks to be zeroed.
    for (const Case& c : {Case{30, 30}, Case{20, 12}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Start(kNPOTNone);
        Texture2D* texture = NewFilledTexture(c.width, c.height, kTexFormatDXT1, false, 1);
        const std::vector<uint8_t> source(texture->GetImageData(),
                                          texture->GetImageData() + texture->GetCompleteImageSize());
        // Opened before the upload, since the error is written while the image is prepared.
        LogCapture log;
        texture->UploadTexture(false);
        ASSERT_EQ(Device().uploads.size(), 2u);

        // No DXT decoder is built: the device image goes up blank, with one
        // error naming the texture, never as whatever the buffer held.
        const CapturedUpload& decoded = Device().uploads[0];
        EXPECT_EQ(decoded.format, kTexFormatRGBA32);
        EXPECT_EQ(decoded.width, 32);
        EXPECT_EQ(decoded.height, c.height == 12 ? 16 : 32);
        for (uint8_t byte : decoded.bytes)
            ASSERT_EQ(byte, 0);
        ASSERT_EQ(log.Count("cannot be converted"), 1);

        const CapturedUpload& blocks = Device().uploads[1];
        EXPECT_EQ(blocks.texture, texture->GetUnscaledTextureID());
        EXPECT_EQ(blocks.format, kTexFormatDXT1);
        EXPECT_EQ(blocks.width, 32);
        // Rounded up, so a partly used block counts as a whole one: 30 gives 33 / 4 = 8, and 20
        // gives 23 / 4 = 5.
        const int sourceBlocksAcross = (c.width + 3) / 4;
        const int sourceBlockRows = (c.height + 3) / 4;
        const int blocksAcross = 32 / 4;
        // A DXT1 block takes 8 bytes, so the 32 x 32 target has 512 bytes and the 32 x 16 target
        // 256.
        ASSERT_EQ(blocks.bytes.size(), size_t(blocksAcross * (blocks.height / 4) * 8));
        for (int row = 0; row < blocks.height / 4; ++row)
            for (int column = 0; column < blocksAcross; ++column)
            {
                // Source and target rows differ in length, so each has its own block index. For 20
                // x 12, the first block of row 1 is number 8 in the target (byte 64) and number 5
                // in the source (byte 40).
                const uint8_t* block = blocks.bytes.data() + (row * blocksAcross + column) * 8;
                if (row < sourceBlockRows && column < sourceBlocksAcross)
                    EXPECT_EQ(std::memcmp(block, source.data() + (row * sourceBlocksAcross + column) * 8, 8), 0);
                else
                    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0));
            }
        TearDown();
        m_Started = false;
    }
}

TEST_F(Texture2DTest, ETCLevelsThatAreNotWholeBlocksAreNeverCopiedBlockByBlock)
{
    // ETC and EAC sizes count bits per pixel: the 10 x 6 level of a 20 x 12
    // ETC2 chain holds 60 bytes, where six whole blocks would be 96.
    Start(kNPOTNone);
    Texture2D* texture = NewFilledTexture(20, 12, kTexFormatETC2_RGBA8, true, 3);
    // Level 0 has 20 * 12 pixels of one byte each, which is also 5 x 3 blocks of 16 bytes: 240
    // either way. It can therefore be copied by blocks, while level 1 can't.
    const std::vector<uint8_t> level0(texture->GetImageData(), texture->GetImageData() + 240);
    LogCapture log;
    texture->UploadTexture(false);
    ASSERT_EQ(Device().uploads.size(), 2u);
    const CapturedUpload& blocks = Device().uploads[1];
    ASSERT_EQ(blocks.width, 32);
    ASSERT_EQ(blocks.height, 16);
    EXPECT_EQ(blocks.format, kTexFormatETC2_RGBA8);
    // Level 0 (5 x 3 blocks) sits in the 8 x 4 block image; level 1 is blank.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(std::memcmp(blocks.bytes.data() + row * 8 * 16, level0.data() + row * 5 * 16, 5 * 16), 0);
    // The target's level 0 takes 32 * 16 = 512 bytes. Level 1 follows with 16 x 8 pixels, 4 x 2
    // blocks of 16 bytes, and all 128 of them must be zero instead of bytes read past the source
    // level.
    const size_t level1 = 32 * 16;
    for (size_t i = level1; i < level1 + 16 * 8; ++i)
        ASSERT_EQ(blocks.bytes[i], 0) << i;
    // One entry for the whole upload, not one for each level.
    EXPECT_EQ(log.Count("cannot be converted"), 1);
}

// The number of skipped levels is the limit, held to the last level's index: limit 5 on a 4 x 4
// texture with 3 levels skips 2. The upload still names the full chain, 9 levels for a side of
// 256.
TEST_F(Texture2DTest, TheMasterLimitSkipsLevelsButNeverTheLast)
{
    struct Case
    {
        int limit;
        int side;
        int levels;
        int skip;
    };
    Start();
    for (const Case& c : {Case{2, 256, 9, 2}, Case{5, 4, 3, 2}, Case{0, 16, 5, 0}})
    {
        SCOPED_TRACE(c.limit);
        Texture::SetMasterTextureLimit(c.limit, false);
        Texture2D* texture = NewFilledTexture(c.side, c.side, kTexFormatRGBA32, true);
        // The rows share one device, so the previous row's upload has to go before the count is
        // checked.
        Device().uploads.clear();
        texture->UploadTexture(false);
        ASSERT_EQ(Device().uploads.size(), 1u);
        EXPECT_EQ(Device().uploads[0].mipCount, c.levels);
        EXPECT_EQ(Device().uploads[0].skip, c.skip);
    }
}

// Clamping is forced only where an NPOT image reaches a restricted device at its own size. With
// mips the sides are raised to powers of two, as the GetGLDimension cases show, and repeating
// stays possible.
TEST_F(Texture2DTest, AnNPOTTextureOnRestrictedSupportClamps)
{
    Start(kNPOTRestricted);
    Texture2D* npot = NewTexture();
    ASSERT_TRUE(npot->InitTexture(30, 20, kTexFormatRGBA32, 0, 1));
    EXPECT_EQ(npot->GetWrapMode(), kTexWrapClamp);
    Texture2D* withMips = NewTexture();
    ASSERT_TRUE(withMips->InitTexture(30, 20, kTexFormatRGBA32, kTextureCreateMipMaps, 1));
    // 30 x 20 again, but with mips, so the wrap mode stays at repeat.
    EXPECT_EQ(withMips->GetWrapMode(), kTexWrapRepeat);
    Texture2D* pot = NewTexture();
    ASSERT_TRUE(pot->InitTexture(32, 16, kTexFormatRGBA32, 0, 1));
    EXPECT_EQ(pot->GetWrapMode(), kTexWrapRepeat);

    // Whatever the file said.
    npot->GetSettingsForWrite().m_WrapMode = kTexWrapRepeat;
    Texture2D* read = NewTexture();
    ReadObject(*read, WriteObject(*npot));
    EXPECT_EQ(read->GetWrapMode(), kTexWrapClamp);
}

// --- Life cycle --------------------------------------------------------------------------

TEST_F(Texture2DTest, ANonReadableTextureDropsItsPixelsAndReloadsFromItsFile)
{
    // Follows a non-readable texture through load, unload and reload. Its pixels leave memory
    // after the upload, so the second upload can only get them from the file.
    Start();
    Texture2D* original = NewFilledTexture(8, 4, kTexFormatRGBA32, false, 3);
    original->SetName("crate");
    original->SetIsReadable(false);
    // Copied from the original, which still has its pixels in memory at this point.
    const std::vector<uint8_t> pixels(original->GetImageData(), original->GetImageData() + 8 * 4 * 4);
    WriteFile("textures.assets", {original});

    auto* texture = dynamic_cast<Texture2D*>(Load("textures.assets", 1));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Device().uploads.size(), 1u);  // the load's upload
    EXPECT_EQ(Device().uploads[0].bytes, pixels);
    // The pixels were freed once the device had them, and the reported image size drops to 0 with
    // them.
    EXPECT_EQ(texture->GetImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);

    // Changed after the load, so these values aren't in the file. The reload may bring back the
    // pixels but must not bring back the stored settings.
    texture->SetFilterMode(kTexFilterPoint);
    texture->SetWrapMode(kTexWrapClamp);
    texture->UnloadFromGfxDevice(false);
    EXPECT_FALSE(texture->IsUploaded());
    Device().uploads.clear();
    Device().ClearLog();
    texture->UploadToGfxDevice();
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].bytes, pixels);
    // The reload frees the pixels again after its upload, as the first load did.
    EXPECT_EQ(texture->GetImageData(), nullptr);
    EXPECT_EQ(texture->GetFilterMode(), kTexFilterPoint);
    EXPECT_EQ(texture->GetWrapMode(), kTexWrapClamp);
    const std::vector<std::string> params = Device().CallsNamed("SetTextureParams");
    ASSERT_FALSE(params.empty());
    // Only the last call counts, since it decides the state the device is left in.
    EXPECT_EQ(params.back(),
              "SetTextureParams(" + std::to_string(texture->GetTextureID().m_ID) + ", 2, 0, 1, 1, false)");
}

// The mode passed to FinishLoad decides about the upload. A texture without data uploads nothing,
// and of the modes tried with data only kFinishLoadLoaded adds an upload.
TEST_F(Texture2DTest, FinishLoadUploadsOnlyWhatNeedsIt)
{
    Start();
    Texture2D* empty = NewTexture();
    empty->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_TRUE(Device().uploads.empty());

    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32);
    texture->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(Device().uploads.size(), 1u);
    // Neither mode 2 nor kFinishLoadIntegrated uploads, so the count stays at 1.
    texture->FinishLoad(2);
    texture->FinishLoad(kFinishLoadIntegrated);
    EXPECT_EQ(Device().uploads.size(), 1u);
    texture->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(Device().uploads.size(), 2u);
    EXPECT_EQ(Device().uploads[1].flags, 0u);  // the id holds an upload already
}

TEST_F(Texture2DTest, ApplyRebuildsMipsOfPixelFormatsAndOnlyUploadsBlockFormats)
{
    Start();
    Texture2D* argb = NewTexture();
    ASSERT_TRUE(argb->InitTexture(4, 4, kTexFormatARGB32, kTextureCreateMipMaps, 1));
    uint8_t* data = argb->GetImageDataForWrite();
    // Each pixel gets the bytes 255, 40, 80, 120, with alpha first as the format stores it.
    for (int i = 0; i < 4 * 4 * 4; ++i)
        data[i] = uint8_t(i % 4 == 0 ? 255 : 40 * (i % 4));
    argb->Apply(true, false);
    ASSERT_EQ(Device().uploads.size(), 1u);
    // Level 0 takes 4 * 4 * 4 = 64 bytes, so level 1 starts there. The image has a single colour,
    // so averaging must give the same four bytes; a mix-up of the channels would show.
    const uint8_t* level1 = argb->GetImageData() + 64;
    EXPECT_EQ(std::vector<uint8_t>(level1, level1 + 4), (std::vector<uint8_t>{255, 40, 80, 120}));
    EXPECT_TRUE(argb->IsReadable());

    // Apply is asked to rebuild the mips, which isn't done for block formats. It must then upload
    // the chain as it stands, with no message, whereas a direct RebuildMipMap on such a format
    // logs an error.
    for (TextureFormat format : {kTexFormatDXT5, kTexFormatASTC_RGBA_4x4})
    {
        SCOPED_TRACE(int(format));
        Texture2D* blocks = NewFilledTexture(8, 8, format, true, 9);
        const std::vector<uint8_t> before(blocks->GetImageData(),
                                          blocks->GetImageData() + blocks->GetCompleteImageSize());
        Device().uploads.clear();
        LogCapture log;
        blocks->Apply(true, false);
        EXPECT_TRUE(log.Entries().empty());
        EXPECT_EQ(Device().uploads.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(blocks->GetImageData(), blocks->GetImageData() + before.size()), before);
    }

    // No longer readable: the pixels go, and nothing brings them back.
    argb->Apply(false, true);
    EXPECT_EQ(argb->GetImageData(), nullptr);
    // This texture was made at run time and its pixels are gone, so the device holds the only
    // copy.
    EXPECT_TRUE(argb->IsUnreloadable());
    Device().uploads.clear();
    // With false the unload passes over a texture that couldn't be brought back; with true,
    // further down, it goes regardless.
    argb->UnloadFromGfxDevice(false);
    EXPECT_TRUE(argb->IsUploaded());
    argb->UploadToGfxDevice();
    // The texture is still on the device and has no pixels in memory, so there is nothing to
    // upload.
    EXPECT_TRUE(Device().uploads.empty());
    argb->UnloadFromGfxDevice(true);
    EXPECT_FALSE(argb->IsUploaded());
}

// --- Messages ---------------------------------------------------------------------------

TEST_F(Texture2DTest, EachRefusalNamesItsReason)
{
    Start();
    // Each row puts a fresh texture into one refused situation and expects a single message with
    // exactly this text.
    struct Case
    {
        const char* situation;
        std::string expected;
        std::function<void(Texture2D&)> act;
    };
    const ColorRGBAf red(1, 0, 0, 1);
    const Case cases[] = {
        {"pixels of a readable texture without data", "Texture 'blank' has no data",
         [](Texture2D& t) { EXPECT_FALSE(t.CheckReadable()); }},
        {"pixels of a non-readable texture",
         "Texture 'blank' is not readable, the texture memory can not be accessed from scripts. You can make the "
         "texture readable in the Texture Import Settings.",
         [](Texture2D& t) {
             t.SetIsReadable(false);
             EXPECT_FALSE(t.CheckReadable());
         }},
        {"extracting without data", kTextureNotAccessible,
         [](Texture2D& t) {
             // Room for 2 x 2 pixels of 4 bytes in rows of 8. The destination is valid, so the
             // refusal can only come from the missing data.
             uint8_t pixels[16] = {};
             EXPECT_FALSE(t.ExtractImage(ImageDescriptor(2, 2, 8, kTexFormatRGBA32, pixels), 0));
         }},
        {"a mip level out of range", kTextureInvalidMipLevel,
         [&](Texture2D& t) {
             // Made without mips, so level 0 is the only one and the write to level 1 below is out
             // of range.
             ASSERT_TRUE(t.InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
             t.SetPixels(0, 0, 1, 1, 1, &red, 1, 0);
         }},
        {"mips of a block format", kTextureRebuildCompressedMips,
         [](Texture2D& t) {
             // The texture has mips and data, which leaves the block format as the reason for the
             // refusal.
             ASSERT_TRUE(t.InitTexture(8, 8, kTexFormatDXT5, kTextureCreateMipMaps, 1));
             t.RebuildMipMap();
         }},
        {"resizing a non-readable texture", kTextureNotReadable,
         [](Texture2D& t) {
             t.SetIsReadable(false);
             EXPECT_FALSE(t.Resize(4, 4, kTexFormatRGBA32, 0));
         }},
        {"resizing to a block format", kTextureResizeToCompressed,
         [](Texture2D& t) { EXPECT_FALSE(t.Resize(4, 4, kTexFormatDXT1, 0)); }},
        {"uploading without data", kTextureNoMemoryToUpload, [](Texture2D& t) { t.UploadTexture(false); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.situation);
        Texture2D* texture = NewTexture();
        texture->SetName("blank");
        // Opened after the texture is made and named, so only what the action logs is counted.
        LogCapture log;
        c.act(*texture);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.expected);
    }
}

TEST_F(Texture2DTest, SetPixelsWritesTheLevelOfTheImage)
{
    Start();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreateMipMaps, 1));
    const ColorRGBAf colors[2] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 1)};
    // Writes two pixels at (0, 1) of level 1, which is 2 x 2 in this 4 x 4 texture; the call fills
    // that level's second row.
    texture->SetPixels(0, 1, 2, 1, 2, colors, 1, 0);
    ImageDescriptor level;
    ASSERT_TRUE(texture->GetPixels(level, 0, 1));
    EXPECT_EQ(level.GetWidth(), 2);
    // GetPixels gives a view into the texture's own buffer, here behind the 64 bytes of level 0,
    // and not a copy.
    EXPECT_EQ(level.GetImageData(), texture->GetImageData() + 64);
    EXPECT_EQ(std::vector<uint8_t>(level.GetRowPtr(1), level.GetRowPtr(1) + 8),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    uint8_t rgba[2 * 2 * 4];
    ASSERT_TRUE(texture->ExtractMipLevelRGBA32(1, rgba));
    // Source and destination share the RGBA32 format, so extraction must return the level byte for
    // byte.
    EXPECT_EQ(std::memcmp(rgba, level.GetImageData(), sizeof(rgba)), 0);
}

// --- The serialized form -------------------------------------------------------------------

TEST_F(Texture2DTest, TheSerializedFormIsExactWithItsTypeTree)
{
    // Builds the expected bytes by hand, field after field, so any change to the order, width or
    // alignment of a field fails here. Such a change would also make existing files unreadable.
    Start();
    Texture2D* texture = NewTexture();
    texture->SetName("t");
    ASSERT_TRUE(texture->InitTexture(2, 1, kTexFormatRGB24, 0, 1));
    const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(texture->GetImageDataForWrite(), pixels, 6);
    // In stored order: filter mode, anisotropy, mip bias, wrap mode.
    texture->GetSettingsForWrite() = {2, 4, 0.5f, 1};
    texture->SetLightmapFormat(3);
    texture->SetStoredColorSpace(1);

    const dynamic_array<uint8_t> bytes = WriteObject(*texture);
    std::vector<uint8_t> expected;
    // Appends the lowest byte first: 6 becomes 6, 0, 0, 0.
    auto i32 = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b)
            expected.push_back(uint8_t(v >> (8 * b)));
    };
    // The length of the name comes before its characters.
    i32(1);
    expected.insert(expected.end(), {'t', 0, 0, 0});  // name and alignment
    i32(2), i32(1), i32(6), i32(3);                    // width, height, image size, format
    expected.insert(expected.end(), {0, 1, 1, 0});      // mips, readable, read allowed, alignment
    i32(1), i32(2);                                    // image count, dimension
    i32(2), i32(4);
    // The bias is stored as the bits of a float, so it is copied into an integer to go through the
    // same helper.
    uint32_t bias;
    const float half = 0.5f;
    std::memcpy(&bias, &half, 4);
    i32(bias), i32(1);                                 // the settings
    i32(3), i32(1);                                    // lightmap format, colour space
    // The byte count of the data stands directly before it and repeats the image size; the two are
    // separate fields that can disagree in a damaged file.
    i32(6);
    expected.insert(expected.end(), pixels, pixels + 6);
    // Six bytes of pixels are padded to eight, which brings the object to 72 bytes.
    expected.insert(expected.end(), {0, 0});            // the data's alignment
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    // The writer library stores the same bytes as the object's data.
    SerializedFileWriter writer;
    writer.AddObject(*texture);
    std::vector<uint8_t> file;
    ASSERT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions{}, file));
    // The file holds more than the object, so the comparison starts at the offset the writer noted
    // for it.
    const size_t offset = writer.GetObjectOffsets().at(0);
    ASSERT_GE(file.size(), offset + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(offset),
                                   file.begin() + std::ptrdiff_t(offset + expected.size())),
              expected);

    TypeTree tree;
    GenerateTypeTree(*texture, tree, 0);
    EXPECT_EQ(tree.m_Type, "Texture2D");
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t meta;
    };
    // In the order of the stored bytes. The type tree describes that layout, so both must change
    // together.
    const Field fields[] = {
        {"m_Name", "string", 1},         {"m_Width", "int", 16},          {"m_Height", "int", 16},
        {"m_CompleteImageSize", "int", 16}, {"m_TextureFormat", "int", 1}, {"m_MipMap", "bool", 16},
        {"m_IsReadable", "bool", 0},     {"m_ReadAllowed", "bool", 16},   {"m_ImageCount", "int", 16},
        {"m_TextureDimension", "int", 1}, {"m_TextureSettings", "GLTextureSettings", 0},
        {"m_LightmapFormat", "int", 0},  {"m_ColorSpace", "int", 0},      {"image data", "TypelessData", 1},
    };
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        SCOPED_TRACE(fields[i].name);
        const TypeTree& node = At(tree, i);
        EXPECT_EQ(node.m_Name, fields[i].name);
        EXPECT_EQ(node.m_Type, fields[i].type);
        // Compares the low byte of the flags only; the alignment flag of child 7 has its own check
        // below.
        EXPECT_EQ(node.m_MetaFlag & 0xffu, fields[i].meta);
    }
    EXPECT_TRUE(At(tree, 7).m_MetaFlag & kMetaAlignBytes);  // after "m_ReadAllowed"
    const TypeTree& settings = At(tree, 10);
    // Four fields of 4 bytes each.
    EXPECT_EQ(settings.m_ByteSize, 16);
    const char* settingNames[] = {"m_FilterMode", "m_Aniso", "m_MipBias", "m_WrapMode"};
    ASSERT_EQ(settings.m_Children.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(At(settings, i).m_Name, settingNames[i]);
        EXPECT_EQ(At(settings, i).m_MetaFlag & 0xffu, 0u);
    }
}

// Checks the full way through a file, with a mip chain and settings that differ from the defaults,
// where the test above checks the bytes of a single level.
TEST_F(Texture2DTest, AWriterMadeFileReadsBackWhole)
{
    Start();
    Texture2D* original = NewFilledTexture(16, 8, kTexFormatRGBA4444, true, 5);
    original->SetName("tiles");
    original->GetSettingsForWrite() = {0, 3, -1.0f, 1};
    const std::vector<uint8_t> pixels(original->GetImageData(),
                                      original->GetImageData() + original->GetCompleteImageSize());
    WriteFile("tiles.assets", {original});
    auto* texture = dynamic_cast<Texture2D*>(Load("tiles.assets", 1));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "tiles");
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetDataHeight(), 8);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGBA4444);
    EXPECT_TRUE(texture->HasMipMap());
    // 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(texture->CountMipmaps(), 5);
    EXPECT_EQ(texture->GetFilterMode(), 0);
    EXPECT_EQ(texture->GetMipBias(), -1.0f);
    ASSERT_EQ(texture->GetCompleteImageSize(), int(pixels.size()));
    // The texture was left readable, so its pixels stay in memory after the upload and the whole
    // chain can be compared.
    EXPECT_EQ(std::vector<uint8_t>(texture->GetImageData(), texture->GetImageData() + pixels.size()), pixels);
    EXPECT_TRUE(texture->IsUploaded());
}

// --- Reading checks ------------------------------------------------------------------------

TEST_F(Texture2DTest, ADamagedTextureReadsEmptyWithOneErrorAndUploadsNothing)
{
    Start();
    Texture2D* good = NewFilledTexture(4, 4, kTexFormatRGBA32);
    good->SetName("t");
    // The good form: 4 x 4 pixels of 4 bytes, 64 bytes of image data, which start at offset 64
    // right after their byte count.
    const dynamic_array<uint8_t> written = WriteObject(*good);
    // Offsets in the written form of a texture named "t".
    constexpr size_t kWidth = 8, kHeight = 12, kImageSize = 16, kFormat = 20, kImageCount = 28, kByteCount = 60;
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t value;
        const char* fragment;
    };
    // The good image needs 4 * 4 * 4 = 64 bytes. A stored size of 32 contradicts that, two images
    // would need 128, and a count of 60 is 4 bytes short. The sides are tried above the limit and,
    // through the cast of -4, below zero.
    const Case cases[] = {
        {"invalid format", kFormat, 20, "damaged"},
        {"side above the limit", kWidth, 10001, "damaged"},
        {"negative side", kHeight, uint32_t(-4), "damaged"},
        {"no image", kImageCount, 0, "damaged"},
        {"image size unlike the chain's", kImageSize, 32, "its image size is 32 bytes, 64 expected"},
        {"two images in one image's bytes", kImageCount, 2, "64 bytes of image data stored, 128 needed"},
        {"a byte count short of the image", kByteCount, 60, "damaged"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row starts from an undamaged copy, so no two faults add up.
        dynamic_array<uint8_t> bytes = written;
        Put32(bytes, c.at, c.value);
        Texture2D* texture = NewTexture();
        Device().uploads.clear();
        LogCapture log;
        ReadObject(*texture, bytes);
        // Called as after a normal load. It must neither upload nor log a second entry, which the
        // count of 1 covers.
        texture->FinishLoad(kFinishLoadLoaded);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_NE(log.Entries()[0].message.find(c.fragment), std::string::npos) << log.Entries()[0].message;
        EXPECT_NE(log.Entries()[0].message.find("'t'"), std::string::npos);
        EXPECT_EQ(texture->GetImageData(), nullptr);
        EXPECT_EQ(texture->GetDataWidth(), 0);
        EXPECT_TRUE(Device().uploads.empty());
    }

    // One side 0 with the chain size it gives (0 bytes): no pixel, while a
    // level's reader takes a row of the other side's width.
    {
        dynamic_array<uint8_t> bytes = written;
        Put32(bytes, kHeight, 0);
        // With height 0 the chain's size is 0 as well, so the two fields agree and the comparison
        // of sizes finds nothing. The zero side itself has to be refused.
        Put32(bytes, kImageSize, 0);
        Texture2D* texture = NewTexture();
        LogCapture log;
        ReadObject(*texture, bytes);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_NE(log.Entries()[0].message.find("damaged"), std::string::npos) << log.Entries()[0].message;
        EXPECT_EQ(texture->GetImageData(), nullptr);
        uint8_t rgba[16 * 16 * 4];
        // The empty texture must turn the request down before any row is read.
        EXPECT_FALSE(texture->ExtractImage(ImageDescriptor(16, 16, 16 * 4, kTexFormatRGBA32, rgba), 0));
    }

    // Cut anywhere, a read leaves a whole texture or an empty one.
    for (size_t length = 0; length < written.size(); ++length)
    {
        dynamic_array<uint8_t> cut;
        cut.assign(written.begin(), written.begin() + length);
        Texture2D* texture = NewTexture();
        LogCapture log;
        ReadObject(*texture, cut);
        // Two outcomes are allowed: data with the full 64 bytes, or no data and a width of 0.
        // Sizes without pixels, or pixels without their full size, would lead later code out of
        // the buffer.
        if (texture->GetImageData() != nullptr)
            ASSERT_EQ(texture->GetCompleteImageSize(), 64) << length;
        else
            ASSERT_EQ(texture->GetDataWidth(), 0) << length;
        // Destroyed in each round, so the textures of this long loop don't pile up until the end
        // of the test.
        DestroySingleObject(texture);
    }
}
