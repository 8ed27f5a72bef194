/*
 * Gathers the texture library's messages as constant character arrays, grouped by the class or
 * feature that reports them. Being inline, each text is one object shared by all sources that
 * include the header. Some are complete sentences, while others are printf-style formats whose
 * callers must pass arguments of the right type in the order of the conversions. Changing a
 * conversion therefore means changing every place that prints the text.
 */
#pragma once
// The texture library's user-visible texts, exactly as the engine prints them.

inline constexpr const char kFloatBlittingNotSupported[] = "Float blitting is not supported in the standalone player";

// SetImagePixels, in the order it checks.
inline constexpr const char kSetPixelsUnsupportedFormat[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
// Zero is refused as well as negative sizes. This has to precede the array check: -2 x -3
// multiplies to 6, which an array of 6 entries would satisfy.
inline constexpr const char kSetPixelsSizeNotPositive[] = "Width and height must be positive";
// A longer array is acceptable; a 4 x 3 rectangle needs at least 12 entries.
inline constexpr const char kSetPixelsArrayTooSmall[] = "Array size must be at least width*height";
// A rectangle can have a positive size and enough data and still reach past the texture's edge, so
// this is a check of its own.
inline constexpr const char kSetPixelsOutOfBounds[] = "Texture rectangle is out of bounds";

// Program-wide anisotropy limits, in the order they are checked.
inline constexpr const char kAnisoMinBelowOne[] = "gUserMinAniso < 1";
// The text states the condition that failed, so a maximum of exactly 16 does not trigger it.
inline constexpr const char kAnisoMaxAboveSixteen[] = "gUserMaxAniso > 16";

// Texture2D.
inline constexpr const char kTextureOutOfRangeSize[] = "Texture has out of range width / height";
inline constexpr const char kTextureFormatInvalid[] = "TextureFormat is invalid!";
inline constexpr const char kTextureNoMemoryToUpload[] = "No Texture memory available to upload";
// Takes the texture's name as its one argument; the quotes are part of the text.
inline constexpr const char kTextureHasNoData[] = "Texture '%s' has no data";
// The adjacent literals join into one string, so the space that ends the first piece is needed to
// keep two words apart. The only argument is the name.
inline constexpr const char kTextureNotReadableFromScripts[] =
    "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
    "readable in the Texture Import Settings.";
// Close to kTextureNotReadable below but worded differently; merging the two would change what
// users see.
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
// Arguments are the name, the size found as an int, then the expected size as an unsigned long
// long. A 64-bit value of another type needs a cast, because variadic arguments are not converted
// to match the format.
inline constexpr const char kTextureReadBadImageSize[] =
    "Texture '%s' is damaged: its image size is %d bytes, %llu expected";
// Here the stored count is unsigned (%u), unlike the signed size in the message above.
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

// Cubemap.
inline constexpr const char kTextureNonPowerOfTwo[] = "Texture has non-power of two size";
inline constexpr const char kCubemapFacesMustBeSquare[] = "Cubemap faces must be square";
// The text is the failing condition itself, written as code: it covers both a face that is not
// square and an image count other than six.
inline constexpr const char kCubemapUploadBadShape[] = "GetGLWidth() != GetGLHeight() || m_ImageCount != 6";
inline constexpr const char kCubemapMustHaveSixFaces[] = "Cubemap must have 6 faces";
// A stored cube map that is not six square power-of-two faces is read as
// empty.
inline constexpr const char kCubemapReadBadShape[] =
    "Cubemap '%s' is damaged: %d x %d with %d images is not six square power-of-two faces";

// Texture3D.
inline constexpr const char kTexture3DNonPowerOfTwo[] = "Texture3D has non-power of two size";
inline constexpr const char kTexture3DInvalidFormat[] = "Invalid texture format for Texture3D";
// One text covers all three extents and has no conversions, so it cannot tell which one was out of
// range.
inline constexpr const char kTexture3DOutOfRange[] = "Texture3D has out of range width / height / depth";
// A stored volume that breaks those rules, or holds fewer bytes than its
// chain, is read as empty.
inline constexpr const char kTexture3DReadBadShape[] =
    "Texture3D '%s' is damaged: %d x %d x %d of format %d cannot be read";
// Takes the same arguments as kTextureReadTooFewBytes: name, unsigned stored count, unsigned long
// long needed count.
inline constexpr const char kTexture3DReadTooFewBytes[] =
    "Texture3D '%s' is damaged: %u bytes of image data stored, %llu needed";

// RenderTexture.
inline constexpr const char kRTCreateSizeNotPositive[] = "RenderTexture.Create failed: width & height must be larger than 0";
// Either side being zero is enough to fail, not only a negative one.
inline constexpr const char kRTCreateCubeShape[] =
    "RenderTexture.Create failed: cube maps must be power of two and width must match height";
// This text carries no limit and no size, so the reader learns only that the request was too big.
inline constexpr const char kRTCreateTooLarge[] = "RenderTexture.Create failed: requested size is too large.";
inline constexpr const char kRTCreateMaxSizeTooSmall[] = "RenderTexture.Create failed: maxRenderTextureSize is too small";
inline constexpr const char kRTCreateFormatUnsupported[] = "RenderTexture.Create failed: format unsupported.";
// Unlike the cube-map rule above, this one concerns support for sizes such as 100 x 64, where a
// side is not a power of two.
inline constexpr const char kRTCreateNPOTUnsupported[] =
    "RenderTexture.Create failed: non-power-of-two sizes not supported.";
inline constexpr const char kRTCreateCubeUnsupported[] = "RenderTexture.Create failed: cubemap not supported.";
inline constexpr const char kRTCreateVolumeUnsupported[] = "RenderTexture.Create failed: volume texture not supported.";
inline constexpr const char kRTCreateFailed[] = "RenderTexture.Create failed";
inline constexpr const char kRTReleasingActive[] = "Releasing render texture that is set to be RenderTexture.active!";
// From here to kRTSRGBCreated the texts refuse to change a property of a render texture that
// already exists, except kRTAntiAliasingInvalid, which rejects the value itself. Some say "loaded"
// and others "already created" for the same state.
inline constexpr const char kRTResizeCreated[] = "Resizing of render texture that is loaded not supported!";
inline constexpr const char kRTDepthCreated[] = "Setting depth of render texture that is loaded not supported!";
inline constexpr const char kRTFormatCreated[] = "Changing format of render texture that is loaded not supported!";
inline constexpr const char kRTDimensionCreated[] =
    "Setting dimension of already created render texture is not supported!";
// One sample means no anti-aliasing, so 0 is not a valid way to turn it off; 3 and 16 are refused
// too.
inline constexpr const char kRTAntiAliasingInvalid[] = "Invalid antiAliasing value (must be 1, 2, 4 or 8)";
inline constexpr const char kRTAntiAliasingCreated[] =
    "Setting anti-aliasing of already created render texture is not supported!";
inline constexpr const char kRTMipMapCreated[] = "Setting mipmap mode of render texture that is loaded not supported!";
inline constexpr const char kRTSRGBCreated[] = "Changing srgb mode of render texture that is loaded not supported!";

// The temporary render-texture pool.
inline constexpr const char kTempBufferName[] = "TempBuffer %d";
// Not to be confused with kTempBufferName above, which is a name pattern and not a message: 3
// gives "TempBuffer 3".
inline constexpr const char kTempBufferNotFromPool[] =
    "Attempting to release RenderTexture that were not gotten as a temp buffer";

// The matrix stacks and 2D polygon paths.
inline constexpr const char kMatrixStackFull[] = "Matrix stack full depth reached";
// The counterpart of the full-stack text: one marks a push too many, the other an access with
// nothing left on the stack.
inline constexpr const char kMatrixStackEmpty[] = "Matrix stack empty";
inline constexpr const char kPolygonPathIndexOutOfBounds[] = "Failed setting path. Index is out of bounds.";
