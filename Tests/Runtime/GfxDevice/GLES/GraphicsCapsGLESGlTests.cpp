/*
 * Checks the capability record that the GL ES device works from, against a live llvmpipe context.
 * The tests get their records through Read, which puts an optional override in force, fills the
 * record in two steps and takes the override out again. Expected values come from fixed numbers
 * known for llvmpipe, from the context's own answers, and from override fields that make the
 * context look like another renderer, memory size or system version. The override and the table of
 * GL entry points live outside the record, so a test must leave both as a plain read would.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using GLESTest::ContextFixture;
using GLESTest::GetInteger;

// Runs the two caps functions by hand on the fixture's context, without making a device, so what a
// test sees comes from the context and the override alone.
class GraphicsCapsGLESGl : public ContextFixture
{
protected:
    // Read clears the override on its normal way out; clearing it here as well covers an exit that
    // skips that line, such as an exception, before the next test reads its caps.
    void TearDown() override
    {
        InstallGfxCapsOverride(nullptr);
        ContextFixture::TearDown();
    }
    // Null reads the context as it is. The override is in force only during the call, so the
    // caller may pass a local object, and the returned record is the caller's own copy.
    GraphicsCaps Read(const GfxCapsOverride* override = nullptr)
    {
        InstallGfxCapsOverride(override);
        GraphicsCaps caps;
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
        // not compile in a function that returns a record. After a failure the remaining steps
        // still run and the override is still cleared.
        EXPECT_TRUE(InitializeGfxDeviceCaps(caps));
        FinishGfxDeviceCaps(caps);
        InstallGfxCapsOverride(nullptr);
        return caps;
    }
};

// Puts the question to the host context and not to the record under test, so the two can disagree.
// The name is the full one, with its GL_ prefix.
bool Has(const char* name)
{
    return HostGLHasExtension(name);
}
}  // namespace

TEST_F(GraphicsCapsGLESGl, LlvmpipeLimitsAndFlagsFollowTheLiveContext)
{
    const GraphicsCaps caps = Read();
    const std::string version = GLESTest::GLText(GL_VERSION);

    EXPECT_EQ(caps.rendererString, GLESTest::GLText(GL_RENDERER));
    EXPECT_EQ(caps.vendorString, GLESTest::GLText(GL_VENDOR));
    EXPECT_EQ(caps.versionString, version);
    EXPECT_EQ(caps.fullVersionString, version);
    EXPECT_EQ(caps.extensions, GLESTest::GLText(GL_EXTENSIONS));
    const std::string prefix = "OpenGL ES 3.2 ";
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // exactly when the version begins with the prefix. It has to be fatal: substr below throws if
    // the string is shorter than the prefix.
    ASSERT_EQ(version.rfind(prefix, 0), 0u) << version;
    // The driver version is what follows the 14 characters of the prefix: "OpenGL ES 3.2 Mesa"
    // would give "Mesa".
    EXPECT_EQ(caps.driverVersionString, version.substr(prefix.size()));

    // What llvmpipe is known to give.
    EXPECT_EQ(caps.maxTextureUnits, 8);  // it has far more; 8 is the most used
    // Moves together with maxTextureUnits; the override test shows both falling to 1 when the
    // context reports no units.
    EXPECT_EQ(caps.maxTexCoords, 8);
    EXPECT_EQ(caps.maxTextureImageUnits, 8);
    EXPECT_EQ(caps.maxRenderTargets, 4);
    EXPECT_TRUE(caps.hasMapBufferRange);
    EXPECT_TRUE(caps.hasDiscardFramebuffer);
    // With neither multisample extension there is no multisampling and the sample limit is 0, not
    // 1. The Apple case in the override test turns the same fields on.
    EXPECT_FALSE(caps.hasAppleMultisample);
    EXPECT_FALSE(caps.hasImgMultisampleToTexture);
    EXPECT_FALSE(caps.hasMultiSample);
    EXPECT_EQ(caps.maxSamples, 0);
    EXPECT_FALSE(caps.hasSRGB);
    EXPECT_FALSE(caps.hasShadowSamplers);
    EXPECT_EQ(caps.npotTextureSupport, kNPOTFull);
    EXPECT_EQ(caps.npotRenderTextureSupport, kNPOTFull);
    EXPECT_FALSE(caps.isTiledGpu);
    EXPECT_FALSE(caps.alphaTestNearZeroQuirk);
    EXPECT_FALSE(caps.hasQcomAlphaTest);
    EXPECT_FALSE(caps.hasDebugMarkers);
    // Depends on the memory of the machine that runs the test as well as on the context: in the
    // override test 450 MB passes and 400 MB does not.
    EXPECT_TRUE(caps.allowsDepthTechniques);
    EXPECT_FALSE(caps.hasFixedFunction);  // the device's to say, not the context's

    // The rest, against the context's own answers.
    EXPECT_EQ(caps.shaderCapsLevel, 30);
    EXPECT_EQ(caps.maxLights, 4);
    EXPECT_EQ(caps.maxTextureSize, GetInteger(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxCubeMapSize, GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxRenderBufferSize, GetInteger(GL_MAX_RENDERBUFFER_SIZE));
    EXPECT_EQ(caps.maxVertexAttributes, GetInteger(GL_MAX_VERTEX_ATTRIBS));
    EXPECT_EQ(caps.maxVaryings, GetInteger(GL_MAX_VARYING_VECTORS));
    EXPECT_EQ(caps.hasAnisoFilter, Has("GL_EXT_texture_filter_anisotropic"));
    // Without the extension the limit must be 1, and the context is not asked at all, since it
    // would answer the unknown enum with an error that stays pending.
    EXPECT_EQ(caps.maxAnisotropy, caps.hasAnisoFilter ? GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1);
    EXPECT_EQ(caps.hasMipMaxLevel, Has("GL_APPLE_texture_max_level"));
    EXPECT_EQ(caps.hasBlendMinMax, Has("GL_EXT_blend_minmax"));
    EXPECT_TRUE(caps.hasBlendSrcColorFactors && caps.hasSeparateAlphaBlend && caps.hasBlendSubtract);
    EXPECT_FALSE(caps.hasBlendLogicOps);
    EXPECT_EQ(caps.hasPackedDepthStencil, Has("GL_OES_packed_depth_stencil"));
    // These flags form a chain. Packed depth-stencil gives two-sided stencil; together with native
    // depth textures it gives depth-stencil textures, and those give a sampled depth buffer. A
    // context without the first extension is expected to lose all of them.
    EXPECT_EQ(caps.hasTwoSidedStencil, caps.hasPackedDepthStencil);
    EXPECT_EQ(caps.hasDepthStencilTexture, caps.hasNativeDepthTexture && caps.hasPackedDepthStencil);
    EXPECT_EQ(caps.hasSampledDepthBuffer, caps.hasDepthStencilTexture);
    EXPECT_EQ(caps.hasDepth24, Has("GL_OES_depth24"));
    EXPECT_EQ(caps.hasVertexHalfFloat, Has("GL_OES_vertex_half_float"));
    EXPECT_EQ(caps.hasMapBuffer, Has("GL_OES_mapbuffer"));
    // Both names are needed. The override test lists only the first and gets a single render
    // target.
    EXPECT_EQ(caps.hasNvDrawBuffers, Has("GL_NV_draw_buffers") && Has("GL_NV_fbo_color_attachments"));
    EXPECT_EQ(caps.hasHalfFloatLinearFilter, Has("GL_OES_texture_half_float_linear"));
    EXPECT_TRUE(caps.hasFramebufferObjects && caps.hasGLSL && caps.drawsIndicesFromClientMemory);
    EXPECT_FALSE(caps.hasProgramBinaryCache || caps.useSingleDynamicBuffers || caps.flushAfterTextureUpload);
    // Uses the same function as the code under test, so this line only shows that the machine's
    // memory size was passed on; the steps of the function itself are checked with fixed sizes in
    // the override test.
    EXPECT_EQ(caps.videoMemoryMB, ComputeVideoMemoryMB(GetPhysicalMemoryMB()));

    // Three format numbers that each hang on one extension, followed by two that must be off and
    // one that must be on in this context.
    EXPECT_EQ(caps.SupportsTextureFormat(10), Has("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(caps.SupportsTextureFormat(34), Has("GL_OES_compressed_ETC1_RGB8_texture"));
    EXPECT_EQ(caps.SupportsTextureFormat(37), Has("GL_EXT_texture_format_BGRA8888"));
    EXPECT_FALSE(caps.SupportsTextureFormat(5));
    EXPECT_FALSE(caps.SupportsTextureFormat(30));  // no PVRTC
    EXPECT_TRUE(caps.SupportsTextureFormat(4));
}

TEST_F(GraphicsCapsGLESGl, RenderTextureFormatsAreProbedOnAFramebufferAndTheBindingsPutBack)
{
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    // A binding other than 0 before the read tells a probe that restores the old binding from one
    // that merely unbinds its own.
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    const GraphicsCaps caps = Read();
    EXPECT_EQ(GLuint(GetInteger(GL_FRAMEBUFFER_BINDING)), m_Framebuffer);
    EXPECT_EQ(GLuint(GetInteger(GL_RENDERBUFFER_BINDING)), renderbuffer);
    // A probe texture left bound would show up here.
    EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), 0);
    glDeleteRenderbuffers(1, &renderbuffer);

    struct Case
    {
        int format;
        bool expected;
    };
    // "OES_texture_float", the name the float probes ask for, is in no
    // extension string: half-float stands for format 2, and the float
    // formats stay off although llvmpipe renders to float textures.
    ASSERT_TRUE(Has("GL_OES_texture_float"));
    // Half-float targets need two extensions, one for rendering to them and one for having such
    // textures.
    const bool half = Has("GL_EXT_color_buffer_half_float") && Has("GL_OES_texture_half_float");
    const bool rg = Has("GL_EXT_texture_rg");
    // The one- and two-channel half formats need both conditions: with half true and rg false they
    // are expected off, while kRTFormatR8 needs rg alone.
    const Case kCases[] = {
        {kRTFormatARGB32, true},     {kRTFormatDepth, caps.hasNativeDepthTexture},
        {kRTFormatARGBHalf, half},   {kRTFormatShadowMap, false},
        {kRTFormatRGB565, true},     {kRTFormatARGB4444, true},
        {kRTFormatARGB1555, true},   {kRTFormatDefault, true},
        {8, false},                  {9, true},
        {10, false},                 {kRTFormatRGFloat, false},
        {kRTFormatRGHalf, half && rg}, {kRTFormatRFloat, false},
        {kRTFormatRHalf, half && rg},  {kRTFormatR8, rg},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(caps.SupportsRenderTextureFormat(c.format), c.expected) << "format " << c.format;
    // The table takes its expectation from the context, so without this line a context lacking
    // half floats would pass with those rows merely expected off.
    EXPECT_TRUE(half);
}

// Each case pairs an override with a check of the record it leads to. Fields that a case does not
// name keep the context's own answers.
TEST_F(GraphicsCapsGLESGl, TheOverrideReachesTheRowsOfOtherRenderersAndDevices)
{
    const std::string live = GLESTest::GLText(GL_EXTENSIONS);
    struct Case
    {
        const char* name;
        GfxCapsOverride override;
        std::function<void(const GraphicsCaps&)> check;
    };
    // An overridden extension list replaces the live one as a whole, so a case that wants to add a
    // name has to repeat the live list, with a space to keep the last name and the new one apart.
    auto withExtensions = [&live](const char* more) { return live + " " + more; };
    std::vector<Case> cases;
    cases.push_back({"Apple driver version",
                     {.versionString = "OpenGL ES 2.0 APPLE-8.0.57"},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.driverVersionString, "APPLE-8.0.57"); }});
    // The text contains "OpenGL ES" but does not begin with it, and so gives no driver version.
    cases.push_back({"version not of OpenGL",
                     {.versionString = "WebGL 1.0 (OpenGL ES 2.0 Chromium)"},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.driverVersionString, "n/a"); }});
    cases.push_back({"PowerVR SGX 543", {.rendererString = "PowerVR SGX 543"}, [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.isTiledGpu);
                         EXPECT_TRUE(caps.drawsFromClientMemory);
                         EXPECT_TRUE(caps.alphaTestNearZeroQuirk);
                         EXPECT_FALSE(caps.isMaliGpu);
                         EXPECT_FALSE(caps.isAdrenoGpu);
                         EXPECT_FALSE(caps.flushAfterTextureUpload);
                     }});
    cases.push_back({"Mali", {.rendererString = "Mali-400 MP"}, [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.isTiledGpu && caps.isMaliGpu && caps.drawsFromClientMemory);
                         EXPECT_FALSE(caps.alphaTestNearZeroQuirk || caps.isAdrenoGpu);
                     }});
    // llvmpipe has GL_OES_depth_texture_cube_map, so an Adreno keeps its
    // depth-stencil render textures; without it, they go.
    cases.push_back({"Adreno with depth cube maps", {.rendererString = "Adreno (TM) 320"},
                     [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.isAdrenoGpu && caps.isTiledGpu && caps.alphaTestNearZeroQuirk);
                         // Expected for Adreno; the PowerVR case above expects it off although
                         // that GPU is tile-based too, so it cannot be derived from isTiledGpu.
                         EXPECT_TRUE(caps.flushAfterTextureUpload);
                         EXPECT_TRUE(caps.hasDepthStencilRenderTexture);
                     }});
    cases.push_back({"Adreno without depth cube maps",
                     {.rendererString = "Adreno (TM) 320",
                      .extensions = "GL_OES_packed_depth_stencil GL_OES_depth_texture"},
                     [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.hasPackedDepthStencil);
                         // Both names that depth-stencil needs are in the list, yet on this
                         // renderer the missing cube map extension takes the render texture, the
                         // sampled texture and the depth techniques with it.
                         EXPECT_FALSE(caps.hasDepthStencilRenderTexture);
                         EXPECT_FALSE(caps.hasDepthStencilTexture);
                         EXPECT_FALSE(caps.hasSampledDepthBuffer);
                         EXPECT_FALSE(caps.allowsDepthTechniques);
                     }});
    cases.push_back({"QCOM alpha test", {.extensions = withExtensions("GL_QCOM_alpha_test")},
                     [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.hasQcomAlphaTest);
                         // Looks at the entry table, not the record: the entry loaded during the
                         // read is still there once Read has returned.
                         EXPECT_NE(GL().glAlphaFuncQCOM, nullptr);
                     }});
    cases.push_back({"Apple multisample",
                     {.extensions = withExtensions("GL_APPLE_framebuffer_multisample"),
                      .integers = {{GL_MAX_SAMPLES_APPLE, 4}}},
                     [](const GraphicsCaps& caps) {
                         EXPECT_TRUE(caps.hasAppleMultisample && caps.hasMultiSample);
                         EXPECT_FALSE(caps.hasMultiSampleAutoResolve);
                         EXPECT_EQ(caps.maxSamples, 4);
                     }});
    // With the next case this shows the range of the limit: 16 units are cut to 8, and 0 is raised
    // to 1.
    cases.push_back({"16 texture units", {.integers = {{GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 16}}},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.maxTextureUnits, 8); }});
    cases.push_back({"no texture units", {.integers = {{GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 0}}},
                     [](const GraphicsCaps& caps) {
                         EXPECT_EQ(caps.maxTextureUnits, 1);
                         EXPECT_EQ(caps.maxTexCoords, 1);
                     }});
    cases.push_back({"8 draw buffers", {.integers = {{GL_MAX_DRAW_BUFFERS_NV, 8}}},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.maxRenderTargets, 4); }});
    // The reported 8 draw buffers count for nothing when one of the two extensions is absent; the
    // limit is 1 and not the 4 of the case before.
    cases.push_back({"draw buffers without the NV extensions",
                     {.extensions = "GL_NV_draw_buffers", .integers = {{GL_MAX_DRAW_BUFFERS_NV, 8}}},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.maxRenderTargets, 1); }});
    cases.push_back({"1,024 MB", {.physicalMemoryMB = 1024}, [](const GraphicsCaps& caps) {
                         EXPECT_EQ(caps.videoMemoryMB, 256.0f);
                         EXPECT_TRUE(caps.allowsDepthTechniques);
                     }});
    cases.push_back({"700 MB", {.physicalMemoryMB = 700},
                     [](const GraphicsCaps& caps) { EXPECT_EQ(caps.videoMemoryMB, 256.0f); }});
    // Video memory goes down in steps and not in proportion: 1,024 MB and 700 MB both give 256,
    // 400 MB gives 128. The limit for depth techniques lies above 400 MB and no higher than the
    // 450 MB of the next case.
    cases.push_back({"400 MB", {.physicalMemoryMB = 400}, [](const GraphicsCaps& caps) {
                         EXPECT_EQ(caps.videoMemoryMB, 128.0f);
                         EXPECT_FALSE(caps.allowsDepthTechniques);
                     }});
    cases.push_back({"450 MB", {.physicalMemoryMB = 450},
                     [](const GraphicsCaps& caps) { EXPECT_TRUE(caps.allowsDepthTechniques); }});
    // An unknown size gives the smallest figure tested, yet does not switch the depth techniques
    // off as a small known size does.
    cases.push_back({"unknown memory", {.physicalMemoryMB = 0}, [](const GraphicsCaps& caps) {
                         EXPECT_EQ(caps.videoMemoryMB, 16.0f);
                         EXPECT_TRUE(caps.allowsDepthTechniques);
                     }});
    // For generation 10 the quirk covers versions from 4.3 on and ends before 5.0. The version
    // text doubles as the case's name.
    for (const char* version : {"4.3", "4.3.5", "4.9"})
    {
        cases.push_back({version, {.deviceGeneration = 10, .systemVersion = version},
                         [](const GraphicsCaps& caps) { EXPECT_TRUE(caps.colorMaskQuirk); }});
    }
    for (const char* version : {"4.2.1", "5.0", "6.1", ""})
    {
        cases.push_back({version, {.deviceGeneration = 10, .systemVersion = version},
                         [](const GraphicsCaps& caps) { EXPECT_FALSE(caps.colorMaskQuirk); }});
    }
    // A version inside the range is not enough; the generation has to match as well.
    cases.push_back({"another generation", {.deviceGeneration = 9, .systemVersion = "4.3"},
                     [](const GraphicsCaps& caps) { EXPECT_FALSE(caps.colorMaskQuirk); }});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The check runs after the override has been taken out, so it must look at the record or
        // the entry table and not read the caps again.
        const GraphicsCaps caps = Read(&c.override);
        c.check(caps);
        if (c.override.rendererString)
            EXPECT_EQ(caps.rendererString, *c.override.rendererString);
    }
    // Reading without the override gives the context's answers again.
    const GraphicsCaps plain = Read();
    EXPECT_FALSE(plain.isTiledGpu);
    // The QCOM case had this entry loaded, and the table outlives a read, so a read without the
    // extension has to set it back to null.
    EXPECT_EQ(GL().glAlphaFuncQCOM, nullptr);
}

TEST_F(GraphicsCapsGLESGl, PrintsTheRendererLinesAndTheExtensionsInPieces)
{
    // Drops what was logged before, because the whole console text is compared below.
    m_Log.Clear();
    const GraphicsCaps caps = Read();
    std::string expected = "Renderer: " + caps.rendererString + "\n" + "Vendor:   " + caps.vendorString + "\n" +
                           "Version:  " + caps.versionString + "\n";
    const std::string& list = caps.extensions;
    ASSERT_GT(list.size(), 1023u);  // llvmpipe's list needs more than one piece
    // The list is printed in pieces of 1,023 characters, cut without regard to names, each with
    // its own line end. A list of 2,500 would give 1,023, 1,023 and 454.
    for (size_t at = 0; at < list.size(); at += 1023)
        expected += list.substr(at, 1023) + "\n";
    EXPECT_EQ(m_Log.ConsoleText(), expected);

    // No context: nothing is read and nothing printed.
    HostGLContext::ClearCurrent();
    m_Log.Clear();
    GraphicsCaps untouched;
    // A marker value: were the record filled in or reset before the missing context is noticed,
    // the 99 would be gone.
    untouched.maxLights = 99;
    EXPECT_FALSE(InitializeGfxDeviceCaps(untouched));
    EXPECT_EQ(untouched.maxLights, 99);
    EXPECT_EQ(m_Log.ConsoleText(), "");
    // Puts the context back before the fixture's teardown runs.
    ASSERT_TRUE(m_Context->MakeCurrent());
}

TEST_F(GraphicsCapsGLESGl, ThePipelineFlagsFollowTheContextAndTheOverride)
{
    // On llvmpipe: framebuffers with an ARGB32 target, cube maps, depth
    // techniques; shadows as this device draws them (hard, sampled directly,
    // natively filtered); no RGBM lightmaps.
    const GraphicsCaps caps = Read();
    EXPECT_TRUE(caps.renderTextureCapable);
    EXPECT_TRUE(caps.cubeShadowMapsCapable);
    EXPECT_FALSE(caps.shadowCollectionCapable);
    EXPECT_TRUE(caps.noSoftShadows);
    EXPECT_FALSE(caps.noNativeShadowMapFiltering);
    EXPECT_FALSE(caps.noNativeShadowsForSpotLights);
    ASSERT_TRUE(caps.allowsDepthTechniques);
    EXPECT_TRUE(caps.hasPrePassRenderLoop);
    EXPECT_FALSE(caps.usesRGBMLightmaps);

    // Derived flags follow what they are derived from.
    GfxCapsOverride smallCubes;
    // A largest cube map of 8 texels is too small for cube shadow maps, even though cube maps as
    // such are there.
    smallCubes.integers = {{GL_MAX_CUBE_MAP_TEXTURE_SIZE, 8}};
    EXPECT_FALSE(Read(&smallCubes).cubeShadowMapsCapable);
    GfxCapsOverride littleMemory;
    littleMemory.physicalMemoryMB = 400;  // no depth techniques, so no pre-pass
    EXPECT_FALSE(Read(&littleMemory).hasPrePassRenderLoop);

    // Each flag can be turned the other way for a test.
    const struct
    {
        const char* name;
        // Pointers to members let one loop set the override field and compare the matching record
        // flag by the same row.
        std::optional<bool> GfxCapsOverride::*field;
        bool GraphicsCaps::*flag;
    } kFlags[] = {
        {"renderTextureCapable", &GfxCapsOverride::renderTextureCapable, &GraphicsCaps::renderTextureCapable},
        {"cubeShadowMapsCapable", &GfxCapsOverride::cubeShadowMapsCapable, &GraphicsCaps::cubeShadowMapsCapable},
        {"shadowCollectionCapable", &GfxCapsOverride::shadowCollectionCapable,
         &GraphicsCaps::shadowCollectionCapable},
        {"noSoftShadows", &GfxCapsOverride::noSoftShadows, &GraphicsCaps::noSoftShadows},
        {"noNativeShadowMapFiltering", &GfxCapsOverride::noNativeShadowMapFiltering,
         &GraphicsCaps::noNativeShadowMapFiltering},
        {"noNativeShadowsForSpotLights", &GfxCapsOverride::noNativeShadowsForSpotLights,
         &GraphicsCaps::noNativeShadowsForSpotLights},
        {"hasPrePassRenderLoop", &GfxCapsOverride::hasPrePassRenderLoop, &GraphicsCaps::hasPrePassRenderLoop},
        {"usesRGBMLightmaps", &GfxCapsOverride::usesRGBMLightmaps, &GraphicsCaps::usesRGBMLightmaps},
    };
    for (const auto& c : kFlags)
    {
        SCOPED_TRACE(c.name);
        GfxCapsOverride override;
        // Asks for the opposite of what the context gave, so the override has to make a difference
        // in each row, whichever way the flag stood.
        override.*c.field = !(caps.*c.flag);
        const GraphicsCaps turned = Read(&override);
        EXPECT_EQ(turned.*c.flag, !(caps.*c.flag));
        for (const auto& other : kFlags)
        {
            // A derived flag may follow the one turned; the rest stay.
            if (other.flag != c.flag && other.flag != &GraphicsCaps::cubeShadowMapsCapable &&
                other.flag != &GraphicsCaps::hasPrePassRenderLoop)
                EXPECT_EQ(turned.*other.flag, caps.*other.flag) << other.name;
        }
    }
}
