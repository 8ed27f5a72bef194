// Reads arbitrary bytes as the serialized form of a Texture2D, then runs the
// upload preparation on the Null device, with the player's image services
// (block decoder and blitter) installed. Nothing may crash or touch memory
// outside the image buffers; what is accepted must keep the size rules the
// reader checks, and must write back to bytes that read the same.
//
// Byte 0: bit 0 picks the form (clear: the rest is the serialized form as
// it is; set: the next bytes describe a texture that the target makes,
// fills and writes, and the rest are (offset, value) pairs that damage the
// written bytes, so generated inputs reach past the reader's checks); bits
// 1-2 the device's non-power-of-two support (3 counts as full); bits 3-5
// the master texture limit.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;

dynamic_array<uint8_t> Write(Texture2D& texture)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { texture.TransferWrite(transfer); });
}

void Read(Texture2D& texture, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { texture.TransferRead(transfer); });
}

constexpr TextureFormat kFormats[] = {
    kTexFormatAlpha8,   kTexFormatARGB4444, kTexFormatRGB24,      kTexFormatRGBA32,     kTexFormatARGB32,
    kTexFormatRGB565,   kTexFormatAlpha16,  kTexFormatDXT1,       kTexFormatDXT5,       kTexFormatRGBA4444,
    kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4, kTexFormatETC_RGB4, kTexFormatBGRA32,  kTexFormatReserved38,
    kTexFormatEAC_RG,   kTexFormatETC2_RGBA8, kTexFormatASTC_RGB_5x5, kTexFormatASTC_RGBA_12x12, kTexFormatARGBFloat,
};

/// A texture made from the input's first bytes, written out and damaged.
dynamic_array<uint8_t> Generated(const uint8_t*& data, size_t& size)
{
    auto take = [&]() -> uint8_t { return size > 0 ? (--size, *data++) : 0; };
    const int width = 1 + take() % 70;
    const int height = 1 + take() % 70;
    const TextureFormat format = kFormats[take() % std::size(kFormats)];
    const uint8_t shape = take();
    Texture2D made(kMemTexture);
    const uint32_t flags = (shape & 1) != 0 ? uint32_t(kTextureCreateMipMaps) : 0u;
    if (!made.InitTexture(width, height, format, flags, 1 + (shape >> 1) % 2))
        return dynamic_array<uint8_t>();
    made.SetIsReadable((shape & 8) == 0);
    const uint64_t total = uint64_t(made.GetCompleteImageSize()) * uint64_t(made.GetImageCount());
    for (uint64_t i = 0; i < total; ++i)
        made.GetImageDataForWrite()[i] = take();
    dynamic_array<uint8_t> bytes = Write(made);
    while (size >= 2)
    {
        const size_t at = take() % (bytes.size() + 1);
        const uint8_t value = take();
        if (at < bytes.size())
            bytes[at] = value;
    }
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsolePrintHook(&SilenceConsole);
    // The player's image services, so that extraction of compressed levels
    // runs the block decoder on what the reader accepted.
    InstallImageDeviceServices();
    const uint8_t control = size > 0 ? data[0] : 0;
    if (size > 0)
    {
        ++data;
        --size;
    }
    GraphicsCaps caps;
    caps.npotTextureSupport = std::min((control >> 1) & 3, int(kNPOTFull));
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    Texture::SetMasterTextureLimit((control >> 3) & 7, false);

    {
        dynamic_array<uint8_t> bytes;
        if ((control & 1) != 0)
            bytes = Generated(data, size);
        else
            bytes.assign(data, data + size);

        Texture2D texture(kMemTexture);
        Read(texture, bytes);
        if (texture.GetImageData() == nullptr)
        {
            Check(texture.GetDataWidth() == 0 && texture.GetDataHeight() == 0);
            texture.FinishLoad(kFinishLoadLoaded);  // uploads nothing
        }
        else
        {
            // What the reader accepted keeps its size rules.
            Check(texture.GetDataWidth() >= 0 && texture.GetDataWidth() <= kMaxTextureSide);
            Check(texture.GetDataHeight() >= 0 && texture.GetDataHeight() <= kMaxTextureSide);
            Check(texture.GetImageCount() >= 1);
            const uint64_t chain =
                texture.HasMipMap()
                    ? CalculateImageMipMapSize(texture.GetDataWidth(), texture.GetDataHeight(),
                                               texture.GetTextureFormat())
                    : CalculateImageSize(texture.GetDataWidth(), texture.GetDataHeight(), texture.GetTextureFormat());
            Check(uint64_t(texture.GetCompleteImageSize()) == chain);

            // It writes back to bytes that read the same.
            const dynamic_array<uint8_t> written = Write(texture);
            Texture2D again(kMemTexture);
            Read(again, written);
            Check(again.GetImageData() != nullptr);
            const dynamic_array<uint8_t> rewritten = Write(again);
            Check(rewritten.size() == written.size() &&
                  std::memcmp(rewritten.data(), written.data(), written.size()) == 0);

            // The harness keeps the device images small enough to fuzz fast;
            // the engine itself takes any size the reader accepts.
            const uint64_t pixels = uint64_t(texture.GetDataWidth()) * uint64_t(texture.GetDataHeight()) *
                                    uint64_t(texture.GetImageCount());
            if (pixels <= (1u << 18))
            {
                uint8_t rgba[16 * 16 * 4];
                texture.ExtractImage(ImageDescriptor(16, 16, 16 * 4, kTexFormatRGBA32, rgba), 0);
                ImageDescriptor level;
                if (texture.GetPixels(level, 0, texture.CountMipmaps() > 1 ? 1 : 0))
                    Check(level.GetWidth() >= 1 && level.GetHeight() >= 1);
                texture.UploadTexture(true);
                texture.UploadTexture(false);
            }
        }
    }
    Texture::SetMasterTextureLimit(0, false);
    SetGfxDevice(nullptr);
    return 0;
}
