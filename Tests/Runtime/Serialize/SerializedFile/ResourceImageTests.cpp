#include <gtest/gtest.h>

#include <filesystem>

#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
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
    auto* first = static_cast<FileTestImage*>(ReadFrom(file, 1, SerializedReadResult::ReadWithErrors));
    EXPECT_TRUE(first->m_Pixels.empty());
    EXPECT_EQ(first->m_Width, 4);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "The file '" + path +
                                            ".res' is corrupted! Remove it and launch vorna again!\n[Position out "
                                            "of bounds! 48 > 47]");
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
}  // namespace
