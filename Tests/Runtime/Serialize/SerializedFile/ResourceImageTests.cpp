#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
class ResourceImageFile : public SerializedFileTest
{
protected:
    /// Writes two images (the first's pixels in the ".res" companion, the
    /// second's inline) to folder/name.
    std::string WriteImages(const ScratchFolder& folder, bool firstInImage = true)
    {
        FileTestImage* first = New<FileTestImage>();
        first->m_Width = 4;
        for (int i = 0; i < 48; ++i)
            first->m_Pixels.PushBack(uint8_t(i * 5));
        first->m_InImage = firstInImage;
        FileTestImage* second = New<FileTestImage>();
        second->m_Width = 1;
        second->m_Pixels.PushBack(7);
        SerializedFileWriter writer;
        writer.AddObject(*first);
        writer.AddObject(*second);
        const std::string path = folder.Join("sharedassets0.assets");
        EXPECT_TRUE(writer.WriteToFile(path, {}));
        return path;
    }

    Object* ReadFrom(SerializedFile& file, int32_t localId, SerializedReadResult expected)
    {
        Object* object = nullptr;
        EXPECT_EQ(file.ReadObject(localId, 0, kCreateObjectDefault, true, nullptr, object), expected);
        return object;
    }
};

TEST_F(ResourceImageFile, ArraysComeFromTheCompanionAndOnlyTheSelectedOne)
{
    ScratchFolder folder;
    const std::string path = WriteImages(folder);
    ASSERT_TRUE(std::filesystem::exists(path + ".res"));
    EXPECT_FALSE(std::filesystem::exists(path + ".resG"));
    EXPECT_EQ(std::filesystem::file_size(path + ".res"), 48u);

    ResourceImageGroup group;
    LoadResourceImageGroup(path, group);
    ASSERT_NE(group.images[kResourceImageRegular], nullptr);
    EXPECT_EQ(group.images[kResourceImageRegular]->size, 48u);
    EXPECT_EQ(group.images[kResourceImageGPU], nullptr);
    EXPECT_EQ(group.images[kResourceImageStreamed], nullptr);
    const ResourceImage* images[kResourceImageCount];
    group.GetPointers(images);

    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(path, images, 7168, 8, 0));
    LogCapture log;
    auto* first = static_cast<FileTestImage*>(ReadFrom(file, 1, SerializedReadResult::Read));
    ASSERT_EQ(first->m_Pixels.size(), 48u);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(first->m_Pixels[i], uint8_t(i * 5));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ResourceImageFile, WithoutCompanionsTheGroupIsEmptyAndArraysReadInline)
{
    ScratchFolder folder;
    const std::string path = WriteImages(folder, false);
    ResourceImageGroup group;
    LoadResourceImageGroup(path, group);
    for (const auto& image : group.images)
        EXPECT_EQ(image, nullptr);
    const ResourceImage* images[kResourceImageCount];
    group.GetPointers(images);
    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(path, images, 7168, 8, 0));
    LogCapture log;
    auto* first = static_cast<FileTestImage*>(ReadFrom(file, 1, SerializedReadResult::Read));
    EXPECT_EQ(first->m_Pixels.size(), 48u);
    auto* second = static_cast<FileTestImage*>(ReadFrom(file, 2, SerializedReadResult::Read));
    ASSERT_EQ(second->m_Pixels.size(), 1u);
    EXPECT_EQ(second->m_Pixels[0], 7);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ResourceImageFile, RangeOutsideTheImageIsCorruptionAndYieldsNothing)
{
    ScratchFolder folder;
    const std::string path = WriteImages(folder);
    std::filesystem::resize_file(path + ".res", 47);  // one byte short
    ResourceImageGroup group;
    LoadResourceImageGroup(path, group);
    const ResourceImage* images[kResourceImageCount];
    group.GetPointers(images);
    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(path, images, 7168, 8, 0));
    LogCapture log;
    Object* object = nullptr;
    EXPECT_NE(file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, object), SerializedReadResult::Read);
    // Whether the reader keeps a corrupted object is its own policy; a kept
    // one holds nothing from outside the image.
    if (auto* first = static_cast<FileTestImage*>(object))
    {
        EXPECT_TRUE(first->m_Pixels.empty());
    }
    ASSERT_EQ(log.Count("is corrupted!"), 1);
    EXPECT_TRUE(log.Contains("The file '" + path +
                             ".res' is corrupted! Remove it and launch vorna again!\n[Position out of bounds! 48 > 47]"));
}

TEST(ResourceImage, StreamedImagesKeepOnlyTheirPathAndOthersAreReadWhole)
{
    ScratchFolder folder;
    const std::string base = folder.Join("level1");
    folder.WriteFile("level1.resS", "streamed bytes");
    folder.WriteFile("level1.resG", "gpu");
    ResourceImageGroup group;
    LoadResourceImageGroup(base, group);
    ASSERT_NE(group.images[kResourceImageStreamed], nullptr);
    EXPECT_EQ(group.images[kResourceImageStreamed]->data, nullptr);
    EXPECT_EQ(group.images[kResourceImageStreamed]->size, 0u);
    EXPECT_EQ(group.images[kResourceImageStreamed]->path, base + ".resS");
    ASSERT_NE(group.images[kResourceImageGPU], nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(group.images[kResourceImageGPU]->data),
                          group.images[kResourceImageGPU]->size),
              "gpu");
    EXPECT_EQ(group.images[kResourceImageRegular], nullptr);

    // A file that cannot be opened gives an empty image.
    ResourceImage missing(folder.Join("absent.res"), false);
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0u);
}

// --- Classes that keep their arrays in resource images ---

/// A mesh whose vertices go through the ".res" image. The normals follow
/// under the same selection, which the vertices used up, so they are inline.
class ImageMesh : public NamedObject
{
    VORNA_OBJECT_CLASS(Mesh, 43)
public:
    explicit ImageMesh(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        if constexpr (TransferFunction::kIsWriting)
            transfer.SelectResourceImage(kResourceImageRegular);
        if constexpr (TransferFunction::kIsReading)
            transfer.GetCachedReader().SelectResourceImage(kResourceImageRegular);
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_SubMeshCount, "m_SubMeshCount");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    dynamic_array<float> m_Vertices;
    dynamic_array<float> m_Normals;
    int32_t m_SubMeshCount = 0;
};

/// An audio clip whose sample bytes are streamed from the ".resS" image:
/// the read keeps only where they lie, and LoadAudioData reads them from
/// there. Where there is no image (an in-memory copy) they are inline.
class StreamedClip : public NamedObject
{
    VORNA_OBJECT_CLASS(AudioClip, 83)
public:
    explicit StreamedClip(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Frequency, "m_Frequency");
        bool streamed = false;
        if constexpr (TransferFunction::kIsWriting)
            transfer.SelectResourceImage(kResourceImageStreamed);
        if constexpr (TransferFunction::kIsReading)
        {
            CacheBlockReader& reader = transfer.GetCachedReader();
            streamed = reader.SelectResourceImage(kResourceImageStreamed) &&
                       reader.ReadStreamedResourceInfo(m_Resource);
            reader.SetActiveResourceImage(nullptr);  // the info leaves it selected
            m_Streamed = streamed;
            if (streamed)
                m_AudioData.clear();
        }
        if (!streamed)
            transfer.Transfer(m_AudioData, "m_AudioData");
        transfer.Align();
        transfer.Transfer(m_Channels, "m_Channels");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    bool LoadAudioData() { return !m_Streamed || ReadStreamedResource(m_Resource, m_AudioData); }

    int32_t m_Frequency = 0;
    dynamic_array<uint8_t> m_AudioData;
    int32_t m_Channels = 0;
    bool m_Streamed = false;      // not serialized: the last read found the samples in an image
    StreamedResource m_Resource;  // where, when m_Streamed
};

std::span<const ClassBinding> ImageClassBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(BindClass<ImageMesh>());
        all.push_back(BindClass<StreamedClip>());
        return all;
    }();
    return bindings;
}

std::vector<float> Floats(const dynamic_array<float>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ContainsBytes(const std::vector<uint8_t>& haystack, const void* needle, size_t size)
{
    const uint8_t* begin = static_cast<const uint8_t*>(needle);
    return std::search(haystack.begin(), haystack.end(), begin, begin + size) != haystack.end();
}

/// Files written with the writer and read back as the persistent manager
/// opens them: the companions found beside the file, then each object read
/// with the file's images.
class ResourceImageLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestObjectModel(ImageClassBindings());
    }
    void TearDown() override
    {
        m_Files.clear();
        StopTestObjectModel();
    }

    template <class T>
    T* New()
    {
        return static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    }
    ImageMesh* NewMesh(std::vector<float> vertices, std::vector<float> normals, int32_t subMeshes)
    {
        ImageMesh* mesh = New<ImageMesh>();
        for (float v : vertices)
            mesh->m_Vertices.PushBack(v);
        for (float n : normals)
            mesh->m_Normals.PushBack(n);
        mesh->m_SubMeshCount = subMeshes;
        return mesh;
    }
    StreamedClip* NewClip(size_t samples, uint8_t seed, int32_t channels)
    {
        StreamedClip* clip = New<StreamedClip>();
        clip->m_Frequency = 22050;
        for (size_t i = 0; i < samples; ++i)
            clip->m_AudioData.PushBack(uint8_t(seed + i * 3));
        clip->m_Channels = channels;
        return clip;
    }

    /// Writes the objects (local ids 1, 2 ...) to name in the scratch
    /// folder, then destroys them so that reading makes them anew.
    std::string Write(const std::string& name, const std::vector<Object*>& objects)
    {
        SerializedFileWriter writer;
        for (Object* object : objects)
            writer.AddObject(*object);
        const std::string path = m_Data.Join(name);
        EXPECT_TRUE(writer.WriteToFile(path, {}));
        for (Object* object : objects)
            DestroySingleObject(object);
        return path;
    }

    /// Reads one object of the file at path, opening the file and its
    /// companions on first use; null when the reader made none.
    template <class T>
    T* Load(const std::string& path, int32_t localId)
    {
        std::unique_ptr<OpenFile>& open = m_Files[path];
        if (!open)
        {
            open = std::make_unique<OpenFile>();
            LoadResourceImageGroup(path, open->images);
            const ResourceImage* images[kResourceImageCount];
            open->images.GetPointers(images);
            EXPECT_TRUE(open->file.InitializeRead(path, images, FileCacherRead::kSerializedFileBlockSize, 2, 0));
        }
        Object* object = nullptr;
        open->file.ReadObject(localId, 0, kCreateObjectDefault, true, nullptr, object);
        return dynamic_cast<T*>(object);
    }

    struct OpenFile
    {
        ResourceImageGroup images;  // outlives the file, which keeps pointers to them
        SerializedFile file;
    };
    std::map<std::string, std::unique_ptr<OpenFile>> m_Files;
    ScratchFolder m_Data;
};

// Float arrays go to the ".res" companion and come back from it; the array
// after the one that used the selection, and the field after both, are
// inline. Arrays of no elements take no bytes and still read back.
TEST_F(ResourceImageLoad, FloatArraysRoundTripThroughTheCompanion)
{
    const std::vector<float> vertices = {1234.5f, -0.25f, 3.0e7f, 1.0e-8f, 42.0f};
    const std::vector<float> lastVertices = {7.5f, 8.5f, 9.5f};
    const std::vector<float> normals = {0.5f, -0.5f};
    const std::vector<float> lonelyNormals = {1.0f, 2.0f, 3.0f};
    const std::string path = Write("sharedassets1.assets", {NewMesh(vertices, normals, 2),
                                                            NewMesh({}, lonelyNormals, 1),
                                                            NewMesh(lastVertices, {}, 3)});
    ASSERT_TRUE(std::filesystem::exists(path + ".res"));
    EXPECT_FALSE(std::filesystem::exists(path + ".resG"));
    EXPECT_FALSE(std::filesystem::exists(path + ".resS"));
    // The vertices are in the companion and not in the object data.
    const std::vector<uint8_t> image = FileBytes(path + ".res");
    const std::vector<uint8_t> file = FileBytes(path);
    EXPECT_TRUE(ContainsBytes(image, vertices.data(), vertices.size() * sizeof(float)));
    EXPECT_TRUE(ContainsBytes(image, lastVertices.data(), lastVertices.size() * sizeof(float)));
    EXPECT_FALSE(ContainsBytes(file, vertices.data(), vertices.size() * sizeof(float)));
    EXPECT_TRUE(ContainsBytes(file, lonelyNormals.data(), lonelyNormals.size() * sizeof(float)));

    LogCapture log;
    const struct
    {
        std::vector<float> vertices, normals;
        int32_t subMeshes;
    } expected[] = {{vertices, normals, 2}, {{}, lonelyNormals, 1}, {lastVertices, {}, 3}};
    for (int32_t localId = 1; localId <= 3; ++localId)
    {
        SCOPED_TRACE(testing::Message() << "mesh " << localId);
        ImageMesh* mesh = Load<ImageMesh>(path, localId);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(Floats(mesh->m_Vertices), expected[localId - 1].vertices);
        EXPECT_EQ(Floats(mesh->m_Normals), expected[localId - 1].normals);
        EXPECT_EQ(mesh->m_SubMeshCount, expected[localId - 1].subMeshes);
    }
    EXPECT_TRUE(log.Entries().empty());
}

// The only array sent to the companion is empty: the companion must still
// be written, or the reader, finding none, would take (count, offset) for
// inline data and misread everything after it.
TEST_F(ResourceImageLoad, AnEmptyArrayInTheImageStillWritesTheCompanion)
{
    const std::vector<float> normals = {0.5f, 1.5f};
    const std::string path = Write("level1", {NewMesh({}, normals, 4)});
    ASSERT_TRUE(std::filesystem::exists(path + ".res"));
    EXPECT_EQ(std::filesystem::file_size(path + ".res"), 0u);

    LogCapture log;
    ImageMesh* mesh = Load<ImageMesh>(path, 1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->m_Vertices.empty());
    EXPECT_EQ(Floats(mesh->m_Normals), normals);
    EXPECT_EQ(mesh->m_SubMeshCount, 4);
    EXPECT_TRUE(log.Entries().empty());
}

// A companion too short for the (count, offset) an object names: one
// corruption report naming the companion, and no object holds bytes from
// outside it.
TEST_F(ResourceImageLoad, AnArrayPastTheEndOfTheCompanionLoadsNothingFromIt)
{
    const std::string path = Write("level2", {NewMesh({1.0f, 2.0f, 3.0f, 4.0f}, {5.0f}, 1)});
    std::filesystem::resize_file(path + ".res", 15);  // one byte short

    LogCapture log;
    if (ImageMesh* mesh = Load<ImageMesh>(path, 1))
    {
        EXPECT_TRUE(mesh->m_Vertices.empty());
    }
    EXPECT_EQ(log.Count("is corrupted!"), 1);
    EXPECT_TRUE(log.Contains(FormatLogText(kCorruptedFilePositionOutOfBounds, (path + ".res").c_str(), size_t(16), ">",
                                           size_t(15))));
}

// Streamed samples stay in ".resS" when the clip loads: the clip knows
// where they lie and reads them when asked, and the fields after the
// (size, offset) pair read on.
TEST_F(ResourceImageLoad, StreamedSamplesStayInTheirImageUntilAsked)
{
    StreamedClip* first = NewClip(10, 1, 2);
    StreamedClip* second = NewClip(7, 100, 1);
    const std::vector<std::vector<uint8_t>> samples = {
        std::vector<uint8_t>(first->m_AudioData.begin(), first->m_AudioData.end()),
        std::vector<uint8_t>(second->m_AudioData.begin(), second->m_AudioData.end())};
    const std::string path = Write("sharedassets2.assets", {first, second});
    ASSERT_TRUE(std::filesystem::exists(path + ".resS"));
    EXPECT_FALSE(std::filesystem::exists(path + ".res"));

    LogCapture log;
    for (int32_t localId = 1; localId <= 2; ++localId)
    {
        SCOPED_TRACE(testing::Message() << "clip " << localId);
        StreamedClip* clip = Load<StreamedClip>(path, localId);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->m_Streamed);
        EXPECT_TRUE(clip->m_AudioData.empty());
        EXPECT_EQ(clip->m_Resource.path, path + ".resS");
        EXPECT_EQ(clip->m_Resource.size, samples[localId - 1].size());
        EXPECT_EQ(clip->m_Frequency, 22050);
        EXPECT_EQ(clip->m_Channels, localId == 1 ? 2 : 1);
        ASSERT_TRUE(clip->LoadAudioData());
        EXPECT_EQ(std::vector<uint8_t>(clip->m_AudioData.begin(), clip->m_AudioData.end()), samples[localId - 1]);
    }
    EXPECT_TRUE(log.Entries().empty());
}

// A streamed range the ".resS" does not hold is found when the samples are
// read: the corruption report, and no samples.
TEST_F(ResourceImageLoad, StreamedSamplesPastTheEndOfTheImageReadNothing)
{
    const std::string path = Write("level3", {NewClip(10, 1, 2)});
    std::filesystem::resize_file(path + ".resS", 9);

    LogCapture log;
    StreamedClip* clip = Load<StreamedClip>(path, 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(clip->LoadAudioData());
    EXPECT_TRUE(clip->m_AudioData.empty());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              FormatLogText(kCorruptedFilePositionOutOfBounds, (path + ".resS").c_str(), size_t(10), ">", size_t(9)));
}

// An in-memory copy has no images: the write selects nothing, the read
// finds no image, so the info reads nothing and the samples are inline.
TEST_F(ResourceImageLoad, WithoutImagesStreamedSamplesAreCopiedInline)
{
    StreamedClip* clip = NewClip(5, 9, 2);
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    StreamedClip* copy = New<StreamedClip>();
    LogCapture log;
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_FALSE(copy->m_Streamed);
    EXPECT_EQ(std::vector<uint8_t>(copy->m_AudioData.begin(), copy->m_AudioData.end()),
              std::vector<uint8_t>(clip->m_AudioData.begin(), clip->m_AudioData.end()));
    EXPECT_EQ(copy->m_Channels, 2);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(ResourceImage, StreamedResourcesReadOnlyWhatTheImageHolds)
{
    ScratchFolder folder;
    std::string contents;
    for (int i = 0; i < 32; ++i)
        contents.push_back(char('A' + i));
    const std::string path = folder.WriteFile("level0.resS", contents);
    const std::string missing = folder.Join("absent.resS");
    struct Case
    {
        const char* name;
        std::string path;
        size_t offset, size;
        size_t reportedEnd;  // 0: no report
        size_t reportedLength;
    };
    const Case cases[] = {
        {"the whole image", path, 0, 32, 0, 0},
        {"up to the end", path, 30, 2, 0, 0},
        {"nothing at the end", path, 32, 0, 0, 0},
        {"one byte past the end", path, 31, 2, 33, 32},
        {"an offset past the end", path, 33, 0, 33, 32},
        {"a size that wraps", path, 8, ~size_t(0), ~size_t(0), 32},
        {"a missing image is empty", missing, 0, 1, 1, 0},
        {"nothing from a missing image", missing, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        StreamedResource resource;
        resource.path = c.path;
        resource.offset = c.offset;
        resource.size = c.size;
        dynamic_array<uint8_t> bytes;
        bytes.PushBack(0xEE);  // whatever was there goes
        const bool read = ReadStreamedResource(resource, bytes);
        EXPECT_EQ(read, c.reportedEnd == 0);
        if (read)
        {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                      contents.substr(std::min(c.offset, contents.size()), c.size));
            EXPECT_TRUE(log.Entries().empty());
        }
        else
        {
            EXPECT_TRUE(bytes.empty());
            const auto entries = log.Entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message,
                      FormatLogText(kCorruptedFilePositionOutOfBounds, c.path.c_str(), c.reportedEnd, ">",
                                    c.reportedLength));
        }
    }
}
}  // namespace
