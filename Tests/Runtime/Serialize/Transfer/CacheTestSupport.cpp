/*
 * Builds the byte sources that let one test run over several kinds of cacher, and the expected
 * text of a corruption report. Each source holds the same pattern, three full blocks and a short
 * fourth, and is handed out with its block size, its length and an owner for memory that the
 * cacher refers to.
 */
#include "Tests/Runtime/Serialize/Transfer/CacheTestSupport.h"

#include <fstream>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/SerializeMessages.h"

namespace
{
std::vector<uint8_t> PatternBytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = PatternByte(i);
    return bytes;
}

// Owns the blocks together with the table of their addresses, so that one shared pointer keeps
// both alive for as long as the source exists.
struct BlockStorage
{
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<const uint8_t*> addresses;
};
}  // namespace

std::vector<PatternSource> MakePatternSources(const std::string& folder)
{
    std::vector<PatternSource> sources;
    {
        const size_t blockSize = FileCacherRead::kSerializedFileBlockSize;
        const size_t length = 3 * blockSize + 37;
        const std::vector<uint8_t> bytes = PatternBytes(length);
        const std::string path = folder + "/pattern.bin";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before FileCacherRead opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(length));
        // The limit of two cached blocks is below the four blocks of the file. The bytes are on
        // disk, so there is nothing to keep alive.
        sources.push_back({"FileCacherRead", blockSize, length, std::make_shared<FileCacherRead>(path, blockSize, 2), nullptr});
    }
    {
        const size_t blockSize = MemoryCacherReadBlocks::kSerializedFileBlockSize;
        const size_t length = 3 * blockSize + 37;
        const std::vector<uint8_t> bytes = PatternBytes(length);
        auto storage = std::make_shared<BlockStorage>();
        // With blocks of 102400 bytes the last round starts at 307200 and copies only the
        // remaining 37.
        for (size_t start = 0; start < length; start += blockSize)
        {
            // Each block is its own allocation of exactly its bytes, so ASan
            // sees any access past a block.
            const size_t n = std::min(blockSize, length - start);
            storage->blocks.emplace_back(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + n));
        }
        for (auto& block : storage->blocks)
            storage->addresses.push_back(block.data());
        // The cacher is given raw pointers, so the storage travels with it in the keepAlive
        // member.
        auto cacher = std::make_shared<MemoryCacherReadBlocks>(storage->addresses.data(), length, blockSize);
        sources.push_back({"MemoryCacherReadBlocks", blockSize, length, cacher, storage});
    }
    {
        const size_t blockSize = MemoryCacheReader::kBlockSize;
        const size_t length = 3 * blockSize + 37;
        auto array = std::make_shared<dynamic_array<uint8_t>>();
        array->Reserve(length);  // exactly the bytes, so ASan sees reads past them
        for (uint8_t byte : PatternBytes(length))
            array->PushBack(byte);
        sources.push_back({"MemoryCacheReader", blockSize, length, std::make_shared<MemoryCacheReader>(*array), array});
    }
    return sources;
}

// Formats with the runtime's own message constant, so tests can compare the whole text; a 4-byte
// read from an empty file gives end 4, relation ">" and limit 0.
std::string CorruptionMessage(const std::string& path, size_t end, const char* relation, size_t limit)
{
    return FormatLogText(kCorruptedFilePositionOutOfBounds, path.c_str(), end, relation, limit);
}
