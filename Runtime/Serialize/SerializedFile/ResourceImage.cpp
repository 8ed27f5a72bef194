/*
 * Finds the companion files of a serialized file and gives access to their bytes.
 * LoadResourceImageGroup probes one path per slot and builds an image for each file it finds,
 * either read whole into memory or known by path alone. GetPointers then lends the raw addresses,
 * so the group has to outlive whatever uses them. ReadStreamedResource works apart from the group:
 * it opens the image file itself on each non-empty read and checks the range against the file's
 * length first.
 */
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"

#include <algorithm>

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
    // An empty or unreadable file leaves data null and size 0, with no message.
    if (length <= 0)
        return;
    m_OwnedData = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(size_t(length), 16, kMemResource, kAllocateOptionReturnNullIfOutOfMemory));
    if (!m_OwnedData)
        return;
    // Both are set before the read, so a short read still leaves the image usable with the bytes
    // that arrived.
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
        // A group may be reused for another file; without this, a companion absent there would
        // leave the previous one in its slot.
        outGroup.images[slot].reset();
        if (IsRegularFile(imagePath))
            outGroup.images[slot] = std::make_unique<ResourceImage>(imagePath, slot == kResourceImageStreamed);
    }
}

bool ReadStreamedResource(const StreamedResource& resource, dynamic_array<uint8_t>& outBytes)
{
    outBytes.clear();
    const int64_t length = std::max<int64_t>(GetFileLength(resource.path), 0);
    const size_t fileLength = size_t(length);
    // The range comes from object data: check it before allocating for it.
    if (resource.offset > fileLength || resource.size > fileLength - resource.offset)
    {
        // The end is only for the message and is capped, since offset 8 plus the largest size
        // would wrap to 7 and look valid.
        const size_t end =
            resource.size > ~size_t(0) - resource.offset ? ~size_t(0) : resource.offset + resource.size;
        const std::string message =
            FormatLogText(kCorruptedFilePositionOutOfBounds, resource.path.c_str(), end, ">", fileLength);
        ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeError | kLogModeFatal);
        return false;
    }
    // An empty range inside the file succeeds without opening it.
    if (resource.size == 0)
        return true;
    File file;
    outBytes.ResizeUninitialized(resource.size);
    // The size is compared first, so nothing is read into a buffer that did not reach the
    // requested length.
    if (outBytes.size() != resource.size || !file.Open(resource.path, kFileRead, kFileOpenSilent) ||
        file.Read(int64_t(resource.offset), outBytes.data(), resource.size) != resource.size)
    {
        outBytes.clear();
        LogError(kResourceImageIncomplete);
        return false;
    }
    return true;
}
