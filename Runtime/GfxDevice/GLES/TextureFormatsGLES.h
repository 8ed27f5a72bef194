#pragma once
// How each texture-format number reaches GL ES: its GL format for each
// colour space, its GL data type and the format it falls back to when the GPU
// cannot take it. The numbers are those of the texture library's
// TextureFormat, which sits above the device; the device keeps its own view
// of them here, with the byte sizes its uploads need.
#include <cstdint>

struct GraphicsCaps;

/// One row of the table; -1 means none, and a fallback of 0 means format 4.
struct TextureFormatGLES
{
    int32_t linearFormat;
    int32_t srgbFormat;
    int32_t type;
    int32_t fallback;
};

inline constexpr int kTextureFormatTableSize = 60;
inline constexpr int kTexFormatUploadRGBA32 = 4;

/// The row of format; the row of format 0 for numbers outside the table.
const TextureFormatGLES& GetTextureFormatGLES(int format);
/// Formats 10 to 12 and 30 to 59 except 37.
bool IsBlockCompressedTextureFormat(int format);
/// Bytes per pixel of an uncompressed format; 0 for compressed and unknown ones.
int GetTextureFormatBytesPerPixel(int format);
/// Bytes of one w x h level of the format as texture data stores it.
uint64_t CalculateTextureLevelSize(int width, int height, int format);
/// mipCount limited to the levels a w x h chain has, log2(max(w, h)) + 1:
/// levels past the 1 x 1 one are not part of the texture (and GL refuses the
/// ones past its own level limit).
int ClampMipCount(int width, int height, int mipCount);
/// Bytes of a mip chain of mipCount levels (at most the chain's length) from
/// w x h, halved per level (never below 1).
uint64_t CalculateMipChainSize(int width, int height, int format, int mipCount);

/// What an upload of a format sends to GL.
struct TextureUploadFormat
{
    int uploadFormat = 0;
    bool compressed = false;  // sent with glCompressedTexImage2D
    bool decompress = false;  // decoded on the CPU into uploadFormat first
};
/// The format itself when the GPU takes it, else its fallback. A block
/// format the GPU lacks prints its family's warning on the console (once per
/// call, so once per upload).
TextureUploadFormat ChooseUploadFormat(int format, const GraphicsCaps& caps);

struct CompressedUploadSizeResult
{
    int32_t internalFormat = -1;
    uint64_t size = 0;
};
/// The GL internal format for the colour space and the byte size of one
/// w x h level of a block format.
CompressedUploadSizeResult CompressedUploadSize(int format, bool srgb, int width, int height);
