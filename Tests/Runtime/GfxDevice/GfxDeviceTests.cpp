/*
 * Exercises the device interface through the Null device: publishing, texture ids, surfaces over
 * native buffers, frames, loss and recovery, and matrix state. The published device, the present
 * hook, the default framebuffer name and the texture-id map are shared by the whole process, so
 * the fixture resets them around each of its tests. Tests of publishing hand a device over with
 * SetGfxDevice and look at it through the free query functions, while the others mostly use a
 * device on the stack that is never published. The counter behind texture ids is not reset, so
 * tests compare ids with each other and not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// Every test starts without a device, hooks or map entries, and leaves none.
class GfxDeviceTest : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Destroying the device is not enough: the framebuffer name outlives it, and tests that check
    // the map's size expect it to start at 0.
    static void Reset()
    {
        DestroyGfxDevice();
        InstallPresentMainSurface(nullptr);
        ClearDefaultFramebufferName();
        GetTextureIdMap().Clear();
    }
};

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Compares bits, not values, so 0 and -0 would differ. That suits matrices that are stored and
// handed back without arithmetic.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0;
}

// A device whose InvalidateState drops its matrices, as the GL ES device's
// does, and which says whether the core could still see it while it died.
class ForgetfulDevice : public GfxDeviceNull
{
public:
    explicit ForgetfulDevice(bool* sawQueriesWhileDying = nullptr, const GraphicsCaps& caps = GraphicsCaps())
        : GfxDeviceNull(caps), m_SawQueriesWhileDying(sawQueriesWhileDying)
    {
    }
    ~ForgetfulDevice() override
    {
        // The flag belongs to the test and must outlive the device. This body runs before the base
        // class is torn down, so it records what the core sees at the start of destruction.
        if (m_SawQueriesWhileDying != nullptr)
            *m_SawQueriesWhileDying = HasGraphicsDevice();
    }
    // The base class runs first, so the invalidation is still counted; then all three matrices are
    // lost.
    void InvalidateState() override
    {
        GfxDeviceNull::InvalidateState();
        Matrix4x4f identity;
        identity.SetIdentity();
        SetViewMatrix(identity);
        SetWorldMatrix(identity);
        SetProjectionMatrix(identity);
    }

private:
    bool* m_SawQueriesWhileDying;
};

// Shared by all tests and not touched by the fixture, so a test sets it to 0 before installing the
// hook.
int s_Presents = 0;
void CountPresent()
{
    ++s_Presents;
}
}  // namespace

// --- Publishing ---

TEST_F(GfxDeviceTest, PublishingInstallsAndDestroyingRemovesTheCoreQueries)
{
    EXPECT_EQ(GetGfxDevice(), nullptr);
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_FALSE(HasGraphicsDevice());

    GraphicsCaps caps;
    caps.hasSRGB = true;
    // Starts as true so that the check after destruction passes only if the destructor ran and
    // wrote false.
    bool sawQueriesWhileDying = true;
    auto device = std::make_unique<ForgetfulDevice>(&sawQueriesWhileDying, caps);
    // Taken before the move, because ownership passes to SetGfxDevice and the unique_ptr is empty
    // afterwards.
    GfxDevice* published = device.get();
    SetGfxDevice(std::move(device));
    EXPECT_EQ(GetGfxDevice(), published);
    EXPECT_TRUE(IsGfxDevicePresent());
    EXPECT_TRUE(HasGraphicsDevice());
    EXPECT_TRUE(HasSRGBTextureSupport());
    EXPECT_TRUE(GetGraphicsCaps().hasSRGB);

    // The core queries must be withdrawn before the device is deleted; otherwise code running
    // during destruction could still ask a half-dead device. Afterwards the capabilities read as
    // defaults again, so hasSRGB is false.
    DestroyGfxDevice();
    EXPECT_FALSE(sawQueriesWhileDying);
    EXPECT_EQ(GetGfxDevice(), nullptr);
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_FALSE(HasGraphicsDevice());
    EXPECT_FALSE(HasSRGBTextureSupport());
    EXPECT_FALSE(GetGraphicsCaps().hasSRGB);
}

TEST_F(GfxDeviceTest, PublishingASecondDeviceDestroysTheFirst)
{
    bool firstSawQueries = true;
    SetGfxDevice(std::make_unique<ForgetfulDevice>(&firstSawQueries));
    GraphicsCaps caps;
    caps.hasSRGB = true;
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    // The old device goes through the same withdrawal as in DestroyGfxDevice, and the queries then
    // answer from the new device's capabilities.
    EXPECT_FALSE(firstSawQueries);
    EXPECT_TRUE(HasGraphicsDevice());
    EXPECT_TRUE(HasSRGBTextureSupport());

    // Publishing null leaves no device, just as destroying it does.
    SetGfxDevice(nullptr);
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_FALSE(HasGraphicsDevice());
}

TEST_F(GfxDeviceTest, QueryGLExtensionAsksThePublishedDevice)
{
    // No device and no GL context current on this thread.
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth_texture"));

    GraphicsCaps caps;
    caps.extensions = "GL_OES_depth24 GL_OES_depth_texture";
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    EXPECT_TRUE(QueryGLExtension("GL_OES_depth_texture"));
    EXPECT_TRUE(QueryGLExtension("GL_OES_depth24"));
    // Names are matched as whole entries of the space-separated list. GL_OES_depth is only the
    // start of both entries, and the next string equals the entire list, yet neither counts as an
    // extension.
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth"));
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth24 GL_OES_depth_texture"));
    EXPECT_FALSE(QueryGLExtension(""));
    EXPECT_FALSE(QueryGLExtension(nullptr));
}

// --- Texture ids and the texture-id map ---

TEST_F(GfxDeviceTest, TextureIDsCountUpFromElevenAndAreNeverReused)
{
    GfxDeviceNull device;
    const TextureID first = device.CreateTextureID();
    EXPECT_GT(first.m_ID, kTextureIDCounterStart);
    device.FreeTextureID(first);
    const TextureID second = device.CreateTextureID();
    // Freeing the first id does not hand it out again: the counter just moves on by one. A reused
    // id could make an old holder refer to a new texture.
    EXPECT_EQ(second.m_ID, first.m_ID + 1);
    // Ids come from the process, not the device.
    GfxDeviceNull other;
    EXPECT_EQ(other.CreateTextureID().m_ID, second.m_ID + 1);
}

TEST_F(GfxDeviceTest, TextureIdMapInsertsReplacesAndRefusesReservedKeys)
{
    GfxDeviceNull device;
    const TextureID id = device.CreateTextureID();
    EXPECT_EQ(device.GetNativeTextureID(id), 0u);
    device.SetNativeTextureForID(id, 5);
    EXPECT_EQ(device.GetNativeTextureID(id), 5u);
    // Setting an id that is already mapped replaces its texture, so 5 becomes 7 and the size stays
    // 1. Setting 0 removes the entry, which is why an unmapped id and a removed one both read as
    // 0.
    device.SetNativeTextureForID(id, 7);
    EXPECT_EQ(device.GetNativeTextureID(id), 7u);
    EXPECT_EQ(GetTextureIdMap().Size(), 1u);
    device.SetNativeTextureForID(id, 0);
    EXPECT_EQ(device.GetNativeTextureID(id), 0u);
    EXPECT_EQ(GetTextureIdMap().Size(), 0u);

    TextureIdMap& map = GetTextureIdMap();
    // Update reports the refusal by returning false, and the map stays unchanged. The two named
    // keys are the map's own markers, so they cannot also stand for textures.
    for (int32_t reserved : {0, TextureIdMap::kEmptyKey, TextureIdMap::kDeletedKey})
    {
        SCOPED_TRACE(reserved);
        EXPECT_FALSE(map.Update(TextureID(reserved), 9));
        EXPECT_EQ(map.Find(TextureID(reserved)), 0u);
    }
    EXPECT_EQ(map.Size(), 0u);
}

TEST(TextureIDStress, IdsFromManyThreadsAreAllDistinct)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    GfxDeviceNull device;
    // The outer vector gets its full size before the threads start, and each thread appends only
    // to its own inner vector, so the lists need no lock. Only the id counter is contended.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&device, &ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[size_t(t)].push_back(device.CreateTextureID().m_ID);
        });
    // The lists may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    // A set drops duplicates, so a single id handed out twice would leave fewer than 4 * 2000 =
    // 8000 entries.
    std::set<int32_t> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads * kPerThread));
    EXPECT_GT(*distinct.begin(), kTextureIDCounterStart);
}

// --- Render surfaces over native buffers ---

TEST_F(GfxDeviceTest, NativeSurfacesTakeAnIdMappedToTheNativeTexture)
{
    GfxDeviceNull device;
    struct Case
    {
        bool color;
        bool flag;
        int expectedFormat;
    };
    // The flag picks the deeper format of each pair: ARGB32 over RGB565 for colour, and 24 over 16
    // bits for depth.
    const Case kCases[] = {
        {true, true, kRTFormatARGB32},
        {true, false, kRTFormatRGB565},
        {false, true, kDepthFormat24},
        {false, false, kDepthFormat16},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "color " << c.color << " flag " << c.flag);
        RenderSurfaceGLES* surface = c.color ? device.CreateRenderSurfaceForNativeColor(nullptr, 21, 0, 64, 32, c.flag)
                                             : device.CreateRenderSurfaceForNativeDepth(nullptr, 21, 0, 64, 32, c.flag);
        // Fatal, since the checks below dereference the surface.
        ASSERT_NE(surface, nullptr);
        EXPECT_TRUE(surface->textureID.IsValid());
        EXPECT_EQ(device.GetNativeTextureID(surface->textureID), 21u);
        EXPECT_EQ(surface->colorSurface, c.color ? 1 : 0);
        EXPECT_EQ(surface->format, c.expectedFormat);
        EXPECT_EQ(surface->width, 64);
        EXPECT_EQ(surface->height, 32);
        EXPECT_EQ(surface->samples, 1);
        EXPECT_EQ(surface->flags, 0);
        EXPECT_EQ(surface->backBuffer, 0);
        device.ReleaseRenderSurface(surface);
    }
    // Each release also removed the mapping of its surface's id, so four surfaces leave nothing
    // behind. Releasing null is accepted.
    EXPECT_EQ(GetTextureIdMap().Size(), 0u);
    device.ReleaseRenderSurface(nullptr);
}

TEST_F(GfxDeviceTest, RefreshingANativeSurfaceKeepsItsIdAndFollowsTheNewBuffers)
{
    GfxDeviceNull device;
    RenderSurfaceGLES* surface = device.CreateRenderSurfaceForNativeColor(nullptr, 30, 0, 320, 480, true);
    ASSERT_NE(surface, nullptr);
    const TextureID id = surface->textureID;
    surface->discardPending = 1;  // state of the old buffers must not survive

    // The display is rebuilt at another size, now rendering into a
    // renderbuffer with no texture behind it.
    RenderSurfaceGLES* refreshed = device.CreateRenderSurfaceForNativeColor(surface, 0, 12, 640, 960, false);
    // Passing an existing surface updates it in place, so pointers and ids held elsewhere stay
    // good. Native texture 0 removes the mapping, but the surface keeps its id for the next
    // refresh.
    EXPECT_EQ(refreshed, surface);
    EXPECT_EQ(refreshed->textureID, id);
    EXPECT_EQ(device.GetNativeTextureID(id), 0u);
    EXPECT_EQ(refreshed->renderBuffer, 12u);
    EXPECT_EQ(refreshed->width, 640);
    EXPECT_EQ(refreshed->height, 960);
    EXPECT_EQ(refreshed->format, kRTFormatRGB565);
    EXPECT_EQ(refreshed->discardPending, 0);

    // Another refresh maps the same id to the new texture.
    device.CreateRenderSurfaceForNativeColor(surface, 31, 0, 640, 960, true);
    EXPECT_EQ(device.GetNativeTextureID(id), 31u);
    // Releasing drops the mapping to texture 31 that the last refresh made.
    device.ReleaseRenderSurface(surface);
    EXPECT_EQ(GetTextureIdMap().Find(id), 0u);
}

// --- Frames and validity ---

TEST_F(GfxDeviceTest, FramesOpenCloseAndPresentThroughTheShell)
{
    GfxDeviceNull device;
    EXPECT_FALSE(device.IsInsideFrame());
    device.BeginFrame();
    EXPECT_TRUE(device.IsInsideFrame());
    device.EndFrame();
    EXPECT_FALSE(device.IsInsideFrame());

    device.PresentFrame();  // nothing installed: presents nothing, and survives
    s_Presents = 0;
    InstallPresentMainSurface(&CountPresent);
    device.PresentFrame();
    device.PresentFrame();
    EXPECT_EQ(s_Presents, 2);
    // The device counts every PresentFrame call, including the first one without a hook, so it has
    // 3 where the hook has 2.
    EXPECT_EQ(device.GetCallCounts().presents, 3);
}

TEST_F(GfxDeviceTest, ResetFrameStatsZeroesEveryCounter)
{
    // Counter by counter: the record has padding, which a byte comparison
    // would read.
    GfxDeviceNull device;
    GfxDeviceStats& stats = device.GetFrameStats();
    // These pointers reach into the device's live record, so they seed the counters and later read
    // what the reset left. A counter added to the record is covered only once it is listed here.
    int* const ints[] = {&stats.vertexUploads, &stats.vertexUploadBytes, &stats.indexUploads,
                         &stats.indexUploadBytes, &stats.drawCalls, &stats.triangles,
                         &stats.trianglesSent, &stats.vertices, &stats.batches,
                         &stats.batchedDrawCalls, &stats.batchedTriangles, &stats.batchedVertices,
                         &stats.shadowCasters};
    int64_t* const wide[] = {&stats.drawTicks, &stats.batchTicks, &stats.clearTicks};
    // Nonzero seeds make a counter that the reset skips show up.
    for (int* counter : ints)
        *counter = 7;
    for (int64_t* counter : wide)
        *counter = 99;
    stats.SetScreenParams(16, 8, 2, 2, 2, 0);
    device.ResetFrameStats();
    for (size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(*ints[i], 0) << "counter " << i;
    for (size_t i = 0; i < std::size(wide); ++i)
        EXPECT_EQ(*wide[i], 0) << "wide counter " << i;
    // The screen's parameters outlive the frame.
    EXPECT_EQ(stats.screenWidth, 16);
    // 16 * 8 = 128 pixels at 6 bytes each give 768.
    EXPECT_EQ(stats.screenBytes, 16 * 8 * 6);
}

TEST_F(GfxDeviceTest, LostDeviceRecoversOnTheChosenAttempt)
{
    struct Case
    {
        int recoverOnAttempt;
        std::vector<bool> handleResults;  // HandleInvalidState, call by call
    };
    // A positive number names the call that succeeds: with 3, two calls fail and the third
    // recovers. With 0 or -1 the calls made here all fail.
    const Case kCases[] = {
        {1, {true}},
        {3, {false, false, true}},
        {0, {false, false, false, false}},
        {-1, {false, false}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.recoverOnAttempt);
        GfxDeviceNull device;
        EXPECT_TRUE(device.IsValidState());
        device.SetDeviceLost(true, c.recoverOnAttempt);
        for (size_t i = 0; i < c.handleResults.size(); ++i)
        {
            SCOPED_TRACE(i);
            // Checked before every call, so a failed attempt must leave the device invalid.
            EXPECT_FALSE(device.IsValidState());
            EXPECT_EQ(device.HandleInvalidState(), c.handleResults[i]);
        }
        const bool recovered = c.handleResults.back();
        EXPECT_EQ(device.IsValidState(), recovered);
        // A recovered device starts from unknown state, as a new context would.
        EXPECT_EQ(device.GetCallCounts().invalidations, recovered ? 1 : 0);
        EXPECT_EQ(device.GetCallCounts().recoveryAttempts, int(c.handleResults.size()));
        // Once the device is valid, HandleInvalidState returns true without starting or counting
        // another attempt.
        if (recovered)
        {
            EXPECT_TRUE(device.HandleInvalidState());
            EXPECT_EQ(device.GetCallCounts().recoveryAttempts, int(c.handleResults.size()));
        }
    }
}

TEST_F(GfxDeviceTest, DeviceLostAndFoundByHand)
{
    GfxDeviceNull device;
    // With 0 the device does not recover by itself here, so only the explicit SetDeviceLost(false)
    // brings it back.
    device.SetDeviceLost(true, 0);
    EXPECT_FALSE(device.HandleInvalidState());
    device.SetDeviceLost(false);
    EXPECT_TRUE(device.IsValidState());
    EXPECT_TRUE(device.HandleInvalidState());
    // Losing it again starts the attempt count afresh.
    device.SetDeviceLost(true, 2);
    // One attempt already failed during the first loss. Had it been carried over, this call would
    // be the second and would succeed; instead it fails and the next one recovers.
    EXPECT_FALSE(device.HandleInvalidState());
    EXPECT_TRUE(device.HandleInvalidState());
}

TEST_F(GfxDeviceTest, WithoutGLNothingIsCapturedAndFinishingIsHarmless)
{
    GfxDeviceNull device;
    EXPECT_FALSE(device.UsesGL());
    uint8_t pixels[16];
    // The fill pattern shows whether a refused capture wrote anything; 16 bytes are room for 2 x 2
    // pixels of four bytes.
    std::memset(pixels, 0xAB, sizeof(pixels));
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 2, 2, pixels));
    EXPECT_TRUE(std::all_of(std::begin(pixels), std::end(pixels), [](uint8_t b) { return b == 0xAB; }));
    device.FinishRendering();
    EXPECT_EQ(device.GetCallCounts().finishes, 1);
    // A refused capture is not counted, whereas FinishRendering is counted although there is no GL
    // work to wait for.
    EXPECT_EQ(device.GetCallCounts().captures, 0);
    EXPECT_EQ(GfxDeviceNull::CreateOverCurrentGLContext(), nullptr);  // no context current here
}

// --- Matrices and state ---

TEST_F(GfxDeviceTest, MatricesStartAsIdentityAndSettingTheViewResetsTheWorld)
{
    GfxDeviceNull device;
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), identity));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), identity));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), identity));

    // The world is set before the view on purpose, so that the view has something to reset. The
    // projection, also set earlier, must come through untouched.
    device.SetWorldMatrix(Translation(1, 2, 3));
    device.SetProjectionMatrix(Translation(7, 8, 9));
    device.SetViewMatrix(Translation(4, 5, 6));
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), identity));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Translation(4, 5, 6)));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), Translation(7, 8, 9)));

    // Set again because the view reset it. InvalidateState on the plain Null device leaves the
    // matrices alone, unlike the override in ForgetfulDevice.
    device.SetWorldMatrix(Translation(1, 2, 3));
    device.InvalidateState();
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), Translation(1, 2, 3)));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Translation(4, 5, 6)));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), Translation(7, 8, 9)));
}

TEST_F(GfxDeviceTest, InvalidatingKeepingMatricesRestoresAllThreeOnADeviceThatDropsThem)
{
    ForgetfulDevice device;
    device.SetViewMatrix(Translation(4, 5, 6));
    device.SetWorldMatrix(Translation(1, 2, 3));
    device.SetProjectionMatrix(Translation(7, 8, 9));
    // Leaves a piece of state that the invalidation has to clear, which proves that the call does
    // more than keep matrices.
    device.DisableDepthTest();

    // The matrices have to be saved before InvalidateState and put back afterwards, with the world
    // after the view; in the other order the view would reset the world to identity.
    device.InvalidateStateKeepingMatrices();
    EXPECT_EQ(device.GetCallCounts().invalidations, 1);
    EXPECT_FALSE(device.IsDepthTestOffForBlit());
    // The world matrix survives although setting the view resets it.
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), Translation(1, 2, 3)));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Translation(4, 5, 6)));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), Translation(7, 8, 9)));
}

TEST_F(GfxDeviceTest, DefaultFramebufferNameIsSettableBeforeAnyDevice)
{
    EXPECT_FALSE(IsDefaultFramebufferNameSet());
    // An unset name also reads as 0, so only IsDefaultFramebufferNameSet tells it from a chosen 0.
    EXPECT_EQ(GetDefaultFramebufferName(), 0u);
    SetDefaultFramebufferName(0);  // the system framebuffer can be 0 and still be a choice
    EXPECT_TRUE(IsDefaultFramebufferNameSet());
    SetDefaultFramebufferName(0xFFFFFFFFu);
    EXPECT_EQ(GetDefaultFramebufferName(), 0xFFFFFFFFu);
    // Publishing and destroying a device leaves the name in place; it goes away only when it is
    // cleared explicitly.
    SetGfxDevice(std::make_unique<GfxDeviceNull>());
    DestroyGfxDevice();
    EXPECT_EQ(GetDefaultFramebufferName(), 0xFFFFFFFFu);
    ClearDefaultFramebufferName();
    EXPECT_FALSE(IsDefaultFramebufferNameSet());
}
