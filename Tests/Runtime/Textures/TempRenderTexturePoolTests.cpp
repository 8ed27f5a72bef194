// The temporary render-texture pool over the texture object model: reuse
// and its matching rules, the names, sizes from the camera, ageing in the
// frame loop's collection, bad releases, and buffers destroyed elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/RenderTextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using TempRenderTexturePoolTest = RenderTextureTest;
}  // namespace

// A reused buffer must not carry the sampling its last user chose. The test sets four values that
// differ from the defaults, releases the buffer and expects the defaults back on the same object.
TEST_F(TempRenderTexturePoolTest, ReleasedBufferComesBackWithDefaultSamplingAndClamp)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* buffer = pool.GetTempBuffer(512, 512, kRTDepth24, kRTFormatARGB32);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer->GetName()), "TempBuffer 1");
    EXPECT_EQ(buffer->GetHideFlags(), 4);
    EXPECT_FALSE(buffer->IsCreated());  // surfaces come when it is first used
    buffer->SetFilterMode(kTexFilterPoint);
    buffer->SetAnisoLevel(7);
    buffer->SetMipMapBias(2.0f);
    buffer->SetWrapMode(kTexWrapRepeat);
    pool.ReleaseTempBuffer(buffer);
    // A single collection with a limit of 15 must leave a freshly released buffer alone, or the
    // next request would get a new one.
    pool.GarbageCollect(15);

    RenderTexture* again = pool.GetTempBuffer(512, 512, kRTDepth24, kRTFormatARGB32);
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(again->GetFilterMode(), kTexFilterBilinear);
    EXPECT_EQ(again->GetAnisoLevel(), 1);
    EXPECT_EQ(again->GetMipBias(), 0.0f);
    EXPECT_EQ(again->GetWrapMode(), kTexWrapClamp);
    // Reuse doesn't add to the count, which is still the 1 from the first request.
    EXPECT_EQ(pool.GetCreatedCount(), 1);
}

// Releases one buffer, then makes a request that must not match it. The second buffer has to be
// new, and has to be found again by the same request.
TEST_F(TempRenderTexturePoolTest, AnyDifferenceMakesANewBuffer)
{
    struct Case
    {
        const char* name;
        int width;
        int depth;
        RenderTextureFormat format;
        uint32_t flags;
        int readWrite;
        int antiAliasing;
    };
    const Case cases[] = {
        {"anti-aliasing", 256, kRTDepth24, kRTFormatARGB32, 0, kTempBufferFollowProject, 2},
        {"sRGB", 256, kRTDepth24, kRTFormatARGB32, 0, kTempBufferSRGB, 1},
        {"pool flag", 256, kRTDepth24, kRTFormatARGB32, kTempBufferPoolFlag, kTempBufferFollowProject, 1},
        {"depth", 256, kRTDepth16, kRTFormatARGB32, 0, kTempBufferFollowProject, 1},
        {"format", 256, kRTDepth24, kRTFormatRGB565, 0, kTempBufferFollowProject, 1},
        {"size", 128, kRTDepth24, kRTFormatARGB32, 0, kTempBufferFollowProject, 1},
        {"cube", 256, kRTDepth24, kRTFormatARGB32, kTempBufferCubemap, kTempBufferFollowProject, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row runs on its own start, so the numbering begins again and the second buffer is
        // "TempBuffer 2" in each of them.
        Start();
        OverrideActiveColorSpace(1);  // sRGB buffers exist only in a linear project
        TempRenderTexturePool& pool = GetTempRenderTexturePool();
        // Asked for as linear, so that the sRGB row has something to differ from.
        RenderTexture* first = pool.GetTempBuffer(256, 256, kRTDepth24, kRTFormatARGB32, 0, kTempBufferLinear);
        ASSERT_NE(first, nullptr);
        pool.ReleaseTempBuffer(first);
        RenderTexture* second = pool.GetTempBuffer(c.width, c.width, c.depth, c.format, c.flags, c.readWrite,
                                                   c.antiAliasing);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(std::string(second->GetName()), "TempBuffer 2");
        // The first buffer is still idle: the request passed it over without taking or removing
        // it.
        EXPECT_EQ(pool.GetIdleCount(), 1u);
        // The same request again, after release: the second buffer.
        pool.ReleaseTempBuffer(second);
        // Both buffers are idle now, and the first was released earlier. Getting the second shows
        // that matching decides before age does.
        EXPECT_EQ(pool.GetTempBuffer(c.width, c.width, c.depth, c.format, c.flags, c.readWrite, c.antiAliasing),
                  second);
        // Called by hand to end the row. The test framework calls TearDown once more after the
        // last row, so it has to bear running twice.
        TearDown();
    }
}

// Age counts from the release, not from the creation: b was made second but released first, so it
// is handed out first.
TEST_F(TempRenderTexturePoolTest, OldestMatchWins)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* a = pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatARGB32);
    RenderTexture* b = pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatARGB32);
    pool.ReleaseTempBuffer(b);
    pool.ReleaseTempBuffer(a);
    EXPECT_EQ(pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatARGB32), b);
    EXPECT_EQ(pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatARGB32), a);
}

TEST_F(TempRenderTexturePoolTest, DefaultFormatsAreResolvedBeforeMatching)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* buffer = pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatDefault);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetColorFormat(), Device().GetDefaultRTFormat());
    pool.ReleaseTempBuffer(buffer);
    // The buffer was requested with the default format and is found by the concrete one, so the
    // pool compares resolved formats.
    EXPECT_EQ(pool.GetTempBuffer(64, 64, kRTDepth24, Device().GetDefaultRTFormat()), buffer);
    RenderTexture* hdr = pool.GetTempBuffer(64, 64, kRTDepth24, kRTFormatDefaultHDR);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->GetColorFormat(), Device().GetDefaultHDRRTFormat());
}

TEST_F(TempRenderTexturePoolTest, SizeZeroTakesTheCameraRect)
{
    Start();
    FakeCameraServices camera;
    Pennaform::InstallGrabPassServices(&camera);
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    // Without a camera there is nothing to take the size from, and the answer is null.
    EXPECT_EQ(pool.GetTempBuffer(0, 0, kRTDepth24, kRTFormatARGB32), nullptr);  // no camera
    camera.hasCamera = true;
    // The rect is x, y, width, height. Its origin (10, 20) must not enter the size, which comes
    // out as 320 x 240.
    camera.rect[0] = 10.0f;
    camera.rect[1] = 20.0f;
    camera.rect[2] = 320.0f;
    camera.rect[3] = 240.0f;
    RenderTexture* buffer = pool.GetTempBuffer(0, 0, kRTDepth24, kRTFormatARGB32);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetWidth(), 320);
    EXPECT_EQ(buffer->GetHeight(), 240);
    // The cube flag applies to the camera's size too, and 320 x 240 isn't square.
    EXPECT_EQ(pool.GetTempBuffer(0, 0, kRTDepth24, kRTFormatARGB32, kTempBufferCubemap), nullptr);
}

TEST_F(TempRenderTexturePoolTest, InvalidRequestsAnswerNullSilently)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        uint32_t flags;
        int antiAliasing;
    };
    const Case cases[] = {
        {"cube not square", 64, 32, kTempBufferCubemap, 1},
        {"cube not a power of two", 48, 48, kTempBufferCubemap, 1},
        {"anti-aliasing 3", 64, 64, 0, 3},
        {"anti-aliasing 0", 64, 64, 0, 0},
        {"anti-aliasing 16", 64, 64, 0, 16},
    };
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so an entry is charged to the request that wrote it.
        LogCapture log;
        EXPECT_EQ(pool.GetTempBuffer(c.width, c.height, kRTDepth24, kRTFormatARGB32, c.flags, 0, c.antiAliasing),
                  nullptr);
        EXPECT_TRUE(log.Entries().empty());
    }
    // Refused requests use up no number, so the next good buffer would still be "TempBuffer 1".
    EXPECT_EQ(pool.GetCreatedCount(), 0);
}

// A buffer is destroyed once the collections since its release exceed the limit: with 15, it lives
// through number 15 and goes in number 16.
TEST_F(TempRenderTexturePoolTest, IdleBufferSurvivesFifteenCollectionsAndDiesInTheSixteenth)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* buffer = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    // The id is kept because the pointer can't be used once the buffer is destroyed.
    const int32_t id = buffer->GetInstanceId();
    pool.ReleaseTempBuffer(buffer);
    for (int frame = 1; frame <= 15; ++frame)
    {
        pool.GarbageCollect(15);
        ASSERT_TRUE(IsAlive(id)) << "collection " << frame;
    }
    pool.GarbageCollect(15);
    EXPECT_FALSE(IsAlive(id));
    EXPECT_EQ(pool.GetIdleCount(), 0u);
}

TEST_F(TempRenderTexturePoolTest, CollectionWithZeroDestroysEveryIdleBufferButNoTakenOne)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* idle = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    RenderTexture* taken = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    const int32_t idleId = idle->GetInstanceId();
    const int32_t takenId = taken->GetInstanceId();
    pool.ReleaseTempBuffer(idle);
    // Forty rounds are far more than any idle buffer gets with a limit of 0, so a taken buffer
    // that aged at all would be gone by the end.
    for (int i = 0; i < 40; ++i)
        pool.GarbageCollect(0);
    EXPECT_FALSE(IsAlive(idleId));
    EXPECT_TRUE(IsAlive(takenId));
    // Unlike a collection, DestroyAll also takes the buffers that are still handed out.
    pool.DestroyAll();
    EXPECT_FALSE(IsAlive(takenId));
    EXPECT_EQ(pool.GetTakenCount(), 0u);
}

// Four releases: null is ignored, the first release of a pool buffer is accepted, and a second
// release of it and a texture from outside the pool each log one message.
TEST_F(TempRenderTexturePoolTest, ReleasingWhatThePoolDidNotHandOutComplains)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* buffer = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    RenderTexture* stranger = NewRenderTexture(32, 32);
    LogCapture log;
    pool.ReleaseTempBuffer(nullptr);
    EXPECT_TRUE(log.Entries().empty());
    pool.ReleaseTempBuffer(buffer);
    EXPECT_TRUE(log.Entries().empty());
    pool.ReleaseTempBuffer(buffer);
    pool.ReleaseTempBuffer(stranger);
    EXPECT_EQ(log.Count(kTempBufferNotFromPool), 2);
    // The repeated release didn't enter the buffer a second time; otherwise two users could be
    // given the same one.
    EXPECT_EQ(pool.GetIdleCount(), 1u);
}

// The pool's entry outlives a buffer that someone else destroyed. A request must step over such an
// entry, and ageing must remove it.
TEST_F(TempRenderTexturePoolTest, BufferDestroyedElsewhereIsSkippedAndItsEntryDropped)
{
    Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* gone = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    pool.ReleaseTempBuffer(gone);
    DestroySingleObject(gone);
    RenderTexture* fresh = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::string(fresh->GetName()), "TempBuffer 2");
    // The dead entry still counts as idle here, since the request only skipped it.
    EXPECT_EQ(pool.GetIdleCount(), 1u);
    for (int i = 0; i < 16; ++i)
        pool.GarbageCollect(15);
    EXPECT_EQ(pool.GetIdleCount(), 0u);
}

TEST_F(TempRenderTexturePoolTest, DiscardFlagDiscardsAReusedBufferAndSetsTheHint)
{
    CapturingGfxDevice& device = Start();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* buffer = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    // Making the buffer active creates its surfaces; without them there would be nothing to
    // discard.
    ASSERT_TRUE(RenderTexture::SetActive(buffer));
    RenderTexture::SetActive(nullptr);
    pool.ReleaseTempBuffer(buffer);
    // Cleared so that the discards counted below come from the request alone.
    device.ClearLog();
    ASSERT_EQ(pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32, kTempBufferDiscardContents), buffer);
    EXPECT_TRUE(buffer->GetSurfaceHint());
    EXPECT_EQ(device.CountCalls("DiscardContents"), 2);  // colour and depth
    pool.ReleaseTempBuffer(buffer);
    ASSERT_EQ(pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32), buffer);
    // A reused buffer takes the hint from the new request, so one without the flag switches it off
    // again.
    EXPECT_FALSE(buffer->GetSurfaceHint());
}

TEST_F(TempRenderTexturePoolTest, FrameLoopAndGrabPassesReachThePoolThroughTheRuntimeHooks)
{
    Start();
    InstallTextureRuntime();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    ASSERT_NE(GetPlayerLoopHooks().collectTemporaryRenderTextures, nullptr);
    RenderTexture* buffer = pool.GetTempBuffer(32, 32, kRTDepth24, kRTFormatARGB32);
    const int32_t id = buffer->GetInstanceId();
    pool.ReleaseTempBuffer(buffer);
    // Sixteen calls with a limit of 15 destroy the buffer as direct collections do, this time
    // through the player loop's hook.
    for (int i = 0; i < 16; ++i)
        GetPlayerLoopHooks().collectTemporaryRenderTextures(15);
    EXPECT_FALSE(IsAlive(id));

    // The grab passes borrow from the same pool.
    Pennaform::GrabPassServices* services = Pennaform::GetGrabPassServices();
    ASSERT_NE(services, nullptr);
    Pennaform::GrabTexture* grabbed = services->GetTemporaryTexture(64, 32, kRTDepth24, kRTFormatDefault);
    ASSERT_NE(grabbed, nullptr);
    // Only the grabbed texture is taken, because the earlier buffer went in the collections above.
    EXPECT_EQ(pool.GetTakenCount(), 1u);
    services->ReleaseTemporaryTexture(grabbed);
    EXPECT_EQ(pool.GetIdleCount(), 1u);
    RemoveTextureRuntime();
    // Removing the runtime must clear the hook, or the frame loop would go on calling into it.
    EXPECT_EQ(GetPlayerLoopHooks().collectTemporaryRenderTextures, nullptr);
}
