// The loading thread's queue of textures: what it queues uploads at the
// main thread's integration step, and the queue's mutex is given back
// during the uploads only while little is queued.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Textures/Texture2DInternal.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"

namespace
{
using Texture2DQueueTest = TextureTest;
using Texture2DQueueStress = TextureTest;

void QueueOnAnotherThread(const std::vector<Texture2D*>& textures)
{
    std::thread loader([&] {
        for (Texture2D* texture : textures)
            texture->FinishLoadThreaded();
    });
    loader.join();
}
}  // namespace

TEST_F(Texture2DQueueTest, TexturesReadOnTheLoadingThreadUploadAtIntegration)
{
    Start();
    Texture2D* first = NewFilledTexture(4, 4, kTexFormatRGBA32);
    Texture2D* second = NewFilledTexture(8, 8, kTexFormatRGB24);
    Texture2D* dropped = NewFilledTexture(4, 4, kTexFormatRGBA32);
    QueueOnAnotherThread({first, second, dropped, first});
    EXPECT_EQ(GetLoadedTextureQueueLength(), 3u);  // once each
    EXPECT_TRUE(Device().uploads.empty());

    // A texture destroyed while queued leaves the queue with it.
    DestroySingleObject(dropped);
    EXPECT_EQ(GetLoadedTextureQueueLength(), 2u);

    Texture2D::IntegrateLoadedTextures();
    ASSERT_EQ(Device().uploads.size(), 2u);
    EXPECT_EQ(Device().uploads[0].texture, first->GetTextureID());
    EXPECT_EQ(Device().uploads[1].texture, second->GetTextureID());
    EXPECT_EQ(GetLoadedTextureQueueLength(), 0u);
    // The integrated load's own FinishLoad does not upload again.
    first->FinishLoad(kFinishLoadIntegrated);
    Texture2D::IntegrateLoadedTextures();
    EXPECT_EQ(Device().uploads.size(), 2u);
}

TEST_F(Texture2DQueueTest, TheMutexIsGivenBackDuringUploadsUpToHalfAMebibyte)
{
    struct Case
    {
        const char* name;
        bool withExtraByte;
        bool heldDuringUpload;
    };
    for (const Case& c : {Case{"exactly 524288 bytes", false, false}, Case{"one byte more", true, true}})
    {
        SCOPED_TRACE(c.name);
        Start();
        std::vector<Texture2D*> textures = {NewFilledTexture(256, 512, kTexFormatRGBA32)};
        if (c.withExtraByte)
            textures.push_back(NewFilledTexture(1, 1, kTexFormatAlpha8));
        std::vector<bool> held;
        Device().onUpload = [&] {
            // Asked from another thread: the recursive mutex would let this
            // one in whatever it holds.
            std::thread probe([&] { held.push_back(GetLoadedTextureQueueMutex().IsLockedElsewhere()); });
            probe.join();
        };
        QueueOnAnotherThread(textures);
        Texture2D::IntegrateLoadedTextures();
        ASSERT_EQ(held.size(), textures.size());
        for (bool h : held)
            EXPECT_EQ(h, c.heldDuringUpload);
        EXPECT_FALSE(GetLoadedTextureQueueMutex().IsLockedElsewhere());
        Device().onUpload = nullptr;
        TearDown();
        m_Started = false;
    }
}

TEST_F(Texture2DQueueStress, ALoaderQueueingDuringUploadsLosesNothing)
{
    Start();
    // 64 KiB each: batches of more than eight keep the mutex while they upload.
    std::vector<Texture2D*> textures;
    for (int i = 0; i < 120; ++i)
        textures.push_back(NewFilledTexture(128, 128, kTexFormatRGBA32));
    std::atomic<bool> loaderDone{false};
    std::atomic<int> uploadsWhileLoading{0};
    Device().onUpload = [&] {
        if (!loaderDone.load())
            ++uploadsWhileLoading;
    };
    std::thread loader([&] {
        for (Texture2D* texture : textures)
            texture->FinishLoadThreaded();
        loaderDone = true;
    });
    while (!loaderDone.load())
        Texture2D::IntegrateLoadedTextures();
    loader.join();
    Texture2D::IntegrateLoadedTextures();

    std::map<int32_t, int> uploadsPerTexture;
    for (const CapturedUpload& upload : Device().uploads)
        ++uploadsPerTexture[upload.texture.m_ID];
    ASSERT_EQ(uploadsPerTexture.size(), textures.size());
    for (Texture2D* texture : textures)
        EXPECT_EQ(uploadsPerTexture[texture->GetTextureID().m_ID], 1);
    EXPECT_EQ(GetLoadedTextureQueueLength(), 0u);
    Device().onUpload = nullptr;
}
