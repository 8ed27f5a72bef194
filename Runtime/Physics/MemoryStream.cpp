/*
 * Keeps a read position and a written size over one buffer: stores append at m_Size, reads advance
 * m_ReadPosition, and neither moves the other. The typed calls all go through readBuffer and
 * storeBuffer, the only places that check bounds and move positions. Failure is silent in both, so
 * a caller can notice it only by comparing the position or size before and after.
 */
#include "Runtime/Physics/MemoryStream.h"

#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
constexpr size_t kStreamAlignment = 16;
// A small store grows the buffer by this much; a larger one by twice itself.
constexpr uint32_t kMinimumGrowth = 4096;
}  // namespace

// With a buffer given, nothing is allocated. If the allocation fails, the capacity stays 0 and the
// first store tries to allocate again.
MemoryStream::MemoryStream(uint8_t* buffer, uint32_t length, int memoryLabel) : m_MemoryLabel(memoryLabel)
{
    if (buffer)
    {
        m_Buffer = buffer;
        m_Capacity = length;
        return;
    }
    m_OwnsBuffer = true;
    if (length == 0)
        return;
    m_Buffer = static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(length, kStreamAlignment, m_MemoryLabel, kAllocateOptionReturnNullIfOutOfMemory));
    m_Capacity = m_Buffer ? length : 0;
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsBuffer && m_Buffer)
        GetMemoryManager().FreeMemory(m_Buffer, m_MemoryLabel);
}

uint64_t MemoryStream::bytesLeftToRead() const
{
    const uint32_t limit = ReadLimit();
    // Compared before subtracting, since the unsigned difference would wrap to a huge count if the
    // position lay past the limit.
    return m_ReadPosition < limit ? limit - m_ReadPosition : 0;
}

void MemoryStream::readBuffer(void* destination, uint32_t size)
{
    // The sum is taken in 64 bits: position 4294967290 plus size 10 would wrap to 4 in 32 bits and
    // pass the check.
    if (uint64_t(m_ReadPosition) + size > ReadLimit())
        return;
    if (size != 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, size);
    m_ReadPosition += size;
}

template <class T>
T MemoryStream::ReadValue()
{
    // Zeroed first, because readBuffer leaves the value untouched when too few bytes remain.
    T value{};
    readBuffer(&value, sizeof(T));
    return value;
}

uint8_t MemoryStream::readByte()
{
    return ReadValue<uint8_t>();
}
uint16_t MemoryStream::readWord()
{
    return ReadValue<uint16_t>();
}
uint32_t MemoryStream::readDword()
{
    return ReadValue<uint32_t>();
}
float MemoryStream::readFloat()
{
    return ReadValue<float>();
}
double MemoryStream::readDouble()
{
    return ReadValue<double>();
}

PhysicsStream& MemoryStream::storeBuffer(const void* source, uint32_t size)
{
    // A store that would exactly fill the buffer grows it too: 90 bytes written plus 10 at
    // capacity 100 leads to capacity 4196.
    if (uint64_t(m_Size) + size >= m_Capacity)
    {
        // The extra is at least the stored size, so one growth is enough: 4096 bytes add 4096,
        // 5000 bytes add 10000.
        const uint64_t extra = size <= kMinimumGrowth ? kMinimumGrowth : 2ull * size;
        const uint64_t capacity = uint64_t(m_Capacity) + extra;
        if (capacity > UINT32_MAX)
            return *this;
        auto* grown =
            static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(size_t(capacity), kStreamAlignment, m_MemoryLabel,
                                                                 kAllocateOptionReturnNullIfOutOfMemory));
        if (!grown)
            return *this;
        // The old bytes are copied before their buffer is freed. A borrowed buffer is left to its
        // caller; the stream owns the new one, and reads then stop at m_Size instead of the
        // capacity.
        if (m_Size != 0)
            std::memcpy(grown, m_Buffer, m_Size);
        if (m_OwnsBuffer && m_Buffer)
            GetMemoryManager().FreeMemory(m_Buffer, m_MemoryLabel);
        m_Buffer = grown;
        m_OwnsBuffer = true;
        m_Capacity = uint32_t(capacity);
    }
    if (size != 0)
        std::memcpy(m_Buffer + m_Size, source, size);
    m_Size += size;
    return *this;
}

PhysicsStream& MemoryStream::storeByte(uint8_t value)
{
    return storeBuffer(&value, sizeof value);
}
PhysicsStream& MemoryStream::storeWord(uint16_t value)
{
    return storeBuffer(&value, sizeof value);
}
PhysicsStream& MemoryStream::storeDword(uint32_t value)
{
    return storeBuffer(&value, sizeof value);
}
PhysicsStream& MemoryStream::storeFloat(float value)
{
    return storeBuffer(&value, sizeof value);
}
PhysicsStream& MemoryStream::storeDouble(double value)
{
    return storeBuffer(&value, sizeof value);
}
