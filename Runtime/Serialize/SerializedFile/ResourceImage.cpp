#include "Runtime/Serialize/SerializedFile/ResourceImage.h"

#include "Runtime/Core/Files/File.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialize/SerializeMessages.h"

ResourceImage::ResourceImage(const std::string& imagePath, bool streamed) : path(imagePath)
{
    // The path is kept for every image, not only streamed ones: a range
    // outside the image is reported under the companion's name.
    if (streamed)
        return;
    const int64_t length = GetFileLength(imagePath);
    if (length <= 0)
        return;
    m_OwnedData = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(size_t(length), 16, kMemResource, kAllocateOptionReturnNullIfOutOfMemory));
    if (!m_OwnedData)
        return;
    size = size_t(length);
    data = m_OwnedData;
    if (!ReadFileIntoBuffer(imagePath, m_OwnedData, size))
        LogError(kResourceImageIncomplete);
}

ResourceImage::~ResourceImage()
{
    if (m_OwnedData)
        GetMemoryManager().FreeMemory(m_OwnedData, kMemResource);
}

const char* GetResourceImageSuffix(int slot)
{
    static const char* const kSuffixes[] = {"resG", "res", "resS"};
    static_assert(std::size(kSuffixes) == size_t(kResourceImageCount), "one suffix per slot");
    return slot >= 0 && slot < kResourceImageCount ? kSuffixes[slot] : "";
}

void ResourceImageGroup::GetPointers(const ResourceImage* outImages[kResourceImageCount]) const
{
    for (int i = 0; i < kResourceImageCount; ++i)
        outImages[i] = images[i].get();
}

void LoadResourceImageGroup(const std::string& serializedPath, ResourceImageGroup& outGroup)
{
    for (int slot = 0; slot < kResourceImageCount; ++slot)
    {
        const std::string imagePath = serializedPath + "." + GetResourceImageSuffix(slot);
        outGroup.images[slot].reset();
        if (IsRegularFile(imagePath))
            outGroup.images[slot] = std::make_unique<ResourceImage>(imagePath, slot == kResourceImageStreamed);
    }
}
