/*
 * Packs several textures into one and reports where each landed as a rectangle in fractions of the
 * atlas. BuildTextureAtlas removes null and repeated inputs and calls PackAtlas, which chooses the
 * output format, places the sizes in a tree of AtlasNode rectangles, and enlarges the atlas or
 * shrinks the inputs until all fit. Only then is the atlas texture initialized and each input
 * copied to its leaf, as pixels or as whole compressed blocks. The leaves belong to the tree, so
 * the copying has to finish while the root node lives and before it is reset.
 */
#include "Runtime/Textures/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TexturesMessages.h"

// --- The placement tree ---------------------------------------------------------------

AtlasNode* AtlasNode::Insert(float w, float h, float padding, bool align)
{
    // Descends to the first free leaf that fits and splits it until one piece matches the request.
    // Left subtrees are searched by recursion and right ones by this loop. Null means that no leaf
    // below this node has room; the nodes already placed stay as they are.
    AtlasNode* node = this;
    while (true)
    {
        if (node->left != nullptr)
        {
            if (AtlasNode* placed = node->left->Insert(w, h, padding, align))
                return placed;
            node = node->right.get();
            continue;
        }
        if (node->occupied)
            return nullptr;
        // The leaf must hold the texture plus one padding; the half pixel absorbs rounding in the
        // float sides. With padding 2, a leaf 34 wide takes a texture 32 wide.
        if (node->width - padding + 0.5f < w || node->height - padding + 0.5f < h)
            return nullptr;
        const float dw = node->width - w;
        const float dh = node->height - h;
        // A leaf whose leftovers are only padding, or (aligned) smaller than
        // one block, is taken whole.
        if ((dw <= 2.0f * padding && dh <= 2.0f * padding) || (align && dw < 4.0f && dh < 4.0f))
        {
            node->occupied = true;
            return node;
        }
        // The right or lower piece starts at this offset. When aligned it is rounded up to a
        // multiple of 4, so 30 + 0 becomes 32 and the neighbour starts on a block boundary.
        int splitWidth = int(w + padding);
        int splitHeight = int(h + padding);
        if (align)
        {
            splitWidth = (splitWidth + 3) & ~3;
            splitHeight = (splitHeight + 3) & ~3;
        }
        const float x0 = node->x;
        const float y0 = node->y;
        // The cut goes across the axis with more left over, which keeps the larger remainder in
        // one piece. Placing 32 x 16 without padding in 128 x 128 leaves 96 and 112, so the height
        // is cut first, giving a 128 x 16 strip; the next pass cuts its width to 32 and the third
        // takes it whole.
        if (dw > dh)
        {
            node->left = std::make_unique<AtlasNode>(x0, y0, (x0 + w + padding) - x0, (y0 + node->height) - y0);
            node->right = std::make_unique<AtlasNode>(x0 + float(splitWidth), y0,
                                                      (x0 + node->width) - (x0 + float(splitWidth)),
                                                      (y0 + node->height) - y0);
        }
        else
        {
            node->left = std::make_unique<AtlasNode>(x0, y0, (x0 + node->width) - x0, (y0 + h + padding) - y0);
            node->right = std::make_unique<AtlasNode>(x0, y0 + float(splitHeight), (x0 + node->width) - x0,
                                                      (y0 + node->height) - (y0 + float(splitHeight)));
        }
        node = node->left.get();
    }
}

void AtlasNode::Reset(float newX, float newY, float newWidth, float newHeight)
{
    // Every leaf pointer that Insert returned from below this node becomes invalid here.
    DeleteChildren();
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
    occupied = false;
}

void AtlasNode::DeleteChildren()
{
    left.reset();
    right.reset();
}

// --- Packing --------------------------------------------------------------------------

namespace
{
constexpr int kMaxAttemptsAtMaximumSize = 100;
constexpr int kSmallestAtlasMaximum = 8;

enum CompressedOutput
{
    kOutputUncompressed = 0,
    kOutputDXT1 = 1,
    kOutputDXT5 = 2,
};

// One input during packing: the size it will have in the atlas, which may be smaller than its
// stored size, and its leaf in the current tree. The leaf is not owned and is set anew on each
// attempt.
struct WorkingTexture
{
    int width = 0;
    int height = 0;
    AtlasNode* leaf = nullptr;
};

int StoredMipCount(const Texture2D& texture)
{
    return texture.HasMipMap() ? CalculateMipMapCount(texture.GetDataWidth(), texture.GetDataHeight(), 1) : 1;
}

uint64_t NextPowerOfTwo(uint64_t value)
{
    // Zero stays zero and a power of two stays itself, while 70 becomes 128. PackAtlas raises the
    // zero to one pixel.
    if (value == 0)
        return 0;
    uint64_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

void CopyUncompressed(Texture2D& atlas, Texture2D& texture, const WorkingTexture& working, int padding,
                      Image& temporary)
{
    int x = int(working.leaf->x);
    int y = int(working.leaf->y);
    // The leaf may be larger than the texture, by the padding or by a leftover too small to split,
    // so the copied area is held to the working size.
    int copyWidth = std::min(std::max(1, int(working.leaf->width) - padding), working.width);
    int copyHeight = std::min(std::max(1, int(working.leaf->height) - padding), working.height);
    int levelWidth = working.width;
    int levelHeight = working.height;
    // Levels beyond the shorter of the two chains are not copied.
    const int levels = std::min(StoredMipCount(atlas), StoredMipCount(texture));
    for (int level = 0; level < levels; ++level)
    {
        ImageDescriptor atlasLevel;
        if (atlas.GetPixels(atlasLevel, 0, level))
        {
            const ImageDescriptor target = atlasLevel.ClipImage(x, y, copyWidth, copyHeight);
            ImageDescriptor source;
            bool haveSource = texture.GetPixels(source, 0, level);
            if (!haveSource)
            {
                // Compressed or without data: the texture extracts itself,
                // scaled to this level's working size.
                if (temporary.IsEmpty())
                    temporary = Image(levelWidth, levelHeight, kTexFormatRGBA32);
                else
                    temporary.Reshape(levelWidth, levelHeight, kTexFormatRGBA32, false);
                haveSource = texture.ExtractImage(temporary, 0);
                source = temporary;
            }
            if (haveSource)
            {
                // A size reduced for packing differs from the stored level, and that is where the
                // scaling happens; equal sizes are copied pixel for pixel.
                const bool sameSize =
                    source.GetWidth() == target.GetWidth() && source.GetHeight() == target.GetHeight();
                target.BlitImage(source, sameSize ? kImageBlitCopy : kImageBlitBilinearScale);
            }
        }
        // The place in the atlas halves with each level, in step with the atlas itself: a texture
        // at x = 64 in level 0 lies at x = 32 in level 1.
        x /= 2;
        y /= 2;
        copyWidth /= 2;
        copyHeight /= 2;
        levelWidth = std::max(1, levelWidth / 2);
        levelHeight = std::max(1, levelHeight / 2);
    }
}

// Works on stored blocks and cannot scale, so PackAtlas comes here only while each working size is
// still the stored size.
void CopyCompressed(Texture2D& atlas, const Texture2D& texture, const WorkingTexture& working)
{
    const uint8_t* source = texture.GetImageData();
    if (source == nullptr)
    {
        LogError(FormatLogText(kAtlasTextureNotReadable, texture.GetName()));
        return;
    }
    const TextureFormat atlasFormat = atlas.GetTextureFormat();
    const TextureFormat sourceFormat = texture.GetTextureFormat();
    const int blockBytes = atlasFormat == kTexFormatDXT1 ? 8 : 16;
    uint8_t* atlasLevel = atlas.GetImageDataForWrite();
    int atlasWidth = atlas.GetDataWidth();
    int atlasHeight = atlas.GetDataHeight();
    int sourceWidth = texture.GetDataWidth();
    int sourceHeight = texture.GetDataHeight();
    int x = int(working.leaf->x);
    int y = int(working.leaf->y);
    int leafWidth = int(working.leaf->width);
    int leafHeight = int(working.leaf->height);
    const int levels = std::min(StoredMipCount(atlas), StoredMipCount(texture));
    for (int level = 0; level < levels; ++level)
    {
        // Offset in blocks of 4 x 4 pixels, row by row. At x = 8, y = 4 in an atlas 64 wide this
        // is 16 + 2 = 18 blocks, or 144 bytes in DXT1.
        uint8_t* destination = atlasLevel + size_t(((y / 4) * atlasWidth) / 4 + x / 4) * size_t(blockBytes);
        // A difference in format can only be a DXT1 input in a DXT5 atlas, because a DXT1 atlas is
        // chosen only when all inputs are DXT1.
        if (sourceFormat == atlasFormat)
            BlitCompressedImage(atlasFormat, source, sourceWidth, sourceHeight, destination, atlasWidth,
                                atlasHeight, false);
        else
            BlitDXT1ToDXT5(source, sourceWidth, sourceHeight, destination, atlasWidth);
        source += CalculateImageSize(sourceWidth, sourceHeight, sourceFormat);
        atlasLevel += CalculateImageSize(atlasWidth, atlasHeight, atlasFormat);
        // A level never gets smaller than one block, so the sides stop at 4.
        sourceWidth = std::max(4, sourceWidth / 2);
        sourceHeight = std::max(4, sourceHeight / 2);
        atlasWidth = std::max(4, atlasWidth / 2);
        atlasHeight = std::max(4, atlasHeight / 2);
        // The next level's origin must still be whole blocks, and the leaf
        // hold at least one.
        if ((x / 2) % 4 != 0 || (y / 2) % 4 != 0 || leafWidth < 8 || leafHeight < 8)
            break;
        // An origin of x = 8 gets here, since 4 is a whole block; x = 4 has already left the loop,
        // since 2 is not. Levels not copied keep the zeros PackAtlas wrote.
        x /= 2;
        y /= 2;
        leafWidth /= 2;
        leafHeight /= 2;
    }
}
}  // namespace

// Needs non-null textures. When no arrangement is found, outRects and the atlas are untouched;
// when InitTexture refuses, outRects has already been written.
bool PackAtlas(Texture2D& atlas, int maximumSide, int count, Texture2D* const* textures, Rectf* outRects,
               int padding, uint32_t extraCreationFlags)
{
    const int maximum = std::max(kSmallestAtlasMaximum, maximumSide);
    std::vector<WorkingTexture> working(size_t(std::max(count, 0)));
    // The choice moves only from DXT1 to DXT5 to uncompressed and never back, so one unsuitable
    // input settles it for the whole atlas.
    int output = kOutputDXT1;
    int withMips = 0;
    for (int i = 0; i < count; ++i)
    {
        const Texture2D& texture = *textures[i];
        int w = texture.GetDataWidth();
        int h = texture.GetDataHeight();
        bool reduced = false;
        // Each side is halved on its own until it fits: with a maximum of 1024, 3000 becomes 1500
        // and then 750. Such an input must be scaled, which rules out copying blocks.
        while (w > maximum)
        {
            w /= 2;
            reduced = true;
        }
        while (h > maximum)
        {
            h /= 2;
            reduced = true;
        }
        working[size_t(i)].width = w;
        working[size_t(i)].height = h;
        const TextureFormat format = texture.GetTextureFormat();
        if (reduced || (format != kTexFormatDXT1 && format != kTexFormatDXT5))
            output = kOutputUncompressed;
        else if (output == kOutputDXT1 && format == kTexFormatDXT5)
            output = kOutputDXT5;
        withMips += texture.HasMipMap() ? 1 : 0;
    }
    // Blocks are copied level by level, so every input needs the same chain.
    if (withMips != 0 && withMips != count)
        output = kOutputUncompressed;

    // Largest area first; equal areas keep their input order.
    std::vector<int> order(working.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return int64_t(working[size_t(a)].width) * working[size_t(a)].height >
               int64_t(working[size_t(b)].width) * working[size_t(b)].height;
    });

    // The first guess is the smallest power-of-two shape near the total area. For 5000 pixels the
    // root is 70, so the width is 128; 5000 / 128 is 39, so the height is 64. Gaps and padding are
    // not counted, and the loop below makes up for them.
    uint64_t area = 0;
    for (const WorkingTexture& t : working)
        area += uint64_t(t.width) * uint64_t(t.height);
    // At least one pixel a side, so that inputs of no size still make an
    // atlas that can be divided by.
    int atlasWidth =
        std::max(1, int(std::min<uint64_t>(uint64_t(maximum), NextPowerOfTwo(uint64_t(std::sqrt(double(area)))))));
    int atlasHeight =
        std::max(1, int(std::min<uint64_t>(uint64_t(maximum), NextPowerOfTwo(area / uint64_t(atlasWidth)))));

    AtlasNode root;
    int attemptsAtMaximum = 0;
    while (true)
    {
        // Each attempt starts from an empty tree, because leaves placed for the previous size are
        // of no use in the new one.
        root.Reset(0.0f, 0.0f, float(atlasWidth), float(atlasHeight));
        bool placedAll = true;
        for (int index : order)
        {
            WorkingTexture& t = working[size_t(index)];
            t.leaf = root.Insert(float(t.width), float(t.height), float(padding), output != kOutputUncompressed);
            if (t.leaf == nullptr)
            {
                placedAll = false;
                break;
            }
        }
        if (placedAll)
            break;
        if (atlasWidth >= maximum && atlasHeight >= maximum)
        {
            // At full size only smaller inputs can help. The hundredth failure there gives up,
            // which also ends the loop when the inputs can shrink no further.
            if (++attemptsAtMaximum >= kMaxAttemptsAtMaximumSize)
                return false;
            for (WorkingTexture& t : working)
                if (t.width >= 5 && t.height >= 5)
                {
                    // Both sides shrink together to keep the proportions roughly: 100 x 40 becomes
                    // 75 x 30. Inputs with a side below 5 stay as they are.
                    t.width = t.width * 3 / 4;
                    t.height = t.height * 3 / 4;
                }
            // The working sizes may no longer match the stored blocks, so from here on pixels are
            // scaled, and placement needs no block alignment.
            output = kOutputUncompressed;
        }
        else if (atlasWidth >= maximum)
            atlasHeight = std::min(maximum, atlasHeight * 2);
        else if (atlasHeight >= maximum)
            atlasWidth = std::min(maximum, atlasWidth * 2);
        else if (atlasWidth >= atlasHeight)
            atlasHeight = std::max(1, atlasHeight * 2);
        else
            atlasWidth = std::max(1, atlasWidth * 2);
    }

    for (int i = 0; i < count; ++i)
    {
        const WorkingTexture& t = working[size_t(i)];
        const float x = t.leaf->x;
        const float y = t.leaf->y;
        const float w = float(atlasWidth);
        const float h = float(atlasHeight);
        // The size is the difference of the two divided edges and leaves the padding out. A
        // texture 32 wide at x = 64 in an atlas 256 wide gets x = 0.25 and width 0.125.
        outRects[i] = Rectf(x / w, y / h, (x + float(t.width)) / w - x / w, (y + float(t.height)) / h - y / h);
    }

    const TextureFormat format = output == kOutputDXT1   ? kTexFormatDXT1
                                 : output == kOutputDXT5 ? kTexFormatDXT5
                                                         : kTexFormatARGB32;
    // One input with mips is enough to give the atlas a chain.
    const uint32_t flags = (withMips != 0 ? uint32_t(kTextureCreateMipMaps) : 0u) | extraCreationFlags;
    if (!atlas.InitTexture(atlasWidth, atlasHeight, format, flags, 1))
        return false;
    // InitTexture fills new storage with 0xCD; zeros make the gaps and the padding empty.
    if (atlas.GetImageDataForWrite() != nullptr)
        std::memset(atlas.GetImageDataForWrite(), 0, size_t(atlas.GetCompleteImageSize()));

    // Shared by all the copies, so that CopyUncompressed can reshape one scratch image for each
    // level it has to extract.
    Image temporary;
    for (int index : order)
    {
        if (output == kOutputUncompressed)
            CopyUncompressed(atlas, *textures[index], working[size_t(index)], padding, temporary);
        else
            CopyCompressed(atlas, *textures[index], working[size_t(index)]);
    }
    return true;
}

// Null inputs get an empty rectangle, and an input given twice is packed once with both entries
// receiving the same rectangle. On failure the entries of the other inputs are left unwritten.
bool BuildTextureAtlas(Texture2D& atlas, int maximumSide, int count, Texture2D* const* textures, Rectf* outRects,
                       int padding, bool upload, bool makeNoLongerReadable)
{
    int maximum = maximumSide;
    if (GfxDevice* device = GetGfxDevice())
        maximum = std::min(maximum, device->GetCaps().maxTextureSize);

    std::vector<Texture2D*> distinct;
    std::vector<int> slotOfInput(size_t(std::max(count, 0)), -1);
    for (int i = 0; i < count; ++i)
    {
        if (textures[i] == nullptr)
        {
            outRects[i] = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        const auto found = std::find(distinct.begin(), distinct.end(), textures[i]);
        // For a texture not seen before, found is the end, so this is the index it takes in the
        // push_back below. It must be computed first, because push_back invalidates the iterator.
        slotOfInput[size_t(i)] = int(found - distinct.begin());
        if (found == distinct.end())
            distinct.push_back(textures[i]);
    }
    // With nothing but null inputs the atlas is not initialized again, yet the upload below still
    // runs on what it holds.
    if (!distinct.empty())
    {
        std::vector<Rectf> rects(distinct.size());
        if (!PackAtlas(atlas, maximum, int(distinct.size()), distinct.data(), rects.data(), padding,
                       upload ? 0u : uint32_t(kTextureCreateKeepPrevious)))
            return false;
        for (int i = 0; i < count; ++i)
            if (slotOfInput[size_t(i)] >= 0)
                outRects[i] = rects[size_t(slotOfInput[size_t(i)])];
    }
    if (upload)
    {
        // The copies fill only the levels an input has, so the chain is rebuilt from level 0. A
        // compressed atlas keeps the blocks copied level by level.
        if (!IsCompressedTextureFormat(atlas.GetTextureFormat()))
            atlas.RebuildMipMap();
        if (makeNoLongerReadable)
        {
            // The upload then releases the pixels.
            atlas.SetIsReadable(false);
            atlas.SetIsUnreloadable(false);
        }
        // Comes last, after the mips and the readable flag are settled, because the upload acts on
        // both.
        atlas.FinishLoad(kFinishLoadCreatedFromCode);
    }
    return true;
}
