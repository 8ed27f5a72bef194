#pragma once
// A companion file of a serialized file whose bytes hold large arrays
// (pixels, vertices, samples). Object data then store (count, offset) and the
// array transfer takes the bytes from here.
//
// Companions are named by the serialized file's path, a dot and the slot's
// suffix. ".resG" and ".res" are read into memory whole when the file is
// opened; ".resS" is only remembered by path, for subsystems that stream
// from it themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

struct ResourceImage
{
    /// An image over bytes the caller owns (tests, tools).
    ResourceImage() = default;
    /// Streamed: records the path only. Otherwise reads the whole file at
    /// path (a file that cannot be opened gives an empty image); a short read
    /// logs an error and keeps what was read.
    ResourceImage(const std::string& imagePath, bool streamed);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const uint8_t* data = nullptr;  // null for a streamed image
    size_t size = 0;                // bytes at data; 0 for a streamed image
    std::string path;               // the companion's path; names it in corruption reports

private:
    uint8_t* m_OwnedData = nullptr;  // under the Resource label; null when the caller owns data
};

/// Slots of a serialized file's resource image group.
enum ResourceImageSlot : int
{
    kResourceImageGPU = 0,       // ".resG"
    kResourceImageRegular = 1,   // ".res"
    kResourceImageStreamed = 2,  // ".resS"
    kResourceImageCount = 3,
};

/// Where an object's bytes lie in an image that is streamed rather than
/// loaded: what CacheBlockReader::ReadStreamedResourceInfo gives.
struct StreamedResource
{
    size_t offset = 0;
    size_t size = 0;
    std::string path;  // the image's companion file
};

/// Reads a streamed resource's bytes from its image file into outBytes.
/// When [offset, offset + size) does not lie inside the file (or the file
/// cannot be opened, which counts as empty) it reports the image as
/// corrupted and gives nothing; a short read logs an error and gives
/// nothing. Either way outBytes is empty after a false return.
bool ReadStreamedResource(const StreamedResource& resource, dynamic_array<uint8_t>& outBytes);

/// The suffix of a slot's companion, without the dot.
const char* GetResourceImageSuffix(int slot);

/// The companions of one serialized file, each null when absent.
struct ResourceImageGroup
{
    std::unique_ptr<ResourceImage> images[kResourceImageCount];
    /// The three addresses, as SerializedFile and the block reader take them.
    void GetPointers(const ResourceImage* outImages[kResourceImageCount]) const;
};

/// Looks for serializedPath + ".resG", ".res" and ".resS" and loads those
/// that exist (the first two whole, the streamed one by path).
void LoadResourceImageGroup(const std::string& serializedPath, ResourceImageGroup& outGroup);
