/*
 * Turns the decoded start of a payload into a list of named byte ranges, and keeps a stored
 * payload in memory blocks while it arrives. FeedData copies a chunk and then publishes the new
 * size; ReadDirectory may run meanwhile on another thread and parses only published bytes. Finish
 * reads the directory a last time and then checks the CRC over the listed files. Methods that hold
 * the entries lock call others that take it again, so the mutex must let its holder lock it more
 * than once.
 */
#include "Runtime/Serialize/WebStream/FileStream.h"

#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/WebStream/Crc32.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"

namespace
{
/// Reads the directory's fields out of the first decoded bytes.
class DirectoryReader
{
public:
    DirectoryReader(const uint8_t* bytes, size_t limit) : m_Bytes(bytes), m_Limit(limit) {}

    bool ReadU32(uint32_t& out)
    {
        // The position stays at or below the limit, so the subtraction cannot wrap. A failed read
        // leaves the position where it was.
        if (m_Limit - m_Position < 4)
            return false;
        const uint8_t* p = m_Bytes + m_Position;
        // Big-endian: the bytes 00 00 01 02 give 258.
        out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_Position += 4;
        return true;
    }

    bool ReadName(std::string& out)
    {
        const void* end = std::memchr(m_Bytes + m_Position, 0, m_Limit - m_Position);
        if (!end)
            return false;
        // With the position at 4 and a name of three characters, stop is 7: the name takes bytes 4
        // to 6 and the next field starts at 8, behind the zero.
        const size_t stop = size_t(static_cast<const uint8_t*>(end) - m_Bytes);
        out.assign(reinterpret_cast<const char*>(m_Bytes + m_Position), stop - m_Position);
        m_Position = stop + 1;
        return true;
    }

private:
    const uint8_t* m_Bytes;
    size_t m_Limit;
    size_t m_Position = 0;
};
}  // namespace

namespace
{
std::atomic<uint64_t> s_MaxDeclaredSize{kDefaultMaxWebStreamDeclaredSize};
}

void SetMaxWebStreamDeclaredSize(uint64_t bytes)
{
    s_MaxDeclaredSize.store(bytes, std::memory_order_relaxed);
}

uint64_t GetMaxWebStreamDeclaredSize()
{
    return s_MaxDeclaredSize.load(std::memory_order_relaxed);
}

bool IsWebStreamPayloadTooLarge(uint64_t size, std::string& outError)
{
    const uint64_t limit = GetMaxWebStreamDeclaredSize();
    // A size equal to the limit still passes.
    if (size <= limit)
        return false;
    outError = FormatLogText(kWebStreamPayloadTooLarge, (unsigned long long)size, (unsigned long long)limit);
    return true;
}

std::string FileStream::GetError()
{
    MutexLock lock(m_EntriesMutex);
    return m_Error;
}

void FileStream::SetError(const std::string& message)
{
    MutexLock lock(m_EntriesMutex);
    m_Error = message;
    // An empty message clears the flag. The text is stored first and under the same lock, so
    // whoever sees the flag can fetch the message with GetError.
    m_HasError.store(!message.empty(), std::memory_order_release);
}

bool FileStream::ParseDirectory(const uint8_t* bytes, size_t limit, uint64_t bound)
{
    MutexLock lock(m_EntriesMutex);
    m_Entries.clear();
    bool readable = bytes != nullptr && limit > 0;
    if (readable)
    {
        DirectoryReader reader(bytes, limit);
        uint32_t count = 0;
        readable = reader.ReadU32(count);
        // A huge count reserves nothing. An entry takes at least 9 bytes (the zero of an empty
        // name and two numbers), so a full window of 102,400 bytes runs out after at most 11,377
        // entries and the next read fails.
        for (uint32_t i = 0; readable && i < count; ++i)
        {
            std::string name;
            uint32_t offset = 0;
            uint32_t size = 0;
            readable = reader.ReadName(name) && reader.ReadU32(offset) && reader.ReadU32(size);
            // An entry must end inside the payload; the sum is taken in 64
            // bits so that it cannot wrap back into range.
            if (readable && uint64_t(offset) + size > bound)
                readable = false;
            if (readable && !AcceptsName(name))
                readable = false;
            if (readable)
                AddFile(name, offset, uint32_t(uint64_t(offset) + size));
        }
    }
    // One bad entry discards the list, including the entries read before it.
    if (!readable)
        m_Entries.clear();
    return readable;
}

bool FileStream::ReadDirectory(bool forgetFreshError)
{
    MutexLock lock(m_EntriesMutex);
    const PayloadBlocks* blocks = GetBlocks();
    const uint64_t available = GetAvailableSize();
    const size_t limit = size_t(available < kDirectoryLimit ? available : kDirectoryLimit);

    // The directory limit is one block, so the directory is read in place.
    static_assert(kDirectoryLimit <= PayloadBlocks::kBlockSize);
    // The first slot is looked at only once bytes were published in it.
    const uint8_t* first = blocks && limit > 0 ? blocks->Array()[0] : nullptr;
    if (ParseDirectory(first, limit, GetDirectoryBound()))
        return true;
    // An error that is already set is kept, so a failed read does not hide its cause.
    if (!forgetFreshError && !HasError())
        SetError(kWebStreamCantReadDirectory);
    return false;
}

void FileStream::SetAllocationError(const char* format, int value)
{
    std::string message = FormatLogText(format, value);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    SetError(message);
}

void FileStream::VerifyCRC()
{
    // An expected value of 0 turns the check off.
    if (m_ExpectedCRC == 0 || HasError())
        return;
    MutexLock lock(m_EntriesMutex);
    const PayloadBlocks* blocks = GetBlocks();
    uint32_t state = 0xFFFFFFFFu;
    // One CRC state runs on from entry to entry, so the result depends on the directory's order.
    // Bytes that no entry covers do not count.
    for (const FileStreamEntry& entry : m_Entries)
    {
        if (!entry.blocks || !blocks)
            continue;
        (void)blocks->ForEachPiece(entry.start, entry.end - entry.start, [&state](const uint8_t* piece, size_t n) {
            state = ComputeCRC32(state, piece, n);
        });
    }
    const uint32_t computed = ~state;
    if (computed != m_ExpectedCRC)
        SetError(FormatLogText(kWebStreamCrcMismatch, (unsigned long)m_ExpectedCRC, (unsigned long)computed));
}

// --- Stored payloads ----------------------------------------------------------

UncompressedFileStream::UncompressedFileStream(uint64_t expectedSize, bool sizeKnown)
    : m_Expected(expectedSize), m_SizeKnown(sizeKnown)
{
}

uint64_t UncompressedFileStream::GetExpectedSize() const
{
    // Without a size in the header the payload is what arrived.
    return m_SizeKnown ? m_Expected : GetProcessedSize();
}

uint64_t UncompressedFileStream::GetDirectoryBound() const
{
    if (m_SizeKnown)
        return m_Expected;
    // Until Finish, an entry may end past what has arrived; afterwards the received size is final
    // and becomes the bound.
    return m_Finished.load(std::memory_order_acquire) ? GetProcessedSize() : uint64_t(0xFFFFFFFFu);
}

void UncompressedFileStream::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    // An entry whose bytes are not all written is left out without failing the parse; a later
    // ReadDirectory can list it.
    if (GetAvailableSize() >= end)
        m_Entries.push_back({name, end, m_Blocks.Array(), start});
}

void UncompressedFileStream::FeedData(const uint8_t* bytes, size_t length)
{
    if (HasError())
        return;
    if (!m_Blocks.IsReserved() && !(m_SizeKnown ? m_Blocks.Reserve(size_t(m_Expected)) : m_Blocks.ReserveGrowing()))
    {
        SetAllocationError(kWebStreamBlockArrayAllocationFailed, int(m_Expected));
        return;
    }
    const uint64_t previous = m_Received.load(std::memory_order_relaxed);
    const uint64_t received = previous + length;
    const uint64_t capacity = m_SizeKnown ? m_Expected : uint64_t(0xFFFFFFFFu);
    // Without a declared size the limit applies to what arrives.
    std::string tooLarge;
    if (!m_SizeKnown && IsWebStreamPayloadTooLarge(received, tooLarge))
    {
        m_Received.store(received, std::memory_order_release);
        SetError(tooLarge);
        return;
    }
    if (received > capacity)
    {
        // The whole chunk is dropped, yet the count moves on, so the overrun shows in
        // GetProcessedSize. With 100 bytes declared, 90 received and a chunk of 20, the count
        // becomes 110 while 90 bytes stay readable.
        m_Received.store(received, std::memory_order_release);
        if (m_SizeKnown)
            LogError(FormatLogText(kWebStreamProcessingMoreThanExpected, int(received), int(m_Expected)));
        else
            SetError(kWebStreamBadFileLength);  // more than a 32-bit payload can hold
        return;
    }
    if (!m_Blocks.Write(size_t(previous), bytes, length))
    {
        SetAllocationError(kWebStreamBlockAllocationFailed, int(PayloadBlocks::kBlockSize));
        return;
    }
    // The release stores come after the copy, so a reader that loads the new size also sees the
    // bytes below it.
    m_Received.store(received, std::memory_order_release);
    // Readers look only at bytes that were copied.
    if (m_Written.load(std::memory_order_relaxed) == previous)
        m_Written.store(received, std::memory_order_release);
}

void UncompressedFileStream::Finish()
{
    // Must be set before the directory is read, because it narrows GetDirectoryBound to the
    // received size. The CRC comes last, since it runs over the entries that this read lists.
    m_Finished.store(true, std::memory_order_release);
    ReadDirectory(false);
    VerifyCRC();
}
