/*
 * Checks the helpers behind the device's capabilities and the values a default GraphicsCaps starts
 * with. The first three tests run tables of inputs and expected answers through extension lookup,
 * driver version parsing and the video memory estimate, with part of the input in the trace so
 * that a failing row can be told apart. No graphics device is created, and the tests share no
 * state.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

TEST(GraphicsCaps, ExtensionListMatchesWholeWordsOnly)
{
    // GL_EXT_sRGBx and xGL_EXT_shadow_samplers are near misses: each holds a searched name with
    // one extra letter after or before it, so a plain substring search would accept them.
    const char* const kList = "GL_OES_depth24 GL_EXT_sRGBx GL_OES_depth_texture xGL_EXT_shadow_samplers GL_NV_last";
    struct Case
    {
        const char* list;
        const char* name;
        bool expected;
    };
    const Case kCases[] = {
        {kList, "GL_OES_depth24", true},          // first word
        {kList, "GL_OES_depth_texture", true},    // middle word
        {kList, "GL_NV_last", true},              // last word
        {kList, "GL_OES_depth", false},           // prefix of two words
        {kList, "GL_EXT_sRGB", false},            // a word continues past the name
        {kList, "GL_EXT_shadow_samplers", false}, // a word starts before the name
        {kList, "depth24", false},
        {kList, "GL_OES_depth24 GL_EXT_sRGBx", false},  // two real words are not one name
        {kList, "", false},
        {kList, nullptr, false},
        {nullptr, "GL_NV_last", false},
        {"", "GL_NV_last", false},
        // A partial hit before the whole word must not hide it.
        {"GL_EXT_sRGB_write_control GL_EXT_sRGB", "GL_EXT_sRGB", true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(ExtensionListHas(c.list, c.name), c.expected);
    }

    GraphicsCaps caps;
    caps.extensions = kList;
    EXPECT_TRUE(caps.HasExtension("GL_OES_depth_texture"));
    EXPECT_FALSE(caps.HasExtension("GL_OES_depth"));
}

// An empty result and the unknown marker are different answers: "OpenGL ES 2.0" parses but has
// nothing after the version, while "OpenGL ES v2 Mesa" has no number where one is needed and gives
// the marker.
TEST(GraphicsCaps, DriverVersionFollowsAnOpenGLESVersionWord)
{
    struct Case
    {
        const char* version;
        const char* expected;
    };
    const Case kCases[] = {
        {"OpenGL ES 2.0 APPLE-8.0.57", "APPLE-8.0.57"},
        {"OpenGL ES 3.2 Mesa 22.3.6", "Mesa 22.3.6"},
        {"OpenGL ES 2.0", ""},
        {"OpenGL ES-CM 1.1 Mesa", kGfxDriverVersionUnknown},
        {"OpenGL ES v2 Mesa", kGfxDriverVersionUnknown},
        {"OpenGL 4.6 Mesa", kGfxDriverVersionUnknown},
        {"WebGL ES 2.0 x", kGfxDriverVersionUnknown},
        {"", kGfxDriverVersionUnknown},
        {kGfxUnknownString, kGfxDriverVersionUnknown},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(DeriveDriverVersionString(c.version), c.expected);
    }
}

TEST(GraphicsCaps, VideoMemoryIsAQuarterOfThePowerOfTwoAbovePhysicalMemory)
{
    struct Case
    {
        int physicalMB;
        float expected;
    };
    // 700 rounds up to 1024, and a quarter of that is 256; 1025 goes up to 2048 and gives 512. An
    // exact power such as 512 stays as it is, and zero or negative sizes fall back to 16.
    const Case kCases[] = {
        {1024, 256.0f}, {700, 256.0f}, {1025, 512.0f}, {512, 128.0f}, {3, 1.0f}, {0, 16.0f}, {-5, 16.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.physicalMB);
        EXPECT_EQ(ComputeVideoMemoryMB(c.physicalMB), c.expected);
    }
}

TEST(GraphicsCaps, DefaultsHoldOnlyTheDefaultRenderTextureFormats)
{
    const GraphicsCaps caps;
    // The loop runs one step past both ends of the formats, so -1 and kRTFormatCount must be
    // answered with false.
    for (int format = -1; format <= kRTFormatCount; ++format)
    {
        SCOPED_TRACE(format);
        EXPECT_EQ(caps.SupportsRenderTextureFormat(format), format == kRTFormatDefault || format == 9);
    }
    EXPECT_EQ(caps.videoMemoryMB, 16.0f);
    EXPECT_EQ(caps.npotRenderTextureSupport, kNPOTNone);
    EXPECT_FALSE(caps.hasSRGB);
}
