#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/DisplayManager.h"

namespace
{
// A surface built at 640 x 960, 32-bit colour, 16-bit depth, no samples.
VornaRenderingSurface BuiltSurface()
{
    VornaRenderingSurface surface;
    surface.systemFB = 1;
    surface.systemW = surface.targetW = 640;
    surface.systemH = surface.targetH = 960;
    surface.use32bitColor = true;
    return surface;
}

struct DecisionCase
{
    std::string name;
    VornaRenderingSurface surface;
    RenderingSurfaceParams params;
    uint32_t screenW, screenH;
    bool multisample;
    // What is rebuilt: screen framebuffer, target framebuffers, depth buffer, engine surfaces.
    bool screen, target, depth, engine;
};

RenderingSurfaceParams Request(int samples, int width, int height, bool color32 = true, bool depth24 = false,
                               bool cache = false)
{
    RenderingSurfaceParams params;
    params.msaaSampleCount = samples;
    params.renderW = width;
    params.renderH = height;
    params.use32bitColor = color32;
    params.use24bitDepth = depth24;
    params.useCVTextureCache = cache;
    return params;
}

std::vector<DecisionCase> Cases()
{
    std::vector<DecisionCase> cases;
    const VornaRenderingSurface built = BuiltSurface();
    cases.push_back({"first build", VornaRenderingSurface(), Request(0, -1, -1), 640, 960, false, true, true, true,
                     true});
    cases.push_back({"same request, screen-sized", built, Request(0, -1, -1), 640, 960, false, false, false, false,
                     false});
    cases.push_back({"same request, explicit size", built, Request(0, 640, 960), 640, 960, false, false, false,
                     false, false});
    cases.push_back({"screen rotated", built, Request(0, -1, -1), 960, 640, false, true, true, true, true});
    cases.push_back({"lower rendering size", built, Request(0, 320, 480), 640, 960, false, false, true, true,
                     true});
    cases.push_back({"one side only", built, Request(0, 640, 480), 640, 960, false, false, true, true, true});
    cases.push_back({"16-bit colour", built, Request(0, -1, -1, false), 640, 960, false, true, true, false, true});
    cases.push_back({"24-bit depth", built, Request(0, -1, -1, true, true), 640, 960, false, false, false, true,
                     true});
    cases.push_back({"texture cache", built, Request(0, -1, -1, true, false, true), 640, 960, false, false, true,
                     false, true});
    cases.push_back({"samples with the extension", built, Request(4, -1, -1), 640, 960, true, false, true, true,
                     true});
    cases.push_back({"samples without the extension", built, Request(4, -1, -1), 640, 960, false, false, false,
                     false, false});

    // A target that no longer matches the screen goes back to it when the
    // request leaves the size to the screen.
    VornaRenderingSurface lower = built;
    lower.targetW = 320;
    lower.targetH = 480;
    cases.push_back({"back to the screen's size", lower, Request(0, 0, 0), 640, 960, false, false, true, true,
                     true});
    cases.push_back({"same lower size again", lower, Request(0, 320, 480), 640, 960, false, false, false, false,
                     false});

    // With the extension and 4 samples in use, the same count changes nothing.
    VornaRenderingSurface sampled = built;
    sampled.msaaSamples = 4;
    cases.push_back({"same sample count", sampled, Request(4, -1, -1), 640, 960, true, false, false, false, false});
    return cases;
}

TEST(DisplayConnectionDecision, WhatARebuildRequestRebuilds)
{
    for (const DecisionCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const SurfaceChanges changes = DecideSurfaceChanges(c.surface, c.params, c.screenW, c.screenH, c.multisample);
        EXPECT_EQ(changes.RebuildScreenFramebuffer(), c.screen);
        EXPECT_EQ(changes.RebuildTargetFramebuffers(), c.target);
        EXPECT_EQ(changes.RebuildDepthBuffer(), c.depth);
        EXPECT_EQ(changes.RebuildEngineSurfaces(), c.engine);
    }
}

TEST(DisplayConnectionDecision, EachChangeIsNamed)
{
    const VornaRenderingSurface built = BuiltSurface();
    SurfaceChanges changes = DecideSurfaceChanges(built, Request(2, 100, -1, false, true, true), 640, 961, true);
    EXPECT_TRUE(changes.screenSize);
    EXPECT_TRUE(changes.targetSize);
    EXPECT_TRUE(changes.sampleCount);
    EXPECT_TRUE(changes.colorFormat);
    EXPECT_TRUE(changes.depthFormat);
    EXPECT_TRUE(changes.textureCache);
    EXPECT_FALSE(changes.noSystemFramebuffer);

    changes = DecideSurfaceChanges(VornaRenderingSurface(), Request(0, 0, 0, false), 0, 0, false);
    EXPECT_TRUE(changes.noSystemFramebuffer);
    EXPECT_FALSE(changes.screenSize);
    EXPECT_FALSE(changes.targetSize);
    EXPECT_TRUE(changes.RebuildScreenFramebuffer());
    EXPECT_FALSE(changes.RebuildTargetFramebuffers());
    EXPECT_FALSE(changes.RebuildDepthBuffer());
}

// No video texture caches on this host: every entry answers nothing and
// prints nothing.
TEST(DisplayTextureCache, EveryEntryAnswersNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(VornaCanUseTextureCache());
    EXPECT_EQ(VornaCreateTextureCache(), nullptr);
    VornaFlushTextureCache(nullptr);
    int image = 0;
    EXPECT_EQ(VornaCreateTextureFromCache(nullptr, &image, 4, 4, 0x80E1, 0x1908, 0x1401), nullptr);
    EXPECT_EQ(VornaGetTextureCacheTextureName(nullptr), 0u);
    EXPECT_EQ(VornaCreatePixelBufferForTexture(4, 4), nullptr);
    void* pixelBuffer = &image;
    EXPECT_EQ(VornaCreateTextureCacheTargetTexture(nullptr, 4, 4, &pixelBuffer), nullptr);
    EXPECT_EQ(pixelBuffer, nullptr);
    EXPECT_EQ(VornaCreateTextureCacheTargetTexture(nullptr, 4, 4, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
}  // namespace
