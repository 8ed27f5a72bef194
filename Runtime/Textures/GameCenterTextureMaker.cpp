/*
 * Turns sizes and encoded pictures from the game-center platform into Texture2D objects and hands
 * back only their instance ids. Both entry points create the object through one helper and return
 * a default reference when that fails. A picture is then decoded and uploaded on the main thread,
 * or decoded in place and handed on for upload when the call comes from another thread. One static
 * object without fields of its own serves every call, and installing it just registers its
 * address.
 */
#include "Runtime/Textures/GameCenterTextureMaker.h"

#include "Kits/Services/GameCenterDevice.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Platform/GameCenter.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
Texture2D* NewTexture2D()
{
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemTexture, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<Texture2D*>(object);
}

class GameCenterTextureMaker final : public GameCenterTextures
{
public:
    GameCenterTextureRef CreatePlaceholder(int width, int height) override
    {
        Texture2D* texture = NewTexture2D();
        if (texture == nullptr)
            return GameCenterTextureRef();
        texture->InitTexture(width, height, kTexFormatARGB32, 0, 1);
        return GameCenterTextureRef{texture->GetInstanceId()};
    }

    GameCenterTextureRef FromImage(const GameCenterImage& image) override
    {
        Texture2D* texture = NewTexture2D();
        if (texture == nullptr)
            return GameCenterTextureRef();
        // The declared size is only a starting shape: decoding re-initialises the texture when the
        // picture's real size or format differs, so a JPEG ends as RGB24.
        texture->InitTexture(image.width, image.height, kTexFormatARGB32, 0, 1);
        // An empty picture is passed as null, which both decoders refuse, so the texture gets the
        // missing image.
        const uint8_t* bytes = image.png.empty() ? nullptr : image.png.data();
        if (CurrentThreadIsMainThread())
        {
            texture->ReadImageFile(bytes, image.png.size(), false, false);
        }
        else
        {
            // The service answered on its own thread: decode here, and let
            // the main thread upload with the loaded textures.
            DecodeImageOrMissingImage(*texture, bytes, image.png.size());
            texture->RebuildMipMap();
            texture->FinishLoadThreaded();
        }
        return GameCenterTextureRef{texture->GetInstanceId()};
    }
};

GameCenterTextureMaker s_Maker;
}  // namespace

void InstallGameCenterTextureMaker()
{
    InstallGameCenterTextures(&s_Maker);
}

void RemoveGameCenterTextureMaker()
{
    InstallGameCenterTextures(nullptr);
}

GameCenterTextures& GetGameCenterTextureMaker()
{
    return s_Maker;
}
