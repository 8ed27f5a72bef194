#pragma once
// ImageDescriptor: a format, a size, a row stride and pixels that belong to
// someone else; Image: the same with a buffer it owns. Row 0 is the first
// row in memory, which for texture and screen images is the bottom row of
// the picture (PNG files are flipped on the way out).
//
// A descriptor's pixel pointer is non-null only for a usable shape: a
// non-null pointer, width and height of at least 1, and a blittable format
// (1 to 8, 13 and 37). Anything else is an empty descriptor, and reading or
// writing through an empty descriptor does nothing.
//
// No locks: any thread may work on an image that no other thread writes
// (screenshots are converted on a worker thread).
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

struct PixelFormat;

/// How BlitImage fits the source into the destination.
enum ImageBlitMode : int
{
    kImageBlitCopy = 0,      // the overlapping region from row 0, column 0, unscaled
    kImageBlitPointScale = 1,  // scaled to the destination's size, nearest pixel
    kImageBlitBilinearScale = 2,  // scaled with bilinear filtering; point sampled between formats
};

/// Whether images of the format can be converted and copied: 1 to 8, 13, 37.
bool IsBlittableTextureFormat(TextureFormat format);
/// The blitter's layout of a format; the empty layout for any format that is
/// not blittable.
PixelFormat GetPixelFormatForTextureFormat(TextureFormat format);

class ImageDescriptor
{
public:
    ImageDescriptor() = default;
    ImageDescriptor(int width, int height, int rowBytes, TextureFormat format, void* pixels);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Pixels; }
    bool IsEmpty() const { return m_Pixels == nullptr; }
    /// Row y (0 is the first in memory); y must lie inside the image.
    uint8_t* GetRowPtr(int y) const { return m_Pixels + intptr_t(y) * m_RowBytes; }

    /// The rectangle (x, y, width, height) clipped to this image, with this
    /// image's row bytes. A negative origin moves to 0 without shortening the
    /// rectangle. Empty (zero size, null pixels) when nothing is left.
    ImageDescriptor ClipImage(int x, int y, int width, int height) const;

    /// Converts and copies source into this image through the pixel-format
    /// blitter: the copy mode takes the overlap from row 0 and column 0, the
    /// scaling modes fit the source to this image's size. Returns whether
    /// anything was written: nothing is for an empty side, and a converting
    /// or scaling blit of ARGBFloat logs an error and writes nothing.
    bool BlitImage(const ImageDescriptor& source, ImageBlitMode mode = kImageBlitCopy) const;

protected:
    TextureFormat m_Format = TextureFormat(0);
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    uint8_t* m_Pixels = nullptr;
};

/// An image that owns its pixels. The buffer is height x row bytes plus
/// GetImagePadding() spare bytes, aligned to 16, and is not cleared.
class Image : public ImageDescriptor
{
public:
    Image() = default;
    /// An uncleared buffer of width x height pixels in the format, or an empty
    /// image when the shape is not usable or too large to address.
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    /// Gives the image a new shape. The buffer is kept when it is at least as
    /// large as the new shape needs and exact is off, or when it is exactly
    /// that large; otherwise it is replaced. The contents are neither kept in
    /// order nor converted.
    void Reshape(int width, int height, TextureFormat format, bool exact);
    /// Gives the image a new buffer of width x height in the format, blits
    /// source into it with the mode, then frees the old buffer. source may be
    /// this image itself.
    void ReformatImage(const ImageDescriptor& source, int width, int height, TextureFormat format,
                       ImageBlitMode mode = kImageBlitCopy);
    /// ReformatImage from the image itself, only when the size or the format
    /// differs.
    void Reformat(int width, int height, TextureFormat format, ImageBlitMode mode = kImageBlitCopy);

private:
    void SetShape(int width, int height, TextureFormat format);
    void Allocate();
    void Release();

    uint8_t* m_Buffer = nullptr;  // owned; m_Pixels is it while the shape is usable
    uint64_t m_BufferSize = 0;    // the reshape size the buffer was made for
};
