// Decodes arbitrary bytes as a downloaded image into a texture on the Null
// device. Nothing may crash or write outside the texture's image; the call
// always succeeds, with the decoded picture or the missing-image picture.
//
// The last byte (so that seed files keep their signatures): bit 0 asks for make-no-longer-readable; bits 1-2 pick what the
// texture holds before (nothing, a small RGB24 or ARGB32 image, or one
// with mip maps), so that decoding over an existing image is reached too.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsolePrintHook(&SilenceConsole);
    const uint8_t control = size > 0 ? data[size - 1] : 0;
    if (size > 0)
        --size;
    SetGfxDevice(std::make_unique<GfxDeviceNull>(GraphicsCaps()));
    {
        Texture2D texture(kMemTexture);
        switch ((control >> 1) & 3)
        {
            case 1: texture.InitTexture(3, 5, kTexFormatRGB24, 0, 1); break;
            case 2: texture.InitTexture(16, 16, kTexFormatARGB32, 0, 1); break;
            case 3: texture.InitTexture(8, 4, kTexFormatARGB32, kTextureCreateMipMaps, 1); break;
            default: break;
        }
        const bool makeNoLongerReadable = (control & 1) != 0;
        Check(texture.ReadImageFile(size > 0 ? data : nullptr, size, false, makeNoLongerReadable));
        Check(texture.GetDataWidth() >= 1 && texture.GetDataWidth() <= kMaxTextureSide);
        Check(texture.GetDataHeight() >= 1 && texture.GetDataHeight() <= kMaxTextureSide);
        Check(texture.GetTextureFormat() == kTexFormatRGB24 || texture.GetTextureFormat() == kTexFormatARGB32);
        Check(texture.IsReadable() == !makeNoLongerReadable);
        Check(makeNoLongerReadable == (texture.GetImageData() == nullptr));
    }
    SetGfxDevice(nullptr);
    return 0;
}
