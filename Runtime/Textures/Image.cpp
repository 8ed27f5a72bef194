/*
 * Describes, clips, converts and owns blocks of pixels. A descriptor is a view that becomes empty
 * when its shape is unusable, and blits turn two such views into blitter surfaces using one
 * format-to-layout table. The owning image adds a buffer: SetShape records the numbers, Allocate
 * makes memory for them, and Release frees it while leaving the shape in place. That order
 * matters, because Allocate reads the shape that SetShape stored and Reshape compares sizes from
 * before and after it.
 */
#include "Runtime/Textures/Image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Runtime/Textures/Blitter.h"

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
constexpr int kImageAlignment = 16;

// The blitter's view of each blittable format.
constexpr PixelFormat kNoLayout;
constexpr uint32_t kInt = PixelFormat::kInteger;
constexpr PixelFormat kAlpha8Layout(8, 0, 0xFF, kInt);
constexpr PixelFormat kARGB4444Layout(16, 0x0F00, 0x00F0, 0x000F, 0xF000, kInt);
constexpr PixelFormat kRGB24Layout(24, 0x0000FF, 0x00FF00, 0xFF0000, 0, kInt);
constexpr PixelFormat kRGBA32Layout(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, kInt);
// The masks stand in red, green, blue, alpha order over the pixel read as a little-endian word.
// Alpha's 0x000000FF is therefore the first byte in memory, followed by red, green and blue.
constexpr PixelFormat kARGB32Layout(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF, kInt);
// Channel words rather than bit masks: the float layout is only ever copied.
constexpr PixelFormat kARGBFloatLayout(128, 2, 4, 8, 1, PixelFormat::kFloat);
constexpr PixelFormat kRGB565Layout(16, 0xF800, 0x07E0, 0x001F, 0, kInt);
constexpr PixelFormat kRGBA4444Layout(16, 0xF000, 0x0F00, 0x00F0, 0x000F, kInt);
constexpr PixelFormat kBGRA32Layout(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, kInt);

Surface SurfaceOf(const ImageDescriptor& image)
{
    return Surface(image.GetWidth(), image.GetHeight(), image.GetRowBytes(),
                   GetPixelFormatForTextureFormat(image.GetFormat()), image.GetImageData());
}

// The size Reshape compares: height x row bytes + one pixel, in 64 bits.
uint64_t ReshapeSize(int height, int rowBytes, int pixelBytes)
{
    if (height <= 0 || rowBytes <= 0)
        return uint64_t(pixelBytes);
    // For example, 4 x 2 pixels of 4 bytes give 2 * 16 + 4 = 36.
    return uint64_t(height) * uint64_t(rowBytes) + uint64_t(pixelBytes);
}
}  // namespace

bool IsBlittableTextureFormat(TextureFormat format)
{
    // The range test depends on the enum values between these two being contiguous and each having
    // a layout in the switch below; a new format placed among them needs a case there too.
    return (format >= kTexFormatAlpha8 && format <= kTexFormatRGB24Alt) || format == kTexFormatRGBA4444 ||
           format == kTexFormatBGRA32;
}

PixelFormat GetPixelFormatForTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatAlpha8: return kAlpha8Layout;
        case kTexFormatARGB4444: return kARGB4444Layout;
        case kTexFormatRGB24:
        case kTexFormatRGB24Alt: return kRGB24Layout;
        case kTexFormatRGBA32: return kRGBA32Layout;
        case kTexFormatARGB32: return kARGB32Layout;
        case kTexFormatARGBFloat: return kARGBFloatLayout;
        case kTexFormatRGB565: return kRGB565Layout;
        case kTexFormatRGBA4444: return kRGBA4444Layout;
        case kTexFormatBGRA32: return kBGRA32Layout;
        default: return kNoLayout;
    }
}

// --- ImageDescriptor ---

ImageDescriptor::ImageDescriptor(int width, int height, int rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    // The size, stride and format are stored even when the shape is unusable, so emptiness must be
    // tested through the pixel pointer and not through the width or height.
    if (pixels != nullptr && width >= 1 && height >= 1 && IsBlittableTextureFormat(format))
        m_Pixels = static_cast<uint8_t*>(pixels);
}

ImageDescriptor ImageDescriptor::ClipImage(int x, int y, int width, int height) const
{
    if (IsEmpty())
        return ImageDescriptor(0, 0, 0, m_Format, nullptr);
    const int clippedX = x < 0 ? 0 : std::min(x, m_Width);
    const int clippedY = y < 0 ? 0 : std::min(y, m_Height);
    // The sum is made in 64 bits so that a huge width cannot overflow. On an image 10 wide, x = 8
    // and width 5 give min(13, 10) = 10, which leaves 2 columns; x = -3 and width 5 give columns 0
    // to 4.
    const int64_t right = std::min(int64_t(clippedX) + width, int64_t(m_Width));
    const int64_t top = std::min(int64_t(clippedY) + height, int64_t(m_Height));
    // A negative width, or an origin at the far edge, would give zero or less; the result stops at
    // 0.
    const int clippedWidth = int(std::max<int64_t>(0, right - clippedX));
    const int clippedHeight = int(std::max<int64_t>(0, top - clippedY));
    uint8_t* pixels = m_Pixels + intptr_t(clippedY) * m_RowBytes + intptr_t(clippedX) * GetBytesPerPixel(m_Format);
    // With x equal to the image width the pointer lies past the row's pixels, but the clipped
    // width is then 0 and the constructor stores null instead.
    return ImageDescriptor(clippedWidth, clippedHeight, m_RowBytes, m_Format, pixels);
}

bool ImageDescriptor::BlitImage(const ImageDescriptor& source, ImageBlitMode mode) const
{
    // An image of no area has no pixel to read or write (a stored texture
    // may say 12 x 0): the blitter would still read its first row.
    if (IsEmpty() || source.IsEmpty() || m_Width <= 0 || m_Height <= 0 || source.m_Width <= 0 ||
        source.m_Height <= 0)
        return false;
    // The mode is passed as its bare number, so the values of ImageBlitMode must stay in step with
    // what BlitSurface expects.
    return BlitSurface(SurfaceOf(*this), SurfaceOf(source), int(mode));
}

// --- Image ---

Image::Image(int width, int height, TextureFormat format)
{
    SetShape(width, height, format);
    Allocate();
}

// Changes only the description and points m_Pixels at whatever buffer is there, without checking
// its size. The caller must then either prove that the buffer is large enough or call Allocate.
void Image::SetShape(int width, int height, TextureFormat format)
{
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const int pixelBytes = GetBytesPerPixel(format);
    // A row too long for the 32-bit row stride is no usable shape either.
    const bool rowFits = pixelBytes > 0 && width >= 1 && width <= INT_MAX / pixelBytes;
    // A stride of 0 tells Allocate that the shape is unusable. At 4 bytes a pixel the widest row
    // is 536870911 pixels, a stride of 2147483644.
    m_RowBytes = rowFits ? width * pixelBytes : 0;
    const bool usable = rowFits && height >= 1 && IsBlittableTextureFormat(format);
    m_Pixels = usable ? m_Buffer : nullptr;
}

void Image::Allocate()
{
    // Releasing first also clears m_Pixels, so the early returns below leave an empty image that
    // still reports its shape.
    Release();
    if (m_RowBytes == 0 || m_Height < 1 || !IsBlittableTextureFormat(m_Format))
        return;
    const uint64_t size = uint64_t(m_Height) * uint64_t(m_RowBytes) + uint64_t(GetImagePadding());
    // This matters where size_t has 32 bits: the cast below would otherwise cut the size down and
    // yield too small a buffer.
    if (size > uint64_t(SIZE_MAX))
        return;
    m_Buffer = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(size_t(size), kImageAlignment, kMemNewDelete, 0, __FILE__, __LINE__));
    // Stores the reshape size and not the allocated byte count with its padding, so that Reshape
    // compares like with like.
    m_BufferSize = ReshapeSize(m_Height, m_RowBytes, GetBytesPerPixel(m_Format));
    m_Pixels = m_Buffer;
}

Image::~Image()
{
    Release();
}

// Takes over the buffer and the shape. The other image keeps its size and format numbers but
// becomes empty, so its destructor frees nothing.
Image::Image(Image&& other) noexcept
    : ImageDescriptor(other), m_Buffer(other.m_Buffer), m_BufferSize(other.m_BufferSize)
{
    other.m_Pixels = nullptr;
    other.m_Buffer = nullptr;
    other.m_BufferSize = 0;
}

Image& Image::operator=(Image&& other) noexcept
{
    // Without this test, moving an image onto itself would free the very buffer it is about to
    // take.
    if (this != &other)
    {
        Release();
        static_cast<ImageDescriptor&>(*this) = other;
        m_Buffer = other.m_Buffer;
        m_BufferSize = other.m_BufferSize;
        other.m_Pixels = nullptr;
        other.m_Buffer = nullptr;
        other.m_BufferSize = 0;
    }
    return *this;
}

void Image::Release()
{
    if (m_Buffer != nullptr)
        GetMemoryManager().FreeMemory(m_Buffer, kMemNewDelete);
    m_Buffer = nullptr;
    m_BufferSize = 0;
    m_Pixels = nullptr;
}

void Image::Reshape(int width, int height, TextureFormat format, bool exact)
{
    // Must be computed before SetShape overwrites the old shape.
    const uint64_t oldSize = ReshapeSize(m_Height, m_RowBytes, GetBytesPerPixel(m_Format));
    SetShape(width, height, format);
    // For example, a 4 x 4 image of 4-byte pixels counts 4 * 16 + 4 = 68. Reshaped to 8 x 2 it
    // counts 2 * 32 + 4 = 68 and keeps its buffer even with exact on; reshaped to 4 x 2 it counts
    // 36 and keeps it only with exact off.
    const uint64_t newSize = ReshapeSize(m_Height, m_RowBytes, GetBytesPerPixel(m_Format));
    // The buffer must also really hold the new shape: the old shape may have
    // been one that never had a buffer of its size.
    const bool keep = m_Buffer != nullptr && newSize <= m_BufferSize &&
                      ((!exact && oldSize >= newSize) || oldSize == newSize);
    if (!keep)
        Allocate();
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
    // When nothing differs, the buffer stays, and pointers into it remain valid.
    if (width != m_Width || height != m_Height || format != m_Format)
        ReformatImage(*this, width, height, format, mode);
}
