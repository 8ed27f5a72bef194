#pragma once
// The texture library's user-visible texts, exactly as the engine prints them.

inline constexpr const char kFloatBlittingNotSupported[] = "Float blitting is not supported in the standalone player";

// SetImagePixels, in the order it checks.
inline constexpr const char kSetPixelsUnsupportedFormat[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
inline constexpr const char kSetPixelsSizeNotPositive[] = "Width and height must be positive";
inline constexpr const char kSetPixelsArrayTooSmall[] = "Array size must be at least width*height";
inline constexpr const char kSetPixelsOutOfBounds[] = "Texture rectangle is out of bounds";

// Program-wide anisotropy limits, in the order they are checked.
inline constexpr const char kAnisoMinBelowOne[] = "gUserMinAniso < 1";
inline constexpr const char kAnisoMaxAboveSixteen[] = "gUserMaxAniso > 16";

// Texture2D.
inline constexpr const char kTextureOutOfRangeSize[] = "Texture has out of range width / height";
inline constexpr const char kTextureFormatInvalid[] = "TextureFormat is invalid!";
inline constexpr const char kTextureNoMemoryToUpload[] = "No Texture memory available to upload";
inline constexpr const char kTextureHasNoData[] = "Texture '%s' has no data";
inline constexpr const char kTextureNotReadableFromScripts[] =
    "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
    "readable in the Texture Import Settings.";
inline constexpr const char kTextureNotAccessible[] = "Texture is not accessible.";
inline constexpr const char kTextureInvalidMipLevel[] = "Invalid mip level";
inline constexpr const char kTextureRebuildCompressedMips[] =
    "Rebuilding mipmaps of compressed textures is not supported";
inline constexpr const char kTextureNotReadable[] = "Texture is not readable.";
inline constexpr const char kTextureResizeToCompressed[] = "Can't resize to a compressed texture format";
// A level that could not be converted for the device goes up as zeros
// rather than as whatever the buffer held.
inline constexpr const char kTextureUploadConversionFailed[] =
    "Texture '%s': format %d cannot be converted for this device; the missing levels are uploaded blank";
// A stored texture that breaks its own size rules is read as empty.
inline constexpr const char kTextureReadBadShape[] =
    "Texture '%s' is damaged: %d x %d of format %d with %d images cannot be read";
inline constexpr const char kTextureReadBadImageSize[] =
    "Texture '%s' is damaged: its image size is %d bytes, %llu expected";
inline constexpr const char kTextureReadTooFewBytes[] =
    "Texture '%s' is damaged: %u bytes of image data stored, %llu needed";

// LightmapSettings.
inline constexpr const char kLightmapAppendPastLimit[] =
    "Can't append %i lightmaps, since that would exceed the %i lightmaps limit. Appending only %i lightmaps. Objects "
    "that use lightmaps past that limit won't get proper lightmaps.";

// The atlas packer.
inline constexpr const char kAtlasTextureNotReadable[] =
    "Could not read texture data for texture '%s'. Make sure that Read/Write access is enabled in the texture "
    "importer advanced settings\n";
