#pragma once
// PNG and JPEG files in memory to textures (libpng, libjpeg-turbo), and
// images to PNG. The encoder may run on any thread: each call owns its
// library structures (screenshots are encoded on a worker thread). The
// decoders write into a texture, so they run where it may be modified.
//
// Decoded pictures are stored bottom-up: the top row of the file becomes the
// last memory row. JPEGs give RGB24 (R, G, B), PNGs ARGB32 (A, R, G, B).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

class ImageDescriptor;
class Texture2D;
struct jpeg_decompress_struct;

/// Decodes a JPEG into the texture's level 0, re-initializing it to the
/// picture's size and RGB24 when it differs. False for anything that is not
/// a one- or three-component JPEG the texture can hold, and for a file whose
/// data end before its picture does. The picture is decoded whole before the
/// texture is touched: a file that fails leaves it as it was.
bool DecodeJPEGIntoTexture(Texture2D& texture, const uint8_t* bytes, size_t count);
/// Decodes a PNG into the texture's level 0 as ARGB32, re-initializing it to
/// the picture's size when it differs. False for damaged or short data, which
/// leave the texture as it was.
bool DecodePNGIntoTexture(Texture2D& texture, const uint8_t* bytes, size_t count);
/// The JPEG decoder, then the PNG decoder; when neither takes the bytes the
/// texture becomes the missing-image picture and the answer is false.
/// Nothing is uploaded.
bool DecodeImageOrMissingImage(Texture2D& texture, const uint8_t* bytes, size_t count);
/// Points the decompressor at count bytes in memory. Past the end it reads a
/// substitute end-of-image marker, with the library's warning, and the
/// decoders above count the file as failed.
void SetJPEGMemorySource(jpeg_decompress_struct& decompressor, const uint8_t* bytes, size_t count);

/// The missing-image picture: 8 x 8 RGB24, white with a red question mark.
inline constexpr int kMissingImageSide = 8;
inline constexpr size_t kMissingImageBytes = kMissingImageSide * kMissingImageSide * 3;
/// Its kMissingImageBytes bytes, memory row 0 (the bottom) first.
const uint8_t* GetMissingImagePixels();

/// Appends the PNG encoding of source to output: 8 bits per channel, RGB for
/// RGB24 and RGB565 images and RGBA for the others, the last memory row
/// first (the top of the picture). False when the library fails, or when the
/// source is empty or in a format that cannot be converted.
bool EncodeImageToPNG(const ImageDescriptor& source, dynamic_array<uint8_t>& output);
/// Encodes source and writes the bytes to path, replacing a file that is
/// there. False when the encoding or the file fails.
bool WriteImageToPNGFile(const ImageDescriptor& source, const std::string& path);
