#pragma once
// Sources of known bytes for the cacher and block-reader tests, and cachers
// that record how the block reader and writer use them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"
#include "Runtime/Serialize/Transfer/CacheWriterBase.h"

/// Byte i of every test source; not periodic in any block size used here.
inline uint8_t PatternByte(size_t i)
{
    return uint8_t((i * 131u) ^ (i >> 8) ^ (i >> 16) * 29u);
}

/// The little-endian value of n bytes of the pattern at position, built byte
/// by byte (independently of the reader's own byte-order code).
inline uint64_t PatternValue(size_t position, size_t n)
{
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value |= uint64_t(PatternByte(position + i)) << (8 * i);
    return value;
}

/// A cacher kind over the same pattern bytes.
struct PatternSource
{
    std::string name;
    size_t blockSize;
    size_t length;
    std::shared_ptr<CacheReaderBase> cacher;
    std::shared_ptr<void> keepAlive;  // the storage behind the cacher
};

/// The three cachers of serialized data: a file on disk (7168-byte blocks),
/// an in-memory file as blocks (102400), and a memory stream (256). Each
/// source is three blocks and 37 bytes long.
std::vector<PatternSource> MakePatternSources(const std::string& folder);

/// Forwards to another cacher and counts what the reader asks of it.
class RecordingReader : public CacheReaderBase
{
public:
    explicit RecordingReader(CacheReaderBase& inner) : m_Inner(inner) {}
    struct DirectReadCall
    {
        size_t position, size;
        bool operator==(const DirectReadCall&) const = default;
    };
    void DirectRead(void* destination, size_t position, size_t size) override
    {
        directReads.push_back({position, size});
        m_Inner.DirectRead(destination, position, size);
    }
    void LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd) override
    {
        ++locks;
        ++held;
        m_Inner.LockCacheBlock(blockIndex, outBegin, outEnd);
    }
    void UnlockCacheBlock(size_t blockIndex) override
    {
        --held;
        m_Inner.UnlockCacheBlock(blockIndex);
    }
    size_t GetCacheSize() const override { return m_Inner.GetCacheSize(); }
    std::string GetPathName() const override { return m_Inner.GetPathName(); }
    size_t GetFileLength() const override { return m_Inner.GetFileLength(); }

    std::vector<DirectReadCall> directReads;
    int locks = 0;
    int held = 0;

private:
    CacheReaderBase& m_Inner;
};

/// Forwards to another writer and records the blocks locked.
class RecordingWriter : public CacheWriterBase
{
public:
    explicit RecordingWriter(CacheWriterBase& inner) : m_Inner(inner) {}
    bool CompleteWriting(size_t finalSize) override { return m_Inner.CompleteWriting(finalSize); }
    void LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd) override
    {
        lockedBlocks.push_back(blockIndex);
        ++held;
        m_Inner.LockCacheBlock(blockIndex, outBegin, outEnd);
    }
    void UnlockCacheBlock(size_t blockIndex) override
    {
        --held;
        m_Inner.UnlockCacheBlock(blockIndex);
    }
    size_t GetCacheSize() const override { return m_Inner.GetCacheSize(); }
    std::string GetPathName() const override { return m_Inner.GetPathName(); }
    size_t GetFileLength() const override { return m_Inner.GetFileLength(); }

    std::vector<size_t> lockedBlocks;
    int held = 0;

private:
    CacheWriterBase& m_Inner;
};

/// The message of the block reader's corruption report.
std::string CorruptionMessage(const std::string& path, size_t end, const char* relation, size_t limit);
