#pragma once
// What texture upload needs of the image code, which lives in the texture
// library above the device: decoding one level of a block-compressed format
// and converting pixels between uncompressed formats. The texture library
// installs its implementation at start-up; tests install stand-ins. Format
// numbers are the texture library's TextureFormat values. Main thread.
#include <cstddef>
#include <cstdint>

class TextureImageServices
{
public:
    virtual ~TextureImageServices() = default;

    /// Decodes one width x height level of a block format from source
    /// (sourceSize bytes) into destWidth x destHeight 32-bit RGBA pixels
    /// (rows of destWidth x 4 bytes); the destination is at least the level's
    /// size rounded up to whole blocks. False, with destination unspecified,
    /// for a format the decoder does not know.
    virtual bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source,
                                               size_t sourceSize, int destWidth, int destHeight,
                                               uint8_t* destination) = 0;

    /// Converts a width x height image of sourceFormat (rows of sourceRowBytes)
    /// into destFormat (rows of destRowBytes). False when the pair does not
    /// convert; nothing useful is written then.
    virtual bool BlitImage(int sourceFormat, int width, int height, int sourceRowBytes, const uint8_t* source,
                           int destFormat, int destRowBytes, uint8_t* destination) = 0;
};

/// Installs the services (not owned; null removes them).
void InstallTextureImageServices(TextureImageServices* services);
/// The installed services; null when none are.
TextureImageServices* GetTextureImageServices();
