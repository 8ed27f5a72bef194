// RenderTexture on the recording device over the Null device: Create's rule
// chain as a table over capability edits, which surface carries which
// texture id, the setters and their refusals, the active target, the memory
// estimate, grabbing, and the serialized form with its repairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/RenderTextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using RenderTextureCreate = RenderTextureTest;
using RenderTextureSurfaces = RenderTextureTest;
using RenderTextureSettings = RenderTextureTest;
using RenderTextureActive = RenderTextureTest;
using RenderTextureMemory = RenderTextureTest;
using RenderTextureSerialization = RenderTextureTest;

/// A device that refuses every render-texture size, however small.
class RefusingDevice final : public CapturingGfxDevice
{
public:
    using CapturingGfxDevice::CapturingGfxDevice;
    // Both sizes are ignored, so no amount of halving leads to an accepted one.
    bool IsRenderTextureSizeSupported(int, int) const override { return false; }
};

// Gives the object's serialized form without any file. Tests compare it byte by byte or patch it
// and feed it to ReadObject.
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

// Fills in the fields and nothing more. Callers follow with FinishLoad, so the tests look at an
// object that has gone through both steps of loading.
void ReadObject(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

// Overwrites four bytes in place in the machine's byte order. The caller must make sure that at +
// 4 does not pass the end. memcpy is used because at need not be aligned for an int32_t.
void Put32(dynamic_array<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// With an empty name the fields start at byte 4: width, height,
// anti-aliasing, depth format, colour format.
constexpr size_t kWidthAt = 4;
// Each field takes four bytes. Height fills bytes 8 to 11 and is not patched by a test, so it has
// no constant here.
constexpr size_t kAntiAliasingAt = 12;
constexpr size_t kDepthFormatAt = 16;
constexpr size_t kColorFormatAt = 20;
}  // namespace

// --- Create's rule chain -------------------------------------------------------------

TEST_F(RenderTextureCreate, RuleChainOverCapabilities)
{
    struct Case
    {
        const char* name;
        CapsEdit caps;
        int width;
        int height;
        RenderTextureFormat format;
        int dimension;
        // Off for shapes that FinishLoad would change first: it raises a width below 1 to 1 and
        // sets a cube's height to its width, so Create's own checks on them would not be reached.
        bool finishLoad;
        const char* message;  // null: created
        // The size after Create, which shows whether it was halved or left as it was.
        int endWidth;
        int endHeight;
    };
    // Halving applies to power-of-two sizes: 4096 x 1024 with a limit of 2048 becomes 2048 x 512,
    // while 1000 x 600 over the limit is refused at its full size. With a limit of 3 the size also
    // stays at 256 x 256. Each row changes as few capabilities as possible, so that the rule it
    // names is the one that decides.
    const Case cases[] = {
        {"npot accepted, no npot render textures", [](GraphicsCaps& c) { c.npotRenderTextureSupport = kNPOTNone; },
         1000, 600, kRTFormatARGB32, kTexDim2D, true, kRTCreateNPOTUnsupported, 1000, 600},
        {"npot refused is not shrunk", [](GraphicsCaps& c) { c.maxRenderBufferSize = 512; }, 1000, 600,
         kRTFormatARGB32, kTexDim2D, true, kRTCreateTooLarge, 1000, 600},
        {"halved to the limit", [](GraphicsCaps& c) { c.maxRenderBufferSize = 1024; }, 4096, 4096, kRTFormatARGB32,
         kTexDim2D, true, nullptr, 1024, 1024},
        {"halved keeping the aspect", [](GraphicsCaps& c) { c.maxRenderBufferSize = 2048; }, 4096, 1024,
         kRTFormatARGB32, kTexDim2D, true, nullptr, 2048, 512},
        {"limit too small", [](GraphicsCaps& c) { c.maxRenderBufferSize = 3; }, 256, 256, kRTFormatARGB32, kTexDim2D,
         true, kRTCreateMaxSizeTooSmall, 256, 256},
        {"no side", {}, 0, 64, kRTFormatARGB32, kTexDim2D, false, kRTCreateSizeNotPositive, 0, 64},
        {"cube not square", {}, 256, 128, kRTFormatARGB32, kTexDimCube, false, kRTCreateCubeShape, 256, 128},
        {"cube not a power of two", {}, 100, 100, kRTFormatARGB32, kTexDimCube, false, kRTCreateCubeShape, 100, 100},
        {"format unsupported",
         [](GraphicsCaps& c) { c.renderTextureFormatSupported[kRTFormatRFloat] = false; }, 64, 64, kRTFormatRFloat,
         kTexDim2D, true, kRTCreateFormatUnsupported, 64, 64},
        {"no cube render textures", [](GraphicsCaps& c) { c.hasRenderToCubemap = false; }, 64, 64, kRTFormatARGB32,
         kTexDimCube, true, kRTCreateCubeUnsupported, 64, 64},
        {"depth cube", [](GraphicsCaps& c) { c.renderTextureFormatSupported[kRTFormatDepth] = true; }, 64, 64,
         kRTFormatDepth, kTexDimCube, true, kRTCreateCubeUnsupported, 64, 64},
        {"no volume render textures", [](GraphicsCaps& c) { c.has3DTexture = true; }, 64, 64, kRTFormatARGB32,
         kTexDim3D, true, kRTCreateVolumeUnsupported, 64, 64},
        {"volume", [](GraphicsCaps& c) { c.has3DTexture = c.hasRenderTo3D = true; }, 64, 64, kRTFormatARGB32,
         kTexDim3D, true, nullptr, 64, 64},
        {"cube", {}, 128, 128, kRTFormatARGB32, kTexDimCube, true, nullptr, 128, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every row needs other capabilities, so each gets its own device and object model, ended
        // by the explicit TearDown at the bottom of the loop.
        Start(c.caps);
        RenderTexture* texture = New<RenderTexture>();
        texture->SetWidth(c.width);
        texture->SetHeight(c.height);
        texture->SetColorFormat(c.format);
        texture->SetDimension(c.dimension);
        if (c.finishLoad)
            texture->FinishLoad(kFinishLoadMadeAtRunTime);
        // Starts after FinishLoad, so the count below covers the messages of Create alone.
        LogCapture log;
        const bool created = texture->Create();
        EXPECT_EQ(created, c.message == nullptr);
        EXPECT_EQ(texture->IsCreated(), created);
        if (c.message != nullptr)
        {
            // A refusal gives exactly one message; the chain stops at the first rule that fails
            // and does not report later ones.
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.message);
        }
        else
            EXPECT_TRUE(log.Entries().empty());
        EXPECT_EQ(texture->GetWidth(), c.endWidth);
        EXPECT_EQ(texture->GetHeight(), c.endHeight);
        TearDown();
    }
}

TEST_F(RenderTextureCreate, HalvedSizeGivesTheTexelSizeOfTheNewSize)
{
    Start([](GraphicsCaps& c) { c.maxRenderBufferSize = 1024; });
    RenderTexture* texture = NewRenderTexture(4096, 4096);
    ASSERT_TRUE(texture->Create());
    // The texel size must follow the halved size. Had it been kept from the requested 4096,
    // shaders would step a quarter of a texel.
    EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), 1.0f / 1024.0f);
    // Both surfaces are checked, as colour and depth must be made at the same reduced size.
    EXPECT_EQ(texture->GetColorSurface()->width, 1024);
    EXPECT_EQ(texture->GetDepthSurface()->height, 1024);
}

TEST_F(RenderTextureCreate, DeviceRefusingEverySizeEndsWithTheTooSmallText)
{
    // Start always makes a plain CapturingGfxDevice, so its steps are repeated here with the
    // refusing one. The raw pointer is taken before the move, after which device is empty.
    GraphicsCaps caps = RenderTextureTestCaps({});
    auto device = std::make_unique<RefusingDevice>(caps);
    m_Device = device.get();
    SetGfxDevice(std::move(device));
    StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
    m_Started = true;
    RenderTexture* texture = NewRenderTexture(256, 64);
    LogCapture log;
    EXPECT_FALSE(texture->Create());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kRTCreateMaxSizeTooSmall);
    // Plain halving would take 256 x 64 to 4 x 1. The expected 4 x 4 shows that neither side goes
    // below 4, and that the reduced size remains on the texture although creation failed.
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_EQ(texture->GetHeight(), 4);
}

TEST_F(RenderTextureCreate, CubeHeightFollowsTheWidthAfterFinishLoad)
{
    Start();
    RenderTexture* texture = NewRenderTexture(256, 128, kRTFormatARGB32, kRTDepth24, kTexDimCube);
    // The same shape is refused in the rule table, where FinishLoad is skipped. Here FinishLoad
    // has already made it square, so Create accepts it.
    EXPECT_EQ(texture->GetHeight(), 256);
    EXPECT_TRUE(texture->Create());
}

TEST_F(RenderTextureCreate, WithoutRenderTexturesNothingIsSaidOrMade)
{
    // Without framebuffer objects Create gives up before its rule chain: it returns false, logs
    // nothing and never asks the device for a surface.
    Start([](GraphicsCaps& c) { c.hasFramebufferObjects = false; });
    RenderTexture* texture = NewRenderTexture(64, 64);
    LogCapture log;
    EXPECT_FALSE(texture->Create());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(Device().CountCalls("CreateRenderColorSurface"), 0);
}

// --- Which surface carries which texture id -----------------------------------------------

TEST_F(RenderTextureSurfaces, AntiAliasingAndDepthTexturesTable)
{
    struct Case
    {
        const char* name;
        CapsEdit caps;
        RenderTextureFormat format;
        // The sample count asked for; colorSamples below is what the device's capabilities make of
        // it.
        int antiAliasing;
        bool color;         // a colour surface exists
        bool colorTexture;  // ... and carries the texture id
        // 0 in the row without a colour surface, where it is not compared.
        int colorSamples;
        // A separate single-sample surface exists. It then carries the texture id in place of the
        // colour surface.
        bool resolve;
        bool depthTexture;  // the depth surface carries the texture id
        bool depthAttached;  // ... or the depth texture id
    };
    // Returns a capability edit for either kind of multisampling device. autoResolve is captured
    // by value because the edit runs long after this call has returned.
    auto multisample = [](bool autoResolve) {
        return [autoResolve](GraphicsCaps& c) {
            c.hasMultiSample = true;
            c.hasMultiSampleAutoResolve = autoResolve;
        };
    };
    // Both are needed: the default test capabilities leave the depth format unsupported, so native
    // depth alone would not get past the format rule.
    auto nativeDepth = [](GraphicsCaps& c) {
        c.hasNativeDepthTexture = true;
        c.renderTextureFormatSupported[kRTFormatDepth] = true;
    };
    // The texture id goes to whichever surface ends up with readable single-sample data. That is
    // the colour surface itself when the device resolves on its own or has no multisampling, the
    // resolve surface when the resolve is a separate step, and the depth surface for a depth
    // format. The broken sampled depth buffer must behave as if there were none.
    const Case cases[] = {
        {"plain", {}, kRTFormatARGB32, 1, true, true, 1, false, false, false},
        {"4x on a self-resolving device", multisample(true), kRTFormatARGB32, 4, true, true, 4, false, false, false},
        {"4x resolved by us", multisample(false), kRTFormatARGB32, 4, true, false, 4, true, false, false},
        {"4x without multisampling", {}, kRTFormatARGB32, 4, true, true, 1, false, false, false},
        {"native depth", nativeDepth, kRTFormatDepth, 1, false, false, 0, false, true, false},
        {"sampled depth buffer", [](GraphicsCaps& c) { c.hasSampledDepthBuffer = true; }, kRTFormatARGB32, 1, true,
         true, 1, false, false, true},
        {"sampled depth buffer, broken",
         [](GraphicsCaps& c) { c.hasSampledDepthBuffer = c.buggySampledDepthBuffer = true; }, kRTFormatARGB32, 1,
         true, true, 1, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.caps);
        RenderTexture* texture = NewRenderTexture(64, 64, c.format);
        // Has to come before Create, since the setter refuses once surfaces exist.
        texture->SetAntiAliasing(c.antiAliasing);
        ASSERT_TRUE(texture->Create());
        // Fatal on a mismatch, because the block below dereferences the surface whenever the row
        // expects one.
        ASSERT_EQ(texture->GetColorSurface() != nullptr, c.color);
        if (c.color)
        {
            EXPECT_EQ(texture->GetColorSurface()->textureID == texture->GetTextureID(), c.colorTexture);
            EXPECT_EQ(texture->GetColorSurface()->samples, c.colorSamples);
        }
        ASSERT_EQ(texture->GetResolveSurface() != nullptr, c.resolve);
        if (c.resolve)
        {
            EXPECT_EQ(texture->GetResolveSurface()->textureID, texture->GetTextureID());
            EXPECT_EQ(texture->GetResolveSurface()->samples, 1);
        }
        ASSERT_NE(texture->GetDepthSurface(), nullptr);
        EXPECT_EQ(texture->GetDepthSurface()->textureID == texture->GetTextureID(), c.depthTexture);
        // The depth surface can carry the texture's main id or its separate depth id. The two are
        // compared apart, so that one cannot pass for the other.
        EXPECT_EQ(texture->GetDepthSurface()->textureID == texture->GetDepthTextureID(), c.depthAttached);
        EXPECT_EQ(texture->IsDepthTextureAttached(), c.depthAttached);
        TearDown();
    }
}

TEST_F(RenderTextureSurfaces, NativeDepthTextureSamplesWithoutAnisotropyAndClamps)
{
    Start([](GraphicsCaps& c) {
        c.hasNativeDepthTexture = true;
        c.renderTextureFormatSupported[kRTFormatDepth] = true;
    });
    RenderTexture* texture = New<RenderTexture>();
    // A value other than 0, so that the reset to 0 checked below is a visible change.
    texture->GetSettingsForWrite().m_Aniso = 4;
    texture->SetColorFormat(kRTFormatDepth);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(texture->GetColorSurface(), nullptr);
    EXPECT_EQ(texture->GetSettings().m_Aniso, 0);
    EXPECT_EQ(texture->GetSettings().m_WrapMode, kTexWrapClamp);
    // No size was set, so the figure also shows the default of 256 x 256. Four bytes per texel are
    // for depth alone, 262144 in all.
    EXPECT_EQ(texture->GetEstimatedMemoryBytes(), 256 * 256 * 4);  // no colour part
}

TEST_F(RenderTextureSurfaces, SurfaceFlags)
{
    Start([](GraphicsCaps& c) {
        c.hasNativeShadowMap = true;
        c.hasNativeDepthTexture = true;
        c.renderTextureFormatSupported[kRTFormatShadowMap] = true;
    });
    RenderTexture* mipped = NewRenderTexture(64, 64);
    // Set after FinishLoad but before Create, which is the last moment a surface flag can still be
    // chosen.
    mipped->SetMipMap(true);
    mipped->SetPoolFlag(true);
    ASSERT_TRUE(mipped->Create());
    const int32_t colorFlags = mipped->GetColorSurface()->flags;
    // Both flags must be present: one asks for the levels, the other for the device to fill them
    // in.
    EXPECT_NE(colorFlags & kSurfaceCreateMipmap, 0);
    EXPECT_NE(colorFlags & kSurfaceCreateAutoGenerateMips, 0);
    EXPECT_EQ(colorFlags & (1 << 6), 0);  // the colour surface carries the texture
    EXPECT_NE(mipped->GetDepthSurface()->flags & (1 << 5), 0);

    RenderTexture* shadow = NewRenderTexture(64, 64, kRTFormatShadowMap);
    ASSERT_TRUE(shadow->Create());
    EXPECT_NE(shadow->GetDepthSurface()->flags & kSurfaceCreateShadowMap, 0);
    // A shadow map is sampled through its depth surface, so that surface carries the texture's own
    // id, as with a native depth texture.
    EXPECT_EQ(shadow->GetDepthSurface()->textureID, shadow->GetTextureID());
}

// --- Settings --------------------------------------------------------------------------

TEST_F(RenderTextureSettings, AntiAliasingValues)
{
    Start();
    RenderTexture* texture = NewRenderTexture(64, 64);
    {
        LogCapture log;
        // 3 is not an accepted sample count. The refusal logs one message and leaves the old value
        // of 1.
        texture->SetAntiAliasing(3);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, kRTAntiAliasingInvalid);
        EXPECT_EQ(texture->GetAntiAliasing(), 1);
    }
    ASSERT_TRUE(texture->Create());
    LogCapture log;
    // The equal value must be noticed before the check for existing surfaces; otherwise the log
    // below would hold two entries.
    texture->SetAntiAliasing(1);  // the same value says nothing
    texture->SetAntiAliasing(4);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kRTAntiAliasingCreated);
    EXPECT_EQ(texture->GetAntiAliasing(), 1);
}

TEST_F(RenderTextureSettings, EverySetterRefusesOnceSurfacesExist)
{
    struct Case
    {
        const char* name;
        std::function<void(RenderTexture&)> set;
        const char* message;
    };
    // Each call sets a value that differs from what NewRenderTexture made, since a setter may pass
    // over an equal value in silence, as the anti-aliasing one does.
    const Case cases[] = {
        {"width", [](RenderTexture& t) { t.SetWidth(32); }, kRTResizeCreated},
        {"height", [](RenderTexture& t) { t.SetHeight(32); }, kRTResizeCreated},
        {"depth", [](RenderTexture& t) { t.SetDepthFormat(kRTDepth16); }, kRTDepthCreated},
        {"format", [](RenderTexture& t) { t.SetColorFormat(kRTFormatRGB565); }, kRTFormatCreated},
        {"dimension", [](RenderTexture& t) { t.SetDimension(kTexDimCube); }, kRTDimensionCreated},
        {"anti-aliasing", [](RenderTexture& t) { t.SetAntiAliasing(2); }, kRTAntiAliasingCreated},
        {"mip map", [](RenderTexture& t) { t.SetMipMap(true); }, kRTMipMapCreated},
        {"sRGB", [](RenderTexture& t) { t.SetSRGBReadWrite(true); }, kRTSRGBCreated},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* texture = NewRenderTexture(64, 64);
        ASSERT_TRUE(texture->Create());
        // Comparing the whole serialized form catches a setter that logs its refusal but changes a
        // field all the same, without naming each field.
        const dynamic_array<uint8_t> before = WriteObject(*texture);
        // Kept apart because the dimension is not among the serialized fields listed at the top,
        // so the byte comparison might miss a change to it.
        const int dimension = texture->GetDimension();
        {
            LogCapture log;
            c.set(*texture);
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.message);
        }
        const dynamic_array<uint8_t> after = WriteObject(*texture);
        ASSERT_EQ(before.size(), after.size());
        EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size()), 0);
        EXPECT_EQ(texture->GetDimension(), dimension);
        // Released, the same call goes through.
        texture->Release();
        // A capture of its own, since the refusal above has already left an entry in the first
        // one.
        LogCapture quiet;
        c.set(*texture);
        EXPECT_TRUE(quiet.Entries().empty());
    }
}

TEST_F(RenderTextureSettings, DefaultFormatBecomesTheDevicesDefault)
{
    Start();
    RenderTexture* texture = New<RenderTexture>();
    // Moves the format away from its starting value, so that the next call has something to
    // change.
    texture->SetColorFormat(kRTFormatRGB565);
    texture->SetColorFormat(kRTFormatDefault);
    EXPECT_EQ(texture->GetColorFormat(), Device().GetDefaultRTFormat());
    EXPECT_NE(texture->GetColorFormat(), kRTFormatDefault);
}

TEST_F(RenderTextureSettings, MipMapsOnlyWhereTheDeviceMakesThem)
{
    struct Case
    {
        const char* name;
        CapsEdit caps;
        int dimension;
        bool expected;
    };
    // The two defects count for their own dimension alone, which is why the row with a 2D texture
    // and broken cubes still expects mip maps. Without generation there are none in any case.
    const Case cases[] = {
        {"2D", {}, kTexDim2D, true},
        {"no generation", [](GraphicsCaps& c) { c.hasAutoMipMapGeneration = false; }, kTexDim2D, false},
        {"cube, broken", [](GraphicsCaps& c) { c.buggyMipmappedCubemapRT = true; }, kTexDimCube, false},
        {"2D, cube broken", [](GraphicsCaps& c) { c.buggyMipmappedCubemapRT = true; }, kTexDim2D, true},
        {"volume, broken", [](GraphicsCaps& c) { c.buggyMipmapped3DRT = true; }, kTexDim3D, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.caps);
        RenderTexture* texture = New<RenderTexture>();
        // The dimension must be set first, because SetMipMap decides by the dimension the texture
        // has at that moment.
        texture->SetDimension(c.dimension);
        texture->SetMipMap(true);
        EXPECT_EQ(texture->HasMipMap(), c.expected);
        TearDown();
    }
}

TEST_F(RenderTextureSettings, SRGBOnlyInLinearSpaceAndNotForTheHDRFormat)
{
    Start();
    RenderTexture* texture = New<RenderTexture>();
    // 0 selects the gamma space and 1 the linear one. In gamma space the request is dropped and
    // the flag stays false.
    OverrideActiveColorSpace(0);
    texture->SetSRGBReadWrite(true);
    EXPECT_FALSE(texture->GetSRGBReadWrite());
    OverrideActiveColorSpace(1);
    texture->SetSRGBReadWrite(true);
    EXPECT_TRUE(texture->GetSRGBReadWrite());
    // The flag is true at this point, so asking again with the HDR format has to clear it, not
    // merely leave it unset.
    texture->SetColorFormat(Device().GetDefaultHDRRTFormat());
    texture->SetSRGBReadWrite(true);
    EXPECT_FALSE(texture->GetSRGBReadWrite());
}

TEST_F(RenderTextureSettings, FinishLoadRepairs)
{
    // Takes away linear filtering of half-float textures, which makes FinishLoad fall back to
    // point filtering for the ARGBHalf texture below.
    Start([](GraphicsCaps& c) { c.hasHalfFloatLinearFilter = false; });
    RenderTexture* texture = New<RenderTexture>();
    // A size below 1 is raised to 1, not replaced by the default of 256.
    texture->SetWidth(-5);
    texture->SetHeight(300);
    texture->SetColorFormat(kRTFormatARGBHalf);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_EQ(texture->GetWidth(), 1);
    EXPECT_EQ(texture->GetSettings().m_WrapMode, kTexWrapClamp);  // 300 is no power of two
    EXPECT_EQ(texture->GetSettings().m_FilterMode, kTexFilterPoint);

    RenderTexture* depth = New<RenderTexture>();
    // Mip maps are switched on while the texture still has a colour format, where they are
    // allowed. Changing to a depth format afterwards leaves a combination that FinishLoad has to
    // undo.
    depth->SetMipMap(true);
    depth->SetColorFormat(kRTFormatDepth);
    depth->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_FALSE(depth->HasMipMap());
    EXPECT_EQ(depth->GetSettings().m_WrapMode, kTexWrapClamp);
}

// --- The active target ---------------------------------------------------------------------

TEST_F(RenderTextureActive, SetActiveCreatesBindsAndSetsTheViewport)
{
    CapturingGfxDevice& device = Start();
    RenderTexture* texture = NewRenderTexture(128, 64);
    // True means that the target changed. The texture had no surfaces yet, so SetActive had to
    // create them first; the second call at the end finds the same target and returns false.
    EXPECT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_TRUE(texture->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), texture);
    EXPECT_EQ(device.GetSnapshot().colorTargets[0], texture->GetColorSurface());
    EXPECT_EQ(device.GetSnapshot().depthTarget, texture->GetDepthSurface());
    // The viewport is taken from the texture's size, so callers need not set it after switching
    // targets.
    EXPECT_EQ(device.CallsNamed("SetViewport").back(), "SetViewport(0, 0, 128, 64)");
    // Again: nothing changes.
    EXPECT_FALSE(RenderTexture::SetActive(texture));
}

TEST_F(RenderTextureActive, MipLevelShrinksTheViewportAndIsLimited)
{
    CapturingGfxDevice& device = Start();
    RenderTexture* texture = NewRenderTexture(128, 64);
    // Still possible here, because NewRenderTexture creates no surfaces; SetActive makes them
    // below.
    texture->SetMipMap(true);
    ASSERT_TRUE(RenderTexture::SetActive(texture, 2));
    EXPECT_EQ(device.GetSnapshot().targetMipLevel, 2);
    // Each level halves both sides: 128 x 64 at level 2 gives 32 x 16.
    EXPECT_EQ(device.CallsNamed("SetViewport").back(), "SetViewport(0, 0, 32, 16)");
    RenderTexture* other = NewRenderTexture(16, 16);
    other->SetMipMap(true);
    ASSERT_TRUE(RenderTexture::SetActive(other, 9));
    // A 16 x 16 texture has levels 0 to 4 (16, 8, 4, 2, 1), so a request for level 9 is limited to
    // 4.
    EXPECT_EQ(device.GetSnapshot().targetMipLevel, 4);
    // Without mip maps the level is 0.
    RenderTexture* plain = NewRenderTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(plain, 3));
    EXPECT_EQ(device.GetSnapshot().targetMipLevel, 0);
}

TEST_F(RenderTextureActive, TextureThatCannotBeCreatedBindsTheBackBuffer)
{
    CapturingGfxDevice& device = Start([](GraphicsCaps& c) { c.npotRenderTextureSupport = kNPOTNone; });
    RenderTexture* good = NewRenderTexture(64, 64);
    // Another texture is bound first. Without it the back buffer would already be the target, and
    // the checks below would pass even if nothing happened.
    ASSERT_TRUE(RenderTexture::SetActive(good));
    RenderTexture* bad = NewRenderTexture(100, 60);
    LogCapture log;
    RenderTexture::SetActive(bad);
    EXPECT_TRUE(log.Contains(kRTCreateNPOTUnsupported));
    // The earlier target does not stay bound: the failed texture leads to the back buffer, so
    // later drawing does not land in the wrong texture.
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(device.GetSnapshot().colorTargets[0], device.GetBackBufferColorSurface());
    EXPECT_EQ(device.GetSnapshot().depthTarget, device.GetBackBufferDepthSurface());
}

TEST_F(RenderTextureActive, LeavingAnAntiAliasedTargetResolvesIt)
{
    // Multisampling without automatic resolve, so that the texture gets a resolve surface of its
    // own and the copy has to be asked for.
    CapturingGfxDevice& device = Start([](GraphicsCaps& c) { c.hasMultiSample = true; });
    RenderTexture* multisampled = NewRenderTexture(64, 64);
    multisampled->SetAntiAliasing(4);
    ASSERT_TRUE(RenderTexture::SetActive(multisampled));
    // Binding must not resolve, as nothing has been drawn yet. The copy is made once, on leaving
    // the target.
    EXPECT_EQ(device.CountCalls("ResolveColorSurface"), 0);
    RenderTexture::SetActive(nullptr);
    ASSERT_EQ(device.CountCalls("ResolveColorSurface"), 1);
    EXPECT_EQ(device.CallsNamed("ResolveColorSurface")[0],
              "ResolveColorSurface(" + device.NameOf(multisampled->GetColorSurface()) + ", " +
                  device.NameOf(multisampled->GetResolveSurface()) + ")");
}

TEST_F(RenderTextureActive, ReleasingTheActiveTextureComplains)
{
    Start();
    RenderTexture* texture = NewRenderTexture(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    LogCapture log;
    // Releasing still goes through: it logs one message, drops the texture as active target and
    // frees its surfaces.
    texture->Release();
    EXPECT_EQ(log.Count(kRTReleasingActive), 1);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(texture->IsCreated());
    // Destroying it afterwards says nothing more.
    log.Clear();
    DestroySingleObject(texture);
    EXPECT_EQ(log.Count(kRTReleasingActive), 0);
}

TEST_F(RenderTextureActive, DestroyingTheActiveTextureComplainsAndForgetsIt)
{
    Start();
    RenderTexture* texture = NewRenderTexture(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    LogCapture log;
    // Destruction takes the same path as Release, message included. From here on texture dangles,
    // so only the static GetActive is asked.
    DestroySingleObject(texture);
    EXPECT_EQ(log.Count(kRTReleasingActive), 1);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}

TEST_F(RenderTextureActive, ReleaseAllReleasesEveryTextureAndBindsTheBackBuffer)
{
    CapturingGfxDevice& device = Start();
    RenderTexture* a = NewRenderTexture(64, 64);
    RenderTexture* b = NewRenderTexture(32, 32);
    // One texture is merely created and the other is also active, so the release must find
    // textures that are not bound.
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(RenderTexture::SetActive(b));
    // The device's total must equal the sum of the textures' own estimates, which is what lets it
    // return to exactly 0 below.
    EXPECT_EQ(device.GetRenderTextureBytes(), a->GetEstimatedMemoryBytes() + b->GetEstimatedMemoryBytes());
    LogCapture log;
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // The back buffer is bound before the surfaces go, so no texture is active when it is released
    // and none complains.
    EXPECT_EQ(log.Count(kRTReleasingActive), 0);
    EXPECT_EQ(device.GetRenderTextureBytes(), 0);
}

TEST_F(RenderTextureActive, GrabPixelsClipsToTheTexture)
{
    CapturingGfxDevice& device = Start();
    RenderTexture* texture = NewRenderTexture(64, 32);
    // The left edge moves from -10 to 0, which leaves 90 columns, and these are cut to the
    // texture's 64. Row 5 stays the start, and the height of 50 is cut to 32. The grab also
    // creates the texture.
    texture->GrabPixels(-10, 5, 100, 50);
    ASSERT_TRUE(texture->IsCreated());
    ASSERT_EQ(device.CountCalls("GrabIntoRenderTexture"), 1);
    const std::string color = device.NameOf(texture->GetColorSurface());
    const std::string depth = device.NameOf(texture->GetDepthSurface());
    EXPECT_EQ(device.CallsNamed("GrabIntoRenderTexture")[0],
              "GrabIntoRenderTexture(" + color + ", " + depth + ", 0, 5, 64, 32)");
    // The rectangle ends at row -40 + 30 = -10, so clipping leaves no height and the device must
    // not be called. Both counts therefore stay at 1.
    texture->GrabPixels(3, -40, 10, 30);  // nothing left
    EXPECT_EQ(device.CountCalls("GrabIntoRenderTexture"), 1);
    EXPECT_EQ(device.GetRenderTextureGrabCount(), 1);
}

TEST_F(RenderTextureActive, DiscardTouchesTheSurfacesThatExist)
{
    CapturingGfxDevice& device = Start([](GraphicsCaps& c) { c.hasMultiSample = true; });
    RenderTexture* texture = NewRenderTexture(64, 64);
    texture->DiscardContents();
    EXPECT_EQ(device.CountCalls("DiscardContents"), 0);  // not created
    texture->SetAntiAliasing(2);
    ASSERT_TRUE(texture->Create());
    texture->DiscardContents();
    // With separate resolve there are three surfaces, colour, resolve and depth, and each is
    // discarded once.
    EXPECT_EQ(device.CountCalls("DiscardContents"), 3);
}

// --- Memory ---------------------------------------------------------------------------------

TEST_F(RenderTextureMemory, EstimateTable)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        RenderTextureFormat format;
        int depth;
        int dimension;
        int antiAliasing;
        bool mipMap;
        // Kept in 64 bits, because several rows do not fit into 32.
        int64_t expected;
    };
    // Bytes per texel are colour plus depth: 4 + 4 for ARGB32 with 24-bit depth, 2 + 2 for RGB565
    // with 16-bit. A cube counts its colour six times and its depth once, so ARGBHalf gives 8 * 6
    // + 4 = 52. Samples multiply both parts. The mip row is 16384 * 4 / 3, rounded down to 21845.
    const Case cases[] = {
        {"ARGB32 with 24-bit depth", 256, 256, kRTFormatARGB32, kRTDepth24, kTexDim2D, 1, false, 256 * 256 * 8},
        {"RGB565 with 16-bit depth", 100, 50, kRTFormatRGB565, kRTDepth16, kTexDim2D, 1, false, 100 * 50 * 4},
        {"R8 without depth", 64, 64, kRTFormatR8, kRTDepthNone, kTexDim2D, 1, false, 64 * 64},
        {"mip chain adds a third", 64, 64, kRTFormatARGB32, kRTDepthNone, kTexDim2D, 1, true, 64 * 64 * 4 * 4 / 3},
        {"cube", 128, 128, kRTFormatARGBHalf, kRTDepth24, kTexDimCube, 1, false, 128 * 128 * (8 * 6 + 4)},
        {"anti-aliased", 64, 64, kRTFormatARGB32, kRTDepth24, kTexDim2D, 4, false, 64 * 64 * 8 * 4},
        // Past 32 bits: the estimate is 64-bit all the way.
        {"large cube, 8x", 8192, 8192, kRTFormatARGBFloat, kRTDepth24, kTexDimCube, 8, false,
         (int64_t(16) * 8192 * 8192 * 6 + int64_t(8192) * 8192 * 4) * 8},
        // Past 64 bits (sizes a damaged file can hold): the estimate stops at the top.
        {"huge mipmapped cube", 1 << 30, 1 << 30, kRTFormatARGBFloat, kRTDepth24, kTexDimCube, 1, true, INT64_MAX},
        {"huge mipmapped colour only", 1 << 30, 1 << 30, kRTFormatARGBFloat, kRTDepthNone, kTexDim2D, 1, true,
         INT64_MAX},
    };
    // One device serves all rows, as the estimate comes from the settings and no surfaces are
    // made. That is what allows sides of 1 << 30 here.
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* texture = New<RenderTexture>();
        texture->SetWidth(c.width);
        texture->SetHeight(c.height);
        texture->SetColorFormat(c.format);
        texture->SetDepthFormat(c.depth);
        texture->SetDimension(c.dimension);
        // The estimate follows the value that was set. This device has no multisampling and would
        // make single-sample surfaces, yet the rows with 4 and 8 expect the full factor.
        texture->SetAntiAliasing(c.antiAliasing);
        texture->SetMipMap(c.mipMap);
        EXPECT_EQ(texture->GetEstimatedMemoryBytes(), c.expected);
        // GetMemorySize is narrower than the estimate and must stop at INT32_MAX. A plain cast
        // could turn the large cube's 53687091200 bytes into a small or negative number.
        EXPECT_EQ(int64_t(texture->GetMemorySize()), std::min<int64_t>(c.expected, INT32_MAX));
    }
}

TEST_F(RenderTextureMemory, CreationAccountsAndReleaseGivesBack)
{
    CapturingGfxDevice& device = Start();
    RenderTexture* texture = NewRenderTexture(128, 128);
    ASSERT_TRUE(texture->Create());
    // Four bytes of colour and four of depth per texel, 131072 in all. The texture remembers the
    // amount it reported, so the same amount can be given back.
    EXPECT_EQ(texture->GetAccountedBytes(), 128 * 128 * 8);
    EXPECT_EQ(device.GetRenderTextureBytes(), 128 * 128 * 8);
    ASSERT_TRUE(texture->Create());  // made again: accounted once
    EXPECT_EQ(device.GetRenderTextureBytes(), 128 * 128 * 8);
    // No Release before this: destroying the texture must give its bytes back by itself.
    DestroySingleObject(texture);
    EXPECT_EQ(device.GetRenderTextureBytes(), 0);
}

// --- Serialization ---------------------------------------------------------------------------

TEST_F(RenderTextureSerialization, RoundTripAndStoredAntiAliasingAbove8ReadsAs8)
{
    Start();
    // Every value differs from the defaults of a new texture, so a field that was not read would
    // show up in the copy.
    RenderTexture* texture = NewRenderTexture(512, 128, kRTFormatRGB565, kRTDepth16);
    texture->SetAntiAliasing(2);
    dynamic_array<uint8_t> bytes = WriteObject(*texture);
    RenderTexture* copy = New<RenderTexture>();
    ReadObject(*copy, bytes);
    // The loading form of FinishLoad, which also has to leave sound values as they were read.
    copy->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(copy->GetWidth(), 512);
    EXPECT_EQ(copy->GetHeight(), 128);
    EXPECT_EQ(copy->GetColorFormat(), kRTFormatRGB565);
    EXPECT_EQ(copy->GetDepthFormat(), kRTDepth16);
    EXPECT_EQ(copy->GetAntiAliasing(), 2);

    // Patches the bytes because SetAntiAliasing may refuse such a value, while a file can hold it.
    // 16 is then limited to 8, not reset to 1.
    Put32(bytes, kAntiAliasingAt, 16);
    RenderTexture* sixteen = New<RenderTexture>();
    ReadObject(*sixteen, bytes);
    sixteen->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(sixteen->GetAntiAliasing(), 8);
}

TEST_F(RenderTextureSerialization, DamagedFieldsAreRepairedBeforeAnythingUsesThem)
{
    Start();
    // The name is left empty, which the fixed offsets depend on.
    const dynamic_array<uint8_t> good = WriteObject(*NewRenderTexture(64, 64));
    struct Case
    {
        const char* name;
        size_t at;
        int32_t value;
    };
    const Case cases[] = {
        {"negative width", kWidthAt, -7},
        {"colour format past the table", kColorFormatAt, 1 << 20},
        {"negative colour format", kColorFormatAt, -3},
        {"depth format past the table", kDepthFormatAt, 99},
        {"negative anti-aliasing", kAntiAliasingAt, -4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new copy for each row, so that exactly one field is damaged at a time.
        dynamic_array<uint8_t> bytes = good;
        Put32(bytes, c.at, c.value);
        RenderTexture* texture = New<RenderTexture>();
        ReadObject(*texture, bytes);
        texture->FinishLoad(kFinishLoadLoaded);
        // The checks ask for a value in range and not for a particular one, so the repair may
        // choose its replacement freely.
        EXPECT_GE(texture->GetWidth(), 1);
        EXPECT_GE(texture->GetColorFormat(), 0);
        // The format serves as an index into tables such as the list of supported formats, so it
        // must stay below the count as well as not be negative.
        EXPECT_LT(texture->GetColorFormat(), kRTFormatCount);
        EXPECT_GE(texture->GetDepthFormat(), kRTDepthNone);
        EXPECT_LE(texture->GetDepthFormat(), kRTDepth24);
        // A negative side or a bad format that slipped through could show up here as a negative
        // total.
        EXPECT_GE(texture->GetEstimatedMemoryBytes(), 0);
        // Being in range is not enough: the repaired settings together must also pass Create's
        // whole rule chain on this device.
        EXPECT_TRUE(texture->Create());
    }
}
