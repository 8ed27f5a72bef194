#pragma once
// User-visible texts of the serialization subsystem, in one place so that the
// code and the tests agree on them byte for byte.

// --- Cachers and block readers ---
inline constexpr const char kCorruptedFilePositionOutOfBounds[] =
    "The file '%s' is corrupted! Remove it and launch vorna again!\n[Position out of bounds! %zu %s %zu]";
inline constexpr const char kCouldNotOpenFileForRead[] = "Could not open file %s for read";
inline constexpr const char kDirectReadPastFileSize[] = "m_FileSize - position < size";
inline constexpr const char kReaderGetAddressOfMemoryUnsupported[] =
    "GetAddressOfMemory called on CacheReaderBase which does not support it";
inline constexpr const char kWriterGetAddressOfMemoryUnsupported[] =
    "GetAddressOfMemory called on CacheWriterBase which does not support it";
inline constexpr const char kResourceImageCouldNotBeLoaded[] = "Resource image for '%s' couldn't be loaded!";

// --- Tags and layers ---
inline constexpr const char kTagNameAlreadyRegistered[] = "Default GameObject Tag: %s already registered";
inline constexpr const char kTagValueAlreadyRegistered[] = "Default GameObject Tag for name: %s already registered";
inline constexpr const char kLayerNameAlreadyRegistered[] = "Default GameObject BitMask: %s already registered";
inline constexpr const char kLayerIndexAlreadyRegistered[] = "Default GameObject BitMask for name: %s already registered";
inline constexpr const char kLayerIndexOutOfBounds[] = "Layer index out of bounds";
