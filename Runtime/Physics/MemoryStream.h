#pragma once
// MemoryStream: the growable byte stream that cooked collision meshes travel
// in, to and from the physics kit. It either owns its buffer (made by the
// stream, grown as it is written, released with it) or borrows one (a
// caller's bytes, read in place).
//
// Reads stop at the end of what can be read: for an owned stream the bytes
// written so far, for a borrowed one the whole buffer. A read past that end
// copies nothing and moves nothing; the single-value reads then yield 0.
// Values are in the device's byte order.
//
// No lock: one thread at a time.
#include <cstdint>

#include "Kits/Physics/PhysicsCallbacks.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

class MemoryStream final : public PhysicsStream
{
public:
    /// Borrows `buffer` (length bytes) when it is not null; otherwise
    /// allocates `length` bytes (0 allowed) and owns them.
    explicit MemoryStream(uint8_t* buffer = nullptr, uint32_t length = 0, int memoryLabel = kMemPhysics);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    uint8_t readByte() override;
    uint16_t readWord() override;
    uint32_t readDword() override;
    float readFloat() override;
    double readDouble() override;
    void readBuffer(void* destination, uint32_t size) override;

    /// Every store returns the stream itself. A store that would pass 4 GiB
    /// or finds no memory stores nothing.
    PhysicsStream& storeByte(uint8_t value) override;
    PhysicsStream& storeWord(uint16_t value) override;
    PhysicsStream& storeDword(uint32_t value) override;
    PhysicsStream& storeFloat(float value) override;
    PhysicsStream& storeDouble(double value) override;
    PhysicsStream& storeBuffer(const void* source, uint32_t size) override;
    uint64_t bytesLeftToRead() const override;

    bool OwnsBuffer() const { return m_OwnsBuffer; }
    uint32_t GetReadPosition() const { return m_ReadPosition; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetCapacity() const { return m_Capacity; }
    const uint8_t* GetBuffer() const { return m_Buffer; }
    /// Reading starts again at the first byte.
    void Rewind() { m_ReadPosition = 0; }

private:
    /// Where reads stop: the size when owned, the capacity when borrowed.
    uint32_t ReadLimit() const { return m_OwnsBuffer ? m_Size : m_Capacity; }
    template <class T>
    T ReadValue();

    bool m_OwnsBuffer = false;
    uint32_t m_ReadPosition = 0;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
    uint8_t* m_Buffer = nullptr;
    int m_MemoryLabel = kMemPhysics;
};
