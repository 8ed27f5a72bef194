#pragma once
// SerializedFileWriter: the project's own writing side of serialized files,
// for tools, tests and fixtures (never linked into the player).
//
// It collects objects, gives them ascending local ids, runs each object's
// field walk with BinaryWriteTransfer in the file's name space (a reference
// to an object of this file becomes (0, local id); one to an object of
// another file appends an external reference and becomes (1 + its index,
// local id)), aligns each object's start and writes header, metadata, object
// table and externals for any format version the reader accepts. Arrays a
// class walk puts into a resource image go to the companion files.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/Transfer/ResourceImageSink.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"

class Object;

struct SerializedFileWriteOptions
{
    uint32_t formatVersion = 9;  // 0 or 2 to 9
    bool wideIds = false;        // 8-byte local ids (versions 7 and later)
    bool bigEndian = false;      // metadata in big-endian order, endianness byte 1
    std::string engineVersion = kEngineVersionString;
    int32_t buildTarget = 9;
    /// Writes the type trees of the stored types: each class's own, built
    /// from its first object, unless SetTypeTree gave another.
    bool typeTrees = false;
    uint32_t objectAlignment = 8;  // object starts, a multiple of 4
};

/// The bytes of one companion being built.
class ResourceImageBuilder
{
public:
    /// Appends bytes at the next multiple of alignment and gives their
    /// offset; 0 bytes take no padding. False, appending nothing, when the
    /// offset or the end would not fit in 32 bits.
    bool Append(const void* bytes, size_t size, uint32_t& outOffset, size_t alignment = 16);
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    /// True once anything was appended, even 0 bytes: object data then refer
    /// to the image, so it is written even when empty.
    bool IsUsed() const { return m_Used; }

private:
    std::vector<uint8_t> m_Bytes;
    bool m_Used = false;
};

class SerializedFileWriter : public PersistentReferenceConverter, public ResourceImageSink
{
public:
    struct Entry
    {
        int32_t localId = 0;
        int classId = 0;
        Object* object = nullptr;     // not owned; null for raw entries
        std::vector<uint8_t> raw;     // the data of a raw entry
        bool destroyed = false;
    };

    /// Adds an object (not owned; it must outlive the writes). localId 0
    /// takes the next id above the highest so far. Returns the local id.
    int32_t AddObject(Object& object, int32_t localId = 0);
    /// Adds an entry whose data are given as bytes (forged data in tests).
    int32_t AddRawObject(int classId, std::vector<uint8_t> bytes, int32_t localId = 0, bool destroyed = false);
    /// Declares that instanceId lives in the file at filePath under localId.
    void AddForeignObject(int32_t instanceId, const std::string& filePath, int32_t localId);

    /// The tree written for typeId (a class id) when type trees are
    /// written, in place of the class's own: older or forged layouts. Raw
    /// entries get a tree only this way.
    void SetTypeTree(int typeId, const TypeTree& tree) { m_TypeTrees[typeId] = tree; }

    /// The companion of slot as the last write built it.
    const ResourceImageBuilder& GetResourceImage(int slot) const { return m_Images[slot]; }

    /// The file's bytes; false (with a message) when the options or the
    /// data cannot be written.
    [[nodiscard]] bool WriteToMemory(const SerializedFileWriteOptions& options, std::vector<uint8_t>& outBytes);
    /// The file and its non-empty companions (path + ".resG" ...).
    [[nodiscard]] bool WriteToFile(const std::string& path, const SerializedFileWriteOptions& options);

    /// The externals of the last write, in table order.
    const std::vector<std::string>& GetExternalPaths() const { return m_ExternalPaths; }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    /// Where the last write put each entry's data (from the file's start).
    const std::vector<size_t>& GetObjectOffsets() const { return m_ObjectOffsets; }

    SerializedReference InstanceIdToSerialized(int32_t instanceId) override;
    int32_t SerializedToInstanceId(SerializedReference reference) override { return 0; }
    /// The sink of every object's walk while the objects are written.
    bool AppendToResourceImage(int slot, const void* bytes, size_t size, uint32_t& outOffset) override;

private:
    struct ForeignObject
    {
        std::string filePath;
        int32_t localId;
    };
    int32_t NextLocalId(int32_t requested) const;
    bool SerializeObjects(std::vector<std::vector<uint8_t>>& outData);

    std::vector<Entry> m_Entries;  // ascending local id
    std::map<int32_t, int32_t> m_LocalIds;  // instance id -> local id
    std::map<int32_t, ForeignObject> m_Foreign;
    std::vector<std::string> m_ExternalPaths;
    std::vector<size_t> m_ObjectOffsets;
    ResourceImageBuilder m_Images[kResourceImageCount];
    std::map<int, TypeTree> m_TypeTrees;
};
