/*
 * Holds the texts, most of them printf-style, that the serialization code logs or reports, as
 * inline constants with one definition shared by the sources that include them. A caller fills a
 * text through the log formatter, so the arguments must match its conversions in number, order and
 * type. Some texts are fragments that the caller joins with other strings before logging, which is
 * why they begin or end in mid-sentence.
 */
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

// --- Serialized files ---
inline constexpr const char kSerializedFileCorrupted[] = "Failed to read file '%s' because it is corrupted.";
// The number is the build target read from the file's metadata, not the one the player accepts.
inline constexpr const char kSerializedFileWrongBuildTarget[] =
    "The file can not be loaded because it was created for another build target that is not compatible with this "
    "platform.\nPlease make sure to build asset bundles using the build target platform that it is used by.\nFile's "
    "Build target is: %d\n";
/// Followed by the engine's version string and kSerializedFileVersionActual.
inline constexpr const char kSerializedFileVersionExpected[] =
    "Invalid serialized file version. File: \"%s\". Expected version: ";
// Starts with a full stop because it is appended directly after the engine's version string, which
// closes the sentence about the expected version.
inline constexpr const char kSerializedFileVersionActual[] = ". Actual version: %s.";
/// (local id, file, the reason in words)
inline constexpr const char kSerializedObjectLayoutUnreadable[] =
    "Failed to read object %d of file '%s': its data do not fit the layout the file gives for them (%s).";
// Logged once while the file is opened. No object of such a file is read afterwards, because the
// opening fails.
inline constexpr const char kSerializedFileOtherByteOrder[] =
    "Failed to read file '%s': its data are big-endian, and this player reads only little-endian files.";
// The first number is the offending id and the second the one before it: a table of 5, 9, 7 gives
// "local id 7 follows 9".
inline constexpr const char kSerializedFileTableOutOfOrder[] =
    "Failed to read file '%s' because it is corrupted: local id %d follows %d in the object table.";

// Has no conversion: the caller appends the class id as decimal text, so class 114 ends the line
// with "ID 114".
inline constexpr const char kCouldNotProduceClass[] = "Could not produce class with ID ";
// The bytes the walk consumed come first, then the bytes the object data hold.
inline constexpr const char kScriptLayoutMismatch[] =
    "A script behaviour has a different serialization layout when loading. (Read %d bytes but expected %d "
    "bytes)\nDid you #ifdef VORNA_EDITOR a section of your serialized properties in any of your scripts?";
inline constexpr const char kBuiltinClassLayoutMismatch[] =
    "Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)";
inline constexpr const char kResourceImageIncomplete[] = "Resource image couldn't be loaded completely";
