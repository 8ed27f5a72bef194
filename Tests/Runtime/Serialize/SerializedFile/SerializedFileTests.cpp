/*
 * Tests SerializedFile against bytes made by SerializedFileWriter. A typical test writes a sample,
 * sometimes patches single fields of the table, opens the result through OpenInMemory or from
 * disk, and then reads objects while a LogCapture records the messages. The patching helpers know
 * the layout of the header and the metadata, so a change of format must be followed there too.
 * Covered are the supported versions, lookups by local id, references through externals, the
 * engine version check, and what remains after a file or an object turns out to be damaged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// The versions the tests expect to open. Version 1 is absent and appears among the bad files
// instead.
const uint32_t kVersions[] = {0, 2, 3, 4, 5, 6, 7, 8, 9};

/// Offset of the metadata block proper (after the endianness byte below
/// version 9).
size_t MetadataStart(const std::vector<uint8_t>& bytes)
{
    // Header fields are big-endian: metadata size at 0, file size at 4, version at 8, data offset
    // at 12. Version 9 has its endianness byte at 16 and starts the metadata at 20. In older files
    // the metadata end the file and their size includes the endianness byte, hence the + 1: 500
    // bytes with a metadata size of 100 give 401.
    const uint32_t version = uint32_t(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11];
    const uint32_t metadataSize = uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    return version >= 9 ? 20 : bytes.size() - metadataSize + 1;
}

/// Offset of the first object entry of a file with the engine version string.
size_t FirstEntryOffset(const std::vector<uint8_t>& bytes, uint32_t version)
{
    // Walks the fields in stored order. For a version-9 file with the version string "Vorna 1.0.0"
    // that is 20 + 12 + 4 + 4 + 4 + 4 = 48. It makes no allowance for stored type trees, so use it
    // on files written without them.
    size_t at = MetadataStart(bytes);
    if (version >= 7)
        at += std::strlen(reinterpret_cast<const char*>(bytes.data() + at)) + 1;
    if (version >= 8)
        at += 4;      // build target
    at += 4;          // type-tree flag
    if (version >= 7)
        at += 4;      // wide ids
    return at + 4;    // object count
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Lowest byte first, which is the order of the metadata fields. The header fields have the
    // opposite order, so a non-zero header value must not be written with this.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

/// The data of the table's first entry, which must hold no bytes, moved to
/// the end of the object data (a version-9 file's end, or where the metadata
/// starts below version 9).
void MoveEmptyFirstEntryToTheDataEnd(std::vector<uint8_t>& bytes, uint32_t version)
{
    const uint32_t fileSize = uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    const uint32_t dataOffset = uint32_t(bytes[12]) << 24 | bytes[13] << 16 | bytes[14] << 8 | bytes[15];
    const size_t metadataStart = MetadataStart(bytes);
    // A byte start counts from the data offset in version 9, so the end is the file size less that
    // offset. For older versions the data end at the endianness byte, one before the metadata
    // start, and that position is used as it is.
    const uint32_t dataEnd = version >= 9 ? fileSize - dataOffset : uint32_t(metadataStart - 1);
    // The byte start lies 4 bytes into an entry, after the narrow local id. With wide ids this
    // would overwrite the upper half of the id instead.
    Put32(bytes, FirstEntryOffset(bytes, version) + 4, dataEnd);
}

std::vector<uint8_t> WriteObjectWithItsWalk(Object& object)
{
    // Runs the object's own write walk into a plain buffer, with no header or table around it.
    // CompleteWriting has to run before the buffer is copied, as the cached writer may still hold
    // data until then.
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(kReadWriteFromSerializedFile | kSerializedFileData, 9, nullptr);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    EXPECT_TRUE(transfer.GetCachedWriter().CompleteWriting());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

size_t CountLiveObjects()
{
    // Counts through the instance id map, and gives 0 when there is no map. Comparing two counts
    // shows whether a failed read left an object behind.
    size_t count = 0;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t, Object*) { ++count; });
    return count;
}

class SerializedFileReader : public SerializedFileTest
{
protected:
    /// Two assets (the first points at the second) and the tag settings.
    std::vector<uint8_t> WriteSample(const SerializedFileWriteOptions& options)
    {
        // The local ids come out as 1, 2 and 5, so the table has a gap. The first asset's
        // reference is stored as file id 0, path id 2. The source objects stay alive after the
        // return, so a reader has to create its own copies under other instance ids.
        FileTestAsset* first = New<FileTestAsset>();
        FileTestAsset* second = New<FileTestAsset>();
        first->SetName("Crate");
        first->m_Text = "wooden";
        first->m_Value = -7;
        first->m_Flag = true;
        first->m_Scale = 0.1f;
        first->m_Other.SetInstanceId(second->GetInstanceId());
        second->SetName("Lid");
        second->m_Value = 3;
        TagManager* tags = New<TagManager>();
        // Tags are global state, so they are reset before "Enemy" is registered. The registration
        // must precede WriteToMemory to be part of the stored TagManager.
        ResetTagsAndLayers();
        RegisterTagName(20000, "Enemy");
        SerializedFileWriter writer;
        EXPECT_EQ(writer.AddObject(*first), 1);
        EXPECT_EQ(writer.AddObject(*second), 2);
        EXPECT_EQ(writer.AddObject(*tags, 5), 5);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToMemory(options, bytes));
        return bytes;
    }

    template <class T>
    T* Read(SerializedFile& file, int32_t localId, SerializedReadResult expected = SerializedReadResult::Read)
    {
        // Starting from null makes ReadObject create the object itself. The class id is checked
        // before the cast, and null is let through so that callers can assert on it.
        Object* object = nullptr;
        EXPECT_EQ(file.ReadObject(localId, 0, kCreateObjectDefault, true, nullptr, object), expected);
        EXPECT_TRUE(object == nullptr || object->GetClassIdVirtual() == T::kClassId);
        return static_cast<T*>(object);
    }
};

TEST_F(SerializedFileReader, OpensEveryVersionTheWriterMakes)
{
    for (uint32_t version : kVersions)
        for (bool wide : {false, true})
        for (bool trees : {false, true})
        {
            // Wide ids exist from version 7 on, where the metadata gain a field for them.
            if (wide && version < 7)
                continue;
            SCOPED_TRACE(testing::Message() << "version " << version << (wide ? " wide" : "")
                                            << (trees ? " with type trees" : ""));
            SerializedFileWriteOptions options;
            options.formatVersion = version;
            options.wideIds = wide;
            options.typeTrees = trees;
            const std::vector<uint8_t> bytes = WriteSample(options);
            // Removes the "Enemy" tag that WriteSample registered, so the lookup further down
            // succeeds only if reading the TagManager brings it back.
            ResetTagsAndLayers();

            LogCapture log;
            auto memory = OpenInMemory(bytes);
            ASSERT_TRUE(memory->opened) << memory->file.GetOpenError();
            SerializedFile& file = memory->file;
            EXPECT_EQ(file.GetFormatVersion(), version);
            EXPECT_EQ(file.HasWideIds(), wide);
            // Fields the format did not have yet come back as fixed values: an empty version
            // string below version 7, and build target -2 below version 8.
            EXPECT_EQ(file.GetEngineVersionString(), version >= 7 ? kEngineVersionString : "");
            EXPECT_EQ(file.GetBuildTarget(), version >= 8 ? 9 : -2);
            EXPECT_EQ(file.GetOptions(), uint32_t(kSerializedFileData));
            ASSERT_EQ(file.GetObjectTable().size(), 3u);
            EXPECT_EQ(file.GetHighestLocalID(), 5);
            EXPECT_EQ(file.GetClassIDOfLocalID(5), TagManager::kClassId);
            for (const SerializedObjectEntry& entry : file.GetObjectTable())
                EXPECT_EQ(entry.byteStart % 4, 0);
            EXPECT_EQ(file.HasTypeTrees(), trees);
            // The stored trees are the classes' own, so objects read as
            // they would without them.
            for (int classId : {FileTestAsset::kClassId, TagManager::kClassId})
            {
                const TypeTree* stored = file.GetStoredTypeTree(classId);
                ASSERT_EQ(stored != nullptr, trees) << classId;
                if (!stored)
                    continue;
                TypeTree own;
                // The flags must be the ones used for file data, since a walk may depend on them
                // and the comparison needs the same walk on both sides.
                GenerateTypeTree(*CreateObjectFromCodeForTest(classId), own, kReadWriteFromSerializedFile | kSerializedFileData);
                EXPECT_TRUE(*stored == own) << classId;
            }

            FileTestConverter converter;
            file.SetReferenceConverter(&converter);
            // Only the reference (0, 2) is known to the table. The first asset's reference
            // therefore turns into 4242, while the second asset's empty reference finds no entry
            // and becomes 0.
            converter.Add({0, 2}, 4242);
            FileTestAsset* first = Read<FileTestAsset>(file, 1);
            ASSERT_NE(first, nullptr);
            EXPECT_STREQ(first->GetName(), "Crate");
            EXPECT_EQ(first->m_Text, "wooden");
            EXPECT_EQ(first->m_Value, -7);
            EXPECT_TRUE(first->m_Flag);
            EXPECT_EQ(first->m_Scale, 0.1f);
            EXPECT_EQ(first->m_Other.GetInstanceId(), 4242);
            EXPECT_TRUE(first->IsPersistent());
            FileTestAsset* second = Read<FileTestAsset>(file, 2);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->m_Value, 3);
            EXPECT_EQ(second->m_Other.GetInstanceId(), 0);
            EXPECT_NE(Read<TagManager>(file, 5), nullptr);
            EXPECT_EQ(FindTagByName("Enemy"), 20000);
            // A successful open and read must be silent, so any message, even a warning, fails the
            // version being tested.
            EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
        }
}

TEST_F(SerializedFileReader, OpensFromDiskAtABaseOffset)
{
    const std::vector<uint8_t> file = WriteSample({});
    // 64 filler bytes stand before the file, like other content in a container. The offsets in the
    // header and table still count from the file's own start, so the reader must add the base
    // offset of 64 to each access.
    std::vector<uint8_t> container(64, 0xEE);
    container.insert(container.end(), file.begin(), file.end());
    ScratchFolder folder;
    const std::string path =
        folder.WriteFile("bundle", std::string_view(reinterpret_cast<const char*>(container.data()), container.size()));
    // With 16-byte blocks even the 20-byte header spans two blocks, so reads have to continue
    // across block borders. The larger size holds far more in a single block.
    for (size_t blockSize : {size_t(7168), size_t(16)})
    {
        SCOPED_TRACE(blockSize);
        SerializedFile serialized;
        ASSERT_TRUE(serialized.InitializeRead(path, nullptr, blockSize, 4, 0, 64)) << serialized.GetOpenError();
        FileTestAsset* first = Read<FileTestAsset>(serialized, 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_Text, "wooden");
        EXPECT_FALSE(serialized.IsMemoryLoaded());
    }
}

TEST_F(SerializedFileReader, WideIdsUseOnlyTheirLow32Bits)
{
    SerializedFileWriteOptions options;
    options.wideIds = true;
    std::vector<uint8_t> bytes = WriteSample(options);
    // A wide id takes 8 bytes with the low half first, so + 4 addresses the high half. The id
    // becomes 0x100000001 and must still be found as 1.
    Put32(bytes, FirstEntryOffset(bytes, 9) + 4, 1);  // local id 0x100000001
    auto memory = OpenInMemory(bytes);
    ASSERT_TRUE(memory->opened);
    EXPECT_EQ(memory->file.GetObjectTable()[0].localId, 1);
    EXPECT_TRUE(memory->file.IsAvailable(1));
}

TEST_F(SerializedFileReader, ReferencesAcrossTwoFilesGoThroughExternals)
{
    ScratchFolder folder;
    FileTestAsset* target = New<FileTestAsset>();
    target->SetName("Shared");
    target->m_Value = 11;
    FileTestAsset* user = New<FileTestAsset>();
    user->m_Other.SetInstanceId(target->GetInstanceId());
    FileTestAsset* local = New<FileTestAsset>();
    local->m_Other.SetInstanceId(user->GetInstanceId());

    SerializedFileWriter shared;
    const int32_t targetId = shared.AddObject(*target, 7);
    ASSERT_TRUE(shared.WriteToFile(folder.Join("shared.assets"), {}));
    SerializedFileWriter level;
    // Tells the writer where target lives, because it is not added to this file. Without that,
    // user's reference would have no file and path id to be stored as.
    level.AddForeignObject(target->GetInstanceId(), "shared.assets", targetId);
    level.AddObject(*user);
    level.AddObject(*local);
    ASSERT_TRUE(level.WriteToFile(folder.Join("level0"), {}));
    EXPECT_EQ(level.GetExternalPaths(), std::vector<std::string>{"shared.assets"});

    SerializedFile levelFile;
    ASSERT_TRUE(levelFile.InitializeRead(folder.Join("level0"), nullptr, 7168, 8, 0));
    // External 0 in this list is file id 1 in a reference, because file id 0 means the file
    // itself. That is why the converter below is given {1, 7} for the shared object and {0, 1} for
    // user.
    ASSERT_EQ(levelFile.GetExternalRefCount(), 1u);
    EXPECT_EQ(levelFile.GetExternalRef(0).pathName, "shared.assets");
    FileTestConverter converter;
    converter.Add({1, 7}, 1000);  // (external 1, local 7)
    converter.Add({0, 1}, 1002);
    levelFile.SetReferenceConverter(&converter);
    EXPECT_EQ(Read<FileTestAsset>(levelFile, 1)->m_Other.GetInstanceId(), 1000);
    EXPECT_EQ(Read<FileTestAsset>(levelFile, 2)->m_Other.GetInstanceId(), 1002);

    // The external path names the other file, which reads on its own.
    SerializedFile sharedFile;
    ASSERT_TRUE(sharedFile.InitializeRead(folder.Join(levelFile.GetExternalRef(0).pathName), nullptr, 7168, 8, 0));
    EXPECT_EQ(Read<FileTestAsset>(sharedFile, 7)->m_Value, 11);
}

TEST_F(SerializedFileReader, EntriesAreFoundByLocalIdAcrossRunsAndGaps)
{
    // A run without gaps, then ids with gaps: each lookup must land on its
    // own entry (the destroyed flags tell them apart), and ids between,
    // before or far past the entries find nothing. The id that lies one past
    // the table when counted from the first id (first + entry count) must
    // not be looked up inside it: that is 7 for the first table and 8 for
    // the second, which has no gap at all.
    struct Table
    {
        // Local ids in ascending order, as the table requires. The absent list includes INT32_MIN
        // and INT32_MAX because subtracting the first id from INT32_MIN would leave the 32-bit
        // range.
        std::vector<std::pair<int32_t, bool>> written;  // (local id, destroyed)
        std::vector<int32_t> absent;
    };
    const Table tables[] = {
        {{{1, false}, {2, true}, {3, false}, {10, false}, {11, true}, {40, false}},
         {7, 0, 4, 6, 9, 12, 39, 41, -1, INT32_MIN, INT32_MAX}},
        {{{5, false}, {6, true}, {7, false}}, {8, 4, 0, 9, -1, INT32_MIN, INT32_MAX}},
    };
    for (const Table& table : tables)
    {
        SCOPED_TRACE(table.written.size());
        SerializedFileWriter writer;
        for (const auto& [localId, destroyed] : table.written)
            writer.AddRawObject(FileTestAsset::kClassId, std::vector<uint8_t>(28, 0), localId, destroyed);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory({}, bytes));
        auto memory = OpenInMemory(bytes);
        ASSERT_TRUE(memory->opened);
        SerializedFile& file = memory->file;
        for (const auto& [localId, destroyed] : table.written)
        {
            // A destroyed entry stays in the table: it is not available, yet its class id can
            // still be asked for. An absent id gives -1 for the class, which tells the two apart.
            EXPECT_EQ(file.IsAvailable(localId), !destroyed) << localId;
            EXPECT_EQ(file.GetClassIDOfLocalID(localId), FileTestAsset::kClassId) << localId;
        }
        for (int32_t absent : table.absent)
        {
            EXPECT_EQ(file.FindEntry(absent), nullptr) << absent;
            EXPECT_FALSE(file.IsAvailable(absent)) << absent;
            EXPECT_EQ(file.GetClassIDOfLocalID(absent), -1) << absent;
        }
    }
}

TEST_F(SerializedFileReader, DestroyedEntriesAreNeitherAvailableNorCollectedNorRead)
{
    SerializedFileWriter writer;
    FileTestAsset* asset = New<FileTestAsset>();
    writer.AddObject(*asset, 2);
    writer.AddRawObject(FileTestAsset::kClassId, std::vector<uint8_t>(28, 0), 3, true);
    // Written as class 1012 but expected back as 1011, both as class id and as type id.
    writer.AddRawObject(1012, {}, 4);
    writer.AddRawObject(48, {}, 6);  // a class without a factory in this build
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory({}, bytes));
    auto memory = OpenInMemory(bytes);
    ASSERT_TRUE(memory->opened);
    SerializedFile& file = memory->file;
    EXPECT_TRUE(file.IsAvailable(2));
    EXPECT_FALSE(file.IsAvailable(3));
    EXPECT_FALSE(file.IsAvailable(5));
    EXPECT_EQ(file.GetClassIDOfLocalID(4), 1011);
    EXPECT_EQ(file.GetObjectTable()[2].typeId, 1011);
    dynamic_array<int32_t> ids;
    file.CollectLocalIDs(ids);
    // Of the four entries only id 2 is collected: 3 is destroyed, and the classes of 4 and 6
    // cannot be created here.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], 2);
    Object* object = nullptr;
    EXPECT_EQ(file.ReadObject(3, 0, kCreateObjectDefault, true, nullptr, object), SerializedReadResult::NotRead);
    EXPECT_EQ(object, nullptr);

    // Marking inserts absent ids at their sorted place.
    EXPECT_FALSE(file.MarkObjectDestroyed(5));
    EXPECT_TRUE(file.MarkObjectDestroyed(2));
    EXPECT_TRUE(file.IsModified());
    EXPECT_FALSE(file.IsAvailable(2));
    ASSERT_EQ(file.GetObjectTable().size(), 5u);
    EXPECT_EQ(file.GetObjectTable()[3].localId, 5);
    // The returned number is the file id for references, counted from 1. This file had no
    // externals, so the first one gets 1.
    EXPECT_EQ(file.AddExternalRef({"extra", 0, {}}), 1u);

    LogCapture log;
    EXPECT_EQ(file.ReadObject(6, 0, kCreateObjectDefault, true, nullptr, object), SerializedReadResult::NotRead);
    EXPECT_TRUE(log.Contains("Could not produce class with ID 48"));
}

TEST_F(SerializedFileReader, BuiltinResourceFilesHideTheirObjects)
{
    const std::vector<uint8_t> bytes = WriteSample({});
    auto memory = OpenInMemory(bytes, kBuiltinResourceFile);
    ASSERT_TRUE(memory->opened);
    // The option given at opening, not anything in the bytes, makes the reader set these hide
    // flags on what it creates.
    EXPECT_EQ(Read<FileTestAsset>(memory->file, 2)->GetHideFlags(), 0xf);
}

TEST_F(SerializedFileReader, EngineVersionCheck)
{
    struct Case
    {
        const char* version;
        bool opens;
    };
    // The first two strings show two ways to pass: equality with the engine's own version, or a
    // line break followed by 1. The same text with 2 after the break is refused, so the text
    // before the break does not decide.
    const Case cases[] = {
        {kEngineVersionString, true},
        {"Anything at all\n1", true},
        {"Anything at all\n2", false},
        {"Vorna 0.9.0", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        SerializedFileWriteOptions options;
        options.engineVersion = c.version;
        LogCapture log;
        auto memory = OpenInMemory(WriteSample(options));
        EXPECT_EQ(memory->opened, c.opens);
        if (!c.opens)
        {
            const std::string expected = std::string("Invalid serialized file version. File: \"none\". Expected version: ") +
                                         kEngineVersionString + ". Actual version: " + c.version + ".";
            EXPECT_TRUE(log.Contains(expected));
            // A refused file must not keep the entries it may have parsed before the check.
            EXPECT_TRUE(memory->file.GetObjectTable().empty());
        }
        // Built-in resource files are not checked.
        EXPECT_TRUE(OpenInMemory(WriteSample(options), kBuiltinResourceFile)->opened);
    }
    // A file with an empty table is not checked either.
    SerializedFileWriter empty;
    std::vector<uint8_t> bytes;
    SerializedFileWriteOptions options;
    options.engineVersion = "Other 2.0";
    ASSERT_TRUE(empty.WriteToMemory(options, bytes));
    EXPECT_TRUE(OpenInMemory(bytes)->opened);
}

// Files below version 7 store no engine version string, so there is nothing
// to compare: they open with objects and whatever version the writer was
// asked for, and report nothing.
TEST_F(SerializedFileReader, VersionsBelowSevenSkipTheEngineVersionCheck)
{
    for (uint32_t version : {0u, 2u, 3u, 4u, 5u, 6u})
    {
        SCOPED_TRACE(version);
        SerializedFileWriteOptions options;
        options.formatVersion = version;
        options.engineVersion = "Other 2.0";  // not stored below version 7
        // WriteSample registers the tag again in each round, and the reset that follows keeps the
        // state of one version from reaching the next.
        const std::vector<uint8_t> bytes = WriteSample(options);
        ResetTagsAndLayers();
        LogCapture log;
        auto memory = OpenInMemory(bytes);
        ASSERT_TRUE(memory->opened) << memory->file.GetOpenError();
        EXPECT_EQ(memory->file.GetObjectTable().size(), 3u);
        EXPECT_EQ(memory->file.GetEngineVersionString(), "");
        EXPECT_NE(Read<FileTestAsset>(memory->file, 1), nullptr);
        EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    }
    // From version 7 on the same file is refused.
    SerializedFileWriteOptions options;
    options.formatVersion = 7;
    options.engineVersion = "Other 2.0";
    LogCapture log;
    // The temporary MemoryFile is gone after this line, but the message stays in the LogCapture,
    // which was created before the open.
    EXPECT_FALSE(OpenInMemory(WriteSample(options))->opened);
    EXPECT_TRUE(log.Contains("Actual version: Other 2.0."));
}

// An object whose class stores no fields has no bytes. Here it comes first in
// the table but its (empty) data lie at the very end of the object data,
// after the others: it reads cleanly, and so do the objects around it.
TEST_F(SerializedFileReader, AnObjectWithNoBytesReadsCleanlyAtTheEndOfTheData)
{
    // One version for each layout: in version 9 the object data end the file, in version 6 the
    // metadata follow them. The empty entry's start therefore equals the file's end in one case
    // and the metadata's start in the other.
    for (uint32_t version : {9u, 6u})
    {
        SCOPED_TRACE(version);
        FileTestAsset* asset = New<FileTestAsset>();
        asset->m_Text = "after the empty one in the table";
        SerializedFileWriter writer;
        EXPECT_EQ(writer.AddObject(*New<EditorExtension>()), 1);
        EXPECT_EQ(writer.AddObject(*asset), 2);
        SerializedFileWriteOptions options;
        options.formatVersion = version;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(options, bytes));
        // Confirms the premise. MoveEmptyFirstEntryToTheDataEnd changes only the start, so if
        // EditorExtension ever stored a field, its data would then run past the end.
        const std::vector<uint8_t> empty = WriteObjectWithItsWalk(*New<EditorExtension>());
        ASSERT_TRUE(empty.empty());
        MoveEmptyFirstEntryToTheDataEnd(bytes, version);

        ScratchFolder folder;
        const std::string path =
            folder.WriteFile("level0", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        auto memory = OpenInMemory(bytes);
        ASSERT_TRUE(memory->opened) << memory->file.GetOpenError();
        SerializedFile onDisk;
        // Blocks of 4 bytes end exactly where the file does.
        ASSERT_TRUE(onDisk.InitializeRead(path, nullptr, 4, 2, 0));
        for (SerializedFile* file : {&memory->file, &onDisk})
        {
            const SerializedObjectEntry& entry = file->GetObjectTable()[0];
            EXPECT_EQ(entry.byteSize, 0);
            // Proves that the patch took effect: table order is still by local id, but the first
            // entry's data now lie behind the second's.
            EXPECT_GT(entry.byteStart, file->GetObjectTable()[1].byteStart);
            dynamic_array<int32_t> ids;
            file->CollectLocalIDs(ids);
            EXPECT_EQ(ids.size(), 2u);
            LogCapture log;
            EXPECT_NE(Read<EditorExtension>(*file, 1), nullptr);
            FileTestAsset* read = Read<FileTestAsset>(*file, 2);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->m_Text, asset->m_Text);
            EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
        }
    }

    // The inspector prints such an object as an empty JSON object.
    SerializedFileWriter writer;
    writer.AddObject(*New<EditorExtension>());
    // A second object with real data shows that the output goes on after the empty one, including
    // the comma between the rows.
    writer.AddObject(*New<TagManager>());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory({}, bytes));
    MoveEmptyFirstEntryToTheDataEnd(bytes, 9);
    ScratchFolder folder;
    const std::string path =
        folder.WriteFile("level0", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const ProcessResult inspected = RunInspect("--json " + path, folder);
    ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
    EXPECT_NE(inspected.out.find("{\"pathId\": 1, \"classId\": 18, \"value\": {}},\n"), std::string::npos)
        << inspected.out;
    EXPECT_NE(inspected.out.find("{\"pathId\": 2, \"classId\": 78, \"value\": {"), std::string::npos)
        << inspected.out;
}

// --- Bad files ---

struct BadFile
{
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;  // "" when the open must log nothing
};

TEST_F(SerializedFileReader, BadFilesLogTheirMessageAndLoadNothing)
{
    // One good file serves as the base. Each case copies it and damages a single place, so the
    // expected result can be traced to that place.
    const std::vector<uint8_t> good = WriteSample({});
    const size_t entry = FirstEntryOffset(good, 9);
    std::vector<BadFile> cases;
    // 19 bytes are one short of the version-9 header. Files that cannot be recognised by their
    // header are refused without a log message, and the reason is found in GetOpenError alone.
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 19), ""});
    // 1 and 10 lie outside the supported versions, and 0x09000000 is 9 with its bytes reversed.
    // The loop below stores the value highest byte first, as the header does.
    for (uint32_t version : {1u, 10u, 0x09000000u})
    {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = uint8_t(version >> (24 - 8 * i));
        cases.push_back({"bad version", bytes, ""});
    }
    {
        std::vector<uint8_t> bytes = good;
        bytes[16] = 2;
        cases.push_back({"endianness byte 2", bytes, ""});
    }
    {
        SerializedFileWriteOptions options;
        options.buildTarget = 5;
        cases.push_back({"wrong build target", WriteSample(options),
                         FormatLogText(kSerializedFileWrongBuildTarget, 5)});
    }
    {
        SerializedFileWriteOptions options;
        options.engineVersion = "Other 2.0";
        cases.push_back({"bad version string", WriteSample(options),
                         std::string("Invalid serialized file version. File: \"none\". Expected version: ") +
                             kEngineVersionString + ". Actual version: Other 2.0."});
    }
    const std::string corrupted = FormatLogText(kSerializedFileCorrupted, "none");
    {
        std::vector<uint8_t> bytes = good;
        // The size is that of the whole file, which is more than what remains after the header and
        // metadata, so the object must run past the end.
        Put32(bytes, entry + 8, uint32_t(bytes.size()));  // byte size of the first object
        cases.push_back({"object data past the end", bytes, corrupted});
    }
    {
        std::vector<uint8_t> bytes = good;
        // This is 15 below INT32_MAX, so adding the data offset or the object's size leaves the
        // signed 32-bit range. A bounds check done in that type could wrap and let the entry
        // through.
        Put32(bytes, entry + 4, 0x7ffffff0u);  // byte start
        cases.push_back({"object start overflows", bytes, corrupted});
    }
    {
        std::vector<uint8_t> bytes = good;
        // The count is the four bytes just before the first entry. 0x10000000 entries of 20 bytes
        // need 5368709120 bytes, more than 32 bits can hold, so the count must be checked without
        // a wrapping product and before memory is reserved.
        Put32(bytes, entry - 4, 0x10000000u);  // object count
        cases.push_back({"huge object count", bytes, corrupted});
    }
    {
        std::vector<uint8_t> bytes = good;
        // The header itself stays valid, so this failure is found when the metadata are parsed
        // and, unlike a bad header, is logged as corruption.
        Put32(bytes, 0, 0);  // metadata size 0 after a version-9 header
        bytes[0] = 0;
        cases.push_back({"metadata cut to nothing", bytes, corrupted});
    }
    for (const BadFile& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto memory = OpenInMemory(c.bytes);
        EXPECT_FALSE(memory->opened);
        EXPECT_FALSE(memory->file.GetOpenError().empty());
        EXPECT_TRUE(memory->file.GetObjectTable().empty());
        EXPECT_EQ(memory->file.GetExternalRefCount(), 0u);
        const auto entries = log.Entries();
        if (c.message.empty())
            EXPECT_TRUE(entries.empty()) << entries[0].message;
        else
        {
            // Exactly one entry: a failure must not be reported a second time by an outer step.
            // The assertion also protects the index below.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.message);
            EXPECT_EQ(entries[0].type, LogType_Error);
        }
    }
}

TEST_F(SerializedFileReader, OtherByteOrderIsRefusedWhenOpened)
{
    // Version 6 keeps the endianness byte at the start of the metadata and version 9 in the
    // header, so both places are covered. A valid byte for the other order is refused with a
    // message, whereas the value 2 in the bad files is refused silently.
    for (uint32_t version : {6u, 9u})
    {
        SCOPED_TRACE(version);
        SerializedFileWriteOptions options;
        options.formatVersion = version;
        options.bigEndian = true;
        LogCapture log;
        auto memory = OpenInMemory(WriteSample(options));
        EXPECT_FALSE(memory->opened);
        EXPECT_TRUE(log.Contains(FormatLogText(kSerializedFileOtherByteOrder, "none")));
        EXPECT_FALSE(memory->file.IsAvailable(1));
    }
}

TEST_F(SerializedFileReader, ObjectTableOutOfOrderFailsTheOpen)
{
    std::vector<uint8_t> bytes = WriteSample({});
    const size_t entry = FirstEntryOffset(bytes, 9);
    for (uint32_t secondId : {1u, 0u})  // a duplicate, then a descending id
    {
        SCOPED_TRACE(secondId);
        // Entries are 20 bytes long with narrow ids, so this is the second entry's local id,
        // originally 2. Lookups rely on strictly ascending ids, which is why an equal id fails as
        // well. Each round overwrites the same field, so the bytes need no restoring.
        Put32(bytes, entry + 20, secondId);
        LogCapture log;
        auto memory = OpenInMemory(bytes);
        EXPECT_FALSE(memory->opened);
        EXPECT_TRUE(log.Contains(FormatLogText(kSerializedFileTableOutOfOrder, "none", int(secondId), 1)));
        EXPECT_TRUE(memory->file.GetObjectTable().empty());
    }
}

TEST_F(SerializedFileReader, AFileWithTypeTreesSkipsTheEngineVersionCheck)
{
    for (bool trees : {false, true})
    {
        SCOPED_TRACE(trees);
        SerializedFileWriteOptions options;
        options.engineVersion = "2.6.1f3";
        options.typeTrees = trees;
        LogCapture log;
        auto memory = OpenInMemory(WriteSample(options));
        // The two runs differ only in the stored trees. With them the foreign version opens,
        // without them it is refused and the message about the expected version is logged.
        EXPECT_EQ(memory->opened, trees);
        EXPECT_EQ(log.Contains(FormatLogText(kSerializedFileVersionExpected, "none")), !trees);
    }
}

TEST_F(SerializedFileReader, SizeMismatchIsReportedAndKeepsWhatWasRead)
{
    FileTestAsset* asset = New<FileTestAsset>();
    asset->m_Value = 9;
    // The probe file exists to obtain the object's exact bytes. They are then put into a new file
    // as raw data, which lets the table state a size that does not match the walk.
    SerializedFileWriter probe;
    probe.AddObject(*asset);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(probe.WriteToMemory({}, bytes));
    const std::vector<uint8_t> data(bytes.begin() + probe.GetObjectOffsets()[0], bytes.end());

    struct Case
    {
        const char* name;
        int classId;
        std::vector<uint8_t> data;
        std::string message;
    };
    std::vector<uint8_t> longer = data;
    // The asset's walk takes 28 bytes, so the stored size becomes 36 and the message must name
    // both numbers.
    longer.insert(longer.end(), 8, 0);
    const Case cases[] = {
        {"four bytes too many", FileTestAsset::kClassId, longer,
         FormatLogText(kBuiltinClassLayoutMismatch, "TextAsset", int(data.size()), int(longer.size()))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriter writer;
        writer.AddRawObject(c.classId, c.data);
        ASSERT_TRUE(writer.WriteToMemory({}, bytes));
        auto memory = OpenInMemory(bytes);
        ASSERT_TRUE(memory->opened);
        LogCapture log;
        // The walk itself succeeds and ends early, so the object is complete and is returned.
        // ReadWithErrors differs here from Corrupted, where a newly created object is not kept.
        FileTestAsset* read = Read<FileTestAsset>(memory->file, 1, SerializedReadResult::ReadWithErrors);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_Value, 9);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.message);
    }

}

// Fewer bytes than the walk needs: the read stops at the object's range with
// one corruption report (a size mismatch on top would only repeat it). An
// object the read made is half-built and goes; one the caller gave keeps
// what was read.
TEST_F(SerializedFileReader, ReadingPastTheObjectReportsOnceAndLeavesNothingHalfBuilt)
{
    FileTestAsset* asset = New<FileTestAsset>();
    asset->m_Value = 9;
    SerializedFileWriter probe;
    probe.AddObject(*asset);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(probe.WriteToMemory({}, bytes));
    const std::vector<uint8_t> data(bytes.begin() + probe.GetObjectOffsets()[0], bytes.end());
    SerializedFileWriter writer;
    // Leaves 20 of the 28 bytes: the fields up to m_Scale are whole, and the 8 bytes of m_Other
    // are gone.
    writer.AddRawObject(FileTestAsset::kClassId, std::vector<uint8_t>(data.begin(), data.end() - 8));
    ASSERT_TRUE(writer.WriteToMemory({}, bytes));
    auto memory = OpenInMemory(bytes);
    ASSERT_TRUE(memory->opened);
    // The walk's next read (the reference's four-byte path id) is the one
    // that crosses the end of the object, which is the end of the file.
    const std::string report =
        FormatLogText(kCorruptedFilePositionOutOfBounds, "none", bytes.size() + 4, ">", bytes.size());

    LogCapture log;
    // Taken after the file is opened and right before the read, so a difference can come only from
    // ReadObject.
    const size_t liveBefore = CountLiveObjects();
    Object* made = nullptr;
    EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, made),
              SerializedReadResult::Corrupted);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(CountLiveObjects(), liveBefore);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, report);

    // The counts below start again from zero, so the second read has to make its own single
    // report.
    log.Clear();
    FileTestAsset* given = New<FileTestAsset>();
    // A non-null object makes ReadObject fill the caller's object instead of creating one. It
    // stays owned by the caller, so the failed read must neither destroy it nor reset the pointer.
    Object* object = given;
    EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, object),
              SerializedReadResult::Corrupted);
    EXPECT_EQ(object, given);
    // m_Value was read before the cut and is kept. The reference lies behind the cut and still has
    // its initial 0.
    EXPECT_EQ(given->m_Value, 9);
    EXPECT_EQ(given->m_Other.GetInstanceId(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, report);
}

TEST_F(SerializedFileReader, ScriptBehaviourMismatchHasItsOwnMessage)
{
    // Class 114 has no factory here: the caller supplies the object.
    SerializedFileWriter writer;
    writer.AddRawObject(114, std::vector<uint8_t>(48, 0));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory({}, bytes));
    auto memory = OpenInMemory(bytes);
    ASSERT_TRUE(memory->opened);
    Object* object = New<FileTestAsset>();  // its walk takes 28 of the 48 bytes
    LogCapture log;
    // The stored class id 114 selects the message, although the object supplied is a
    // FileTestAsset. As with a built-in class, the bytes left over make the result ReadWithErrors.
    EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, object),
              SerializedReadResult::ReadWithErrors);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, FormatLogText(kScriptLayoutMismatch, 28, 48));
}

}  // namespace
