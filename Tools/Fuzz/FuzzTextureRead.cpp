// Reads arbitrary bytes as the serialized form of a texture (a Texture2D, a
// Cubemap, a Texture3D or a RenderTexture), then runs its upload or surface
// creation on the Null device, with the player's image services (block
// decoder and blitter) installed. Nothing may crash or touch memory outside
// the image buffers; what is accepted must keep the rules the reader
// checks, and must write back to bytes that read the same.
//
// Byte 0: bit 0 picks the form (clear: the rest is the serialized form as
// it is; set: the next bytes describe a texture that the target makes,
// fills and writes, and the rest are (offset, value) pairs that damage the
// written bytes, so generated inputs reach past the reader's checks); bits
// 1-2 the device's non-power-of-two support (3 counts as full); bits 3-5
// the master texture limit; bits 6-7 the kind (0 Texture2D, 1 Cubemap,
// 2 Texture3D, 3 RenderTexture).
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
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;

dynamic_array<uint8_t> Write(Object& texture)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { texture.TransferWrite(transfer); });
}

void Read(Object& texture, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { texture.TransferRead(transfer); });
}

bool BytesEqual(const dynamic_array<uint8_t>& a, const dynamic_array<uint8_t>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

enum Kind
{
    kKindTexture2D = 0,
    kKindCubemap = 1,
    kKindTexture3D = 2,
    kKindRenderTexture = 3,
};

struct Input
{
    const uint8_t*& data;
    size_t& size;
    uint8_t Take() { return size > 0 ? (--size, *data++) : 0; }
};

/// Damages written bytes with the input's remaining (offset, value) pairs.
void Damage(Input& input, dynamic_array<uint8_t>& bytes)
{
    while (input.size >= 2)
    {
        const size_t at = input.Take() % (bytes.size() + 1);
        const uint8_t value = input.Take();
        if (at < bytes.size())
            bytes[at] = value;
    }
}

constexpr TextureFormat kFormats[] = {
    kTexFormatAlpha8,   kTexFormatARGB4444, kTexFormatRGB24,      kTexFormatRGBA32,     kTexFormatARGB32,
    kTexFormatRGB565,   kTexFormatAlpha16,  kTexFormatDXT1,       kTexFormatDXT5,       kTexFormatRGBA4444,
    kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4, kTexFormatETC_RGB4, kTexFormatBGRA32,  kTexFormatReserved38,
    kTexFormatEAC_RG,   kTexFormatETC2_RGBA8, kTexFormatASTC_RGB_5x5, kTexFormatASTC_RGBA_12x12, kTexFormatARGBFloat,
};

/// A texture made from the input's first bytes, written out and damaged.
dynamic_array<uint8_t> Generated2D(const uint8_t*& data, size_t& size)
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
/// A cube map, a volume or a render texture made from the input's first
/// bytes, written out and damaged.
dynamic_array<uint8_t> GeneratedOther(int kind, const uint8_t*& data, size_t& size)
{
    Input input{data, size};
    dynamic_array<uint8_t> bytes;
    if (kind == kKindCubemap)
    {
        Cubemap made(kMemTexture);
        const int side = 1 << (input.Take() % 6);
        const TextureFormat format = kFormats[input.Take() % std::size(kFormats)];
        if (!made.InitCubemap(side, side, format, (input.Take() & 1) != 0 ? uint32_t(kTextureCreateMipMaps) : 0u))
            return bytes;
        const uint64_t total = uint64_t(made.GetCompleteImageSize()) * 6;
        for (uint64_t i = 0; i < total; ++i)
            made.GetImageDataForWrite()[i] = input.Take();
        bytes = Write(made);
    }
    else if (kind == kKindTexture3D)
    {
        Texture3D made(kMemTexture);
        const int width = 1 << (input.Take() % 5);
        const int height = 1 << (input.Take() % 5);
        const int depth = 1 << (input.Take() % 5);
        const TextureFormat format = TextureFormat(1 + input.Take() % 9);
        if (!made.Init(width, height, depth, format, (input.Take() & 1) != 0))
            return bytes;
        for (uint32_t i = 0; i < made.GetDataSize(); ++i)
            made.GetImageDataForWrite()[i] = input.Take();
        bytes = Write(made);
    }
    else
    {
        RenderTexture made(kMemTexture);
        made.SetWidth(1 + input.Take() * 9);
        made.SetHeight(1 + input.Take() * 9);
        made.SetColorFormat(RenderTextureFormat(input.Take() % kRTFormatCount));
        made.SetDepthFormat(input.Take() % 3);
        const uint8_t flags = input.Take();
        made.SetAntiAliasing(1 << (flags & 3));
        made.SetMipMap((flags & 4) != 0);
        bytes = Write(made);
    }
    Damage(input, bytes);
    return bytes;
}
}  // namespace

namespace
{
void RunTexture2D(const dynamic_array<uint8_t>& bytes)
{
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

void RunCubemap(const dynamic_array<uint8_t>& bytes)
{
    Cubemap cube(kMemTexture);
    Read(cube, bytes);
    if (cube.GetImageData() == nullptr)
    {
        Check(cube.GetImageCount() == 0 || cube.GetDataWidth() == 0);
        cube.FinishLoad(kFinishLoadLoaded);  // uploads nothing
        return;
    }
    // Six square power-of-two faces, each a whole chain.
    Check(cube.GetImageCount() == Cubemap::kFaceCount);
    Check(cube.GetDataWidth() == cube.GetDataHeight() && IsPowerOfTwoSide(cube.GetDataWidth()));
    const dynamic_array<uint8_t> written = Write(cube);
    Cubemap again(kMemTexture);
    Read(again, written);
    Check(again.GetImageData() != nullptr && BytesEqual(Write(again), written));
    if (uint64_t(cube.GetDataWidth()) * uint64_t(cube.GetDataWidth()) <= (1u << 16))
    {
        cube.RebuildMipMap();
        cube.UploadTexture(true);
        cube.UploadTexture(false);
    }
}

void RunTexture3D(const dynamic_array<uint8_t>& bytes)
{
    Texture3D volume(kMemTexture);
    Read(volume, bytes);
    if (volume.GetImageData() == nullptr)
    {
        Check(volume.GetDataSize() == 0);
        volume.FinishLoad(kFinishLoadLoaded);
        return;
    }
    Check(IsPowerOfTwoSide(volume.GetDataWidth()) && volume.GetDataWidth() <= kMaxTexture3DSide);
    Check(IsPowerOfTwoSide(volume.GetDataHeight()) && volume.GetDataHeight() <= kMaxTexture3DSide);
    Check(IsPowerOfTwoSide(volume.GetDepth()) && volume.GetDepth() <= kMaxTexture3DSide);
    Check(volume.GetTextureFormat() >= kTexFormatAlpha8 && volume.GetTextureFormat() <= kTexFormatAlpha16);
    Check(volume.GetDataSize() >= CalculateTexture3DSize(volume.GetDataWidth(), volume.GetDataHeight(),
                                                         volume.GetDepth(), volume.GetTextureFormat(),
                                                         volume.HasMipMap()));
    const dynamic_array<uint8_t> written = Write(volume);
    Texture3D again(kMemTexture);
    Read(again, written);
    Check(again.GetImageData() != nullptr && BytesEqual(Write(again), written));
    uint8_t rgba[8 * 8 * 4];
    volume.ExtractImage(ImageDescriptor(8, 8, 8 * 4, kTexFormatRGBA32, rgba), 0);
    if (volume.GetDataSize() <= (1u << 18))
        volume.Apply(true);
    volume.FinishLoad(kFinishLoadLoaded);
}

void RunRenderTexture(const dynamic_array<uint8_t>& bytes)
{
    RenderTexture texture(kMemTexture);
    Read(texture, bytes);
    texture.FinishLoad(kFinishLoadLoaded);
    // What loading repaired is what every later step indexes by.
    Check(texture.GetWidth() >= 1 && texture.GetHeight() >= 1);
    Check(texture.GetAntiAliasing() >= 1 && texture.GetAntiAliasing() <= 8);
    Check(texture.GetDepthFormat() >= kRTDepthNone && texture.GetDepthFormat() <= kRTDepth24);
    Check(texture.GetColorFormat() >= 0 && texture.GetColorFormat() < kRTFormatCount);
    Check(texture.GetEstimatedMemoryBytes() >= 0);
    if (texture.Create())
    {
        Check(texture.GetWidth() <= GetGraphicsCaps().maxRenderBufferSize);
        Check(GetGfxDevice()->GetRenderTextureBytes() == texture.GetEstimatedMemoryBytes());
        RenderTexture::SetActive(&texture);
        texture.GrabPixels(-3, 2, 64, 64);
        texture.DiscardContents();
        RenderTexture::SetActive(nullptr);
        texture.Release();
    }
    Check(GetGfxDevice()->GetRenderTextureBytes() == 0);
    const dynamic_array<uint8_t> written = Write(texture);
    RenderTexture again(kMemTexture);
    Read(again, written);
    Check(BytesEqual(Write(again), written));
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
    const int kind = (control >> 6) & 3;
    GraphicsCaps caps;
    caps.npotTextureSupport = std::min((control >> 1) & 3, int(kNPOTFull));
    caps.npotRenderTextureSupport = caps.npotTextureSupport;
    // Volumes upload and render textures are made, within a small limit.
    caps.has3DTexture = true;
    caps.hasFramebufferObjects = true;
    caps.maxRenderBufferSize = 1024;
    caps.hasRenderToCubemap = true;
    caps.hasAutoMipMapGeneration = true;
    caps.hasMultiSample = (control & 8) != 0;
    caps.renderTextureFormatSupported.fill(true);
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    Texture::SetMasterTextureLimit((control >> 3) & 7, false);

    {
        dynamic_array<uint8_t> bytes;
        if ((control & 1) == 0)
            bytes.assign(data, data + size);
        else if (kind == kKindTexture2D)
            bytes = Generated2D(data, size);
        else
            bytes = GeneratedOther(kind, data, size);
        switch (kind)
        {
        case kKindTexture2D: RunTexture2D(bytes); break;
        case kKindCubemap: RunCubemap(bytes); break;
        case kKindTexture3D: RunTexture3D(bytes); break;
        default: RunRenderTexture(bytes); break;
        }
    }
    Texture::SetMasterTextureLimit(0, false);
    SetGfxDevice(nullptr);
    return 0;
}
