// The game-center platform's textures: placeholders and the service's PNG
// pictures, made on the main thread or on the service's.
#include <gtest/gtest.h>

#include <thread>

#include "Kits/Services/GameCenterDevice.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Platform/GameCenter.h"
#include "Runtime/Textures/GameCenterTextureMaker.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"

namespace
{
// Builds a small PNG in memory and runs it through the texture maker, looking at the size, format,
// pixels and upload state of what comes out. The maker hands back a reference holding an instance
// ID, which Resolve turns into a texture or null, so each test asserts on null before reading
// anything. On the main thread the upload is done by the time FromImage returns; from another
// thread it stays pending until IntegrateLoadedTextures runs.
class GameCenterTextureMakerTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }
    Texture2D* Resolve(GameCenterTextureRef ref)
    {
        return dynamic_cast<Texture2D*>(ResolveInstanceId(ref.instanceID));
    }
    GameCenterImage Picture()
    {
        Image image(3, 2, kTexFormatRGBA32);
        // The bytes run from 10 to 33, so a value tells its place: the first pixel is R 10, G 11,
        // B 12, A 13.
        for (int i = 0; i < 3 * 2 * 4; ++i)
            image.GetImageData()[i] = uint8_t(10 + i);
        dynamic_array<uint8_t> png(kMemDynamicArray);
        EXPECT_TRUE(EncodeImageToPNG(image, png));
        GameCenterImage picture;
        picture.width = 3;
        picture.height = 2;
        picture.png.assign(png.begin(), png.end());
        return picture;
    }
};

TEST_F(GameCenterTextureMakerTest, PlaceholderIsANewARGB32TextureWithoutMips)
{
    Texture2D* texture = Resolve(GetGameCenterTextureMaker().CreatePlaceholder(76, 76));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 76);
    EXPECT_EQ(texture->GetDataHeight(), 76);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_FALSE(texture->HasMipMap());
}

TEST_F(GameCenterTextureMakerTest, PictureDecodesAndUploadsOnTheMainThread)
{
    Texture2D* texture = Resolve(GetGameCenterTextureMaker().FromImage(Picture()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 3);
    EXPECT_EQ(texture->GetDataHeight(), 2);
    ImageDescriptor level0;
    ASSERT_TRUE(texture->GetPixels(level0, 0, 0));
    // The decoder stores PNG pixels as ARGB32, so byte 0 is alpha: 10 + 3 = 13.
    EXPECT_EQ(level0.GetRowPtr(0)[0], 13) << "A of the first pixel, as the encoder got it";
    EXPECT_TRUE(texture->IsUploaded());

    GameCenterImage broken = Picture();
    // Twenty bytes keep the 8-byte signature and just the length, type and width of the header
    // chunk, so no picture can be decoded.
    broken.png.resize(20);
    Texture2D* missing = Resolve(GetGameCenterTextureMaker().FromImage(broken));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetDataWidth(), kMissingImageSide);
    EXPECT_EQ(missing->GetTextureFormat(), kTexFormatRGB24);
}

TEST_F(GameCenterTextureMakerTest, PictureFromAnotherThreadWaitsForTheMainThreadToUpload)
{
    const size_t uploads = Device().uploads.size();
    GameCenterTextureRef ref;
    const GameCenterImage picture = Picture();
    std::thread service([&] { ref = GetGameCenterTextureMaker().FromImage(picture); });
    // The join orders the thread's write to ref before the read below.
    service.join();
    Texture2D* texture = Resolve(ref);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 3);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(Device().uploads.size(), uploads);
    Texture2D::IntegrateLoadedTextures();
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(Device().uploads.size(), uploads + 1);
}
}  // namespace
