// The framebuffer cache's bookkeeping and read-back's stand-in converter,
// without GL.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/FramebufferCacheGLES.h"
#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
RenderSurfaceGLES TextureSurface(int32_t id)
{
    RenderSurfaceGLES surface;
    surface.textureID = TextureID(id);
    return surface;
}

RenderSurfaceGLES RenderbufferSurface(uint32_t renderbuffer)
{
    RenderSurfaceGLES surface;
    surface.renderBuffer = renderbuffer;
    return surface;
}

FramebufferCacheGLES::SurfaceName Name(const RenderSurfaceGLES& surface)
{
    return FramebufferCacheGLES::NameOf(&surface);
}
}  // namespace

TEST(FramebufferCacheGLES, AnIdAndARenderbufferOfTheSameNumberAreDifferentSurfaces)
{
    const RenderSurfaceGLES texture = TextureSurface(12);
    const RenderSurfaceGLES renderbuffer = RenderbufferSurface(12);
    RenderSurfaceGLES both = TextureSurface(12);
    both.renderBuffer = 40;  // a texture's name is its id, whatever else it has
    EXPECT_NE(FramebufferCacheGLES::NameOf(&texture), FramebufferCacheGLES::NameOf(&renderbuffer));
    EXPECT_EQ(FramebufferCacheGLES::NameOf(&both), FramebufferCacheGLES::NameOf(&texture));
    EXPECT_EQ(FramebufferCacheGLES::NameOf(nullptr), 0u);
    EXPECT_EQ(Name(RenderSurfaceGLES()), 0u);
}

TEST(FramebufferCacheGLES, TakingASurfaceRemovesEveryEntryHoldingItAtAnySlot)
{
    const auto A = Name(TextureSurface(11));
    const auto B = Name(TextureSurface(12));
    const auto C = Name(TextureSurface(13));
    const auto D = Name(RenderbufferSurface(5));

    struct Case
    {
        const char* name;
        FramebufferCacheGLES::SurfaceName taken;
        std::vector<uint32_t> framebuffers;
        size_t left;
    };
    const Case kCases[] = {
        {"a depth surface shared by two pairs", D, {1, 2}, 1},
        {"a surface at the third slot of another's framebuffer", C, {1, 3}, 1},
        {"a first colour surface, also at the second slot of another", B, {2, 3}, 1},
        {"a surface nothing holds", FramebufferCacheGLES::SurfaceName(99), {}, 3},
        {"no surface", FramebufferCacheGLES::SurfaceName(0), {}, 3},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        FramebufferCacheGLES cache;
        cache.Insert({A, D}, 1).colors[2] = C;
        cache.Insert({B, D}, 2);
        cache.Insert({C, 0}, 3).colors[1] = B;
        EXPECT_EQ(cache.Find({A, D})->framebuffer, 1u);
        EXPECT_EQ(cache.Find({A, 0}), nullptr);
        EXPECT_EQ(cache.TakeFramebuffersHolding(c.taken), c.framebuffers);
        EXPECT_EQ(cache.Size(), c.left);
        EXPECT_EQ(cache.Framebuffers().size(), c.left);
    }
}

TEST(ReadbackPixelConversion, RgbaRowsIntoEachReadFormat)
{
    // Two pixels, blue and a grey with alpha 0x40, then one row down.
    const uint8_t rgba[] = {0, 0, 255, 255, 0x80, 0x84, 0x88, 0x40, 10, 20, 30, 40, 50, 60, 70, 80};
    const ReadbackPixels source{const_cast<uint8_t*>(rgba), 2, 2, 8, kReadbackRGBA32};
    struct Case
    {
        int format;
        std::vector<uint8_t> firstRow;  // the two converted pixels of row 0
    };
    const uint16_t blue565 = 0x001F;
    const uint16_t grey565 = uint16_t((0x80 >> 3) << 11 | (0x84 >> 2) << 5 | (0x88 >> 3));
    std::vector<uint8_t> words(4);
    std::memcpy(&words[0], &blue565, 2);
    std::memcpy(&words[2], &grey565, 2);
    const Case kCases[] = {
        {kReadbackAlpha8, {255, 0x40}},
        {kReadbackRGB24, {0, 0, 255, 0x80, 0x84, 0x88}},
        {kReadbackRGBA32, {0, 0, 255, 255, 0x80, 0x84, 0x88, 0x40}},
        {kReadbackARGB32, {255, 0, 0, 255, 0x40, 0x80, 0x84, 0x88}},
        {kReadbackRGB565, words},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.format);
        const int bytes = GetReadbackBytesPerPixel(c.format);
        // Rows one pixel wider than the source: the spare pixel stays.
        const int rowBytes = 3 * bytes;
        std::vector<uint8_t> destination(size_t(rowBytes) * 2, 0xEE);
        ASSERT_TRUE(ConvertReadbackPixels(source, {destination.data(), 3, 2, rowBytes, c.format}));
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 2 * bytes), c.firstRow);
        EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 2 * bytes, destination.begin() + rowBytes),
                  std::vector<uint8_t>(size_t(bytes), 0xEE));
    }
    std::vector<uint8_t> destination(16, 0xEE);
    EXPECT_FALSE(ConvertReadbackPixels(source, {destination.data(), 2, 2, 8, 10}));
    EXPECT_FALSE(ConvertReadbackPixels({const_cast<uint8_t*>(rgba), 2, 2, 8, kReadbackARGB32},
                                       {destination.data(), 2, 2, 8, kReadbackRGBA32}));
    EXPECT_EQ(destination, std::vector<uint8_t>(16, 0xEE));
}
