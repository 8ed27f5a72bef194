#pragma once
// CacheBlockReader: a read cursor over a CacheReaderBase.
//
// Reads that lie inside the locked block are inline copies; only a read that
// crosses the readable end takes the slow path, which moves to other blocks
// and bypasses the cache for whole blocks. Every slow-path access is checked
// against the source's length and against [range begin, range end), the
// bytes of the object being read. The first failed check reports the source
// as corrupted, once; from then on every read yields zeros and no further
// check reports, so a field walk over damaged data always completes and never
// touches memory outside the source.
//
// Counts read from the data (string lengths, array sizes) must go through
// CheckCount before anything is allocated for them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/Transfer/ByteOrder.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"

class CacheReaderBase;

class CacheBlockReader
{
public:
    CacheBlockReader() = default;
    ~CacheBlockReader();
    CacheBlockReader(const CacheBlockReader&) = delete;
    CacheBlockReader& operator=(const CacheBlockReader&) = delete;

    /// A block left locked by one read for the next read of the same
    /// source: objects of a file lie side by side, and most of them start in
    /// the block where the previous one ended. The owner gives it to
    /// ReleaseHeldBlock before the source goes.
    struct HeldBlock
    {
        size_t blockIndex = ~size_t(0);
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
    };

    /// Starts reading [position, position + size) of cacher (not owned).
    /// With held, a block it holds is taken over when it is the one the read
    /// starts in, and unlocked otherwise.
    void InitRead(CacheReaderBase& cacher, size_t position, size_t size, HeldBlock* held = nullptr);
    /// Checks the final position, unlocks the block and returns the position.
    size_t End();
    /// As End, but the block stays locked in held (for an InitRead with the
    /// same held and cacher) instead of being unlocked.
    size_t EndAndHold(HeldBlock& held);
    static void ReleaseHeldBlock(CacheReaderBase& cacher, HeldBlock& held);

    void Read(void* destination, size_t n)
    {
        if (n == 0)
            return;
        if (m_Position + n <= m_ReadEnd)
        {
            std::memcpy(destination, m_WindowData + (m_Position - m_WindowStart), n);
            m_Position += n;
        }
        else
            ReadSlow(destination, n);
    }
    uint8_t Read8() { return ReadValue<uint8_t>(); }
    uint16_t Read16() { return ReadValue<uint16_t>(); }
    uint32_t Read32() { return ReadValue<uint32_t>(); }
    uint64_t Read64() { return ReadValue<uint64_t>(); }

    /// Reads one little-endian value of 1, 2, 4 or 8 bytes.
    template <class T>
    T ReadValue()
    {
        uint8_t bytes[sizeof(T)];
        Read(bytes, sizeof(T));
        return byte_order::LoadLittleEndian<T>(bytes);
    }

    void Skip(size_t n);
    /// Rounds the position within the current block up to a multiple of 4.
    void Align()
    {
        m_Position = m_WindowStart + ((m_Position - m_WindowStart + 3) & ~size_t(3));
    }
    void SetAbsolutePosition(size_t position);
    size_t GetAbsolutePosition() const { return m_Position; }

    /// True once a check failed; every later read yields zeros.
    bool HasFailed() const { return m_Failed; }
    /// Bytes between the position and the end of what may be read (the range
    /// end or the source's end, whichever comes first); 0 after a failure.
    size_t BytesRemaining() const;
    /// Validates a count read from the data before anything is allocated for
    /// it: count elements of at least minElementBytes each (0 is taken as 1)
    /// must fit in BytesRemaining. Otherwise reports corruption (once, like a
    /// read past the end) and returns false; the caller then reads 0 elements.
    bool CheckCount(uint64_t count, size_t minElementBytes);

    // --- Resource images ---
    void SetResourceImages(const ResourceImage* const images[kResourceImageCount]);
    /// The file's image of slot (a ResourceImageSlot); null when the file
    /// has none there or the slot does not exist.
    const ResourceImage* GetResourceImage(int slot) const
    {
        return slot >= 0 && slot < kResourceImageCount ? m_ResourceImages[slot] : nullptr;
    }
    /// Selects the image the next array or string transfer takes its bytes
    /// from (null for none).
    void SetActiveResourceImage(const ResourceImage* image) { m_ActiveResourceImage = image; }
    const ResourceImage* GetActiveResourceImage() const { return m_ActiveResourceImage; }
    /// Selects the file's image of slot, the mirror of the write transfer's
    /// SelectResourceImage; false, selecting nothing, when the file has none.
    bool SelectResourceImage(int slot)
    {
        m_ActiveResourceImage = GetResourceImage(slot);
        return m_ActiveResourceImage != nullptr;
    }
    /// For classes that stream from the image themselves: with an image
    /// selected, reads the 32-bit size and then the 32-bit offset from the
    /// object data and gives {offset, size, the image's path}; the selection
    /// stays. False, reading nothing, when no image is selected. The range is
    /// not checked here (a streamed image is not loaded):
    /// ReadStreamedResource checks it against the file when it reads.
    bool ReadStreamedResourceInfo(StreamedResource& outResource);
    /// The active image's bytes [offset, offset + size). Null, with an error,
    /// when no image is active; null, with the corruption report, when the
    /// range does not lie inside the image.
    const uint8_t* GetResourceImageData(size_t offset, size_t size);

    CacheReaderBase* GetCacher() const { return m_Cacher; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    void ReadSlow(void* destination, size_t n);
    /// Copies n <= block size bytes at absolute position through the block
    /// cache; the piece spans at most two blocks.
    void CopyAcrossBlocks(uint8_t* destination, size_t position, size_t n);
    /// The source-length and range checks; false when reading n bytes at
    /// position is not allowed (now or since an earlier failure).
    bool CheckBounds(size_t position, size_t n);
    void ReportOutOfBounds(size_t end, const char* relation, size_t limit);
    void LockBlock(size_t blockIndex);
    void UnlockBlock();

    // The cursor is an absolute position; the locked block's window is
    // [m_WindowStart, m_WindowEnd) in the source and starts at m_WindowData.
    // The fast path reads while the position stays below m_ReadEnd: the
    // window end cut to the range end, and the window start after a failure.
    // The position may lie past the window (after a direct read or an
    // Align); the next slow-path access moves the window.
    size_t m_Position = 0;
    size_t m_ReadEnd = 0;
    const uint8_t* m_WindowData = nullptr;
    size_t m_WindowStart = 0;
    size_t m_WindowEnd = 0;
    CacheReaderBase* m_Cacher = nullptr;
    static constexpr size_t kNoBlock = ~size_t(0);
    size_t m_BlockIndex = kNoBlock;
    size_t m_BlockSize = 0;
    size_t m_RangeBegin = 0;
    size_t m_RangeEnd = 0;
    bool m_Failed = false;
    const ResourceImage* m_ActiveResourceImage = nullptr;
    const ResourceImage* m_ResourceImages[kResourceImageCount] = {};
};
