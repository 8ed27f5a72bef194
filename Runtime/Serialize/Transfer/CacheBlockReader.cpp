/*
 * Copies an object's byte range out of a cacher's fixed-size blocks, with at most one block locked
 * per reader as its window. InitRead has to come first, since it sets the cacher, the range and
 * the first lock; End gives the lock back, while EndAndHold passes it on to the next InitRead.
 * Reads that do not fit before m_ReadEnd go through ReadSlow. The first failed check sets
 * m_Failed, and reads then yield zeros until InitRead clears it.
 */
#include "Runtime/Serialize/Transfer/CacheBlockReader.h"

#include <algorithm>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"
#include "Runtime/Serialize/SerializeMessages.h"

CacheBlockReader::~CacheBlockReader()
{
    UnlockBlock();
}

void CacheBlockReader::InitRead(CacheReaderBase& cacher, size_t position, size_t size, HeldBlock* held)
{
    UnlockBlock();
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    m_RangeBegin = position;
    // Saturates instead of wrapping, so a huge size cannot put the range's end before its
    // beginning.
    m_RangeEnd = size > ~size_t(0) - position ? ~size_t(0) : position + size;
    m_Failed = false;
    m_ActiveResourceImage = nullptr;
    // Objects read one after another mostly start in the block the last one
    // ended in: that is one multiplication, not a division per object.
    const bool inHeldBlock = held && held->blockIndex != kNoBlock &&
                             position - held->blockIndex * m_BlockSize < m_BlockSize;
    // The unsigned subtraction above wraps to a huge value when position lies before the held
    // block, so one comparison covers both sides. With blocks of 1000 bytes and block 2 held,
    // position 2500 gives 500 and matches; 1500 wraps and 3000 gives 1000, so both need the
    // division.
    const size_t blockIndex = inHeldBlock ? held->blockIndex : position / m_BlockSize;
    if (inHeldBlock)
    {
        // Already locked: the lock moves over to this reader.
        m_BlockIndex = blockIndex;
        m_WindowData = held->begin;
        m_WindowStart = blockIndex * m_BlockSize;
        m_WindowEnd = m_WindowStart + (held->begin ? size_t(held->end - held->begin) : 0);
        m_ReadEnd = std::min(m_WindowEnd, m_RangeEnd);
        *held = HeldBlock();
    }
    else
    {
        if (held)
            ReleaseHeldBlock(cacher, *held);
        LockBlock(blockIndex);
    }
    m_Position = position;
}

size_t CacheBlockReader::End()
{
    CheckBounds(m_Position, 0);
    UnlockBlock();
    return m_Position;
}

// Ends the read like End but keeps the block locked for held. The caller then owns that lock and
// must pass held to InitRead or ReleaseHeldBlock with the same cacher.
size_t CacheBlockReader::EndAndHold(HeldBlock& held)
{
    CheckBounds(m_Position, 0);
    // A read nested inside this one may have left its block behind.
    ReleaseHeldBlock(*m_Cacher, held);
    if (m_BlockIndex != kNoBlock)
    {
        held.blockIndex = m_BlockIndex;
        held.begin = m_WindowData;
        held.end = m_WindowData ? m_WindowData + (m_WindowEnd - m_WindowStart) : nullptr;
        // Forgetting the block without unlocking it keeps the destructor from releasing a lock
        // that held now owns.
        m_BlockIndex = kNoBlock;
        m_WindowData = nullptr;
        m_ReadEnd = m_WindowStart = m_WindowEnd = 0;
    }
    return m_Position;
}

void CacheBlockReader::ReleaseHeldBlock(CacheReaderBase& cacher, HeldBlock& held)
{
    if (held.blockIndex == kNoBlock)
        return;
    cacher.UnlockCacheBlock(held.blockIndex);
    held = HeldBlock();
}

// Overwrites the window without releasing it, so a block locked earlier must be unlocked or handed
// over first. A null begin from the cacher gives an empty window.
void CacheBlockReader::LockBlock(size_t blockIndex)
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    m_Cacher->LockCacheBlock(blockIndex, begin, end);
    m_BlockIndex = blockIndex;
    m_WindowData = begin;
    m_WindowStart = blockIndex * m_BlockSize;
    m_WindowEnd = m_WindowStart + (begin ? size_t(end - begin) : 0);
    // Every window is cut to the object's range, not only the first one, so
    // the fast path can never read another object's bytes.
    m_ReadEnd = m_Failed ? m_WindowStart : std::min(m_WindowEnd, m_RangeEnd);
}

void CacheBlockReader::UnlockBlock()
{
    if (m_BlockIndex == kNoBlock)
        return;
    m_Cacher->UnlockCacheBlock(m_BlockIndex);
    m_BlockIndex = kNoBlock;
    m_WindowData = nullptr;
    m_ReadEnd = m_WindowStart = m_WindowEnd = 0;
}

void CacheBlockReader::ReportOutOfBounds(size_t end, const char* relation, size_t limit)
{
    const std::string message =
        FormatLogText(kCorruptedFilePositionOutOfBounds, m_Cacher->GetPathName().c_str(), end, relation, limit);
    ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeError | kLogModeFatal);
    m_Failed = true;
    // From now on every read goes to the slow path, which yields zeros.
    m_ReadEnd = m_WindowStart;
}

// Tests the file's length before the object's range, so the report names the file when both are
// exceeded. A position equal to the range's end passes with n of 0.
bool CacheBlockReader::CheckBounds(size_t position, size_t n)
{
    if (m_Failed)
        return false;
    // One report per reader: the first check that fails reports and the
    // others stay silent.
    const bool overflows = n > ~size_t(0) - position;
    const size_t end = overflows ? ~size_t(0) : position + n;
    if (overflows || end > m_Cacher->GetFileLength())
        ReportOutOfBounds(end, ">", m_Cacher->GetFileLength());
    else if (end > m_RangeEnd)
        ReportOutOfBounds(end, ">", m_RangeEnd);
    else if (position < m_RangeBegin)
        ReportOutOfBounds(end, "<", m_RangeBegin);
    return !m_Failed;
}

size_t CacheBlockReader::BytesRemaining() const
{
    if (m_Failed || !m_Cacher)
        return 0;
    const size_t limit = std::min(m_RangeEnd, m_Cacher->GetFileLength());
    return m_Position < limit ? limit - m_Position : 0;
}

// Guards allocations: with 100 bytes left and elements of at least 8, a count of 12 passes and 13
// is reported as ending 104 bytes ahead. After a failure only a count of 0 passes.
bool CacheBlockReader::CheckCount(uint64_t count, size_t minElementBytes)
{
    if (m_Failed)
        return count == 0;
    const uint64_t elementBytes = std::max<uint64_t>(minElementBytes, 1);
    const uint64_t remaining = BytesRemaining();
    if (count <= remaining / elementBytes)
        return true;
    // Report where the count's elements would have ended, without letting
    // the product overflow.
    const uint64_t wanted = count > ~uint64_t(0) / elementBytes ? ~uint64_t(0) : count * elementBytes;
    const size_t end = wanted > ~size_t(0) - m_Position ? ~size_t(0) : m_Position + size_t(wanted);
    const size_t fileLength = m_Cacher->GetFileLength();
    ReportOutOfBounds(end, ">", std::min(m_RangeEnd, fileLength));
    return false;
}

// A position that fails the check changes neither the window nor m_Position.
void CacheBlockReader::SetAbsolutePosition(size_t position)
{
    if (!CheckBounds(position, 0))
        return;
    if (position / m_BlockSize != m_BlockIndex)
    {
        UnlockBlock();
        LockBlock(position / m_BlockSize);
    }
    m_Position = position;
}

void CacheBlockReader::Skip(size_t n)
{
    const size_t target = n > ~size_t(0) - m_Position ? ~size_t(0) : m_Position + n;
    // A target equal to m_ReadEnd is accepted without locking the next block; a later read does
    // that if it needs to.
    if (target <= m_ReadEnd)
        m_Position = target;
    else
        SetAbsolutePosition(target);
}

// Splits a read at block borders. With blocks of 1000 bytes, 3000 bytes from 2300 become a head of
// 700, two whole blocks read directly, and a tail of 300.
void CacheBlockReader::ReadSlow(void* destination, size_t n)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = m_Position;
    if (!CheckBounds(position, n))
    {
        std::memset(out, 0, n);
        return;
    }
    const size_t end = position + n;

    // The head, up to the end of the position's block.
    if (position % m_BlockSize != 0)
    {
        const size_t head = std::min(n, m_BlockSize - position % m_BlockSize);
        CopyAcrossBlocks(out, position, head);
        out += head;
        position += head;
    }
    // Whole blocks bypass the cache.
    const size_t wholeBlocks = (std::min(m_Cacher->GetFileLength(), end) - position) / m_BlockSize;
    if (wholeBlocks > 0 && !m_Failed)
    {
        const size_t bytes = wholeBlocks * m_BlockSize;
        m_Cacher->DirectRead(out, position, bytes);
        out += bytes;
        position += bytes;
    }
    // The tail, at most one block at a time.
    while (position < end)
    {
        const size_t piece = std::min(end - position, m_BlockSize);
        CopyAcrossBlocks(out, position, piece);
        out += piece;
        position += piece;
    }
    // DirectRead does not move m_Position, so it is set here. When the read ends with whole
    // blocks, the window stays on an earlier block and the next slow read or longer skip locks the
    // right one.
    if (!m_Failed)
        m_Position = end;
}

void CacheBlockReader::CopyAcrossBlocks(uint8_t* destination, size_t position, size_t n)
{
    if (!CheckBounds(position, n))
    {
        std::memset(destination, 0, n);
        return;
    }
    SetAbsolutePosition(position);
    size_t copied = 0;
    while (copied < n)
    {
        const size_t at = position + copied;
        if (at >= m_WindowEnd || at < m_WindowStart)
        {
            SetAbsolutePosition(at);
            // Still being outside after the move means the block itself is too short; without this
            // break the loop would never end.
            if (at >= m_WindowEnd || at < m_WindowStart)
                break;  // the cacher gave a short window; zeros below
        }
        const size_t piece = std::min(n - copied, m_WindowEnd - at);
        std::memcpy(destination + copied, m_WindowData + (at - m_WindowStart), piece);
        copied += piece;
    }
    std::memset(destination + copied, 0, n - copied);
}

void CacheBlockReader::SetResourceImages(const ResourceImage* const images[kResourceImageCount])
{
    for (int i = 0; i < kResourceImageCount; ++i)
        m_ResourceImages[i] = images[i];
}

// Takes the size before the offset, the order in which the writer stores the pair. Unlike the
// array and string reads, it leaves the image selected.
bool CacheBlockReader::ReadStreamedResourceInfo(StreamedResource& outResource)
{
    if (!m_ActiveResourceImage)
        return false;
    outResource.size = Read32();
    outResource.offset = Read32();
    outResource.path = m_ActiveResourceImage->path;
    return true;
}

// Returns a pointer into the image's own memory, so callers copy from it while the image is alive.
// A missing image is only logged and does not stop the stream reads.
const uint8_t* CacheBlockReader::GetResourceImageData(size_t offset, size_t size)
{
    if (!m_ActiveResourceImage)
    {
        LogError(FormatLogText(kResourceImageCouldNotBeLoaded, m_Cacher ? m_Cacher->GetPathName().c_str() : ""));
        return nullptr;
    }
    const ResourceImage& image = *m_ActiveResourceImage;
    // Comparing offset first keeps the subtraction from wrapping. In an image of 100 bytes, offset
    // 90 with size 20 fails because only 10 bytes remain.
    if (!image.data || offset > image.size || size > image.size - offset)
    {
        if (!m_Failed)
        {
            const size_t end = size > ~size_t(0) - offset ? ~size_t(0) : offset + size;
            const std::string message =
                FormatLogText(kCorruptedFilePositionOutOfBounds, image.path.c_str(), end, ">", image.size);
            ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeError | kLogModeFatal);
            m_Failed = true;
            m_ReadEnd = m_WindowStart;
        }
        return nullptr;
    }
    return image.data + offset;
}
