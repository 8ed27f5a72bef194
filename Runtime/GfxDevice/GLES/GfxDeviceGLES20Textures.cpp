/*
 * Sends texture images to GL one mip level at a time. An upload first checks the data against the
 * size of the mip chain, chooses an upload format from the caps, finds or makes the GL name and
 * binds the texture for editing. LevelUploader then sends each level compressed, decoded,
 * converted or as it is. Whole uploads drop the name's old memory record and write a new one,
 * while UploadTextureSubData2D changes part of an existing texture and leaves the record alone.
 * Bad sizes and formats without a GL counterpart are logged and end the upload.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GLES/GLESTextureMemory.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/TextureFormatsGLES.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/TextureImageServices.h"

namespace
{
constexpr int kDimension2D = 2;
constexpr int kDimensionCube = 4;
// The smallest width and height that Decompress decodes into.
constexpr int kBlockSize = 4;

void LogFormatNotSupported(int format)
{
    LogError(FormatLogText(kGfxFormatNotSupportedFormat, unsigned(format)));
}

// One upload's levels: turns each source level into what GL takes and sends
// it. The conversion buffer is kept across levels, so a chain allocates once
// for its largest level that needs it.
class LevelUploader
{
public:
    LevelUploader(int sourceFormat, const TextureUploadFormat& choice, bool srgb, bool swapDecodedChannels)
        : m_SourceFormat(sourceFormat),
          m_Choice(choice),
          m_Srgb(srgb),
          m_SwapDecodedChannels(swapDecodedChannels)
    {
    }

    /// False when the level could not be sent; the upload ends there.
    bool Upload(GLenum target, int level, int width, int height, const uint8_t* source, uint64_t sourceSize)
    {
        const GLFunctions& gl = GL();
        if (m_Choice.compressed)
        {
            const CompressedUploadSizeResult size = CompressedUploadSize(m_Choice.uploadFormat, m_Srgb, width, height);
            // A value below 1 means that GL has no internal format for this choice, in linear or
            // sRGB form as asked.
            if (size.internalFormat < 1)
            {
                LogFormatNotSupported(m_Choice.uploadFormat);
                return false;
            }
            // The source level was measured with the same format, so the
            // data holds what GL is told to read.
            gl.glCompressedTexImage2D(target, level, GLenum(size.internalFormat), width, height, 0,
                                      GLsizei(std::min(size.size, sourceSize)), source);
            return true;
        }

        const TextureFormatGLES& row = GetTextureFormatGLES(m_Choice.uploadFormat);
        const int32_t glFormat = m_Srgb ? row.srgbFormat : row.linearFormat;
        if (glFormat < 1 || row.type < 1)
        {
            LogFormatNotSupported(m_Choice.uploadFormat);
            return false;
        }

        // If the source already has the upload format, its own bytes go to GL without a copy.
        const uint8_t* data = source;
        if (m_Choice.decompress)
        {
            data = Decompress(width, height, source, sourceSize);
            if (data == nullptr)
            {
                LogFormatNotSupported(m_SourceFormat);
                return false;
            }
        }
        else if (m_Choice.uploadFormat != m_SourceFormat)
        {
            data = Convert(width, height, source);
            if (data == nullptr)
            {
                LogFormatNotSupported(m_SourceFormat);
                return false;
            }
        }

        // The BGRA extension takes its external format as GL_RGBA storage.
        const GLenum internalFormat = m_Choice.uploadFormat == 37 ? GLenum(GL_RGBA) : GLenum(glFormat);
        // ES 2.0 wants the internal and external formats to be equal, so glFormat serves as both
        // except for format 37. The rows must be tight, which relies on the callers having set the
        // unpack alignment to 1.
        gl.glTexImage2D(target, level, GLint(internalFormat), width, height, 0, GLenum(glFormat), GLenum(row.type),
                        data);
        return true;
    }

private:
    // Only ever grows. Growing can move the storage and each level overwrites it, so a returned
    // pointer is good only until the next call.
    uint8_t* Buffer(uint64_t size)
    {
        if (m_Buffer.size() < size)
            m_Buffer.resize(size_t(size));
        return m_Buffer.data();
    }

    // Decodes into a buffer of whole blocks, then moves the level's own
    // width x height corner to the front, so that GL reads tight rows.
    const uint8_t* Decompress(int width, int height, const uint8_t* source, uint64_t sourceSize)
    {
        TextureImageServices* services = GetTextureImageServices();
        if (services == nullptr)
            return nullptr;
        // Only sides shorter than a block are padded: a 2 x 1 level is decoded as 4 x 4, while a 6
        // x 6 level stays 6 x 6.
        const int paddedWidth = std::max(width, kBlockSize);
        const int paddedHeight = std::max(height, kBlockSize);
        const int bytesPerPixel = GetTextureFormatBytesPerPixel(m_Choice.uploadFormat);
        uint8_t* buffer = Buffer(uint64_t(paddedWidth) * uint64_t(paddedHeight) * uint64_t(bytesPerPixel));
        if (!services->DecompressNativeTextureFormat(m_SourceFormat, width, height, source, size_t(sourceSize),
                                                     paddedWidth, paddedHeight, buffer))
            return nullptr;
        // For width 2 at four bytes per pixel, row 1 moves from byte 16 to byte 8. Row 0 is
        // already in place, and going upwards never overwrites a row that is still to be moved. At
        // width 3 source and target overlap, hence memmove. Padding rows below the level need no
        // move, as they lie after the data that GL reads.
        if (width < paddedWidth)
        {
            const size_t tightRow = size_t(width) * size_t(bytesPerPixel);
            const size_t paddedRow = size_t(paddedWidth) * size_t(bytesPerPixel);
            for (int y = 1; y < height; ++y)
                std::memmove(buffer + size_t(y) * tightRow, buffer + size_t(y) * paddedRow, tightRow);
        }
        // Has to follow the packing above, because it walks width x height tight pixels. It
        // reverses each group of four bytes, so 1 2 3 4 becomes 4 3 2 1, and thus presumes an
        // upload format of four bytes per pixel.
        if (m_SwapDecodedChannels)
        {
            PrintConsole("%s", kGfxSwappingDXTChannels);
            const size_t pixels = size_t(width) * size_t(height);
            for (size_t i = 0; i < pixels; ++i)
                std::reverse(buffer + i * 4, buffer + i * 4 + 4);
        }
        return buffer;
    }

    const uint8_t* Convert(int width, int height, const uint8_t* source)
    {
        TextureImageServices* services = GetTextureImageServices();
        const int sourceBytes = GetTextureFormatBytesPerPixel(m_SourceFormat);
        const int uploadBytes = GetTextureFormatBytesPerPixel(m_Choice.uploadFormat);
        // A format with zero bytes per pixel has no row length to work with, so it cannot be
        // converted here.
        if (services == nullptr || sourceBytes == 0 || uploadBytes == 0)
            return nullptr;
        // Source and result both have tight rows, so each stride is just the width times the pixel
        // size.
        uint8_t* buffer = Buffer(uint64_t(width) * uint64_t(height) * uint64_t(uploadBytes));
        if (!services->BlitImage(m_SourceFormat, width, height, width * sourceBytes, source, m_Choice.uploadFormat,
                                 width * uploadBytes, buffer))
            return nullptr;
        return buffer;
    }

    int m_SourceFormat;
    TextureUploadFormat m_Choice;
    bool m_Srgb;
    // Matters only when a level is decompressed; compressed and converted levels ignore it.
    bool m_SwapDecodedChannels;
    // Pointers from Decompress and Convert point into this, so a level must be sent before the
    // next one is prepared.
    std::vector<uint8_t> m_Buffer;
};

bool IsUsableSize(int width, int height)
{
    return width >= 1 && height >= 1;
}

// The GL name behind the id, made and entered in the map on first use.
uint32_t TextureNameForUpload(GfxDevice& device, TextureID texture)
{
    // GL never generates the name 0, so 0 can stand for an id that has no texture yet.
    uint32_t name = GetTextureIdMap().Find(texture);
    if (name == 0)
    {
        GLuint made = 0;
        GL().glGenTextures(1, &made);
        name = made;
        device.SetNativeTextureForID(texture, name);
    }
    return name;
}
}  // namespace

void GfxDeviceGLES20::UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize,
                                      int width, int height, int format, int mipCount, uint32_t, int skipMipLevels,
                                      int colorSpace)
{
    if (dimension != kDimension2D)
    {
        LogError(FormatLogText(kGfxIncorrectTextureDimensionFormat, dimension));
        return;
    }
    // The order matters: the chain size is computed only once the sizes and the count are known to
    // be positive. The data must cover the count asked for, before it is clamped.
    if (!IsUsableSize(width, height) || mipCount < 1 || pixels == nullptr ||
        CalculateMipChainSize(width, height, format, mipCount) > dataSize)
    {
        LogError(kGfxTextureDataTooShort);
        return;
    }
    mipCount = ClampMipCount(width, height, mipCount);

    const TextureUploadFormat choice = ChooseUploadFormat(format, m_Caps);
    const uint32_t name = TextureNameForUpload(*this, texture);
    // The old record goes before anything is sent, so a repeated upload does not count the texture
    // twice.
    UnregisterGLESTextureMemory(name);
    BindTextureForEditing(texture, kDimension2D);
    const GLFunctions& gl = GL();
    // Source rows are tightly packed. Under GL's default alignment of 4, a row of three 3-byte
    // pixels would be read as 12 bytes instead of 9.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // At least the last level is kept: with 5 levels and 7 to skip, skip becomes 4. A negative
    // request skips nothing.
    const int skip = std::min(mipCount - 1, std::max(skipMipLevels, 0));
    if (m_Caps.hasMipMaxLevel)
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, mipCount - 1);

    const bool swapDecoded = format == 11 || format == 12;
    LevelUploader uploader(format, choice, colorSpace != 0, swapDecoded);
    const uint8_t* source = pixels;
    uint64_t total = 0;
    int dropped = 0;
    for (int level = 0; level < mipCount; ++level)
    {
        const uint64_t levelSize = CalculateTextureLevelSize(width, height, format);
        if (level >= skip)
        {
            // Levels too large for the device are left out and the rest move up, so that GL's
            // chain still starts at 0. With a limit of 2048, one level to skip and an 8192 wide
            // source, the 4096 level is dropped and the 2048 level becomes 2 - 1 - 1 = 0.
            if (width > m_Caps.maxTextureSize || height > m_Caps.maxTextureSize)
                ++dropped;
            else
            {
                if (!uploader.Upload(GL_TEXTURE_2D, level - skip - dropped, width, height, source, levelSize))
                    break;
                if (m_Caps.flushAfterTextureUpload)
                    gl.glFlush();
            }
        }
        // Levels that were skipped or dropped still occupy the source data, so the pointer moves
        // past them too. The step is the size in the source format, whatever was uploaded.
        source += levelSize;
        total += levelSize;
        // Each side halves on its own and stops at 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    if (total > 0)
        RecordGLESVideoMemory(GLESTextureMemoryKey(name), total, nullptr);
}

// Replaces a rectangle in one level of an existing texture. Block-compressed formats and ids
// without a GL name are ignored without a log entry.
void GfxDeviceGLES20::UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel,
                                             int x, int y, int width, int height, int format, int colorSpace)
{
    if (IsBlockCompressedTextureFormat(format) || GetTextureIdMap().Find(texture) == 0)
        return;
    if (!IsUsableSize(width, height) || pixels == nullptr ||
        CalculateTextureLevelSize(width, height, format) > dataSize)
    {
        LogError(kGfxTextureDataTooShort);
        return;
    }
    // The same choice as in a full upload, so with the same source format and colour space the
    // pixels match the storage made there.
    const TextureUploadFormat choice = ChooseUploadFormat(format, m_Caps);
    const TextureFormatGLES& row = GetTextureFormatGLES(choice.uploadFormat);
    const int32_t glFormat = colorSpace != 0 ? row.srgbFormat : row.linearFormat;
    if (glFormat < 1 || row.type < 1)
    {
        LogFormatNotSupported(choice.uploadFormat);
        return;
    }

    BindTextureForEditing(texture, kDimension2D);
    const GLFunctions& gl = GL();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    const uint8_t* data = pixels;
    // Declared out here because data may point into it until glTexSubImage2D has read the pixels.
    std::vector<uint8_t> converted;
    if (choice.uploadFormat != format)
    {
        TextureImageServices* services = GetTextureImageServices();
        const int sourceBytes = GetTextureFormatBytesPerPixel(format);
        const int uploadBytes = GetTextureFormatBytesPerPixel(choice.uploadFormat);
        converted.resize(size_t(width) * size_t(height) * size_t(uploadBytes));
        if (services == nullptr || sourceBytes == 0 || uploadBytes == 0 ||
            !services->BlitImage(format, width, height, width * sourceBytes, pixels, choice.uploadFormat,
                                 width * uploadBytes, converted.data()))
        {
            LogFormatNotSupported(format);
            return;
        }
        data = converted.data();
    }
    gl.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, GLenum(glFormat), GLenum(row.type), data);
    if (m_Caps.flushAfterTextureUpload)
        gl.glFlush();
}

void GfxDeviceGLES20::UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize, int bytesPerFace,
                                        int faceSize, int format, int mipCount, uint32_t, int colorSpace)
{
    constexpr int kFaceCount = 6;
    // A negative bytesPerFace is ruled out before the casts, which would turn it into a huge
    // number. One face must hold the whole chain, and the data must hold six such faces.
    if (faceSize < 1 || mipCount < 1 || pixels == nullptr || bytesPerFace < 0 ||
        CalculateMipChainSize(faceSize, faceSize, format, mipCount) > uint64_t(bytesPerFace) ||
        uint64_t(bytesPerFace) * kFaceCount > dataSize)
    {
        LogError(kGfxTextureDataTooShort);
        return;
    }
    mipCount = ClampMipCount(faceSize, faceSize, mipCount);

    const TextureUploadFormat choice = ChooseUploadFormat(format, m_Caps);
    const uint32_t name = TextureNameForUpload(*this, texture);
    UnregisterGLESTextureMemory(name);
    BindTextureForEditing(texture, kDimensionCube);
    const GLFunctions& gl = GL();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Cube maps never ask for the channel swap that UploadTexture2D requests for formats 11 and
    // 12.
    LevelUploader uploader(format, choice, colorSpace != 0, false);
    uint64_t total = 0;
    bool failed = false;
    // A level that fails stops the remaining faces as well, through failed.
    for (int face = 0; face < kFaceCount && !failed; ++face)
    {
        // Faces lie bytesPerFace apart even if the chain is shorter, so each start is computed
        // afresh instead of carrying on from the last level.
        const uint8_t* source = pixels + size_t(face) * size_t(bytesPerFace);
        int size = faceSize;
        for (int level = 0; level < mipCount; ++level)
        {
            const uint64_t levelSize = CalculateTextureLevelSize(size, size, format);
            // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z,
            // and the source faces must come in that order. No level is skipped or dropped here,
            // so source and GL levels agree.
            if (!uploader.Upload(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, size, size, source, levelSize))
            {
                failed = true;
                break;
            }
            if (m_Caps.flushAfterTextureUpload)
                gl.glFlush();
            source += levelSize;
            total += levelSize;
            size = std::max(size / 2, 1);
        }
    }
    // Only levels that were sent are counted, so if the very first fails the name stays without a
    // record.
    if (total > 0)
        RecordGLESVideoMemory(GLESTextureMemoryKey(name), total, nullptr);
}

// Ignores its arguments: the call is logged and no texture is made for the id.
void GfxDeviceGLES20::UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, int, uint32_t)
{
    LogError(kGfx3DTexturesNotSupported);
}
