#pragma once
// CacheBlockWriter: a write cursor over a CacheWriterBase. Writes that end
// strictly before the locked block's end are inline copies; the others take
// the slow path, which fills the block and moves on to the next one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/Transfer/ByteOrder.h"

class CacheWriterBase;

class CacheBlockWriter
{
public:
    CacheBlockWriter() = default;
    ~CacheBlockWriter();
    CacheBlockWriter(const CacheBlockWriter&) = delete;
    CacheBlockWriter& operator=(const CacheBlockWriter&) = delete;

    /// Starts writing at position 0 of cacher (not owned).
    void InitWrite(CacheWriterBase& cacher);
    /// Unlocks the block and completes the cacher at the current position.
    /// False when the cacher could not keep the data, or a block could not
    /// be had while writing.
    bool CompleteWriting();

    void Write(const void* source, size_t n)
    {
        if (n < size_t(m_BlockEnd - m_Cursor))
        {
            std::memcpy(m_Cursor, source, n);
            m_Cursor += n;
        }
        else
            WriteSlow(static_cast<const uint8_t*>(source), n);
    }
    void Write8(uint8_t value) { WriteValue(value); }
    void Write16(uint16_t value) { WriteValue(value); }
    void Write32(uint32_t value) { WriteValue(value); }
    void Write64(uint64_t value) { WriteValue(value); }

    /// Writes one value of 1, 2, 4 or 8 bytes in little-endian order.
    template <class T>
    void WriteValue(T value)
    {
        uint8_t bytes[sizeof(T)];
        byte_order::StoreLittleEndian(bytes, value);
        Write(bytes, sizeof(T));
    }

    /// Writes zero bytes until the position within the block is a multiple of 4.
    void Align();
    size_t GetPosition() const { return size_t(m_Cursor - m_BlockBegin) + m_BlockIndex * m_BlockSize; }
    void SetPosition(size_t position);

    bool HasFailed() const { return m_Failed; }
    /// Makes CompleteWriting fail: something the data refer to could not be
    /// written (an array meant for a resource image).
    void SetFailed() { m_Failed = true; }

private:
    void WriteSlow(const uint8_t* source, size_t n);
    void LockBlock(size_t blockIndex);
    void UnlockBlock();

    uint8_t* m_Cursor = nullptr;
    uint8_t* m_BlockBegin = nullptr;
    uint8_t* m_BlockEnd = nullptr;
    static constexpr size_t kNoBlock = ~size_t(0);
    size_t m_BlockIndex = kNoBlock;
    size_t m_BlockSize = 0;
    CacheWriterBase* m_Cacher = nullptr;
    // Set when the cacher could not give a block; the bytes meant for it are
    // dropped and CompleteWriting fails.
    bool m_Failed = false;
    uint8_t* m_DiscardBlock = nullptr;  // owned; one block, made on the first failure
};
