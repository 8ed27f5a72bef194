#pragma once
// Operations on image memory given by the caller: the byte sizes of every
// texture format for one image and for a mip chain, mip-chain generation,
// writing float colours into an image, block copies of 4x4-block compressed
// images, and filling an image's border outside a valid rectangle.
//
// Sizes are 64-bit: they reach these functions from texture files, and the
// callers compare them with their own 32-bit limits.
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

class ImageDescriptor;
struct ColorRGBAf;

/// Bytes of one w x h level of the format (negative sides count as 0).
uint64_t CalculateImageSize(int width, int height, TextureFormat format);
/// 1 + the largest floor(log2) of the three sides taken as unsigned numbers,
/// a side of 0 counting -1: (1, 1, 1) is 1, (0, 0, 0) is 0.
int CalculateMipMapCount(int width, int height, int depth);
/// Bytes of levels 0 to levelCount - 1, which is also the offset of level
/// levelCount in a mip chain; 0 for a zero side or no levels.
uint64_t CalculateMipMapOffset(int width, int height, TextureFormat format, int levelCount);
/// Bytes of the complete 2D mip chain.
uint64_t CalculateImageMipMapSize(int width, int height, TextureFormat format);

/// Fills every mip level after level 0 in place: pixels holds level 0 (depth
/// slices of height rows of width pixels, tightly packed) and room for the
/// rest, each level directly after the previous one. Levels are bilinear
/// halvings; a volume also averages slice pairs byte by byte, so an odd
/// depth leaves its last slice out. Writes nothing for a format that cannot
/// be blitted.
void CreateMipMap(uint8_t* pixels, int width, int height, int depth, TextureFormat format);

/// Writes blockWidth x blockHeight colours (row by row) at (x, y) of a tightly
/// packed image of Alpha8, RGB24, RGBA32, ARGB32 or RGB565. Logs the reason
/// and returns false, changing nothing, for a compressed or another format, a
/// block that is not positive, too few colours or a rectangle outside.
bool SetImagePixels(uint8_t* pixels, int imageWidth, int imageHeight, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors);

/// Copies a 4x4-block compressed image block row by block row into a wider or
/// taller one; with clear, zeroes the rest of each row and the rows below.
/// Nothing is written when the destination is smaller in blocks than the
/// source.
void BlitCompressedImage(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                         uint8_t* destination, int destinationWidth, int destinationHeight, bool clear);
/// Re-lays a DXT1 image out as DXT5: each 8-byte colour block behind an
/// opaque alpha block. Destination rows are destinationWidth wide.
void BlitDXT1ToDXT5(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* destination,
                    int destinationWidth);

/// Repeats the last valid column (validWidth - 1) to the right edge of each
/// valid row, then the last valid row (validHeight - 1) into every row above.
/// The valid rectangle is clipped to the image.
void PadImageBorders(const ImageDescriptor& image, int validWidth, int validHeight);
