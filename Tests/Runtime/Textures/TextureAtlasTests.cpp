// Atlas packing: placement, formats, padding and alignment, and the block
// copies checked by decoding the atlas with libsquish.
#include <gtest/gtest.h>

#include <squish.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TextureAtlas.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/GfxDevice/GLES/TextureImageStandIns.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class TextureAtlasTest : public TextureTest
{
protected:
    void SetUp() override
    {
        Start(kNPOTFull, 4096);
        // Taken before the install, so that TearDown can put the earlier services back.
        m_PreviousServices = GetTextureImageServices();
        InstallTextureImageServices(&m_Squish);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it must be replaced before
        // the fixture is destroyed.
        InstallTextureImageServices(m_PreviousServices);
        TextureTest::TearDown();
    }

    // DXT blocks of random colours with colour 0 above colour 1 (DXT1's
    // four-colour mode, which is how a DXT5 atlas reads every colour half).
    Texture2D* NewDXTTexture(int side, TextureFormat format, bool mipMaps, uint32_t seed)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->InitTexture(side, side, format, mipMaps ? uint32_t(kTextureCreateMipMaps) : 0u, 1));
        // A fixed seed gives the same blocks on every run, and different seeds give inputs that
        // can be told apart.
        std::mt19937 random(seed);
        uint8_t* data = texture->GetImageDataForWrite();
        const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
        // Mip levels follow one another as whole blocks, so a single pass over the complete image
        // fills the entire chain.
        for (int at = 0; at + blockBytes <= texture->GetCompleteImageSize(); at += blockBytes)
        {
            uint8_t* block = data + at;
            for (int i = 0; i < blockBytes; ++i)
                block[i] = uint8_t(random());
            // The colour half is the last 8 bytes of a block: offset 0 in DXT1, and offset 8 in
            // DXT5, where the alpha half comes first.
            uint8_t* colour = block + blockBytes - 8;
            // The two end colours are 16-bit values stored low byte first, and are written back
            // the same way below.
            uint16_t c0 = uint16_t(colour[0] | colour[1] << 8);
            uint16_t c1 = uint16_t(colour[2] | colour[3] << 8);
            if (c0 <= c1)
            {
                // In DXT1 this order would select the three-colour mode, which DXT5 does not have,
                // so the same block would decode differently once copied into a DXT5 atlas.
                std::swap(c0, c1);
                if (c0 == c1)
                    c0 = uint16_t(c0 + 1), c1 = uint16_t(c1 == 0 ? 0 : c1 - 1);
                colour[0] = uint8_t(c0), colour[1] = uint8_t(c0 >> 8);
                colour[2] = uint8_t(c1), colour[3] = uint8_t(c1 >> 8);
            }
        }
        return texture;
    }

    GLESTest::SquishImageServices m_Squish;
    TextureImageServices* m_PreviousServices = nullptr;
};

// A level's RGBA pixels decoded by libsquish.
Bytes SquishDecode(const uint8_t* blocks, int width, int height, TextureFormat format)
{
    Bytes rgba(size_t(width) * size_t(height) * 4);
    // Every format but DXT1 is decoded as DXT5, so callers must pass one of those two.
    squish::DecompressImage(rgba.data(), width, height, blocks, format == kTexFormatDXT1 ? squish::kDxt1 : squish::kDxt5);
    return rgba;
}

// Cuts a rectangle out of tightly packed RGBA rows. With an image 64 wide, x = 16 and y = 2, the
// first byte is (2 * 64 + 16) * 4 = 576. Nothing is clipped, so the rectangle must lie inside the
// image.
Bytes Region(const Bytes& rgba, int imageWidth, int x, int y, int width, int height)
{
    Bytes out;
    for (int row = y; row < y + height; ++row)
        out.insert(out.end(), rgba.begin() + ptrdiff_t((row * imageWidth + x) * 4),
                   rgba.begin() + ptrdiff_t((row * imageWidth + x + width) * 4));
    return out;
}

TEST_F(TextureAtlasTest, ThreeEqualTexturesFillASquareAtlas)
{
    Texture2D* inputs[3] = {NewFilledTexture(64, 64, kTexFormatRGBA32, false, 1),
                            NewFilledTexture(64, 64, kTexFormatRGBA32, false, 2),
                            NewFilledTexture(64, 64, kTexFormatRGBA32, false, 3)};
    Texture2D* atlas = NewTexture();
    Rectf rects[3];
    // 64-pixel squares fit four times into 128 x 128, so three of them leave one cell free, and
    // the 2048 limit plays no part.
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 3, inputs, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 128);
    EXPECT_EQ(atlas->GetDataHeight(), 128);
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatARGB32);
    ImageDescriptor atlasImage;
    ASSERT_TRUE(atlas->GetPixels(atlasImage, 0, 0));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Rectangles are fractions of the atlas: 64 / 128 = 0.5.
        EXPECT_FLOAT_EQ(rects[i].width, 0.5f);
        EXPECT_FLOAT_EQ(rects[i].height, 0.5f);
        // The three are equal in size, so comparing origins is enough to see that no two landed in
        // the same cell.
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(rects[i].x == rects[j].x && rects[i].y == rects[j].y) << "overlaps " << j;
        // The pixels arrived, reordered to A, R, G, B.
        ImageDescriptor source;
        ASSERT_TRUE(inputs[i]->GetPixels(source, 0, 0));
        const int x = int(rects[i].x * 128);
        const int y = int(rects[i].y * 128);
        // The first and last rows and columns are included, so a copy that stops short or is
        // shifted by one pixel shows up.
        for (int row : {0, 31, 63})
            for (int column : {0, 17, 63})
            {
                const uint8_t* want = source.GetRowPtr(row) + column * 4;
                const uint8_t* got = atlasImage.GetRowPtr(y + row) + (x + column) * 4;
                // The source holds R, G, B, A and ARGB32 stores alpha first, so byte 3 of the
                // source leads.
                EXPECT_EQ(Bytes(got, got + 4), (Bytes{want[3], want[0], want[1], want[2]}));
            }
    }
}

TEST_F(TextureAtlasTest, RepeatedInputsShareARectangleAndNullsGetNone)
{
    Texture2D* texture = NewFilledTexture(32, 16, kTexFormatRGB24);
    Texture2D* other = NewFilledTexture(16, 16, kTexFormatRGB24);
    Texture2D* inputs[4] = {texture, nullptr, texture, other};
    Rectf rects[4];
    // Filled with a value that is not zero, so that the zero rectangle expected below must have
    // been written by the call.
    rects[1] = Rectf(9, 9, 9, 9);
    Texture2D* atlas = NewTexture();
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 4, inputs, rects, 0, false, false));
    EXPECT_EQ(rects[0], rects[2]);
    EXPECT_EQ(rects[1], Rectf(0, 0, 0, 0));
    EXPECT_FALSE(rects[3] == rects[0]);

    // Nothing but nulls: success, nothing packed.
    Texture2D* nulls[2] = {nullptr, nullptr};
    // A texture with a known size and format stands in as the atlas, because an empty one could
    // not show that it was left alone.
    Texture2D* untouched = NewFilledTexture(4, 4, kTexFormatRGB24);
    ASSERT_TRUE(BuildTextureAtlas(*untouched, 2048, 2, nulls, rects, 0, false, false));
    EXPECT_EQ(untouched->GetDataWidth(), 4);
    EXPECT_EQ(untouched->GetTextureFormat(), kTexFormatRGB24);
    // This entry still held the rectangle from the first call, so it was cleared even though
    // nothing was packed.
    EXPECT_EQ(rects[0], Rectf(0, 0, 0, 0));
}

TEST_F(TextureAtlasTest, ReducedCompressedInputGivesAnUncompressedAtlas)
{
    Texture2D* wide = NewDXTTexture(4, kTexFormatDXT1, false, 1);
    // The second InitTexture replaces the 4 x 4 image with one wider than the 1024 limit used
    // below, which forces the reduction.
    ASSERT_TRUE(wide->InitTexture(4096, 256, kTexFormatDXT1, 0, 1));
    // Both end colours become 0x5A5A, and each index byte 0x5A holds the two-bit indices 2, 2, 1,
    // 1. Mixing equal colours gives the same colour again, so the whole image is one opaque colour
    // and scaling cannot change it.
    std::memset(wide->GetImageDataForWrite(), 0x5A, size_t(wide->GetCompleteImageSize()));
    Texture2D* atlas = NewTexture();
    Rectf rect;
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 1024, 1, &wide, &rect, 0, false, false));
    // Halved to 1024 x 256; the square first guess of 512 then grows to
    // 1024 x 1024, of which the input takes the bottom quarter.
    EXPECT_EQ(atlas->GetDataWidth(), 1024);
    EXPECT_EQ(atlas->GetDataHeight(), 1024);
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatARGB32);
    // The reduced height of 256 in an atlas 1024 high gives 0.25.
    EXPECT_EQ(rect, Rectf(0, 0, 1, 0.25f));
    // Extracted through the block decoder: every block is the same colour.
    Bytes decoded = SquishDecode(wide->GetImageData(), 4, 4, kTexFormatDXT1);
    ImageDescriptor level0;
    ASSERT_TRUE(atlas->GetPixels(level0, 0, 0));
    // Row 100 lies in the bottom 256 rows that the input covers. As the image is a single colour,
    // another pixel there would serve as well.
    const uint8_t* pixel = level0.GetRowPtr(100) + 500 * 4;
    EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{decoded[3], decoded[0], decoded[1], decoded[2]}));
}

TEST_F(TextureAtlasTest, DXT1AndDXT5WithMipsCopyBlocksIntoADXT5Atlas)
{
    Texture2D* inputs[2] = {NewDXTTexture(16, kTexFormatDXT1, true, 7), NewDXTTexture(32, kTexFormatDXT5, true, 8)};
    Texture2D* atlas = NewTexture();
    Rectf rects[2];
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
    // Fatal, because the loop below reads the atlas data as DXT5 blocks and would make no sense of
    // another format.
    ASSERT_EQ(atlas->GetTextureFormat(), kTexFormatDXT5);
    const int atlasWidth = atlas->GetDataWidth();
    const int atlasHeight = atlas->GetDataHeight();
    // Levels 0 and 1 of each input, read back out of the atlas by libsquish.
    for (int level = 0; level < 2; ++level)
    {
        const int levelWidth = atlasWidth >> level;
        const int levelHeight = atlasHeight >> level;
        // Byte offset of the level within the chain. For the 16 x 16 DXT1 input, level 0 has 16
        // blocks of 8 bytes, so level 1 starts at 128.
        const uint64_t atlasOffset = CalculateMipMapOffset(atlasWidth, atlasHeight, kTexFormatDXT5, level);
        const Bytes atlasPixels =
            SquishDecode(atlas->GetImageData() + atlasOffset, levelWidth, levelHeight, kTexFormatDXT5);
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(testing::Message() << "input " << i << " level " << level);
            const Texture2D& input = *inputs[i];
            // At level 1 the sides are 8 and 16, still whole blocks, so the decoded regions need
            // no clipping.
            const int side = input.GetDataWidth() >> level;
            // The inputs are square, so the width also serves as the height.
            const uint64_t offset = CalculateMipMapOffset(input.GetDataWidth(), input.GetDataWidth(),
                                                          input.GetTextureFormat(), level);
            Bytes expected = SquishDecode(input.GetImageData() + offset, side, side, input.GetTextureFormat());
            // Starting at 3 and stepping by 4 touches alpha only. DXT1 blocks carry no alpha half,
            // so inside a DXT5 atlas they must read as opaque; a DXT5 input keeps its own alpha.
            for (size_t p = 3; p < expected.size(); p += 4)
                if (input.GetTextureFormat() == kTexFormatDXT1)
                    expected[p] = 255;
            // The fraction is turned into level 0 pixels first and then shifted, so an origin of
            // 16 becomes 8 at level 1.
            const int x = int(rects[i].x * float(atlasWidth)) >> level;
            const int y = int(rects[i].y * float(atlasHeight)) >> level;
            // Exact equality is possible because blocks are copied as they are; decoding and
            // compressing again would lose precision.
            EXPECT_EQ(Region(atlasPixels, levelWidth, x, y, side, side), expected);
        }
    }
}

TEST_F(TextureAtlasTest, FormatFollowsTheInputs)
{
    // Two inputs, each with or without mips, and the atlas format they must lead to.
    struct Case
    {
        TextureFormat first;
        bool firstMips;
        TextureFormat second;
        bool secondMips;
        TextureFormat atlas;
    };
    // The atlas stays compressed only if both inputs are compressed and agree on having mips; DXT5
    // next to DXT1 then gives DXT5. One uncompressed input is enough to make the atlas ARGB32.
    const Case kCases[] = {
        {kTexFormatDXT1, false, kTexFormatDXT1, false, kTexFormatDXT1},
        {kTexFormatDXT1, true, kTexFormatDXT5, true, kTexFormatDXT5},
        {kTexFormatDXT1, true, kTexFormatDXT1, false, kTexFormatARGB32},  // mixed mip presence
        {kTexFormatDXT5, false, kTexFormatRGBA32, false, kTexFormatARGB32},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.first << c.firstMips << " " << c.second << c.secondMips);
        // Compressed inputs need valid blocks, so they come from the block maker and the others
        // from the plain fill.
        Texture2D* inputs[2] = {
            IsCompressedTextureFormat(c.first) ? NewDXTTexture(16, c.first, c.firstMips, 1)
                                               : NewFilledTexture(16, 16, c.first, c.firstMips),
            IsCompressedTextureFormat(c.second) ? NewDXTTexture(16, c.second, c.secondMips, 2)
                                                : NewFilledTexture(16, 16, c.second, c.secondMips)};
        Texture2D* atlas = NewTexture();
        Rectf rects[2];
        ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
        EXPECT_EQ(atlas->GetTextureFormat(), c.atlas);
        // One input with mips is enough. In the third case the mismatch costs the compression, but
        // the atlas still has mips.
        EXPECT_EQ(atlas->HasMipMap(), c.firstMips || c.secondMips);
    }
}

TEST_F(TextureAtlasTest, PaddingFollowsEachTexture)
{
    Texture2D* inputs[2] = {NewFilledTexture(30, 30, kTexFormatRGBA32), NewFilledTexture(30, 30, kTexFormatRGBA32)};
    Texture2D* atlas = NewTexture();
    Rectf rects[2];
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 2, inputs, rects, 2, false, false));
    const float width = float(atlas->GetDataWidth());
    const float height = float(atlas->GetDataHeight());
    EXPECT_EQ(rects[0].x * width, 0.0f);
    EXPECT_EQ(rects[0].y * height, 0.0f);
    // The second texture lies either beside or above the first, so one of its coordinates is 0 and
    // the sum is 30 + 2 = 32 in both layouts.
    EXPECT_EQ(rects[1].x * width + rects[1].y * height, 32.0f) << "32 pixels along the split";
    // The rectangle covers the texture's own 30 pixels and leaves the padding out, so sampling it
    // does not reach into the gap.
    EXPECT_FLOAT_EQ(rects[1].width * width, 30.0f);
}

TEST_F(TextureAtlasTest, InputsThatNeverFitFailAndLeaveTheAtlasAlone)
{
    // Sixty-four-pixel atlas at most, five 4 x 4 inputs of 16 pixels... too
    // many for 8 x 8, and too small ever to shrink.
    std::vector<Texture2D*> inputs;
    for (int i = 0; i < 5; ++i)
        inputs.push_back(NewFilledTexture(4, 4, kTexFormatRGBA32, false, i));
    // The atlas starts with known contents, so that the failed call can be checked byte for byte.
    Texture2D* atlas = NewFilledTexture(2, 2, kTexFormatRGB24, false, 9);
    const Bytes before(atlas->GetImageData(), atlas->GetImageData() + atlas->GetCompleteImageSize());
    // Marker values: a rectangle written before the failure was noticed would no longer be 7, 7,
    // 7, 7.
    std::vector<Rectf> rects(5, Rectf(7, 7, 7, 7));
    // Five inputs need 5 * 16 = 80 pixels and 8 x 8 has 64. The call must find this out before it
    // writes to the atlas or the rectangles.
    EXPECT_FALSE(BuildTextureAtlas(*atlas, 8, 5, inputs.data(), rects.data(), 0, true, false));
    EXPECT_EQ(atlas->GetDataWidth(), 2);
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_EQ(Bytes(atlas->GetImageData(), atlas->GetImageData() + atlas->GetCompleteImageSize()), before);
    for (const Rectf& rect : rects)
        EXPECT_EQ(rect, Rectf(7, 7, 7, 7));

    // Four fit exactly.
    EXPECT_TRUE(BuildTextureAtlas(*atlas, 8, 4, inputs.data(), rects.data(), 0, true, false));
    // 4 * 16 = 64 pixels fill 8 x 8 with nothing to spare, so the limit itself is still an allowed
    // size.
    EXPECT_EQ(atlas->GetDataWidth(), 8);
}

TEST_F(TextureAtlasTest, TexturesWithoutSizeStillPack)
{
    // InitTexture was never called on these, so they have no pixels to pack.
    Texture2D* inputs[2] = {NewTexture(), NewTexture()};
    Texture2D* atlas = NewTexture();
    Rectf rects[2];
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 2, inputs, rects, 0, true, false));
    // Even with nothing to hold, the atlas gets a width of at least one pixel, while the inputs
    // get rectangles of zero width.
    EXPECT_GE(atlas->GetDataWidth(), 1);
    EXPECT_EQ(rects[0].width, 0.0f);
}

TEST(AtlasNode, AlignedLeafWithLessThanABlockLeftIsTakenWhole)
{
    AtlasNode aligned(0, 0, 6, 6);
    // After a 4 x 4 request only 2 pixels would remain on each side, less than a block, so the
    // node is not split and is itself the leaf returned.
    EXPECT_EQ(aligned.Insert(4, 4, 0, true), &aligned);
    EXPECT_EQ(aligned.left, nullptr);
    // The unused 2 pixels are given up along with the leaf: even a 1 x 1 request finds no room.
    EXPECT_EQ(aligned.Insert(1, 1, 0, true), nullptr) << "occupied";

    AtlasNode plain(0, 0, 6, 6);
    // The same request without alignment splits the node, and the leaf is a child of exactly 4 x
    // 4.
    AtlasNode* leaf = plain.Insert(4, 4, 0, false);
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(leaf, &plain);
    EXPECT_EQ(leaf->width, 4.0f);
    EXPECT_EQ(leaf->height, 4.0f);

    // With alignment the second leaf starts on the next multiple of 4.
    AtlasNode row(0, 0, 16, 4);
    // A width of 5 takes up 8 when aligned, which leaves 8 of the 16 pixels for the next leaf.
    ASSERT_NE(row.Insert(5, 4, 0, true), nullptr);
    AtlasNode* second = row.Insert(4, 4, 0, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->x, 8.0f);
    // Reset drops the children made by the two inserts, so a node can be used again with another
    // size.
    row.Reset(0, 0, 2, 2);
    EXPECT_EQ(row.left, nullptr);
    EXPECT_FALSE(row.occupied);
}

TEST_F(TextureAtlasTest, CompressedInputWithoutDataIsNamedAndLeftZero)
{
    Texture2D* unreadable = NewDXTTexture(8, kTexFormatDXT1, false, 3);
    unreadable->SetName("rocks");
    unreadable->SetIsReadable(false);
    // Uploading a texture marked as not readable releases its pixels in memory, which is the state
    // this test needs; the assertion below confirms it.
    unreadable->UploadTexture(false);
    ASSERT_EQ(unreadable->GetImageData(), nullptr);
    // The second input is readable and also DXT1, so the atlas keeps that format and the build can
    // succeed in spite of the first.
    Texture2D* inputs[2] = {unreadable, NewDXTTexture(8, kTexFormatDXT1, false, 4)};
    Texture2D* atlas = NewTexture();
    Rectf rects[2];
    LogCapture log;
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
    ASSERT_EQ(atlas->GetTextureFormat(), kTexFormatDXT1);
    const std::string message = FormatLogText(kAtlasTextureNotReadable, "rocks");
    // Exactly once: the message must not repeat for each block or level.
    EXPECT_EQ(log.Count(message), 1);
    // The count above uses text built from the message constant, so it would follow a change of
    // wording; this literal pins the wording itself.
    EXPECT_EQ(message,
              "Could not read texture data for texture 'rocks'. Make sure that Read/Write access is enabled in the "
              "texture importer advanced settings\n");
    // Its blocks stay zero; the other's arrived.
    const int x = int(rects[0].x * float(atlas->GetDataWidth()));
    const int y = int(rects[0].y * float(atlas->GetDataHeight()));
    // Blocks are 4 pixels wide. In an atlas 16 wide there are 4 per row, so an input at x = 8, y =
    // 0 starts at block 2, byte 16.
    const int blocksPerRow = atlas->GetDataWidth() / 4;
    // An 8 x 8 input covers 2 x 2 blocks of 8 bytes each.
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx)
        {
            const uint8_t* block = atlas->GetImageData() + ((y / 4 + by) * blocksPerRow + x / 4 + bx) * 8;
            EXPECT_EQ(Bytes(block, block + 8), Bytes(8, 0));
        }
}

TEST_F(TextureAtlasTest, UploadRebuildsMipsAndCanDropThePixels)
{
    Texture2D* inputs[1] = {NewFilledTexture(16, 16, kTexFormatRGBA32, true)};
    Texture2D* atlas = NewTexture();
    // Set beforehand, so that the check at the end shows the build cleared it.
    atlas->SetIsUnreloadable(true);
    Rectf rect;
    // Only the difference counts, since the device may have recorded uploads before this point.
    const size_t uploads = Device().uploads.size();
    ASSERT_TRUE(BuildTextureAtlas(*atlas, 2048, 1, inputs, &rect, 0, true, true));
    EXPECT_EQ(Device().uploads.size(), uploads + 1);
    // The input has mips, so the atlas must reach the device with more than its top level.
    EXPECT_GT(Device().uploads.back().mipCount, 1);
    EXPECT_FALSE(atlas->IsReadable());
    EXPECT_FALSE(atlas->IsUnreloadable());
    // The pixels are gone from memory after the upload, which matches the atlas no longer being
    // readable.
    EXPECT_EQ(atlas->GetImageData(), nullptr);
}
}  // namespace
