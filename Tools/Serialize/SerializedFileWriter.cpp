/*
 * Builds a serialized file from live objects and raw byte blobs, with the resource images that go
 * beside it. Entries are kept sorted by local id, and WriteToMemory turns them into bytes before
 * it builds the metadata, because writing an object calls back into the writer: references add
 * paths to m_ExternalPaths and bulk arrays fill m_Images. The metadata, header and data are then
 * joined in the order the format version asks for. WriteToFile stores that result and the images
 * of the same pass. Objects and foreign objects must be registered before the write that refers to
 * them.
 */
#include "Tools/Serialize/SerializedFileWriter.h"

#include <algorithm>
#include <cstdio>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"

namespace
{
constexpr size_t kHeaderSize = 20;
constexpr size_t kDataOffsetAlignment = 16;

size_t RoundUp(size_t value, size_t alignment)
{
    // Works for any alignment above zero, not just powers of two: 21 to 16 gives 36 / 16 * 16 =
    // 32, and 32 stays 32.
    return (value + alignment - 1) / alignment * alignment;
}

/// Metadata in the chosen byte order.
class MetadataBuilder
{
public:
    explicit MetadataBuilder(bool bigEndian) : m_BigEndian(bigEndian) {}
    void Put32(uint32_t value)
    {
        // 0x01020304 becomes 01 02 03 04 with shifts 24, 16, 8, 0 in big-endian order, and 04 03
        // 02 01 with the shifts reversed.
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(value >> (m_BigEndian ? 24 - 8 * i : 8 * i)));
    }
    void Put16(uint16_t value)
    {
        for (int i = 0; i < 2; ++i)
            m_Bytes.push_back(uint8_t(value >> (m_BigEndian ? 8 - 8 * i : 8 * i)));
    }
    void Put64(uint64_t value)
    {
        // Put32 orders only the bytes within a half, so the order of the halves has to follow the
        // byte order too.
        if (m_BigEndian)
        {
            Put32(uint32_t(value >> 32));
            Put32(uint32_t(value));
        }
        else
        {
            Put32(uint32_t(value));
            Put32(uint32_t(value >> 32));
        }
    }
    void PutString(const std::string& text)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        m_Bytes.push_back(0);
    }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    bool m_BigEndian;
    std::vector<uint8_t> m_Bytes;
};

void PutTypeTreeNode(MetadataBuilder& metadata, const TypeTree& node)
{
    metadata.PutString(std::string(node.m_Type.c_str(), node.m_Type.size()));
    metadata.PutString(std::string(node.m_Name.c_str(), node.m_Name.size()));
    metadata.Put32(uint32_t(node.m_ByteSize));
    metadata.Put32(uint32_t(node.m_Index));
    metadata.Put32(uint32_t(node.m_IsArray));
    metadata.Put32(uint32_t(node.m_Version));
    metadata.Put32(node.m_MetaFlag);
    metadata.Put32(uint32_t(node.m_Children.size()));
    for (const TypeTree& child : node.m_Children)
        PutTypeTreeNode(metadata, child);
}

/// The type-tree block: the count, then each type id with its tree, one per
/// class stored, ascending.
void PutTypeTrees(MetadataBuilder& metadata, const std::vector<SerializedFileWriter::Entry>& entries,
                  const std::map<int, TypeTree>& given)
{
    std::map<int, TypeTree> trees;
    for (const SerializedFileWriter::Entry& entry : entries)
    {
        if (trees.count(entry.classId))
            continue;
        // A given tree wins over a generated one. A raw entry without a given tree adds nothing,
        // so a later object of its class can still supply the tree.
        auto found = given.find(entry.classId);
        if (found != given.end())
            trees[entry.classId] = found->second;
        else if (entry.object)
            GenerateTypeTree(*entry.object, trees[entry.classId], kReadWriteFromSerializedFile | kSerializedFileData);
    }
    metadata.Put32(uint32_t(trees.size()));
    for (const auto& [typeId, tree] : trees)
    {
        metadata.Put32(uint32_t(typeId));
        PutTypeTreeNode(metadata, tree);
    }
}

// The header numbers are big-endian whatever options.bigEndian says; that choice covers the
// metadata.
void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}
}  // namespace

bool ResourceImageBuilder::Append(const void* bytes, size_t size, uint32_t& outOffset, size_t alignment)
{
    m_Used = true;
    // An empty append takes the current end without padding: after 5 bytes with alignment 4 it
    // gets offset 5, while data would get 8. Alignment 0 counts as 1.
    const size_t offset = size == 0 ? m_Bytes.size() : RoundUp(m_Bytes.size(), std::max<size_t>(alignment, 1));
    // Comparing with UINT32_MAX - offset avoids a sum that could wrap. The test comes before the
    // resize, so a refused append leaves the bytes as they were.
    if (offset > UINT32_MAX || size > UINT32_MAX - offset)
        return false;
    m_Bytes.resize(offset);
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    m_Bytes.insert(m_Bytes.end(), source, source + size);
    outOffset = uint32_t(offset);
    return true;
}

bool SerializedFileWriter::AppendToResourceImage(int slot, const void* bytes, size_t size, uint32_t& outOffset)
{
    if (slot < 0 || slot >= kResourceImageCount)
        return false;
    if (m_Images[slot].Append(bytes, size, outOffset))
        return true;
    LogError(FormatLogText("The resource image .%s cannot hold %zu more bytes", GetResourceImageSuffix(slot), size));
    return false;
}

int32_t SerializedFileWriter::NextLocalId(int32_t requested) const
{
    if (requested != 0)
        return requested;
    // The entries are sorted, so the last has the highest id: after 7 comes 8. The max with 0
    // makes numbering start at 1 when all ids are negative.
    return m_Entries.empty() ? 1 : std::max(m_Entries.back().localId, 0) + 1;
}

int32_t SerializedFileWriter::AddObject(Object& object, int32_t localId)
{
    Entry entry;
    entry.localId = NextLocalId(localId);
    entry.classId = object.GetClassIdVirtual();
    // Only the address is kept, so the object must outlive every write.
    entry.object = &object;
    m_LocalIds[object.GetInstanceId()] = entry.localId;
    const int32_t id = entry.localId;
    auto at = std::lower_bound(m_Entries.begin(), m_Entries.end(), id,
                               [](const Entry& e, int32_t value) { return e.localId < value; });
    m_Entries.insert(at, std::move(entry));
    return id;
}

int32_t SerializedFileWriter::AddRawObject(int classId, std::vector<uint8_t> bytes, int32_t localId, bool destroyed)
{
    Entry entry;
    entry.localId = NextLocalId(localId);
    entry.classId = classId;
    // Raw bytes are written as given, and no instance id is noted, so references cannot resolve to
    // this entry through m_LocalIds.
    entry.raw = std::move(bytes);
    entry.destroyed = destroyed;
    const int32_t id = entry.localId;
    auto at = std::lower_bound(m_Entries.begin(), m_Entries.end(), id,
                               [](const Entry& e, int32_t value) { return e.localId < value; });
    m_Entries.insert(at, std::move(entry));
    return id;
}

void SerializedFileWriter::AddForeignObject(int32_t instanceId, const std::string& filePath, int32_t localId)
{
    m_Foreign[instanceId] = ForeignObject{filePath, localId};
}

SerializedReference SerializedFileWriter::InstanceIdToSerialized(int32_t instanceId)
{
    // Index 0 means this file, and an object added here wins over a foreign entry for the same
    // instance id.
    if (auto local = m_LocalIds.find(instanceId); local != m_LocalIds.end())
        return {0, local->second};
    auto foreign = m_Foreign.find(instanceId);
    if (foreign == m_Foreign.end())
        return {};
    auto known = std::find(m_ExternalPaths.begin(), m_ExternalPaths.end(), foreign->second.filePath);
    // Taken before push_back, which can invalidate known. For a new path it equals the old size,
    // the very place the path gets; the returned index is one more, so the first path is 1.
    const size_t index = size_t(known - m_ExternalPaths.begin());
    if (known == m_ExternalPaths.end())
        m_ExternalPaths.push_back(foreign->second.filePath);
    return {int32_t(index + 1), foreign->second.localId};
}

bool SerializedFileWriter::SerializeObjects(std::vector<std::vector<uint8_t>>& outData)
{
    outData.clear();
    // Each entry yields one element in the same order, since WriteToMemory pairs data[i] with
    // m_Entries[i].
    for (const Entry& entry : m_Entries)
    {
        if (!entry.object)
        {
            outData.push_back(entry.raw);
            continue;
        }
        dynamic_array<uint8_t> bytes;
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(kReadWriteFromSerializedFile | kSerializedFileData, 9, this);
        transfer.SetResourceImageSink(this);
        transfer.GetCachedWriter().InitWrite(cacher);
        entry.object->TransferWrite(transfer);
        if (!transfer.GetCachedWriter().CompleteWriting())
        {
            LogError(FormatLogText("Could not write object %d of class %d", entry.localId, entry.classId));
            return false;
        }
        outData.emplace_back(bytes.begin(), bytes.end());
    }
    return true;
}

bool SerializedFileWriter::WriteToMemory(const SerializedFileWriteOptions& options, std::vector<uint8_t>& outBytes)
{
    const uint32_t version = options.formatVersion;
    if (version == 1 || version > 9 || options.objectAlignment == 0 || options.objectAlignment % 4 != 0)
    {
        LogError(FormatLogText("Cannot write a serialized file of format version %u", version));
        return false;
    }
    // Both are filled by SerializeObjects, so without this reset a second write would carry over
    // the paths and images of the first.
    m_ExternalPaths.clear();
    for (ResourceImageBuilder& image : m_Images)
        image = ResourceImageBuilder();
    std::vector<std::vector<uint8_t>> data;
    if (!SerializeObjects(data))
        return false;

    // Object data, each start aligned, relative to the data's first byte.
    std::vector<uint8_t> objectData;
    std::vector<size_t> starts;
    for (const std::vector<uint8_t>& bytes : data)
    {
        // With alignment 8, objects of 5 and 3 bytes start at 0 and 8 and the data are 11 bytes
        // long; nothing is padded after the last.
        objectData.resize(RoundUp(objectData.size(), options.objectAlignment));
        starts.push_back(objectData.size());
        objectData.insert(objectData.end(), bytes.begin(), bytes.end());
    }
    // Below version 9 the data start at the file's first byte, so they begin
    // past the header; the table's starts are file offsets.
    const size_t dataBase = version >= 9 ? 0 : RoundUp(kHeaderSize, options.objectAlignment);

    MetadataBuilder metadata(options.bigEndian);
    if (version >= 7)
        metadata.PutString(options.engineVersion);
    if (version >= 8)
        metadata.Put32(uint32_t(options.buildTarget));
    metadata.Put32(options.typeTrees ? 1 : 0);
    if (options.typeTrees)
        PutTypeTrees(metadata, m_Entries, m_TypeTrees);
    const bool wide = version >= 7 && options.wideIds;
    if (version >= 7)
        metadata.Put32(wide ? 1 : 0);
    metadata.Put32(uint32_t(m_Entries.size()));
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const Entry& entry = m_Entries[i];
        // Going through uint32_t first keeps a negative id from sign extension: -1 is stored as
        // 0x00000000FFFFFFFF.
        if (wide)
            metadata.Put64(uint64_t(uint32_t(entry.localId)));
        else
            metadata.Put32(uint32_t(entry.localId));
        metadata.Put32(uint32_t(dataBase + starts[i]));
        metadata.Put32(uint32_t(data[i].size()));
        metadata.Put32(uint32_t(entry.classId));
        metadata.Put16(uint16_t(entry.classId));
        metadata.Put16(entry.destroyed ? 1 : 0);
    }
    // The list is complete because the objects were serialized first, and its order must stay, as
    // stored references hold positions in it.
    metadata.Put32(uint32_t(m_ExternalPaths.size()));
    for (const std::string& path : m_ExternalPaths)
    {
        if (version >= 6)
            metadata.PutString("");
        if (version >= 5)
        {
            for (int word = 0; word < 4; ++word)
                metadata.Put32(0);
            metadata.Put32(0);
        }
        metadata.PutString(path);
    }
    if (version >= 5)
        metadata.PutString("");
    const std::vector<uint8_t>& meta = metadata.Bytes();

    uint8_t header[kHeaderSize] = {};
    m_ObjectOffsets.clear();
    outBytes.clear();
    if (version >= 9)
    {
        // Metadata of 50 bytes end at 70, so the data start at 80. The stored metadata size leaves
        // out the 10 padding bytes.
        const size_t dataOffset = RoundUp(kHeaderSize + meta.size(), kDataOffsetAlignment);
        const size_t fileSize = dataOffset + objectData.size();
        PutBigEndian32(header + 0, uint32_t(meta.size()));
        PutBigEndian32(header + 4, uint32_t(fileSize));
        PutBigEndian32(header + 8, version);
        PutBigEndian32(header + 12, uint32_t(dataOffset));
        header[16] = options.bigEndian ? 1 : 0;
        outBytes.assign(header, header + kHeaderSize);
        outBytes.insert(outBytes.end(), meta.begin(), meta.end());
        outBytes.resize(dataOffset);
        outBytes.insert(outBytes.end(), objectData.begin(), objectData.end());
        for (size_t start : starts)
            m_ObjectOffsets.push_back(dataOffset + start);
    }
    else
    {
        // Here the metadata come last: with a data base of 24, 11 data bytes and 50 metadata
        // bytes, they start at 35, count as 51 and end the file at 86.
        const size_t metadataSize = meta.size() + 1;  // the endianness byte leads it
        const size_t metadataStart = dataBase + objectData.size();
        const size_t fileSize = metadataStart + metadataSize;
        PutBigEndian32(header + 0, uint32_t(metadataSize));
        PutBigEndian32(header + 4, uint32_t(fileSize));
        PutBigEndian32(header + 8, version);
        outBytes.assign(header, header + kHeaderSize);
        outBytes.resize(dataBase);
        outBytes.insert(outBytes.end(), objectData.begin(), objectData.end());
        outBytes.push_back(options.bigEndian ? 1 : 0);
        outBytes.insert(outBytes.end(), meta.begin(), meta.end());
        for (size_t start : starts)
            m_ObjectOffsets.push_back(dataBase + start);
    }
    return true;
}

bool SerializedFileWriter::WriteToFile(const std::string& path, const SerializedFileWriteOptions& options)
{
    std::vector<uint8_t> bytes;
    if (!WriteToMemory(options, bytes))
        return false;
    if (!WriteWholeFile(path, bytes.data(), bytes.size()))
    {
        LogError("Could not write " + path);
        return false;
    }
    for (int slot = 0; slot < kResourceImageCount; ++slot)
    {
        const std::string imagePath = path + "." + GetResourceImageSuffix(slot);
        const std::vector<uint8_t>& image = m_Images[slot].Bytes();
        if (!m_Images[slot].IsUsed())
        {
            // Removes a companion left by an earlier write, which a reader would otherwise take
            // for this file's. A missing one is no error.
            std::remove(imagePath.c_str());
            continue;
        }
        // The main file is already written by now, so a failure here leaves it on disk without its
        // full set of images.
        if (!WriteWholeFile(imagePath, image.data(), image.size()))
        {
            LogError("Could not write " + imagePath);
            return false;
        }
    }
    return true;
}
