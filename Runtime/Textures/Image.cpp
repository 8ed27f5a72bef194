#include "Runtime/Textures/Image.h"

#include <climits>
#include <cstring>
#include <utility>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
constexpr int kImageAlignment = 16;

// Where each channel sits in a pixel of a format whose channels are whole
// bytes; -1 for a channel the format lacks.
struct ByteChannelLayout
{
    int bytesPerPixel;
    int r, g, b, a;
    bool operator==(const ByteChannelLayout&) const = default;
};

bool GetByteChannelLayout(TextureFormat format, ByteChannelLayout& outLayout)
{
    switch (format)
    {
        case kTexFormatAlpha8:
            outLayout = {1, -1, -1, -1, 0};
            return true;
        case kTexFormatRGB24:
        case kTexFormatRGB24Alt:
            outLayout = {3, 0, 1, 2, -1};
            return true;
        case kTexFormatRGBA32:
            outLayout = {4, 0, 1, 2, 3};
            return true;
        case kTexFormatARGB32:
            outLayout = {4, 1, 2, 3, 0};
            return true;
        case kTexFormatBGRA32:
            outLayout = {4, 2, 1, 0, 3};
            return true;
        default:
            return false;
    }
}

// A missing colour channel reads 0 and a missing alpha 255, so that an
// opaque image stays opaque and an alpha mask stays black.
inline void ConvertPixel(const uint8_t* source, const ByteChannelLayout& from, uint8_t* destination,
                         const ByteChannelLayout& to)
{
    const uint8_t r = from.r >= 0 ? source[from.r] : 0;
    const uint8_t g = from.g >= 0 ? source[from.g] : 0;
    const uint8_t b = from.b >= 0 ? source[from.b] : 0;
    const uint8_t a = from.a >= 0 ? source[from.a] : 255;
    if (to.r >= 0)
        destination[to.r] = r;
    if (to.g >= 0)
        destination[to.g] = g;
    if (to.b >= 0)
        destination[to.b] = b;
    if (to.a >= 0)
        destination[to.a] = a;
}

// The source column or row that destination index i of count samples,
// taken at the centre of the destination pixel.
inline int SampleIndex(int i, int destinationCount, int sourceCount)
{
    return int(((2 * int64_t(i) + 1) * sourceCount) / (2 * int64_t(destinationCount)));
}
}  // namespace

bool IsBlittableTextureFormat(TextureFormat format)
{
    return (format >= kTexFormatAlpha8 && format <= kTexFormatRGB24Alt) || format == kTexFormatRGBA4444 ||
           format == kTexFormatBGRA32;
}

int GetBytesPerPixel(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatAlpha8:
            return 1;
        case kTexFormatARGB4444:
        case kTexFormatRGB565:
        case kTexFormatAlpha16:
        case kTexFormatRGBA4444:
            return 2;
        case kTexFormatRGB24:
        case kTexFormatRGB24Alt:
            return 3;
        case kTexFormatRGBA32:
        case kTexFormatARGB32:
        case kTexFormatBGRA32:
            return 4;
        case kTexFormatARGBFloat:
            return 16;
        default:
            return 0;
    }
}

// --- ImageDescriptor ---

ImageDescriptor::ImageDescriptor(int width, int height, int rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    if (pixels != nullptr && width >= 1 && height >= 1 && IsBlittableTextureFormat(format))
        m_Pixels = static_cast<uint8_t*>(pixels);
}

bool ImageDescriptor::BlitImage(const ImageDescriptor& source, ImageBlitMode mode) const
{
    if (IsEmpty() || source.IsEmpty())
        return false;

    ByteChannelLayout from{};
    ByteChannelLayout to{};
    const bool convertible = GetByteChannelLayout(source.m_Format, from) && GetByteChannelLayout(m_Format, to);
    const bool sameFormat = source.m_Format == m_Format || (convertible && from == to);
    // FIXME: the packed 16-bit and float layouts convert through the
    // pixel-format blitter, which is not built yet; they copy only to their
    // own format until then.
    if (!sameFormat && !convertible)
        return false;

    const bool scaled = mode != kImageBlitCopy && (source.m_Width != m_Width || source.m_Height != m_Height);
    const int width = scaled ? m_Width : (m_Width < source.m_Width ? m_Width : source.m_Width);
    const int height = scaled ? m_Height : (m_Height < source.m_Height ? m_Height : source.m_Height);
    const int sourcePixelBytes = GetBytesPerPixel(source.m_Format);
    const int pixelBytes = GetBytesPerPixel(m_Format);

    // FIXME: bilinear filtering of same-format blits belongs to the
    // pixel-format blitter; both scaling modes sample the nearest pixel here.
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* sourceRow = source.GetRowPtr(scaled ? SampleIndex(y, m_Height, source.m_Height) : y);
        uint8_t* row = GetRowPtr(y);
        if (sameFormat && !scaled)
        {
            std::memmove(row, sourceRow, size_t(width) * size_t(pixelBytes));
            continue;
        }
        for (int x = 0; x < width; ++x)
        {
            const int sourceX = scaled ? SampleIndex(x, m_Width, source.m_Width) : x;
            const uint8_t* sourcePixel = sourceRow + intptr_t(sourceX) * sourcePixelBytes;
            uint8_t* pixel = row + intptr_t(x) * pixelBytes;
            if (sameFormat)
                std::memcpy(pixel, sourcePixel, size_t(pixelBytes));
            else
                ConvertPixel(sourcePixel, from, pixel, to);
        }
    }
    return true;
}

// --- Image ---

Image::Image(int width, int height, TextureFormat format)
{
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const int pixelBytes = GetBytesPerPixel(format);
    // A row too long for the 32-bit row stride is no usable shape either.
    const bool rowFits = pixelBytes > 0 && width >= 1 && width <= INT_MAX / pixelBytes;
    m_RowBytes = rowFits ? width * pixelBytes : 0;
    if (!rowFits || height < 1 || !IsBlittableTextureFormat(format))
        return;
    const size_t size = size_t(height) * size_t(m_RowBytes) + size_t(GetImagePadding());
    m_Pixels = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(size, kImageAlignment, kMemNewDelete, 0, __FILE__, __LINE__));
}

Image::~Image()
{
    Release();
}

Image::Image(Image&& other) noexcept : ImageDescriptor(other)
{
    other.m_Pixels = nullptr;
}

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other)
    {
        Release();
        static_cast<ImageDescriptor&>(*this) = other;
        other.m_Pixels = nullptr;
    }
    return *this;
}

void Image::Release()
{
    if (m_Pixels != nullptr)
        GetMemoryManager().FreeMemory(m_Pixels, kMemNewDelete);
    m_Pixels = nullptr;
}

void Image::ReformatImage(const ImageDescriptor& source, int width, int height, TextureFormat format,
                          ImageBlitMode mode)
{
    // The new buffer is filled before the old one goes, since source may be
    // this image.
    Image reformatted(width, height, format);
    reformatted.BlitImage(source, mode);
    *this = std::move(reformatted);
}

void Image::Reformat(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    if (width != m_Width || height != m_Height || format != m_Format)
        ReformatImage(*this, width, height, format, mode);
}
