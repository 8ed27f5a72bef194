#pragma once
// ResourceImageSink: where a BinaryWriteTransfer puts the bytes of the arrays
// a class walk sends to a resource image. The writer of a serialized file
// implements it and writes each image it was given as the file's companion
// (".resG", ".res" or ".resS", by slot); the object data hold (count,
// offset) instead of the bytes.

#include <cstddef>
#include <cstdint>

class ResourceImageSink
{
public:
    virtual ~ResourceImageSink() = default;

    /// Appends size bytes (possibly none) to the image of slot (a
    /// ResourceImageSlot) and gives their offset in it. After any call, even
    /// one of 0 bytes, the image must be written with the file: the object
    /// data now hold an offset into it, and a reader that finds no image
    /// would take the (count, offset) pair for inline data.
    /// False when the image cannot take the bytes (its offsets are 32-bit);
    /// the write then fails.
    virtual bool AppendToResourceImage(int slot, const void* bytes, size_t size, uint32_t& outOffset) = 0;
};
