/*
 * Opens a serialized file through a cacher and reads single objects from it by local id. Both
 * initializers lead through Open to the header checks and then to ParseMetadata, which fills the
 * stored type trees, the object table and the external references; this has to succeed before
 * objects can be read. ReadObject looks up the table entry, creates the object if the caller gave
 * none, and walks its bytes either straight from the file or, when the stored layout differs from
 * the class's own, through ReadConverted. FinishRead judges both walks. Direct reads share one
 * held cache block, which has to be released before its cacher goes.
 */
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/SerializedFile/StoredLayoutConversion.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr int kFoldedId = 1012;  // read as kFoldedIntoId
constexpr int kFoldedIntoId = 1011;
// Set on objects read from a file opened with kBuiltinResourceFile.
constexpr uint32_t kHideFlagsAll = 0xf;

// The header's words are big-endian whatever its endianness byte says; that byte governs the
// metadata and the data. Bytes 00 00 01 02 give 258.
uint32_t LoadBigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

/// A bounds-checked cursor over the metadata block. Every read past the end
/// sets the failure flag and yields zeros, so a parse checks once per step.
class MetadataCursor
{
public:
    MetadataCursor(const uint8_t* data, size_t size, bool swapBytes) : m_Data(data), m_Size(size), m_Swap(swapBytes) {}

    uint32_t Read32()
    {
        // Zeroed first, because a failed ReadBytes leaves the buffer untouched and the value must
        // then be 0.
        uint8_t bytes[4] = {};
        ReadBytes(bytes, 4);
        const uint32_t value = byte_order::LoadLittleEndian<uint32_t>(bytes);
        return m_Swap ? byte_order::SwapBytes(value) : value;
    }
    int32_t ReadSigned32() { return int32_t(Read32()); }
    uint16_t Read16()
    {
        uint8_t bytes[2] = {};
        ReadBytes(bytes, 2);
        const uint16_t value = byte_order::LoadLittleEndian<uint16_t>(bytes);
        return m_Swap ? byte_order::SwapBytes(value) : value;
    }
    /// The low 32 bits of an 8-byte id: the first four bytes of a
    /// little-endian file, the last four of a big-endian one.
    int32_t ReadWideId()
    {
        uint8_t bytes[8] = {};
        ReadBytes(bytes, 8);
        // The id 5 is 05 00 00 00 00 00 00 00 in a little-endian file and ends in 05 in a
        // big-endian one, so its low half lies at byte 0 or byte 4.
        const uint8_t* low = m_Swap ? bytes + 4 : bytes;
        const uint32_t value = byte_order::LoadLittleEndian<uint32_t>(low);
        return int32_t(m_Swap ? byte_order::SwapBytes(value) : value);
    }
    /// A NUL-terminated string; a missing terminator is a failure.
    std::string ReadString()
    {
        if (m_Failed)
            return {};
        // The search stops at the end of the block, so a string without its terminator cannot run
        // into other memory.
        const void* terminator = std::memchr(m_Data + m_Position, 0, m_Size - m_Position);
        if (!terminator)
        {
            m_Failed = true;
            return {};
        }
        const size_t length = size_t(static_cast<const uint8_t*>(terminator) - (m_Data + m_Position));
        std::string text(reinterpret_cast<const char*>(m_Data + m_Position), length);
        // The terminator is skipped too: an empty string still takes one byte, which the minimum
        // record sizes below count on.
        m_Position += length + 1;
        return text;
    }
    /// n bytes in one step, for records whose fields are decoded in place;
    /// null (a failure) when fewer remain.
    const uint8_t* TakeBytes(size_t n)
    {
        if (m_Failed || n > m_Size - m_Position)
        {
            m_Failed = true;
            return nullptr;
        }
        const uint8_t* bytes = m_Data + m_Position;
        m_Position += n;
        return bytes;
    }
    // Does no bounds check and does not move the cursor; the bytes must come from a successful
    // TakeBytes that covers the whole field.
    uint32_t Decode32(const uint8_t* bytes) const
    {
        const uint32_t value = byte_order::LoadLittleEndian<uint32_t>(bytes);
        return m_Swap ? byte_order::SwapBytes(value) : value;
    }
    uint16_t Decode16(const uint8_t* bytes) const
    {
        const uint16_t value = byte_order::LoadLittleEndian<uint16_t>(bytes);
        return m_Swap ? byte_order::SwapBytes(value) : value;
    }
    /// The low 32 bits of an 8-byte id at bytes (see ReadWideId).
    int32_t DecodeWideId(const uint8_t* bytes) const { return int32_t(Decode32(m_Swap ? bytes + 4 : bytes)); }
    // Gives 0 after a failure, so a count compared with it is refused unless it is 0 itself.
    size_t Remaining() const { return m_Failed ? 0 : m_Size - m_Position; }
    bool Failed() const { return m_Failed; }

private:
    void ReadBytes(uint8_t* out, size_t n)
    {
        // The position does not move on failure and the flag is never cleared, so one check after
        // several reads covers them all.
        if (m_Failed || n > m_Size - m_Position)
        {
            m_Failed = true;
            return;
        }
        std::memcpy(out, m_Data + m_Position, n);
        m_Position += n;
    }

    // Borrowed: the block must outlive the cursor.
    const uint8_t* m_Data;
    size_t m_Size;
    // Never passes m_Size, so m_Size - m_Position cannot wrap in the bounds checks.
    size_t m_Position = 0;
    bool m_Swap;
    bool m_Failed = false;
};

// Frees under the same memory label that the metadata buffer is allocated with.
struct MetadataBufferDeleter
{
    void operator()(uint8_t* p) const { GetMemoryManager().FreeMemory(p, kMemSerialization); }
};

// Stored type trees come from the file: their depth is bounded so that
// neither parsing nor converting runs deep, and each node takes at least
// its two string terminators and six words.
constexpr int kMaxStoredTreeDepth = 64;
constexpr size_t kMinStoredNodeBytes = 2 + 6 * 4;

// Reads a node's own fields and then its children, depth first, with the root at depth 0. On false
// the tree is only partly filled, and the caller has to drop it.
bool ReadStoredNode(MetadataCursor& cursor, TypeTree& node, int depth)
{
    const std::string type = cursor.ReadString();
    const std::string name = cursor.ReadString();
    node.m_Type.assign(type.data(), type.size());
    node.m_Name.assign(name.data(), name.size());
    node.m_ByteSize = cursor.ReadSigned32();
    node.m_Index = cursor.ReadSigned32();
    node.m_IsArray = cursor.ReadSigned32();
    node.m_Version = cursor.ReadSigned32();
    node.m_MetaFlag = cursor.Read32();
    const int32_t childCount = cursor.ReadSigned32();
    // A node takes at least 26 bytes, so with 100 bytes left a child count above 3 is refused
    // before any child is added. This keeps a damaged count from driving a huge allocation.
    if (cursor.Failed() || childCount < 0 || size_t(childCount) > cursor.Remaining() / kMinStoredNodeBytes)
        return false;
    // A node at depth 64 is accepted as long as it has no children.
    if (childCount > 0 && depth >= kMaxStoredTreeDepth)
        return false;
    for (int32_t i = 0; i < childCount; ++i)
        if (!ReadStoredNode(cursor, node.AddChild(), depth + 1))
            return false;
    return true;
}

using StoredTrees = std::vector<std::pair<int32_t, std::unique_ptr<TypeTree>>>;

/// The type-tree block: a count, then (type id, tree) pairs.
bool ReadStoredTypeTrees(MetadataCursor& cursor, StoredTrees& outTrees)
{
    const int32_t count = cursor.ReadSigned32();
    // Each pair needs at least 30 bytes, 4 for the type id and 26 for the root node, so the
    // reserve below is bounded by the size of the metadata.
    if (cursor.Failed() || count < 0 || size_t(count) > cursor.Remaining() / (4 + kMinStoredNodeBytes))
        return false;
    outTrees.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t typeId = cursor.ReadSigned32();
        // The object table folds its ids in the same way, so an entry's type id still finds its
        // tree.
        if (typeId == kFoldedId)
            typeId = kFoldedIntoId;
        auto tree = std::make_unique<TypeTree>();
        if (cursor.Failed() || !ReadStoredNode(cursor, *tree, 0))
            return false;
        outTrees.emplace_back(typeId, std::move(tree));
    }
    return true;
}

// Without a line break the string must equal the engine's version exactly. With one, only the text
// after the first break counts and must be exactly "1": "abc\n1" matches and "abc\n12" does not.
bool EngineVersionMatches(const std::string& version)
{
    const size_t lineBreak = version.find('\n');
    if (lineBreak != std::string::npos)
        return version.compare(lineBreak + 1, std::string::npos, "1") == 0;
    return version == kEngineVersionString;
}
}  // namespace

SerializedFile::SerializedFile() = default;
SerializedFile::~SerializedFile()
{
    // The held block belongs to the cacher, so it is given back here, before the members are
    // destroyed.
    if (m_Cacher)
        CacheBlockReader::ReleaseHeldBlock(*m_Cacher, m_HeldBlock);
}

bool SerializedFile::InitializeRead(const std::string& path, const ResourceImage* const images[kResourceImageCount],
                                    size_t cacheBlockSize, size_t cacheBlockCount, uint32_t options, size_t baseOffset)
{
    // Reopening replaces the cacher, and a block still held from the old one must go back to it
    // while it exists.
    if (m_Cacher)
        CacheBlockReader::ReleaseHeldBlock(*m_Cacher, m_HeldBlock);
    m_Cacher = std::make_unique<FileCacherRead>(path, cacheBlockSize, cacheBlockCount);
    // The images are borrowed and must outlive the reads from this file. A null array means the
    // file has no companions.
    for (int i = 0; i < kResourceImageCount; ++i)
        m_ResourceImages[i] = images ? images[i] : nullptr;
    m_BaseOffset = baseOffset;
    return Open(options);
}

bool SerializedFile::InitializeMemoryBlocks(const uint8_t* const* blocks, size_t totalSize, size_t baseOffset,
                                            uint32_t options)
{
    m_MemoryLoaded = true;
    if (m_Cacher)
        CacheBlockReader::ReleaseHeldBlock(*m_Cacher, m_HeldBlock);
    m_Cacher = std::make_unique<MemoryCacherReadBlocks>(blocks, totalSize, MemoryCacherReadBlocks::kSerializedFileBlockSize);
    m_BaseOffset = baseOffset;
    return Open(options);
}

std::string SerializedFile::GetPathName() const
{
    return m_Cacher ? m_Cacher->GetPathName() : std::string();
}

// Records the reason and empties the object and reference tables, so that lookups on a file that
// failed to open find nothing. It returns false so that a check can end with it in one statement.
bool SerializedFile::Fail(std::string reason)
{
    m_OpenError = std::move(reason);
    m_Objects.clear();
    m_Externals.clear();
    return false;
}

bool SerializedFile::Open(uint32_t options)
{
    m_Options = options | kSerializedFileData;
    // Provisional: once the header has been accepted, the file's own endianness byte replaces it.
    m_OtherByteOrder = (options & kOtherByteOrderOption) != 0;
    m_OpenError.clear();
    return ReadHeaderAndMetadata();
}

bool SerializedFile::ReadHeaderAndMetadata()
{
    // Header failures log nothing: the caller decides whether a missing or
    // foreign file is worth a message. The reason is kept for tools.
    const size_t sourceLength = m_Cacher->GetFileLength();
    // The length is compared with the base offset first, because the subtraction would wrap if the
    // offset lay past the end.
    if (sourceLength < m_BaseOffset || sourceLength - m_BaseOffset < size_t(kHeaderSize))
        return Fail("shorter than the 20-byte header");

    uint8_t header[kHeaderSize];
    ReadFromCacher(*m_Cacher, header, m_BaseOffset, kHeaderSize);
    const uint32_t metadataSize = LoadBigEndian32(header + 0);
    const uint32_t fileSize = LoadBigEndian32(header + 4);
    const uint32_t version = LoadBigEndian32(header + 8);
    const uint32_t dataOffset = LoadBigEndian32(header + 12);
    m_FormatVersion = version;

    if (metadataSize == 0xffffffffu)
        return Fail("bad metadata size");
    if (version == 1 || version > uint32_t(kMaxFormatVersion))
        return Fail(FormatLogText("unsupported format version %u", version));
    const size_t available = sourceLength - m_BaseOffset;
    // More bytes than the header names are accepted, so a file may be followed by other data in
    // its source.
    if (fileSize > available)
        return Fail(FormatLogText("file size %u exceeds the %zu bytes present", fileSize, available));

    size_t metadataStart;   // from the file's first byte
    size_t metadataBytes;   // of the metadata block proper
    size_t fileDataOffset;  // where object starts count from
    size_t dataEnd;         // objects end at or before this
    uint8_t endianness;
    // From version 9 the metadata follow the header and object starts count from the data offset.
    // Before that the metadata end the file, led by the endianness byte, and object starts count
    // from the file's first byte. With a file size of 1000 and metadata of 200, the byte is at
    // 800, the metadata proper are the 199 bytes from 801, and objects must end by 800.
    if (version >= 9)
    {
        if (dataOffset > fileSize)
            return Fail(FormatLogText("data offset %u exceeds the file size %u", dataOffset, fileSize));
        // The first test keeps the subtraction in the second from wrapping for a file size below
        // 20.
        if (fileSize < uint32_t(kHeaderSize) || metadataSize > fileSize - uint32_t(kHeaderSize))
            return Fail(FormatLogText("metadata of %u bytes does not fit in the file", metadataSize));
        metadataStart = kHeaderSize;
        metadataBytes = metadataSize;
        endianness = header[16];
        fileDataOffset = dataOffset;
        dataEnd = fileSize;
    }
    else
    {
        if (metadataSize == 0)
            return Fail("empty metadata");
        if (metadataSize > fileSize)
            return Fail(FormatLogText("metadata of %u bytes exceeds the file size %u", metadataSize, fileSize));
        const size_t endiannessAt = fileSize - metadataSize;
        // The metadata size is at least 1 and at most the file size here, so this byte lies inside
        // the file.
        ReadFromCacher(*m_Cacher, &endianness, m_BaseOffset + endiannessAt, 1);
        metadataStart = endiannessAt + 1;
        metadataBytes = metadataSize - 1;
        fileDataOffset = 0;
        dataEnd = endiannessAt;
    }
    if (endianness > 1)
        return Fail(FormatLogText("bad endianness byte %u", endianness));
    m_OtherByteOrder = endianness != 0;
    if (m_OtherByteOrder)
    {
        // There is no byte-swapping object reader: accepting the file would
        // leave every object silently unread.
        LogError(FormatLogText(kSerializedFileOtherByteOrder, GetPathName().c_str()));
        return Fail("the data are big-endian");
    }

    std::unique_ptr<uint8_t, MetadataBufferDeleter> buffer;
    if (metadataBytes)
    {
        // Asks for null instead of a fatal error, so a size too large for memory makes the opening
        // fail with a reason.
        buffer.reset(static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(
            metadataBytes, 16, kMemSerialization, kAllocateOptionReturnNullIfOutOfMemory)));
        if (!buffer)
            return Fail("out of memory for the metadata");
        ReadFromCacher(*m_Cacher, buffer.get(), m_BaseOffset + metadataStart, metadataBytes);
    }
    // Both must be set before ParseMetadata, which turns object starts into file positions and
    // checks their ends against them.
    m_DataOffset = fileDataOffset;
    m_DataEnd = dataEnd;
    if (!ParseMetadata(buffer.get(), metadataBytes, m_OtherByteOrder))
        return false;
    return true;
}

// Parses the sections in the order they are stored: version string, build target, type trees, id
// width, object table, external references. No section records its position, so each must be
// consumed exactly, and the format version decides which fields are present. Reading a field an
// older format lacks would shift everything after it.
bool SerializedFile::ParseMetadata(const uint8_t* data, size_t size, bool swapBytes)
{
    // Stands in for a null block of size 0, so the cursor has a valid address to compute from and
    // fails at its first read.
    static const uint8_t kEmpty[1] = {};
    MetadataCursor cursor(data ? data : kEmpty, size, swapBytes);
    const uint32_t version = m_FormatVersion;
    const std::string pathName = GetPathName();
    // The log gets the general corruption text with the file's name, while the precise reason is
    // kept as the open error.
    auto corrupted = [&](const char* what) {
        LogError(FormatLogText(kSerializedFileCorrupted, pathName.c_str()));
        return Fail(what);
    };

    m_VersionString.clear();
    if (version >= 7)
        m_VersionString = cursor.ReadString();
    if (version >= 8)
    {
        m_BuildTarget = cursor.ReadSigned32();
        if (cursor.Failed())
            return corrupted("metadata ends inside the build target");
        if (m_BuildTarget != kAcceptedBuildTarget)
        {
            LogError(FormatLogText(kSerializedFileWrongBuildTarget, m_BuildTarget));
            return Fail(FormatLogText("build target %d", m_BuildTarget));
        }
    }
    const uint32_t typeTreeFlag = cursor.Read32();
    if (cursor.Failed())
        return corrupted("metadata ends inside the type-tree flag");
    m_StoredTypes.clear();
    m_HasTypeTrees = typeTreeFlag != 0;
    if (m_HasTypeTrees)
    {
        StoredTrees trees;
        if (!ReadStoredTypeTrees(cursor, trees))
            return corrupted("bad type trees");
        for (auto& [typeId, tree] : trees)
        {
            StoredType stored;
            stored.tree = std::move(tree);
            // Objects find their tree by type id alone, so a second tree for the same id would
            // leave the layout ambiguous.
            if (!m_StoredTypes.emplace(typeId, std::move(stored)).second)
                return corrupted(FormatLogText("two type trees for type %d", typeId).c_str());
        }
    }
    // The version is tested first so that no word is consumed from formats below 7, which have no
    // such flag.
    m_WideIds = version >= 7 && cursor.Read32() != 0;

    const int32_t objectCount = cursor.ReadSigned32();
    // An entry is the id in 8 or 4 bytes, then start, size and type id of 4 bytes each, then class
    // id and destroyed flag of 2 bytes each.
    const size_t entryBytes = m_WideIds ? 24 : 20;
    if (cursor.Failed() || objectCount < 0 || size_t(objectCount) > cursor.Remaining() / entryBytes)
        return corrupted("bad object count");
    m_Objects.clear();
    m_Objects.reserve(size_t(objectCount));
    for (int32_t i = 0; i < objectCount; ++i)
    {
        // The count was checked against the bytes left: each entry is there.
        const uint8_t* bytes = cursor.TakeBytes(entryBytes);
        if (!bytes)
            return corrupted("bad object count");
        SerializedObjectEntry entry;
        entry.localId = m_WideIds ? cursor.DecodeWideId(bytes) : int32_t(cursor.Decode32(bytes));
        bytes += m_WideIds ? 8 : 4;
        // Summed in 64 bits so that it cannot overflow before the range check. A stored start of
        // 100 with a data offset of 4096 gives 4196.
        const int64_t start = int64_t(int32_t(cursor.Decode32(bytes))) + int64_t(m_DataOffset);
        entry.byteSize = int32_t(cursor.Decode32(bytes + 4));
        entry.typeId = int32_t(cursor.Decode32(bytes + 8));
        entry.classId = int16_t(cursor.Decode16(bytes + 12));
        entry.destroyed = cursor.Decode16(bytes + 14);
        // Later reads rely on this check and use start and size without testing them again. An
        // object may end exactly at m_DataEnd.
        if (start < 0 || start > INT32_MAX || entry.byteSize < 0 ||
            uint64_t(start) + uint64_t(entry.byteSize) > uint64_t(m_DataEnd))
            return corrupted("object data outside the file's data");
        // Counted from the serialized file's first byte; the base offset within the source is
        // added at each read.
        entry.byteStart = int32_t(start);
        if (entry.typeId == kFoldedId)
            entry.typeId = kFoldedIntoId;
        if (entry.classId == kFoldedId)
            entry.classId = kFoldedIntoId;
        // Lookups bisect the table, so an id out of order would make others
        // unreachable.
        if (!m_Objects.empty() && entry.localId <= m_Objects.back().localId)
        {
            LogError(FormatLogText(kSerializedFileTableOutOfOrder, pathName.c_str(), entry.localId,
                                   m_Objects.back().localId));
            return Fail("object table out of order");
        }
        m_Objects.push_back(entry);
    }

    // Only files that name an engine version are checked against it; a file
    // that describes its layouts is read by them.
    if (version >= 7 && !m_Objects.empty() && !m_HasTypeTrees && (m_Options & kBuiltinResourceFile) == 0 &&
        !EngineVersionMatches(m_VersionString))
    {
        // The sentence is built from three parts: the file and the expected version, then the
        // actual one.
        std::string message = FormatLogText(kSerializedFileVersionExpected, pathName.c_str());
        message += kEngineVersionString;
        message += FormatLogText(kSerializedFileVersionActual, m_VersionString.c_str());
        LogError(message);
        return Fail("engine version " + m_VersionString);
    }

    const int32_t externalCount = cursor.ReadSigned32();
    // The smallest record is 22 bytes from version 6, 21 in version 5 and 1 before that: one byte
    // per string terminator, plus 20 for the guid and type. It bounds the count before the table
    // is allocated.
    const size_t minExternalBytes = 1 + (version >= 6 ? 1 : 0) + (version >= 5 ? 20 : 0);
    if (cursor.Failed() || externalCount < 0 || size_t(externalCount) > cursor.Remaining() / minExternalBytes)
        return corrupted("bad external reference count");
    m_Externals.assign(size_t(externalCount), FileIdentifier());
    for (FileIdentifier& external : m_Externals)
    {
        // The string is not kept, but it has to be read so that the cursor reaches the guid.
        if (version >= 6)
            cursor.ReadString();
        if (version >= 5)
        {
            for (uint32_t& word : external.guid)
                word = cursor.Read32();
            external.type = cursor.ReadSigned32();
        }
        external.pathName = cursor.ReadString();
    }
    // One more string follows the table from version 5 on. It is read and dropped, yet a missing
    // terminator still fails the file below.
    if (version >= 5)
        cursor.ReadString();
    if (cursor.Failed())
        return corrupted("metadata ends inside the external references");
    return true;
}

const SerializedObjectEntry* SerializedFile::FindEntry(int32_t localId) const
{
    // Files written in one go number their objects without gaps: the entry
    // then sits at its id's offset from the first, and the search is skipped.
    if (!m_Objects.empty())
    {
        // Taken in 64 bits, since ids of opposite sign can differ by more than 32 bits hold. With
        // ids 10, 11, 12, id 12 is found at offset 2. With 10, 12, 13 that slot holds 13, and the
        // bisection below finds 12.
        const int64_t offset = int64_t(localId) - int64_t(m_Objects.front().localId);
        if (offset >= 0 && uint64_t(offset) < m_Objects.size() && m_Objects[size_t(offset)].localId == localId)
            return &m_Objects[size_t(offset)];
    }
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), localId,
                               [](const SerializedObjectEntry& e, int32_t id) { return e.localId < id; });
    return it != m_Objects.end() && it->localId == localId ? &*it : nullptr;
}

// Reads one object into inOutObject, or into a new object of the entry's class when that is null.
// A missing or destroyed entry gives NotRead before anything is created. After Corrupted, an
// object made here is gone and the pointer is null again, whereas an object the caller passed in
// survives.
SerializedReadResult SerializedFile::ReadObject(int32_t localId, int32_t instanceId, int creationMode, bool persistent,
                                                bool* outTypeTreeChanged, Object*& inOutObject)
{
    const SerializedObjectEntry* entry = FindEntry(localId);
    if (!entry || entry->destroyed || !m_Cacher)
        return SerializedReadResult::NotRead;
    // Remembered now because the pointer is filled below, and FinishRead may delete only an object
    // that was created here.
    const bool madeHere = inOutObject == nullptr;
    if (madeHere)
    {
        inOutObject = CreateObjectFromCode(entry->classId, instanceId, kMemBaseObject, creationMode);
        if (!inOutObject)
        {
            LogError(kCouldNotProduceClass + std::to_string(entry->classId));
            return SerializedReadResult::NotRead;
        }
    }
    Object& object = *inOutObject;
    object.SetPersistentFlag(persistent);
    // Refused at opening; kept so that no path reads swapped data.
    if (m_OtherByteOrder)
        return SerializedReadResult::NotRead;

    uint32_t options = m_Options | kReadWriteFromSerializedFile;
    if (creationMode == kCreateObjectFromLoadingThread)
        options |= kThreadedRead;

    // A stored layout other than the class's own is converted first. A
    // script behaviour's layout follows the script its data name, so only
    // its own walk can read it.
    auto stored = m_StoredTypes.find(entry->typeId);
    // Once a type is known to match, its later objects skip generating and comparing trees. The
    // verdict is kept per type id, which is why objects whose layout varies by instance must stay
    // out of it.
    if (stored != m_StoredTypes.end() && !object.HasInstanceLayout() &&
        stored->second.layout != StoredType::kSameLayout)
    {
        StoredType& type = stored->second;
        TypeTree currentTree;
        // Also needed when the verdict is already kOtherLayout, since the conversion takes the
        // current tree as its target.
        GenerateTypeTree(object, currentTree, options);
        if (type.layout == StoredType::kNotCompared)
            type.layout = currentTree == *type.tree ? StoredType::kSameLayout : StoredType::kOtherLayout;
        if (type.layout == StoredType::kOtherLayout)
        {
            if (outTypeTreeChanged)
                *outTypeTreeChanged = true;
            return ReadConverted(*entry, *type.tree, currentTree, options, madeHere, inOutObject);
        }
    }

    const size_t start = m_BaseOffset + size_t(entry->byteStart);
    BinaryReadTransfer transfer(options, m_Converter);
    CacheBlockReader& reader = transfer.GetCachedReader();
    // Takes over the block held from the previous read, and EndAndHold below leaves one for the
    // next, so neighbouring objects can share it.
    reader.InitRead(*m_Cacher, start, size_t(entry->byteSize), &m_HeldBlock);
    reader.SetResourceImages(m_ResourceImages);
    object.TransferRead(transfer);
    // The reader reports a position in the source, so the start is taken off to get the bytes
    // consumed.
    const size_t consumed = reader.EndAndHold(m_HeldBlock) - start;
    if (outTypeTreeChanged)
        *outTypeTreeChanged = false;
    return FinishRead(*entry, reader.HasFailed(), consumed, size_t(entry->byteSize), madeHere, inOutObject);
}

// Rewrites the stored bytes into the class's current layout in memory, then runs the object's
// normal read over the result. The object thus needs no knowledge of older layouts.
SerializedReadResult SerializedFile::ReadConverted(const SerializedObjectEntry& entry, const TypeTree& storedTree,
                                                   const TypeTree& currentTree, uint32_t options, bool madeHere,
                                                   Object*& inOutObject)
{
    Object& object = *inOutObject;
    CacheBlockReader::ReleaseHeldBlock(*m_Cacher, m_HeldBlock);
    std::vector<uint8_t> storedBytes(size_t(entry.byteSize));
    ReadFromCacher(*m_Cacher, storedBytes.data(), m_BaseOffset + size_t(entry.byteStart), storedBytes.size());

    // The object's present state in its own layout holds the values of the
    // fields the stored data lack.
    dynamic_array<uint8_t> present;
    {
        MemoryCacheWriter cacher(present);
        // The flag for threaded reading belongs to the load in progress and is dropped for this
        // write into memory.
        BinaryWriteTransfer transfer(options & ~uint32_t(kThreadedRead), BinaryWriteTransfer::kNoBuildTarget,
                                     m_Converter);
        transfer.GetCachedWriter().InitWrite(cacher);
        object.TransferWrite(transfer);
        // If the write did not complete, the conversion gets no present values rather than a
        // cut-off set that would not fit the current tree.
        if (!transfer.GetCachedWriter().CompleteWriting())
            present.clear();
    }

    std::vector<uint8_t> converted;
    std::string reason;
    if (!ConvertStoredLayout(storedTree, {storedBytes.data(), storedBytes.size()}, currentTree,
                             {present.data(), present.size()}, converted, reason))
    {
        LogError(FormatLogText(kSerializedObjectLayoutUnreadable, entry.localId, GetPathName().c_str(),
                               reason.c_str()));
        // With the failure flag set, FinishRead does not look at the two sizes, so zeros will do.
        return FinishRead(entry, true, 0, 0, madeHere, inOutObject);
    }

    dynamic_array<uint8_t> bytes;
    bytes.resize(converted.size());
    // An empty result may have null data pointers, which memcpy must not be given even for zero
    // bytes.
    if (!converted.empty())
        std::memcpy(bytes.data(), converted.data(), converted.size());
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(options, m_Converter);
    CacheBlockReader& reader = transfer.GetCachedReader();
    // No held block is passed here: this cacher lives only until the method returns, so no block
    // of it may be kept.
    reader.InitRead(cacher, 0, bytes.size());
    reader.SetResourceImages(m_ResourceImages);
    object.TransferRead(transfer);
    const size_t consumed = reader.End();
    // The expected size is that of the converted bytes, not the entry's. If 12 stored bytes become
    // 16, the walk must consume 16.
    return FinishRead(entry, reader.HasFailed(), consumed, bytes.size(), madeHere, inOutObject);
}

// Turns the outcome of a walk into a result. Failure wins over a size mismatch; a mismatch alone
// is logged and the object is kept, with ReadWithErrors.
SerializedReadResult SerializedFile::FinishRead(const SerializedObjectEntry& entry, bool failed, size_t consumed,
                                                size_t expected, bool madeHere, Object*& inOutObject)
{
    Object& object = *inOutObject;
    if (failed)
    {
        // The damage has been reported once; a size mismatch would only
        // repeat it. Past the damage the walk read zeros, so an object made
        // here is half-built: it goes rather than stay live.
        if (madeHere)
        {
            // The registry mutex is held while the object is deleted, and the caller's pointer is
            // cleared so that it does not dangle.
            MutexLock registryLock(GetObjectRegistryMutex());
            DeleteObject(inOutObject);
            inOutObject = nullptr;
        }
        else if (m_Options & kBuiltinResourceFile)
            object.SetHideFlags(int(kHideFlagsAll));
        return SerializedReadResult::Corrupted;
    }
    bool clean = true;
    // Reading fewer or more bytes than expected means that the read code and the data disagree on
    // the layout, even if no read failed.
    if (consumed != expected)
    {
        if (entry.classId == kMonoBehaviourClassId)
            LogError(FormatLogText(kScriptLayoutMismatch, int(consumed), int(expected)));
        else
            LogError(FormatLogText(kBuiltinClassLayoutMismatch, ClassIdToName(entry.classId), int(consumed),
                                   int(expected)));
        clean = false;
    }
    if (m_Options & kBuiltinResourceFile)
        object.SetHideFlags(int(kHideFlagsAll));
    return clean ? SerializedReadResult::Read : SerializedReadResult::ReadWithErrors;
}

// The tree stays owned by this file and is gone once the file is reopened or destroyed. Null means
// that no tree is stored for the id; a tree stored under kFoldedId is found under kFoldedIntoId.
const TypeTree* SerializedFile::GetStoredTypeTree(int32_t typeId) const
{
    auto found = m_StoredTypes.find(typeId);
    return found == m_StoredTypes.end() ? nullptr : found->second.tree.get();
}

bool SerializedFile::IsAvailable(int32_t localId) const
{
    const SerializedObjectEntry* entry = FindEntry(localId);
    return entry && entry->destroyed == 0;
}

// Answers for destroyed entries as well, unlike IsAvailable; -1 means that the id is not in the
// table.
int SerializedFile::GetClassIDOfLocalID(int32_t localId) const
{
    const SerializedObjectEntry* entry = FindEntry(localId);
    return entry ? entry->classId : -1;
}

// Appends to outIds in ascending order without clearing it. Destroyed entries are left out, as are
// those whose class is unknown or has no factory.
void SerializedFile::CollectLocalIDs(dynamic_array<int32_t>& outIds) const
{
    outIds.Reserve(outIds.size() + m_Objects.size());
    for (const SerializedObjectEntry& entry : m_Objects)
    {
        const ClassInfo* info = ClassIdToRtti(entry.classId);
        if (entry.destroyed == 0 && info && info->factory)
            outIds.PushBack(entry.localId);
    }
}

// The table is kept in ascending order, so the last entry has the highest id. Destroyed entries
// count too, and an empty table gives 0.
int32_t SerializedFile::GetHighestLocalID() const
{
    return m_Objects.empty() ? 0 : m_Objects.back().localId;
}

// Returns whether the id was already in the table. An unknown id gets a new entry marked
// destroyed, and the file counts as modified in both cases.
bool SerializedFile::MarkObjectDestroyed(int32_t localId)
{
    m_Modified = true;
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), localId,
                               [](const SerializedObjectEntry& e, int32_t id) { return e.localId < id; });
    if (it != m_Objects.end() && it->localId == localId)
    {
        it->destroyed = 1;
        return true;
    }
    SerializedObjectEntry entry;
    entry.localId = localId;
    entry.destroyed = 1;
    // Inserting at the lower bound keeps the ids ascending, as FindEntry requires: marking 5 in a
    // table of 3 and 7 puts it between them.
    m_Objects.insert(it, entry);
    return false;
}

// Returns the new count, which is the record's position counted from 1: the first record added to
// an empty table gives 1.
size_t SerializedFile::AddExternalRef(const FileIdentifier& record)
{
    m_Externals.push_back(record);
    return m_Externals.size();
}
