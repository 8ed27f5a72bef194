// Serialized files cut short or with one byte flipped, made from the writer's
// own files at test time. A damaged file must either fail with one report
// and load nothing, or read its objects exactly as the undamaged file does.
//
// A cut keeps the header consistent with the bytes that are left (file and
// metadata sizes, and the data offset, rewritten), so that it reaches the
// metadata parse instead of stopping at the file-size check; a cut inside
// one object also shortens that object's table entry, so that it reaches
// the object's field walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::GameObject;

namespace
{
// --- Layout of a written file, read independently of the reader ---

uint32_t LoadBig32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void StoreBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

void StoreLittle32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

struct Layout
{
    uint32_t version = 0;
    size_t fileSize = 0;
    size_t metadataSize = 0;
    size_t metadataStart = 0;  // the endianness byte below version 9, else 20
    size_t dataOffset = 0;     // what the table's starts count from
    size_t dataEnd = 0;        // the first byte after the object data
    size_t firstEntry = 0;     // offset of the table's first entry
    size_t entryBytes = 20;
    size_t idBytes = 4;
};

/// Little-endian files of the writer.
Layout ReadLayout(const std::vector<uint8_t>& bytes)
{
    Layout layout;
    layout.metadataSize = LoadBig32(bytes, 0);
    layout.fileSize = LoadBig32(bytes, 4);
    layout.version = LoadBig32(bytes, 8);
    size_t at;
    if (layout.version >= 9)
    {
        layout.metadataStart = 20;
        layout.dataOffset = LoadBig32(bytes, 12);
        layout.dataEnd = layout.fileSize;
        at = 20;
    }
    else
    {
        layout.metadataStart = layout.fileSize - layout.metadataSize;
        layout.dataEnd = layout.metadataStart;
        at = layout.metadataStart + 1;
    }
    if (layout.version >= 7)
        at += std::strlen(reinterpret_cast<const char*>(bytes.data() + at)) + 1;
    if (layout.version >= 8)
        at += 4;  // build target
    at += 4;      // type-tree flag
    if (layout.version >= 7)
    {
        if (bytes[at] != 0)
        {
            layout.entryBytes = 24;
            layout.idBytes = 8;
        }
        at += 4;
    }
    layout.firstEntry = at + 4;  // past the object count
    return layout;
}

/// The file cut to its first length bytes, the header rewritten to describe
/// what is left. Below version 9 a cut inside the object data keeps the
/// metadata (which sits at the end) right after the cut.
std::vector<uint8_t> CutFile(const std::vector<uint8_t>& bytes, size_t length)
{
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
    if (length < size_t(SerializedFile::kHeaderSize))
        return cut;
    const Layout layout = ReadLayout(bytes);
    if (layout.version >= 9)
    {
        StoreBig32(cut, 0, uint32_t(std::min(layout.metadataSize, length - 20)));
        StoreBig32(cut, 4, uint32_t(length));
        StoreBig32(cut, 12, uint32_t(std::min(layout.dataOffset, length)));
    }
    else if (length > layout.metadataStart)
    {
        StoreBig32(cut, 0, uint32_t(length - layout.metadataStart));
        StoreBig32(cut, 4, uint32_t(length));
    }
    else
    {
        cut.insert(cut.end(), bytes.begin() + layout.metadataStart, bytes.end());
        StoreBig32(cut, 4, uint32_t(cut.size()));
    }
    return cut;
}

/// Entry `index` of the table shortened to keep bytes. When its data are the
/// last of the file, the file itself ends there.
std::vector<uint8_t> CutObject(const std::vector<uint8_t>& bytes, size_t index, uint32_t start, uint32_t size,
                               uint32_t keep)
{
    const Layout layout = ReadLayout(bytes);
    std::vector<uint8_t> cut = bytes;
    StoreLittle32(cut, layout.firstEntry + index * layout.entryBytes + layout.idBytes + 4, keep);
    const size_t end = layout.dataOffset + start + size;  // from the file's start
    if (end != layout.dataEnd)
        return cut;
    const size_t newEnd = end - (size - keep);
    if (layout.version >= 9)
    {
        cut.resize(newEnd);
        StoreBig32(cut, 4, uint32_t(newEnd));
    }
    else
    {
        cut.erase(cut.begin() + newEnd, cut.begin() + layout.metadataStart);
        StoreBig32(cut, 4, uint32_t(cut.size()));
    }
    return cut;
}

/// Below version 9 the endianness byte leads the metadata; like a header
/// field, a bad one fails the open without a report.
bool IsEndiannessByteBelowVersion9(const std::vector<uint8_t>& bytes, size_t at)
{
    const Layout layout = ReadLayout(bytes);
    return layout.version < 9 && at == layout.metadataStart;
}

// --- References: stand-in ids computed both ways ---

/// (file id, path id) <-> instance id by arithmetic, so that any object read
/// with it writes back the references it read.
class PairConverter : public PersistentReferenceConverter
{
public:
    int32_t SerializedToInstanceId(SerializedReference reference) override
    {
        if (reference.fileId < 0 || reference.fileId >= kFiles || reference.pathId <= 0 ||
            reference.pathId >= kPaths)
            return 0;
        return kBase + 2 * (reference.fileId * kPaths + reference.pathId);
    }
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override
    {
        const int32_t index = (instanceId - kBase) / 2;
        if (instanceId < kBase || index >= kFiles * kPaths)
            return {};
        return {index / kPaths, index % kPaths};
    }

private:
    // Far above the ids the registry hands out.
    static constexpr int32_t kBase = 0x20000000;
    static constexpr int32_t kFiles = 8;
    static constexpr int32_t kPaths = 0x10000;
};

/// The object's bytes as its walk writes them in a serialized file.
std::vector<uint8_t> WrittenBytes(Object& object, PersistentReferenceConverter* converter)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(kReadWriteFromSerializedFile | kSerializedFileData, 9, converter);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    EXPECT_TRUE(transfer.GetCachedWriter().CompleteWriting());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

size_t LiveObjectCount()
{
    size_t count = 0;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t, Object*) { ++count; });
    return count;
}

/// True for the reports the reader and its block reader make about a file's
/// data.
bool IsReaderReport(const LogCapture::Entry& entry)
{
    if (entry.type != LogType_Error)
        return false;
    auto startsWith = [&](const char* format) {
        const std::string_view text(format);
        const std::string_view prefix = text.substr(0, std::min(text.find('%'), text.size()));
        return std::string_view(entry.message).substr(0, prefix.size()) == prefix;
    };
    for (const char* format : {kSerializedFileCorrupted, kCorruptedFilePositionOutOfBounds,
                               kSerializedFileWrongBuildTarget, kSerializedFileVersionExpected,
                               kSerializedObjectLayoutUnreadable, kSerializedFileOtherByteOrder, kCouldNotProduceClass,
                               kBuiltinClassLayoutMismatch, kScriptLayoutMismatch})
        if (startsWith(format))
            return true;
    return false;
}

std::string Describe(const std::vector<LogCapture::Entry>& entries)
{
    std::string text;
    for (const LogCapture::Entry& entry : entries)
        text += "[" + entry.message + "] ";
    return text;
}

// --- Fixtures ---

enum class FixtureKind
{
    Hierarchy,          // game objects and transforms, version 9
    Externals,          // a second file linking into the first
    HierarchyVersion5,  // metadata at the end of the file
    AssetsVersion0,     // the oldest layout: bare external paths, no trailing string
    AssetsWideIds,      // 8-byte local ids
    BigEndianVersion9,  // refused however damaged
    BigEndianVersion6,
    ResourceImage,      // pixels in the ".res" companion
};

std::string FixtureName(const testing::TestParamInfo<FixtureKind>& info)
{
    static const char* const kNames[] = {"Hierarchy",     "Externals",         "HierarchyVersion5", "AssetsVersion0",
                                         "AssetsWideIds", "BigEndianVersion9", "BigEndianVersion6", "ResourceImage"};
    return kNames[int(info.param)];
}

struct Fixture
{
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> image;  // the ".res" companion; empty for none
    std::string refusal;         // the one report when even the undamaged file must not open
};

/// What the undamaged file gives: its table and each object's bytes as
/// written back after reading.
struct Reference
{
    std::vector<SerializedObjectEntry> table;
    std::vector<std::vector<uint8_t>> objects;  // by table index; empty for destroyed entries
};

/// How a damaged file may turn out.
struct Damage
{
    std::string what;
    size_t at = 0;              // first damaged byte of the serialized file
    size_t length = 0;          // damaged bytes from there (to the end for a cut)
    bool mustFailOpen = false;  // a cut of the whole file
    int32_t cutObject = 0;      // local id whose data were cut (0: none)
    bool flip = false;          // values may read wrong without any report
};

class SerializedFileDamage : public SerializedFileTest
{
protected:
    void SetUp() override
    {
        SerializedFileTest::SetUp();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        SetCurrentDirectory(m_Folder.Path());
    }
    void TearDown() override
    {
        SerializedFileTest::TearDown();
        ReleaseMessageHandler();
        ClearCurrentDirectory();
    }

    GameObject* MakeGameObject(const char* name)
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        gameObject->AttachComponent(*New<Transform>());
        gameObject->Activate();
        return gameObject;
    }

    /// "Player" (1) with its transform (2), its child "Hand" (3) with a posed
    /// transform (4); with `hat`, also "Hat" in a second file parented to
    /// the player's transform through an external reference.
    void MakeHierarchy(uint32_t version, std::vector<uint8_t>& outLevel, std::vector<uint8_t>* outHat = nullptr)
    {
        GameObject* player = MakeGameObject("Player");
        player->SetLayer(8);
        player->SetTag(6);
        GameObject* hand = MakeGameObject("Hand");
        Transform* handTransform = hand->GetTransform();
        EXPECT_TRUE(handTransform->SetParent(player->GetTransform()));
        handTransform->LocalRotationField() = Quaternionf(0.5f, -0.5f, 0.5f, 0.5f);
        handTransform->LocalPositionField() = Vector3f(0.1f, -2.5f, 3.0f);
        SerializedFileWriteOptions options;
        options.formatVersion = version;
        SerializedFileWriter level;
        level.AddObject(*player);
        level.AddObject(*player->GetTransform());
        level.AddObject(*hand);
        level.AddObject(*handTransform);
        EXPECT_TRUE(level.WriteToMemory(options, outLevel));
        if (!outHat)
            return;
        GameObject* hat = MakeGameObject("Hat");
        hat->GetTransform()->GetFatherReference().SetObject(player->GetTransform());
        SerializedFileWriter second;
        second.AddForeignObject(player->GetTransform()->GetInstanceId(), "level0", 2);
        second.AddObject(*hat);
        second.AddObject(*hat->GetTransform());
        EXPECT_TRUE(second.WriteToMemory(options, *outHat));
        hat->GetTransform()->GetFatherReference().SetObject(nullptr);
    }

    /// Two text assets and the tag settings, in the byte order asked for.
    std::vector<uint8_t> MakeAssets(uint32_t version, bool bigEndian, bool wideIds = false)
    {
        FileTestAsset* first = New<FileTestAsset>();
        FileTestAsset* second = New<FileTestAsset>();
        first->SetName("Crate");
        first->m_Text = "wooden";
        first->m_Value = -7;
        first->m_Other.SetInstanceId(second->GetInstanceId());
        SerializedFileWriter writer;
        writer.AddObject(*first);
        writer.AddObject(*second);
        writer.AddObject(*New<TagManager>(), 5);
        SerializedFileWriteOptions options;
        options.formatVersion = version;
        options.bigEndian = bigEndian;
        options.wideIds = wideIds;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToMemory(options, bytes));
        return bytes;
    }

    /// An image whose pixels lie in the ".res" companion, then a text asset.
    /// (The image class takes its pixels from the companion whenever the file
    /// has one, so a second image with inline pixels would not read back.)
    Fixture MakeImageFixture()
    {
        FileTestImage* stored = New<FileTestImage>();
        stored->SetName("Stored");
        stored->m_Width = 4;
        for (int i = 0; i < 24; ++i)
            stored->m_Pixels.PushBack(uint8_t(i * 7 + 1));
        stored->m_InImage = true;
        FileTestAsset* text = New<FileTestAsset>();
        text->SetName("Label");
        text->m_Text = "beside the image";
        SerializedFileWriter writer;
        writer.AddObject(*stored);
        writer.AddObject(*text);
        Fixture fixture{"resource image", {}, {}, ""};
        EXPECT_TRUE(writer.WriteToMemory({}, fixture.bytes));
        fixture.image = writer.GetResourceImage(kResourceImageRegular).Bytes();
        EXPECT_EQ(fixture.image.size(), 24u);
        return fixture;
    }

    Fixture MakeFixture(FixtureKind kind)
    {
        const std::string refusal = FormatLogText(kSerializedFileOtherByteOrder, m_Folder.Join("damaged").c_str());
        Fixture fixture;
        switch (kind)
        {
        case FixtureKind::Hierarchy:
            fixture.name = "hierarchy";
            MakeHierarchy(9, fixture.bytes);
            break;
        case FixtureKind::Externals:
        {
            fixture.name = "externals";
            std::vector<uint8_t> level;
            MakeHierarchy(9, level, &fixture.bytes);
            break;
        }
        case FixtureKind::HierarchyVersion5:
            fixture.name = "hierarchy, version 5";
            MakeHierarchy(5, fixture.bytes);
            break;
        case FixtureKind::AssetsVersion0:
            fixture = {"assets, version 0", MakeAssets(0, false), {}, ""};
            break;
        case FixtureKind::AssetsWideIds:
            fixture = {"assets, version 7, wide ids", MakeAssets(7, false, true), {}, ""};
            break;
        case FixtureKind::BigEndianVersion9:
            fixture = {"big-endian, version 9", MakeAssets(9, true), {}, refusal};
            break;
        case FixtureKind::BigEndianVersion6:
            fixture = {"big-endian, version 6", MakeAssets(6, true), {}, refusal};
            break;
        case FixtureKind::ResourceImage:
            fixture = MakeImageFixture();
            break;
        }
        return fixture;
    }

    // --- Reading a damaged file with the raw reader ---

    /// Opens bytes from disk (small cache blocks, so reads cross blocks) with
    /// the fixture's image.
    bool Open(SerializedFile& file, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& image)
    {
        const std::string path = m_Folder.Join("damaged");
        // Removed first: rewriting a file in place makes the file system
        // flush it each time, which is most of the run.
        std::remove(path.c_str());
        EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
        m_Image.data = image.data();
        m_Image.size = image.size();
        m_Image.path = path + ".res";
        const ResourceImage* images[kResourceImageCount] = {nullptr, image.empty() ? nullptr : &m_Image, nullptr};
        file.SetReferenceConverter(&m_Converter);
        return file.InitializeRead(path, images, 64, 4, 0);
    }

    Reference ReadReference(const Fixture& fixture)
    {
        Reference reference;
        SerializedFile file;
        LogCapture log;
        if (!Open(file, fixture.bytes, fixture.image))
            return reference;
        reference.table = file.GetObjectTable();
        for (const SerializedObjectEntry& entry : reference.table)
        {
            Object* object = nullptr;
            if (!entry.destroyed)
            {
                EXPECT_EQ(file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object),
                          SerializedReadResult::Read);
            }
            reference.objects.push_back(object ? WrittenBytes(*object, &m_Converter) : std::vector<uint8_t>());
            Discard(object);
        }
        EXPECT_TRUE(log.Entries().empty()) << Describe(log.Entries());
        return reference;
    }

    static void Discard(Object* object)
    {
        if (!object)
            return;
        // Persistent objects would mark themselves destroyed in their file.
        object->SetPersistentFlag(false);
        DestroySingleObject(object);
    }

    /// Checks one damaged file against the reference; returns whether it
    /// opened (for the tests' own tallies).
    bool Check(const Fixture& fixture, const Reference& reference, const std::vector<uint8_t>& bytes,
               const Damage& damage)
    {
        SCOPED_TRACE(fixture.name + ": " + damage.what);
        const size_t liveBefore = LiveObjectCount();
        SerializedFile file;
        LogCapture log;
        const bool opened = Open(file, bytes, fixture.image);
        std::vector<LogCapture::Entry> entries = log.Entries();
        if (!opened)
        {
            EXPECT_TRUE(file.GetObjectTable().empty());
            EXPECT_EQ(file.GetExternalRefCount(), 0u);
            EXPECT_EQ(LiveObjectCount(), liveBefore);
            // The header carries no report of its own: a damaged header that
            // fails before the metadata is read fails silently.
            const bool headerOnly = damage.mustFailOpen ? damage.at < size_t(SerializedFile::kHeaderSize)
                                                        : damage.at + damage.length <= size_t(SerializedFile::kHeaderSize) ||
                                                              IsEndiannessByteBelowVersion9(fixture.bytes, damage.at);
            if (headerOnly && entries.empty())
                return false;
            EXPECT_EQ(entries.size(), 1u) << Describe(entries);
            if (entries.size() == 1)
            {
                EXPECT_TRUE(IsReaderReport(entries[0])) << entries[0].message;
            }
            if (entries.size() == 1 && !damage.flip)
            {
                EXPECT_EQ(entries[0].message, !fixture.refusal.empty()
                                                  ? fixture.refusal
                                                  : FormatLogText(kSerializedFileCorrupted, file.GetPathName().c_str()));
            }
            return false;
        }
        EXPECT_FALSE(damage.mustFailOpen) << "a cut file opened";
        EXPECT_TRUE(fixture.refusal.empty() || damage.flip) << "a refused file opened";
        EXPECT_TRUE(entries.empty()) << Describe(entries);

        for (const SerializedObjectEntry& entry : file.GetObjectTable())
        {
            if (entry.destroyed)
                continue;
            SCOPED_TRACE(testing::Message() << "local id " << entry.localId);
            // An entry the damage left alone must read exactly.
            const auto original = std::find_if(reference.table.begin(), reference.table.end(), [&](const auto& e) {
                return e.localId == entry.localId && e.byteStart == entry.byteStart && e.byteSize == entry.byteSize &&
                       e.classId == entry.classId && !e.destroyed;
            });
            const bool untouched = original != reference.table.end() && entry.localId != damage.cutObject &&
                                   (damage.at >= size_t(entry.byteStart) + size_t(entry.byteSize) ||
                                    damage.at + damage.length <= size_t(entry.byteStart));
            log.Clear();
            const size_t live = LiveObjectCount();
            Object* object = nullptr;
            const SerializedReadResult result =
                file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object);
            entries = log.Entries();
            if (untouched)
            {
                EXPECT_EQ(result, SerializedReadResult::Read) << Describe(entries);
                EXPECT_TRUE(entries.empty()) << Describe(entries);
                if (object)
                {
                    EXPECT_EQ(WrittenBytes(*object, &m_Converter),
                              reference.objects[size_t(original - reference.table.begin())]);
                }
            }
            else if (result == SerializedReadResult::Read)
            {
                EXPECT_TRUE(entries.empty()) << Describe(entries);
                EXPECT_TRUE(damage.flip) << "a cut object read without a report";
            }
            else
            {
                EXPECT_EQ(entries.size(), 1u) << Describe(entries);
                if (!entries.empty())
                {
                    EXPECT_TRUE(IsReaderReport(entries[0])) << entries[0].message;
                }
                if (result == SerializedReadResult::ReadWithErrors)
                {
                    // Another layout than the stored one keeps what was read;
                    // only a flipped length or count can make one here.
                    EXPECT_TRUE(damage.flip);
                    EXPECT_NE(object, nullptr);
                }
                else
                {
                    EXPECT_EQ(object, nullptr);
                    EXPECT_EQ(LiveObjectCount(), live);
                }
                if (damage.cutObject == entry.localId)
                {
                    EXPECT_EQ(result, SerializedReadResult::Corrupted);
                    if (!entries.empty())
                    {
                        EXPECT_EQ(entries[0].message.rfind("The file '" + file.GetPathName(), 0), 0u)
                            << entries[0].message;
                    }
                }
            }
            Discard(object);
        }
        EXPECT_EQ(LiveObjectCount(), liveBefore);
        return true;
    }

    ScratchFolder m_Folder;
    PairConverter m_Converter;
    ResourceImage m_Image;
};

class SerializedFileDamageOf : public SerializedFileDamage, public testing::WithParamInterface<FixtureKind>
{
};

// Every cut of the fixture: a cut of the whole file fails the open with one
// report; a cut inside one object fails that object alone with one report and
// leaves the others exact.
TEST_P(SerializedFileDamageOf, EveryCutFailsWithOneReportOrReadsExactly)
{
    const Fixture fixture = MakeFixture(GetParam());
    const Reference reference = ReadReference(fixture);
    ASSERT_EQ(reference.table.empty(), !fixture.refusal.empty()) << fixture.name;
    for (size_t length = 0; length < fixture.bytes.size(); ++length)
    {
        const std::vector<uint8_t> cut = CutFile(fixture.bytes, length);
        if (cut == fixture.bytes)
            continue;  // below version 9, a cut where the metadata starts removes nothing
        Damage damage{"cut at " + std::to_string(length), length, fixture.bytes.size() - length, true, 0, false};
        Check(fixture, reference, cut, damage);
    }
    const Layout layout = ReadLayout(fixture.bytes);
    for (size_t index = 0; index < reference.table.size(); ++index)
    {
        const SerializedObjectEntry& entry = reference.table[index];
        const uint32_t start = uint32_t(entry.byteStart - layout.dataOffset);
        for (uint32_t keep = 0; keep < uint32_t(entry.byteSize); ++keep)
        {
            Damage damage{FormatLogText("object %d cut to %u bytes", entry.localId, keep),
                          size_t(entry.byteStart) + keep, entry.byteSize - keep, false, entry.localId, false};
            EXPECT_TRUE(
                Check(fixture, reference, CutObject(fixture.bytes, index, start, entry.byteSize, keep), damage));
        }
    }
}

// Single bytes flipped at seeded offsets: no crash, no leak, no half-built
// object, one report per failure, and every object whose bytes and entry the
// flip missed reads exactly.
TEST_P(SerializedFileDamageOf, FlippedBytesFailWithOneReportOrReadTheRestExactly)
{
    const Fixture fixture = MakeFixture(GetParam());
    const Reference reference = ReadReference(fixture);
    // Every byte of these small files would do; a seeded sample of 300 keeps
    // the run short and still lands in each part of each file.
    std::mt19937 random(20240611 + unsigned(GetParam()));
    std::uniform_int_distribution<size_t> offsets(0, fixture.bytes.size() - 1);
    std::uniform_int_distribution<int> masks(1, 255);
    int opened = 0;
    for (int i = 0; i < 300; ++i)
    {
        const size_t at = offsets(random);
        const uint8_t mask = uint8_t(masks(random));
        std::vector<uint8_t> bytes = fixture.bytes;
        bytes[at] ^= mask;
        Damage damage{FormatLogText("byte %zu ^ 0x%02x", at, mask), at, 1, false, 0, true};
        opened += Check(fixture, reference, bytes, damage) ? 1 : 0;
    }
    if (fixture.refusal.empty())
    {
        EXPECT_GT(opened, 0);  // the sample reached the object reads
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SerializedFileDamageOf,
                         testing::Values(FixtureKind::Hierarchy, FixtureKind::Externals,
                                         FixtureKind::HierarchyVersion5, FixtureKind::AssetsVersion0,
                                         FixtureKind::AssetsWideIds, FixtureKind::BigEndianVersion9,
                                         FixtureKind::BigEndianVersion6, FixtureKind::ResourceImage),
                         FixtureName);

// The resource image's companion cut short: the object whose pixels it holds
// fails with one report and is not loaded; the text asset reads exactly.
TEST_F(SerializedFileDamage, EveryCutOfTheResourceImageFailsItsObjectOnly)
{
    Fixture fixture = MakeImageFixture();
    const Reference reference = ReadReference(fixture);
    ASSERT_EQ(reference.table.size(), 2u);
    const std::vector<uint8_t> image = fixture.image;
    for (size_t length = 0; length < image.size(); ++length)
    {
        fixture.image.assign(image.begin(), image.begin() + length);
        // The damage lies outside the serialized file; it is object 1's.
        Damage damage{"image cut at " + std::to_string(length), size_t(reference.table[0].byteStart),
                      size_t(reference.table[0].byteSize), false, 1, false};
        EXPECT_TRUE(Check(fixture, reference, fixture.bytes, damage));
    }
}

// --- Through the persistent manager ---

/// Entry `index` of the table marked destroyed: the file as it would be
/// without that object.
std::vector<uint8_t> WithoutObject(const std::vector<uint8_t>& bytes, size_t index)
{
    const Layout layout = ReadLayout(bytes);
    std::vector<uint8_t> without = bytes;
    without[layout.firstEntry + index * layout.entryBytes + layout.idBytes + 14] = 1;
    return without;
}

class PersistentManagerDamage : public SerializedFileDamage
{
protected:
    void SetUp() override
    {
        SerializedFileDamage::SetUp();
        CreatePersistentManager();
    }
    void TearDown() override
    {
        CleanupPersistentManager();
        SerializedFileDamage::TearDown();
    }

    /// Loads every object of the table by instance id from the file `name`
    /// in the data folder. Returns each object's bytes as written again in
    /// the file's name space (empty for what did not load) and the reports.
    std::vector<std::vector<uint8_t>> LoadAll(const std::string& name, const std::vector<uint8_t>& bytes,
                                              const std::vector<SerializedObjectEntry>& table,
                                              std::vector<LogCapture::Entry>& outReports, size_t& outLive)
    {
        EXPECT_TRUE(WriteWholeFile(m_Folder.Join(name), bytes.data(), bytes.size()));
        PersistentManager& manager = GetPersistentManager();
        const size_t liveBefore = LiveObjectCount();
        std::vector<Object*> loaded;
        {
            LogCapture log;
            for (const SerializedObjectEntry& entry : table)
                loaded.push_back(ResolveInstanceId(manager.InstanceIDFromPathAndLocalID(name, entry.localId)));
            outReports = log.Entries();
        }
        outLive = LiveObjectCount() - liveBefore;
        std::vector<std::vector<uint8_t>> written;
        {
            PersistentManager::ScopedActiveNameSpace active(manager, manager.InsertPathName(name, false));
            for (Object* object : loaded)
                written.push_back(object ? WrittenBytes(*object, nullptr) : std::vector<uint8_t>());
        }
        for (Object* object : loaded)
            Discard(object);
        manager.UnloadStream(name);
        return written;
    }
};

// The hierarchy cut at every byte and loaded by instance id: a cut file loads
// nothing; an object cut short never becomes live, and the others load as
// they do from a file without that object (their links to it come back
// null), every report naming the damage.
TEST_F(PersistentManagerDamage, NothingHalfBuiltStaysLiveFromACutHierarchy)
{
    std::vector<uint8_t> bytes;
    MakeHierarchy(9, bytes);
    const Layout layout = ReadLayout(bytes);
    SerializedFile probe;
    ASSERT_TRUE(Open(probe, bytes, {}));
    const std::vector<SerializedObjectEntry> table = probe.GetObjectTable();
    ASSERT_EQ(table.size(), 4u);
    int fileNumber = 0;  // a fresh name for each file: the manager remembers paths and ids
    auto nextName = [&] { return "level" + std::to_string(fileNumber++); };

    std::vector<LogCapture::Entry> reports;
    size_t live = 0;
    const auto whole = LoadAll(nextName(), bytes, table, reports, live);
    EXPECT_TRUE(reports.empty()) << Describe(reports);
    for (size_t index = 0; index < table.size(); ++index)
        EXPECT_EQ(whole[index], std::vector<uint8_t>(bytes.begin() + table[index].byteStart,
                                                     bytes.begin() + table[index].byteStart + table[index].byteSize));

    for (size_t length = 0; length < bytes.size(); ++length)
    {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::string name = nextName();
        const auto written = LoadAll(name, CutFile(bytes, length), table, reports, live);
        EXPECT_EQ(live, 0u);
        for (const std::vector<uint8_t>& object : written)
            EXPECT_TRUE(object.empty());
        // Each load tries the open again, and each failed open reports once;
        // a cut header fails silently.
        if (length < size_t(SerializedFile::kHeaderSize))
            EXPECT_TRUE(reports.empty()) << Describe(reports);
        else
        {
            EXPECT_EQ(reports.size(), table.size()) << Describe(reports);
            for (const LogCapture::Entry& report : reports)
                EXPECT_EQ(report.message, FormatLogText(kSerializedFileCorrupted, m_Folder.Join(name).c_str()));
        }
        if (HasFailure())
            return;
    }

    for (size_t index = 0; index < table.size(); ++index)
    {
        const SerializedObjectEntry& entry = table[index];
        // Without the object, its owner's repairs (a game object whose
        // transform is gone gets a new one) are the only reports.
        const auto without = LoadAll(nextName(), WithoutObject(bytes, index), table, reports, live);
        EXPECT_TRUE(without[index].empty());
        const size_t liveWithout = live;
        // A component that is there but fails to load is reported as such.
        std::vector<std::string> repairs = {FormatLogText(kFailedToLoadComponent, "Transform")};
        for (const LogCapture::Entry& report : reports)
            repairs.push_back(report.message);
        const uint32_t start = uint32_t(entry.byteStart - layout.dataOffset);
        for (uint32_t keep = 0; keep < uint32_t(entry.byteSize); ++keep)
        {
            SCOPED_TRACE(FormatLogText("object %d cut to %u bytes", entry.localId, keep));
            const std::string name = nextName();
            const auto written = LoadAll(name, CutObject(bytes, index, start, entry.byteSize, keep), table, reports, live);
            EXPECT_EQ(written, without);
            EXPECT_EQ(live, liveWithout);
            // Loading an object that links to the damaged one tries that one
            // again: every report names the damage, apart from the repairs a
            // load without the object makes too.
            ASSERT_FALSE(reports.empty());
            std::string damage;
            for (const LogCapture::Entry& report : reports)
            {
                if (std::find(repairs.begin(), repairs.end(), report.message) != repairs.end())
                    continue;
                if (damage.empty())
                    damage = report.message;
                EXPECT_EQ(report.message, damage);
                EXPECT_EQ(report.message.rfind("The file '" + m_Folder.Join(name) + "' is corrupted!", 0), 0u)
                    << report.message;
            }
            EXPECT_FALSE(damage.empty());
            if (HasFailure())
                return;
        }
    }
}
}  // namespace
