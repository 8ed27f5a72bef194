#pragma once
// A read source presented as a sequence of equally sized blocks that can be
// locked into memory one at a time. CacheBlockReader walks a position over
// them; the cachers (file, memory blocks, memory stream) implement this.
#include <cstddef>
#include <cstdint>
#include <string>

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() = default;

    /// Copies size bytes at the absolute position straight into destination,
    /// past the block cache. Used for whole blocks of a large read.
    virtual void DirectRead(void* destination, size_t position, size_t size) = 0;
    /// Locks block blockIndex and returns its bytes in [outBegin, outEnd).
    /// The window is shorter than the block size (possibly empty) at the end
    /// of the source; outBegin may be null for a block past the end.
    virtual void LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd) = 0;
    virtual void UnlockCacheBlock(size_t blockIndex) = 0;
    /// The block size in bytes; a multiple of 4.
    virtual size_t GetCacheSize() const = 0;
    /// Names the source in messages.
    virtual std::string GetPathName() const = 0;
    /// Total length of the source in bytes.
    virtual size_t GetFileLength() const = 0;
    /// The whole source as one block of memory; the base logs an error and
    /// returns null for sources that have none.
    virtual const uint8_t* GetAddressOfMemory();
};

/// Copies [position, position + size) of a cacher, block by block (lock,
/// copy, unlock). Bytes a block's window does not cover come back as zeros.
void ReadFromCacher(CacheReaderBase& cacher, void* destination, size_t position, size_t size);
