#pragma once
// SerializedFile: one open serialized file. Opening parses the header and
// the metadata (engine version, build target, object table, external
// references); ReadObject then produces or fills one object from its bytes
// with its class's own field walk.
//
// File layout (header big-endian, the rest in the file's byte order):
//   header     20 bytes: metadata size, file size, format version, data
//              offset (version 9), endianness byte (version 9), 3 reserved
//   version 9  metadata right after the header; object data at the data
//              offset
//   below 9    metadata at the end of the file, its first byte the
//              endianness byte; object data from offset 0
// Accepted format versions: 0 and 2 to 9. Only little-endian files are read:
// big-endian ones are refused when they are opened.
//
// A file may carry the type trees of the classes it stores (a non-zero
// type-tree flag, followed by the tree count and, for each, the type id it
// describes and its nodes in pre-order: type name, field name, byte size,
// index, array flag, version, meta flags, child count, then the children).
// An object whose stored tree differs from the one its class builds now is
// rewritten into the current layout before its walk reads it (see
// StoredLayoutConversion.h); script behaviours, whose layout is their
// script's, are read by their walk alone. Files with type trees skip the
// engine version check, as their objects need not match this build.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/Transfer/CacheBlockReader.h"

template <class T>
class dynamic_array;
class CacheReaderBase;
class Object;
class PersistentReferenceConverter;
class TypeTree;

/// One row of the object table.
struct SerializedObjectEntry
{
    int32_t localId = 0;
    int32_t byteStart = 0;  // from the file's first byte (the data offset added)
    int32_t byteSize = 0;
    int32_t typeId = 0;
    int16_t classId = 0;
    uint16_t destroyed = 0;  // non-zero: never loaded
};

/// An external reference: another file this file's references point into.
struct FileIdentifier
{
    std::string pathName;
    int32_t type = 0;
    uint32_t guid[4] = {};  // zero when the file stores none
};

/// What ReadObject did.
enum class SerializedReadResult
{
    NotRead,         // absent, destroyed, not producible, or the file's byte order
    Read,            // the walk consumed exactly the stored bytes
    ReadWithErrors,  // read, but the walk consumed another size than stored (reported)
    Corrupted        // the walk ran past the object's bytes or its resource image (reported once);
                     // an object the read made was deleted, one the caller gave holds what was read
};

class SerializedFile
{
public:
    static constexpr int kMaxFormatVersion = 9;
    static constexpr int kHeaderSize = 20;
    static constexpr int32_t kAcceptedBuildTarget = 9;
    static constexpr uint32_t kOtherByteOrderOption = 0x200;

    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    /// Opens the file at path through a FileCacherRead. images (may be null)
    /// are kept, not owned, and handed to every object read.
    [[nodiscard]] bool InitializeRead(const std::string& path, const ResourceImage* const images[kResourceImageCount],
                                      size_t cacheBlockSize, size_t cacheBlockCount, uint32_t options,
                                      size_t baseOffset = 0);
    /// Opens a file held in memory as 102400-byte blocks (not owned; they
    /// must outlive this object).
    [[nodiscard]] bool InitializeMemoryBlocks(const uint8_t* const* blocks, size_t totalSize, size_t baseOffset,
                                              uint32_t options);

    /// Reads the object with localId. With inOutObject null, one is made by
    /// class id with instanceId (creationMode as CreateObjectFromCode takes
    /// it) and returned there; after a Corrupted read it is null again.
    SerializedReadResult ReadObject(int32_t localId, int32_t instanceId, int creationMode, bool persistent,
                                    bool* outTypeTreeChanged, Object*& inOutObject);

    bool IsAvailable(int32_t localId) const;
    /// The entry's class id; -1 for an id the table does not hold.
    int GetClassIDOfLocalID(int32_t localId) const;
    /// Local ids of every entry that is not destroyed and whose class can be
    /// produced, in table order.
    void CollectLocalIDs(dynamic_array<int32_t>& outIds) const;
    int32_t GetHighestLocalID() const;
    bool MarkObjectDestroyed(int32_t localId);
    size_t AddExternalRef(const FileIdentifier& record);

    size_t GetExternalRefCount() const { return m_Externals.size(); }
    const FileIdentifier& GetExternalRef(size_t index) const { return m_Externals[index]; }
    const std::vector<SerializedObjectEntry>& GetObjectTable() const { return m_Objects; }
    const SerializedObjectEntry* FindEntry(int32_t localId) const;

    uint32_t GetFormatVersion() const { return m_FormatVersion; }
    const std::string& GetEngineVersionString() const { return m_VersionString; }
    int32_t GetBuildTarget() const { return m_BuildTarget; }
    uint32_t GetOptions() const { return m_Options; }
    bool IsOtherByteOrder() const { return m_OtherByteOrder; }
    bool IsModified() const { return m_Modified; }
    bool IsMemoryLoaded() const { return m_MemoryLoaded; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    /// The tree the file stores for typeId; null when it stores none.
    const TypeTree* GetStoredTypeTree(int32_t typeId) const;
    bool HasWideIds() const { return m_WideIds; }
    /// The source's name in messages (the path, or "none" in memory).
    std::string GetPathName() const;
    /// Why the last open failed, in words ("" after a good open). Header
    /// failures log nothing; tools print this instead.
    const std::string& GetOpenError() const { return m_OpenError; }

    /// Converts references while reading; null (the default) asks the
    /// object model, which forwards to the persistent manager.
    void SetReferenceConverter(PersistentReferenceConverter* converter) { m_Converter = converter; }

private:
    [[nodiscard]] bool Open(uint32_t options);
    [[nodiscard]] bool ReadHeaderAndMetadata();
    [[nodiscard]] bool ParseMetadata(const uint8_t* data, size_t size, bool swapBytes);
    bool Fail(std::string reason);
    /// Reads the object from bytes of another layout, rewritten into its
    /// own first.
    SerializedReadResult ReadConverted(const SerializedObjectEntry& entry, const TypeTree& storedTree,
                                       const TypeTree& currentTree, uint32_t options, bool madeHere,
                                       Object*& inOutObject);
    /// What every read does after the walk: reports, hide flags, and the
    /// clean-up of a corrupted object made here.
    SerializedReadResult FinishRead(const SerializedObjectEntry& entry, bool failed, size_t consumed, size_t expected,
                                    bool madeHere, Object*& inOutObject);

    struct StoredType
    {
        enum Layout : uint8_t
        {
            kNotCompared,
            kSameLayout,
            kOtherLayout
        };
        std::unique_ptr<TypeTree> tree;
        Layout layout = kNotCompared;  // against the class's own
    };

    size_t m_BaseOffset = 0;
    size_t m_DataOffset = 0;  // object starts in the table count from here
    size_t m_DataEnd = 0;     // object data end at or before this (from the file's start)
    std::vector<SerializedObjectEntry> m_Objects;  // ascending local id
    bool m_OtherByteOrder = false;
    bool m_Modified = false;
    bool m_MemoryLoaded = false;
    bool m_WideIds = false;
    bool m_HasTypeTrees = false;
    uint32_t m_Options = 0;
    int32_t m_BuildTarget = -2;
    uint32_t m_FormatVersion = 0;
    std::string m_VersionString;
    std::string m_OpenError;
    std::vector<FileIdentifier> m_Externals;
    std::map<int32_t, StoredType> m_StoredTypes;  // by type id
    std::unique_ptr<CacheReaderBase> m_Cacher;
    // The block the last object read ended in, still locked for the next.
    CacheBlockReader::HeldBlock m_HeldBlock;
    const ResourceImage* m_ResourceImages[kResourceImageCount] = {};
    PersistentReferenceConverter* m_Converter = nullptr;
};
