#pragma once
// The texture library's user-visible texts, exactly as the engine prints them.

inline constexpr const char kFloatBlittingNotSupported[] = "Float blitting is not supported in the standalone player";

// SetImagePixels, in the order it checks.
inline constexpr const char kSetPixelsUnsupportedFormat[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
inline constexpr const char kSetPixelsSizeNotPositive[] = "Width and height must be positive";
inline constexpr const char kSetPixelsArrayTooSmall[] = "Array size must be at least width*height";
inline constexpr const char kSetPixelsOutOfBounds[] = "Texture rectangle is out of bounds";
