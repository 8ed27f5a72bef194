/*
 * Tests the file-backed cacher on small files of known bytes, mostly with 16-byte blocks and room
 * for two, so that a few locks are enough to force eviction. A lock yields a window into a block
 * and must be matched by an unlock; the tests follow which blocks stay cached in between. The rest
 * covers the limits: a short last block, a block past the end, a missing file and a direct read
 * that is too long.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/Transfer/CacheBlockReader.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Tests/Runtime/Serialize/Transfer/CacheTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
std::string PatternText(size_t length)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = char(PatternByte(i));
    return text;
}

// The first byte tells whether the block was loaded from its own place in the file. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void LockAndRelease(FileCacherRead& cacher, size_t block)
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    cacher.LockCacheBlock(block, begin, end);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(*begin, PatternByte(block * 16));
    cacher.UnlockCacheBlock(block);
}

TEST(FileCacherRead, EvictsTheBlockUsedLeastRecently)
{
    ScratchFolder scratch;
    FileCacherRead cacher(scratch.WriteFile("f.bin", PatternText(16 * 5)), 16, 2);
    LockAndRelease(cacher, 0);
    LockAndRelease(cacher, 1);
    LockAndRelease(cacher, 2);
    EXPECT_EQ(cacher.GetCachedBlockCount(), 2u);
    EXPECT_FALSE(cacher.IsBlockCached(0));

    // Uses block 1 again although it was loaded before block 2. Eviction by age of loading would
    // now drop 1; eviction by last use must drop 2.
    LockAndRelease(cacher, 1);  // 2 is now the older one
    LockAndRelease(cacher, 3);
    EXPECT_TRUE(cacher.IsBlockCached(1));
    EXPECT_TRUE(cacher.IsBlockCached(3));
    EXPECT_FALSE(cacher.IsBlockCached(2));
}

TEST(FileCacherRead, LockedBlocksAreNeverEvicted)
{
    ScratchFolder scratch;
    FileCacherRead cacher(scratch.WriteFile("f.bin", PatternText(16 * 5)), 16, 2);
    const uint8_t* begin[3];
    const uint8_t* end[3];
    for (size_t i = 0; i < 3; ++i)
        cacher.LockCacheBlock(i, begin[i], end[i]);
    // Every block is locked, so the cache grows past its maximum.
    EXPECT_EQ(cacher.GetCachedBlockCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(begin[i][5], PatternByte(i * 16 + 5));
    // The cache holds one block more than its maximum, so the released block is dropped at once.
    // After that it is back at two, and the later unlocks evict nothing.
    cacher.UnlockCacheBlock(1);
    EXPECT_EQ(cacher.GetCachedBlockCount(), 2u);
    EXPECT_FALSE(cacher.IsBlockCached(1));
    cacher.UnlockCacheBlock(0);
    cacher.UnlockCacheBlock(2);
    EXPECT_EQ(cacher.GetCachedBlockCount(), 2u);
}

TEST(FileCacherRead, LastBlockWindowStopsAtTheFileEnd)
{
    ScratchFolder scratch;
    FileCacherRead cacher(scratch.WriteFile("f.bin", PatternText(40)), 16, 4);
    EXPECT_EQ(cacher.GetFileLength(), 40u);
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    // 40 bytes are two full blocks and 8 bytes, so the window of block 2 is half a block long.
    cacher.LockCacheBlock(2, begin, end);
    EXPECT_EQ(end - begin, 8);
    cacher.UnlockCacheBlock(2);
    cacher.LockCacheBlock(3, begin, end);  // wholly past the end
    EXPECT_EQ(end, begin);
    cacher.UnlockCacheBlock(3);
}

TEST(FileCacherRead, MissingFileLogsAndReadsAsEmpty)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("missing.bin");
    LogCapture log;
    FileCacherRead cacher(path, FileCacherRead::kSerializedFileBlockSize, 2);
    EXPECT_EQ(cacher.GetFileLength(), 0u);
    EXPECT_EQ(cacher.GetPathName(), path);

    CacheBlockReader reader;
    // The range claims 20 bytes of a file with length 0, so the first 4-byte read already ends
    // past the file; it must yield zero and be reported.
    reader.InitRead(cacher, 0, 20);
    EXPECT_EQ(reader.Read32(), 0u);
    reader.End();

    const auto entries = log.Entries();
    // One entry comes from the failed open in the constructor and one from the read.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, FormatLogText(kCouldNotOpenFileForRead, path.c_str()));
    EXPECT_EQ(entries[1].message, CorruptionMessage(path, 4, ">", 0));
}

TEST(FileCacherRead, DirectReadPastTheFileAssertsAndFillsZeros)
{
    ScratchFolder scratch;
    FileCacherRead cacher(scratch.WriteFile("f.bin", PatternText(10)), 16, 2);
    LogCapture log;
    uint8_t out[16];
    // A filler that is neither zero nor the expected data shows which bytes the read changed.
    std::memset(out, 0xAB, sizeof(out));
    // Only 6 of the 12 bytes exist after position 4. out[0] to out[5] get file data, out[6] to
    // out[11] become zero, and out[12] must keep the filler.
    cacher.DirectRead(out, 4, 12);
    EXPECT_EQ(out[0], PatternByte(4));
    EXPECT_EQ(out[5], PatternByte(9));
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[12], 0xAB);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "m_FileSize - position < size");

    // Empties the log so that the next count covers the address query alone.
    log.Clear();
    EXPECT_EQ(cacher.GetAddressOfMemory(), nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "GetAddressOfMemory called on CacheReaderBase which does not support it");
}
}  // namespace
