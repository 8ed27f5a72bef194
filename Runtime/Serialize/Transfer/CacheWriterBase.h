#pragma once
// A write sink presented as equally sized blocks that are locked one at a
// time; CacheBlockWriter walks a position over them.
#include <cstddef>
#include <cstdint>
#include <string>

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() = default;

    /// Ends writing with the final size in bytes; false when the data could
    /// not be kept.
    virtual bool CompleteWriting(size_t finalSize) = 0;
    /// Whether the writer streams to a file that must be rewound to patch
    /// headers. No writer here does, and the block writer never asks.
    virtual bool IsStreamingToFile() const { return false; }
    /// Locks block blockIndex for writing: [outBegin, outEnd) is one block.
    /// outBegin is null when the sink could not provide the block.
    virtual void LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd) = 0;
    virtual void UnlockCacheBlock(size_t blockIndex) = 0;
    /// The block size in bytes; a multiple of 4.
    virtual size_t GetCacheSize() const = 0;
    virtual std::string GetPathName() const = 0;
    /// Bytes written so far.
    virtual size_t GetFileLength() const = 0;
    /// The base logs an error and returns null.
    virtual uint8_t* GetAddressOfMemory();
};
