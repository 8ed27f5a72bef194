#pragma once
// A companion file of a serialized file whose bytes hold large arrays
// (pixels, vertices, samples). Object data then store (count, offset) and the
// array transfer takes the bytes from here. Loading the companions belongs to
// the serialized-file reader; the block reader only needs the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

struct ResourceImage
{
    const uint8_t* data = nullptr;  // null for a streamed image
    size_t size = 0;                // bytes at data; 0 for a streamed image
    std::string path;               // the companion's path (kept for a streamed image)
};

/// Slots of a serialized file's resource image group.
enum ResourceImageSlot : int
{
    kResourceImageGPU = 0,       // ".resG"
    kResourceImageRegular = 1,   // ".res"
    kResourceImageStreamed = 2,  // ".resS"
    kResourceImageCount = 3,
};
