#pragma once
// User-visible texts of the web-stream container, byte for byte. The error
// texts end up in a web stream's error message, which the request's owner
// reads; only the last three are printed by the decoder itself.

inline constexpr const char kWebStreamCantParseHeader[] = "Invalid Vorna Web File (Can't parse header).";
/// (length of the first piece, 13)
inline constexpr const char kWebStreamLzmaHeaderTooShort[] =
    "Invalid Vorna Web File (LZMA header to short, got %d, needed %d).";
/// (decoder error code, the five property bytes)
inline constexpr const char kWebStreamLzmaPropertiesRejected[] =
    "Invalid Vorna Web File (Couldn't Decode LZMA Header, Error %d, props: %02x%02x%02x%02x%02x)";
inline constexpr const char kWebStreamDecompressionFailure[] = "Invalid Vorna Web File (Decompression Failure).";
inline constexpr const char kWebStreamCantReadDirectory[] = "Invalid Vorna Web File (Can't read Directory).";
inline constexpr const char kWebStreamBadFileLength[] = "Bad file length.";
/// (expected, computed)
inline constexpr const char kWebStreamCrcMismatch[] = "CRC Mismatch. Expected %lx, got %lx. Will not load AssetBundle";
/// (the payload's declared or received size, the limit; both unsigned long long)
inline constexpr const char kWebStreamPayloadTooLarge[] =
    "Invalid Vorna Web File (Payload of %llu bytes is larger than the limit of %llu bytes).";

/// Error log: (received, expected)
inline constexpr const char kWebStreamProcessingMoreThanExpected[] = "Processing more than expected, %d < %d";
/// Console: (size)
inline constexpr const char kWebStreamBlockArrayAllocationFailed[] =
    "Could not allocate decompress buffer blocks array (size %d)\n";
/// Console: (102,400)
inline constexpr const char kWebStreamBlockAllocationFailed[] = "Could not allocate small decompress buffer block (size %d)\n";

// --- The disk cache ---
// Errors of the streams that write a cached download's files into the asset
// cache; like the others they end up in the web stream's error message.
inline constexpr const char kWebStreamCacheNotEnoughSpace[] = "Not enough space in cache to write file.";
inline constexpr const char kWebStreamCacheCouldntWriteFile[] = "Couldn't write to cache file!";
inline constexpr const char kWebStreamCacheCouldntWriteInfo[] = "Couldn't write cache header file.";
inline constexpr const char kWebStreamCacheCouldntRemoveExisting[] = "Couldn't remove existing cached file.";
inline constexpr const char kWebStreamCacheCouldntMoveIntoPlace[] = "Couldn't move cache data into place.";
/// Console: (the URL without user and password, the entry folder)
inline constexpr const char kWebStreamCachedTo[] = "%s cached to %s\n";
