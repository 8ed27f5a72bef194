// The framebuffer cache's bookkeeping, without GL.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GLES/FramebufferCacheGLES.h"
#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
RenderSurfaceGLES TextureSurface(int32_t id)
{
    RenderSurfaceGLES surface;
    surface.textureID = TextureID(id);
    return surface;
}

// Only the renderbuffer is set, so the surface can be named by nothing else; the depth surface D
// below is made this way.
RenderSurfaceGLES RenderbufferSurface(uint32_t renderbuffer)
{
    RenderSurfaceGLES surface;
    surface.renderBuffer = renderbuffer;
    return surface;
}

// Taking a reference lets the tests name a temporary surface: it lives until the end of the full
// expression, long enough for NameOf to read it through the pointer.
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
    // A surface with neither a texture id nor a renderbuffer gets the same name as a null pointer,
    // 0, which means no surface.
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
    // The framebuffers are compared in order. Taking C, for example, finds it in the third colour
    // slot of 1 and as the first colour of 3, so {1, 3} comes back and only 2 is left.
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
        // Insert hands back the new entry, so the further colour slots can be filled after it is
        // keyed by first colour and depth.
        cache.Insert({A, D}, 1).colors[2] = C;
        cache.Insert({B, D}, 2);
        cache.Insert({C, 0}, 3).colors[1] = B;
        EXPECT_EQ(cache.Find({A, D})->framebuffer, 1u);
        // Both halves of the key must match: A was inserted with depth D, so A without depth finds
        // nothing.
        EXPECT_EQ(cache.Find({A, 0}), nullptr);
        EXPECT_EQ(cache.TakeFramebuffersHolding(c.taken), c.framebuffers);
        EXPECT_EQ(cache.Size(), c.left);
        EXPECT_EQ(cache.Framebuffers().size(), c.left);
    }
}
